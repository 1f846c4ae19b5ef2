#include "common/cp437.h"

#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "gtest/gtest.h"

namespace kestrel {
namespace {

// Decodes one UTF-8 sequence that must fill all of text, in shortest form;
// returns -1 for anything else.
long DecodeWholeUtf8(const std::string& text) {
  if (text.empty()) return -1;
  const auto lead = static_cast<unsigned char>(text[0]);
  size_t length = 0;
  long code = 0;
  if (lead < 0x80) {
    length = 1, code = lead;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, code = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, code = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, code = lead & 0x07;
  } else {
    return -1;
  }
  if (text.size() != length) return -1;
  for (size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[i]);
    if ((next & 0xC0) != 0x80) return -1;
    code = (code << 6) | (next & 0x3F);
  }
  static constexpr long kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kSmallest[length] || code > 0x10FFFF) return -1;
  if (code >= 0xD800 && code <= 0xDFFF) return -1;
  return code;
}

// Every glyph, sixteen bytes to a row, written out apart from the code's
// own tables: the pictures of the control bytes 1-31 and 127, printable
// ASCII as itself and the upper half of the code page. Byte 0 shows as a
// blank, byte 255 is the no-break space.
const char* const kGlyphRows[16] = {
    " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼",       // 00-0F
    "►◄↕‼¶§▬↨↑↓→←∟↔▲▼",       // 10-1F
    " !\"#$%&'()*+,-./",      // 20-2F
    "0123456789:;<=>?",       // 30-3F
    "@ABCDEFGHIJKLMNO",       // 40-4F
    "PQRSTUVWXYZ[\\]^_",      // 50-5F
    "`abcdefghijklmno",       // 60-6F
    "pqrstuvwxyz{|}~⌂",       // 70-7F
    "ÇüéâäàåçêëèïîìÄÅ",       // 80-8F
    "ÉæÆôöòûùÿÖÜ¢£¥₧ƒ",       // 90-9F
    "áíóúñÑªº¿⌐¬½¼¡«»",       // A0-AF
    "░▒▓│┤╡╢╖╕╣║╗╝╜╛┐",       // B0-BF
    "└┴┬├─┼╞╟╚╔╩╦╠═╬╧",       // C0-CF
    "╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀",       // D0-DF
    "αßΓπΣσµτΦΘΩδ∞φε∩",       // E0-EF
    "≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0",  // F0-FF
};

// The UTF-8 sequences of text, one string each, split by their lead bytes.
std::vector<std::string> SplitUtf8(std::string_view text) {
  std::vector<std::string> glyphs;
  while (!text.empty()) {
    const auto lead = static_cast<unsigned char>(text[0]);
    const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    glyphs.emplace_back(text.substr(0, length));
    text.remove_prefix(std::min(length, text.size()));
  }
  return glyphs;
}

TEST(Cp437Test, EveryByteShowsTheGlyphOfTheCodePage) {
  for (int row = 0; row < 16; ++row) {
    const std::vector<std::string> glyphs = SplitUtf8(kGlyphRows[row]);
    ASSERT_EQ(glyphs.size(), 16u) << "row " << row;
    for (int column = 0; column < 16; ++column) {
      const auto byte = static_cast<uint8_t>(16 * row + column);
      SCOPED_TRACE(int{byte});
      std::string out;
      AppendCp437AsUtf8(byte, &out);
      EXPECT_EQ(out, glyphs[column]);
      EXPECT_EQ(static_cast<long>(Cp437ToUnicode(byte)), DecodeWholeUtf8(glyphs[column]));
    }
  }
}

TEST(Cp437Test, KnownGlyphsAndTheirUtf8) {
  struct Case {
    int byte;
    char32_t code;
    const char* utf8;
  };
  const Case cases[] = {
      {0, U' ', " "},
      {1, U'\u263A', "\xE2\x98\xBA"},
      {7, U'\u2022', "\xE2\x80\xA2"},
      {10, U'\u25D9', "\xE2\x97\x99"},
      {13, U'\u266A', "\xE2\x99\xAA"},
      {27, U'\u2190', "\xE2\x86\x90"},
      {31, U'\u25BC', "\xE2\x96\xBC"},
      {32, U' ', " "},
      {'A', U'A', "A"},
      {126, U'~', "~"},
      {127, U'\u2302', "\xE2\x8C\x82"},
      {128, U'\u00C7', "\xC3\x87"},
      {158, U'\u20A7', "\xE2\x82\xA7"},
      {176, U'\u2591', "\xE2\x96\x91"},
      {196, U'\u2500', "\xE2\x94\x80"},
      {219, U'\u2588', "\xE2\x96\x88"},
      {224, U'\u03B1', "\xCE\xB1"},
      {254, U'\u25A0', "\xE2\x96\xA0"},
      {255, U'\u00A0', "\xC2\xA0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.byte);
    EXPECT_EQ(Cp437ToUnicode(static_cast<uint8_t>(c.byte)), c.code);
    std::string out;
    AppendCp437AsUtf8(static_cast<uint8_t>(c.byte), &out);
    EXPECT_EQ(out, c.utf8);
  }
}

TEST(Cp437Test, AppendKeepsWhatIsAlreadyThere) {
  std::string out = "ab";
  AppendCp437AsUtf8(176, &out);
  AppendCp437AsUtf8('c', &out);
  EXPECT_EQ(out,
            "ab\xE2\x96\x91"
            "c");
}

// Every byte must come out as exactly one well-formed UTF-8 sequence of its
// glyph, and never as a byte that a terminal would act on.
TEST(Cp437Test, EveryByteIsOneSafeUtf8Glyph) {
  for (int byte = 0; byte < 256; ++byte) {
    SCOPED_TRACE(byte);
    std::string out;
    AppendCp437AsUtf8(static_cast<uint8_t>(byte), &out);
    EXPECT_EQ(DecodeWholeUtf8(out), static_cast<long>(Cp437ToUnicode(static_cast<uint8_t>(byte))));
    for (char c : out) {
      const auto u = static_cast<unsigned char>(c);
      EXPECT_TRUE(u >= 0x20 && u != 0x7F) << "raw control byte " << int{u};
    }
    const char32_t code = Cp437ToUnicode(static_cast<uint8_t>(byte));
    EXPECT_FALSE(code < 0x20 || (code >= 0x7F && code <= 0x9F)) << "control code point";
  }
}

// A slip in the table shows as two bytes with one glyph; only the blank
// (byte 0) shares its glyph with byte 32.
TEST(Cp437Test, GlyphsAreDistinctButForTheBlank) {
  std::set<char32_t> seen;
  for (int byte = 1; byte < 256; ++byte) {
    EXPECT_TRUE(seen.insert(Cp437ToUnicode(static_cast<uint8_t>(byte))).second) << byte;
  }
  EXPECT_EQ(Cp437ToUnicode(0), Cp437ToUnicode(32));
}

}  // namespace
}  // namespace kestrel

// Fuzz target: the bulletin text helpers.
//
// Input: bytes 0-15 (zero-padded) are Points, KUploaded, KDownloaded and
// Messages as little-endian int32s; the bytes after them, at most 60, are
// a name, given to FormatRankRow with its terminating zero byte appended.
// The whole input is also a title for CentreText, and bytes 0-1 a colour
// for ColourSequence. The row must keep the name and every number whole,
// each number at its column or, after a value too long for its column,
// directly after it; within the column limits the sign positions are at
// offsets 28, 38, 51 and 66.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "bulletin/bulletin_text.h"
#include "fuzz/fuzz_check.h"

namespace kestrel {
namespace {

constexpr size_t kLongestName = 60;

// A blank or "-", then the digits: the bulletin's integer rendering.
std::string Rendered(int32_t value) {
  return (value < 0 ? "-" : " ") + std::to_string(std::llabs(value));
}

int32_t NumberAt(const uint8_t* bytes, int offset) {
  uint32_t value = 0;
  for (int b = 0; b < 4; ++b) value |= static_cast<uint32_t>(bytes[offset + b]) << (8 * b);
  return static_cast<int32_t>(value);
}

bool AllBlanks(std::string_view text) {
  return text.find_first_not_of(' ') == std::string_view::npos;
}

void CheckRankRow(std::string_view name, const int32_t (&numbers)[4]) {
  std::string named(name);
  named.push_back('\0');
  const std::string row = FormatRankRow(named, numbers[0], numbers[1], numbers[2], numbers[3]);
  auto fail = [&](const char* what) {
    Fail("%s: FormatRankRow(%s, %d, %d, %d, %d) = %s", what, Quoted(named).c_str(), numbers[0],
         numbers[1], numbers[2], numbers[3], Quoted(row).c_str());
  };
  if (row.empty() || row.back() != '\r') fail("no carriage return at the end");
  // A name reaches other callers' terminals: its control bytes (1-31, 127)
  // stand as "?", every other byte as it is.
  std::string shown(name);
  for (char& c : shown) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 1 && byte <= 31) || byte == 127) c = '?';
  }
  if (row.compare(0, shown.size(), shown) != 0) fail("the name is not at the start, made safe");

  // Each number starts at its column, or directly after a longer value
  // before it; only blanks stand in between.
  const size_t widths[4] = {28, 10, 13, 15};
  size_t column = 0;         // where the current column starts
  size_t end = name.size();  // where the text before it ends
  size_t width = widths[0];
  size_t starts[4];
  for (int i = 0; i < 4; ++i) {
    const std::string text = Rendered(numbers[i]);
    const size_t start = std::max(column + width, i == 0 ? end + 1 : end);
    if (row.size() < start + text.size() ||
        !AllBlanks(std::string_view(row).substr(end, start - end)) ||
        row.compare(start, text.size(), text) != 0) {
      fail("a number is not whole at its column");
    }
    starts[i] = start;
    column = start;
    end = start + text.size();
    width = i < 3 ? widths[i + 1] : 0;
  }
  if (row.size() != end + 1) fail("bytes after Messages");
  if (name.size() <= 27 && Rendered(numbers[0]).size() <= 10 &&
      (starts[0] != 28 || starts[1] != 38 || starts[2] != 51 || starts[3] != 66)) {
    fail("columns not at 28, 38, 51 and 66");
  }
}

// The title after max(0, (80 - length) / 2) blanks, a half going to the
// even count.
void CheckCentreText(std::string_view title) {
  const std::string centred = CentreText(title, 0);
  const double half = (80.0 - static_cast<double>(title.size())) / 2;
  const size_t fill = static_cast<size_t>(std::max(0.0, std::nearbyint(half)));
  if (centred.size() != fill + title.size() ||
      !AllBlanks(std::string_view(centred).substr(0, fill)) ||
      centred.compare(fill, title.size(), title) != 0) {
    Fail("CentreText(%s, 0) = %s, expected %zu blanks before it", Quoted(title).c_str(),
         Quoted(centred).c_str(), fill);
  }
}

void CheckColourSequence(int16_t colour) {
  const std::string sequence = ColourSequence(colour);
  const std::string expected = "\x1b[" + std::to_string(colour) + "m";
  if (sequence != expected) {
    Fail("ColourSequence(%d) = %s, expected %s", colour, Quoted(sequence).c_str(),
         Quoted(expected).c_str());
  }
}

}  // namespace
}  // namespace kestrel

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kestrel;
  uint8_t head[16] = {};
  std::memcpy(head, data, std::min<size_t>(size, sizeof head));
  const int32_t numbers[4] = {NumberAt(head, 0), NumberAt(head, 4), NumberAt(head, 8),
                              NumberAt(head, 12)};
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string_view name = input.substr(std::min<size_t>(size, 16), kLongestName);

  CheckRankRow(name, numbers);
  CheckCentreText(input);
  CheckColourSequence(static_cast<int16_t>(head[0] | head[1] << 8));
  return 0;
}

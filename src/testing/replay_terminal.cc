#include "testing/replay_terminal.h"

#include "common/cp437.h"

namespace kestrel {

namespace {

// The DOS colour of each ECMA-48 colour 0-7 (red 1, yellow 3, blue 4, cyan 6).
constexpr DosColour kDosColour[8] = {kBlack, kRed,     kGreen, kBrown,
                                     kBlue,  kMagenta, kCyan,  kLightGrey};

// The bright DOS colour of a dark one.
DosColour Bright(DosColour dark) { return static_cast<DosColour>(dark + kDarkGrey); }

}  // namespace

ReplayTerminal::ReplayTerminal(int rows, int columns, const Cell& above, const Cell& bottom)
    : screen_(rows, columns, above) {
  screen_.FillRows(rows, rows, bottom);
  // Byte 0 shows as a blank, as byte 32 does: a blank is read back as 32.
  for (int byte = 1; byte < 256; ++byte) {
    glyphs_[Cp437ToUnicode(static_cast<uint8_t>(byte))] = static_cast<uint8_t>(byte);
  }
}

void ReplayTerminal::Feed(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    const auto byte = static_cast<uint8_t>(bytes[i]);
    if (byte == 0x1B) {
      i = Sequence(bytes, i + 1);
    } else if (byte == '\r') {
      if (!Known()) Fault("CR from an unknown position");
      column_ = 1;
      ++i;
    } else if (byte < 0x20 || byte == 0x7F) {
      Fault("raw control byte " + std::to_string(byte));
      ++i;
    } else {
      i = Character(bytes, i);
    }
  }
}

void ReplayTerminal::Fault(const std::string& what) {
  if (faults_.size() < 400) faults_ += what + "; ";
}

size_t ReplayTerminal::Sequence(std::string_view bytes, size_t i) {
  if (i >= bytes.size() || bytes[i] != '[') {
    Fault("ESC without [");
    return i;
  }
  std::vector<int> parameters{-1};
  for (++i; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c >= '0' && c <= '9') {
      parameters.back() = (parameters.back() < 0 ? 0 : parameters.back() * 10) + (c - '0');
    } else if (c == ';') {
      parameters.push_back(-1);
    } else {
      Control(c, parameters);
      return i + 1;
    }
  }
  Fault("unfinished sequence");
  return i;
}

void ReplayTerminal::Control(char final_byte, const std::vector<int>& p) {
  const int rows = screen_.rows();
  const int columns = screen_.columns();
  // A parameter left out (or not there) is 1.
  auto get = [&p](size_t k) { return k < p.size() && p[k] >= 0 ? p[k] : 1; };
  switch (final_byte) {
    case 'H':
      if (p.size() > 2 || get(0) < 1 || get(0) > rows || get(1) < 1 || get(1) > columns) {
        Fault("CUP off the screen");
        return;
      }
      row_ = get(0), column_ = get(1), wrap_pending_ = false;
      return;
    case 'A':
    case 'B':
    case 'C':
    case 'D': {
      if (!Known()) Fault(std::string("relative move from an unknown position ") + final_byte);
      if (p.size() != 1 || p[0] == 0) Fault("odd count");
      const int n = get(0);
      const int row = row_ + (final_byte == 'A' ? -n : final_byte == 'B' ? n : 0);
      const int column = column_ + (final_byte == 'D' ? -n : final_byte == 'C' ? n : 0);
      if (row < 1 || row > rows || column < 1 || column > columns) {
        Fault("relative move off the screen");
        return;
      }
      row_ = row, column_ = column;
      return;
    }
    case 'K':
      if (p.size() != 1 || p[0] != 2 || row_ == 0) {
        Fault("EL other than 2K or on an unknown row");
        return;
      }
      screen_.FillRows(row_, row_, Cell{' ', foreground_, background_});
      wrap_pending_ = false;
      return;
    case 'm':
      SelectGraphics(p);
      return;
    default:
      Fault(std::string("sequence ") + final_byte);
  }
}

void ReplayTerminal::SelectGraphics(const std::vector<int>& parameters) {
  ++colour_sequences_;
  for (int value : parameters) {
    if (value <= 0) {
      foreground_ = background_ = kUnknownColour;
    } else if (value >= 30 && value <= 37) {
      foreground_ = kDosColour[value - 30];
    } else if (value >= 90 && value <= 97) {
      foreground_ = Bright(kDosColour[value - 90]);
    } else if (value >= 40 && value <= 47) {
      background_ = kDosColour[value - 40];
    } else {
      Fault("SGR " + std::to_string(value));
    }
  }
}

size_t ReplayTerminal::Character(std::string_view bytes, size_t i) {
  const auto lead = static_cast<uint8_t>(bytes[i]);
  const size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  char32_t code = length == 1 ? lead : lead & (0x7F >> length);
  for (size_t k = 1; k < length; ++k) {
    if (i + k >= bytes.size() || (static_cast<uint8_t>(bytes[i + k]) & 0xC0) != 0x80) {
      Fault("broken UTF-8");
      return i + k;
    }
    code = (code << 6) | (static_cast<uint8_t>(bytes[i + k]) & 0x3F);
  }
  const auto glyph = glyphs_.find(code);
  if (glyph == glyphs_.end()) Fault("not a CP437 glyph");
  if (!Known()) {
    Fault("character written from an unknown position or with a wrap pending");
  } else {
    screen_.At(row_, column_) =
        Cell{glyph == glyphs_.end() ? uint8_t{'?'} : glyph->second, foreground_, background_};
    if (column_ < screen_.columns()) {
      ++column_;
    } else {
      wrap_pending_ = true;
    }
  }
  return i + length;
}

}  // namespace kestrel

// DosColour: the sixteen colours of the DOS text screen, by their palette
// numbers.
//
// Bit 0 is blue, bit 1 green, bit 2 red and bit 3 bright, so the dark
// colours are 0-7 and each bright one is its dark one plus 8. Foregrounds
// take all sixteen; backgrounds only the dark eight.
#ifndef KESTREL_COMMON_DOS_COLOUR_H_
#define KESTREL_COMMON_DOS_COLOUR_H_

#include <cstdint>

namespace kestrel {

// A DOS palette number; an unscoped enum, so it is the number wherever one
// is read (in arithmetic, as an index, in a comparison with an int).
enum DosColour : uint8_t {
  kBlack = 0,
  kBlue,
  kGreen,
  kCyan,
  kRed,
  kMagenta,
  kBrown,
  kLightGrey,
  kDarkGrey,
  kLightBlue,
  kLightGreen,
  kLightCyan,
  kLightRed,
  kLightMagenta,
  kYellow,
  kWhite,
};

}  // namespace kestrel

#endif  // KESTREL_COMMON_DOS_COLOUR_H_

// TextToNumber: a weight text read as a number, the way the configuration
// and the scoring both read it.
//
// The reading is exact and gives the same bits on every machine.
#ifndef KESTREL_COMMON_NUMBER_PARSE_H_
#define KESTREL_COMMON_NUMBER_PARSE_H_

#include <string_view>

namespace kestrel {

// The binary64 value of a number text: leading blanks, tabs, CR and LF are
// skipped; an optional sign, digits with at most one point, an optional
// E/D exponent in either case; blanks, tabs, CR and LF inside the number
// are ignored; reading stops at the first byte that cannot continue it; no
// digits reads 0. "&H" starts a hexadecimal integer, "&O" or "&" and a
// digit an octal one. Up to 19 significant digits are gathered as an
// integer, scaled by the power of ten in Extended and rounded to binary64;
// a value beyond the binary64 range is the signed infinity.
double TextToNumber(std::string_view text);

}  // namespace kestrel

#endif  // KESTREL_COMMON_NUMBER_PARSE_H_

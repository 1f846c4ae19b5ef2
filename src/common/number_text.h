// The text <-> number rules shared by the configuration, the scoring, the
// progress line and the bulletins.
//
// TextToNumber reads a weight text the way the configuration and the
// scoring both read it; IntegerText and SingleText render numbers the way
// the console and the bulletins show them. All three are exact and give
// the same bytes on every machine.
#ifndef KESTREL_COMMON_NUMBER_TEXT_H_
#define KESTREL_COMMON_NUMBER_TEXT_H_

#include <cstdint>
#include <string>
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

// " 10", " 0", "-5": one blank for zero or positive, else "-", then the
// digits without leading zeros.
std::string IntegerText(int32_t value);

// The single-precision rendering: sign position, the exact value rounded
// to 7 significant digits by its eighth digit, trailing zeros removed, in
// the plain form (".5", "66.66666", "100") or the exponent form ("1E+07",
// "6.666667E-02"). Zero gives " 0".
// REQUIRES: value is finite.
std::string SingleText(float value);

}  // namespace kestrel

#endif  // KESTREL_COMMON_NUMBER_TEXT_H_

// IntegerText and SingleText: numbers rendered as text the way the console
// and the bulletins show them, shared by the configuration, the progress
// line and the bulletins.
//
// Both are exact and give the same bytes on every machine.
#ifndef KESTREL_COMMON_NUMBER_FORMAT_H_
#define KESTREL_COMMON_NUMBER_FORMAT_H_

#include <cstdint>
#include <string>

namespace kestrel {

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

#endif  // KESTREL_COMMON_NUMBER_FORMAT_H_

// IntegerText and SingleText: numbers rendered as text the way the console
// and the bulletins show them, shared by the configuration, the progress
// line and the bulletins.
//
// Both are exact and give the same bytes on every machine. Each comes as a
// string and, for a caller that must not allocate, written into a buffer.
#ifndef KESTREL_COMMON_NUMBER_FORMAT_H_
#define KESTREL_COMMON_NUMBER_FORMAT_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace kestrel {

// The most bytes either text can take ("-2147483648", "-3.402823E+38").
inline constexpr size_t kNumberTextSize = 16;

// " 10", " 0", "-5": one blank for zero or positive, else "-", then the
// digits without leading zeros.
std::string IntegerText(int32_t value);
// The same text written to out; returns its length.
// REQUIRES: out holds kNumberTextSize bytes.
size_t IntegerText(int32_t value, char* out);

// The single-precision rendering: sign position, the exact value rounded
// to 7 significant digits by its eighth digit, trailing zeros removed, in
// the plain form (".5", "66.66666", "100") or the exponent form ("1E+07",
// "6.666667E-02"). Zero gives " 0".
// REQUIRES: value is finite.
std::string SingleText(float value);
// The same text written to out; returns its length.
// REQUIRES: value is finite; out holds kNumberTextSize bytes.
size_t SingleText(float value, char* out);

}  // namespace kestrel

#endif  // KESTREL_COMMON_NUMBER_FORMAT_H_

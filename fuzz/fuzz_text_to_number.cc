// Fuzz target: the text <-> number rules.
//
// The input bytes are a text for TextToNumber. Read zero-padded and
// little-endian, bytes 0-3 are also an int32 for IntegerText and the bits
// of a float for SingleText, and bytes 4-13 a plain decimal text of their
// own: up to 15 digits, up to 22 of them after the point, and a sign.
// TextToNumber never gives NaN, ignores leading blanks, and reads plain
// decimal texts of up to 15 significant digits as strtod does. IntegerText
// reads back exactly; SingleText gives the 7-digit text worked out here
// from the float's exact decimal digits, and reads back within its rounding.
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <string_view>

#include "common/number_format.h"
#include "common/number_parse.h"
#include "fuzz/fuzz_check.h"

namespace kestrel {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A plain decimal text: optional sign, digits with at most one point, at
// least one digit, nothing else. Tells its count of significant digits
// (from the first non-zero digit to the last digit), the count of digits
// after the point, and those digits as an integer when there are at most
// 19 of them.
struct PlainDecimal {
  bool matches = false;
  int significant = 0;
  int fraction_digits = 0;
  uint64_t digits = 0;
};

PlainDecimal ParsePlainDecimal(std::string_view text) {
  PlainDecimal parsed;
  size_t i = 0;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  bool point = false;
  bool any_digit = false;
  for (; i < text.size(); ++i) {
    if (text[i] == '.' && !point) {
      point = true;
    } else if (IsDigit(text[i])) {
      any_digit = true;
      if (point) ++parsed.fraction_digits;
      if (parsed.significant > 0 || text[i] != '0') {
        ++parsed.significant;
        if (parsed.significant <= 19) parsed.digits = parsed.digits * 10 + (text[i] - '0');
      }
    } else {
      return parsed;
    }
  }
  parsed.matches = any_digit;
  return parsed;
}

// The reading of a plain decimal text with at most 15 significant digits
// must be strtod's. The rules scale the gathered digits by the power of
// ten in the 64-bit-significand format before rounding to binary64; where
// that format is the machine's long double, a quotient that this double
// rounding puts one step from strtod's is accepted when it is exactly
// digits / 10^fraction rounded through long double.
void CheckPlainDecimal(const std::string& text, double value) {
  const PlainDecimal parsed = ParsePlainDecimal(text);
  if (!parsed.matches || parsed.significant > 15 || parsed.fraction_digits > 22) return;
#if LDBL_MANT_DIG != 64
  if (parsed.fraction_digits > 0) return;  // no long double to tell double rounding by
#endif
  const double expected = std::strtod(text.c_str(), nullptr);
  if (value == expected) return;
#if LDBL_MANT_DIG == 64
  long double scale = 1;
  for (int i = 0; i < parsed.fraction_digits; ++i) scale *= 10;  // exact up to 10^27
  long double through_extended = static_cast<long double>(parsed.digits) / scale;
  if (text[0] == '-') through_extended = -through_extended;
  if (value == static_cast<double>(through_extended) && std::nextafter(expected, value) == value) {
    return;
  }
#endif
  Fail("TextToNumber(%s) = %.17g, strtod gives %.17g", Quoted(text).c_str(), value, expected);
}

// SingleText's rendering worked out from the exact decimal digits of the
// float (glibc prints them exactly): 7 significant digits, an eighth digit
// of 5 or more rounding up, trailing zeros removed, then the plain or the
// exponent form. *exponent gets the decimal exponent of the float itself.
std::string ExpectedSingleText(float value, int* exponent) {
  *exponent = 0;
  if (value == 0) return " 0";
  char exact[160];
  std::snprintf(exact, sizeof exact, "%.120e", std::fabs(static_cast<double>(value)));
  // exact is "d.ddd...e[+-]XX".
  std::string digits = std::string(1, exact[0]) + std::string(exact + 2, 120);
  *exponent = std::atoi(std::strchr(exact, 'e') + 1);
  int64_t seven = std::atoll(digits.substr(0, 7).c_str());
  int point = *exponent;  // the power of ten of the first digit
  if (digits[7] >= '5') ++seven;
  if (seven == 10000000) {
    seven = 1000000;
    ++point;
  }
  std::string d = std::to_string(seven);
  while (d.size() > 1 && d.back() == '0') d.pop_back();
  const int n = static_cast<int>(d.size());
  const int e = point - (n - 1);  // value = d * 10^e
  std::string text = value < 0 ? "-" : " ";
  if (e >= -7 && n + e <= 7) {
    if (n + e <= 0) {
      text += "." + std::string(-(n + e), '0') + d;
    } else if (n + e < n) {
      text += d.substr(0, n + e) + "." + d.substr(n + e);
    } else {
      text += d + std::string(e, '0');
    }
  } else {
    text += d.substr(0, 1);
    if (n > 1) text += "." + d.substr(1);
    char power[8];
    std::snprintf(power, sizeof power, "E%c%02d", n + e - 1 < 0 ? '-' : '+', std::abs(n + e - 1));
    text += power;
  }
  return text;
}

void CheckSingleText(float value) {
  static const std::regex kShape(R"(^[ -](\d*\.?\d+|\d\.?\d*E[+-]\d\d)$)");
  const std::string text = SingleText(value);
  int exponent = 0;
  const std::string expected = ExpectedSingleText(value, &exponent);
  if (text != expected || text.size() > 13 || !std::regex_match(text, kShape)) {
    Fail("SingleText(%.9g) = %s, expected %s", static_cast<double>(value), Quoted(text).c_str(),
         Quoted(expected).c_str());
  }
  // Read back: the text is within half a unit of the seventh digit, and
  // the float nearest it within one unit.
  const double exact = value;
  const double read = TextToNumber(text);
  const double unit = std::pow(10.0, exponent - 6);
  const double back = static_cast<float>(read);
  if (std::fabs(read - exact) > (5e-7 + 1e-15) * std::fabs(exact) ||
      std::fabs(back - exact) > unit) {
    Fail("SingleText(%.9g) = %s reads back as %.17g, as a float %.9g", exact, Quoted(text).c_str(),
         read, back);
  }
}

void CheckIntegerText(int32_t value) {
  const std::string text = IntegerText(value);
  const std::string expected = (value < 0 ? "-" : " ") + std::to_string(std::llabs(value));
  if (text != expected || TextToNumber(text) != value) {
    Fail("IntegerText(%d) = %s reads back as %.17g", value, Quoted(text).c_str(),
         TextToNumber(text));
  }
}

// The plain decimal text of bytes 4-13: digits from bytes 4-11, the
// count after the point from byte 12, a minus sign when byte 13 is odd.
std::string BuiltDecimal(const uint8_t (&bytes)[14]) {
  uint64_t value = 0;
  for (int b = 11; b >= 4; --b) value = value << 8 | bytes[b];
  std::string digits = std::to_string(value % 1000000000000000);
  const size_t fraction = bytes[12] % 23;
  if (fraction > 0) {
    if (digits.size() <= fraction) digits.insert(0, fraction + 1 - digits.size(), '0');
    digits.insert(digits.size() - fraction, ".");
  }
  return (bytes[13] % 2 != 0 ? "-" : "") + digits;
}

}  // namespace
}  // namespace kestrel

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kestrel;
  const std::string text(reinterpret_cast<const char*>(data), size);

  const double value = TextToNumber(text);
  if (std::isnan(value)) Fail("TextToNumber(%s) is NaN", Quoted(text).c_str());
  const double blank_first = TextToNumber(" " + text);
  if (!SameBits(blank_first, value)) {
    Fail("TextToNumber(%s) = %.17g, with a blank before it %.17g", Quoted(text).c_str(), value,
         blank_first);
  }
  if (ParsePlainDecimal(text).matches) {
    CheckPlainDecimal(text, value);
    // A byte that cannot continue the number ends it; a blank inside it
    // is ignored.
    const double x_after = TextToNumber(text + "x");
    std::string spread = text;
    spread.insert(spread.find_first_of("0123456789") + 1, " ");
    const double blank_inside = TextToNumber(spread);
    if (!SameBits(x_after, value) || !SameBits(blank_inside, value)) {
      Fail("TextToNumber(%s) = %.17g, with x after it %.17g, as %s %.17g", Quoted(text).c_str(),
           value, x_after, Quoted(spread).c_str(), blank_inside);
    }
  }

  uint8_t bytes[14] = {};
  std::memcpy(bytes, data, size < sizeof bytes ? size : sizeof bytes);
  const std::string built = BuiltDecimal(bytes);
  CheckPlainDecimal(built, TextToNumber(built));

  const uint32_t bits =
      bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
  CheckIntegerText(static_cast<int32_t>(bits));
  float single;
  std::memcpy(&single, &bits, sizeof single);
  if (std::isfinite(single)) CheckSingleText(single);
  return 0;
}

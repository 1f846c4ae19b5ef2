// TextToNumber: a number text read the way the configuration and the
// scoring read the weights.
#include "common/number_parse.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "common/extended.h"

namespace kestrel {
namespace {

// Digits gathered as the integer part of the value; 10^19 - 1 fits 64 bits.
constexpr int kMaxSignificantDigits = 19;
// Decimal exponents are held to this size: any larger one already makes
// every gathered value an infinity or zero.
constexpr int64_t kExponentLimit = 100000;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

int DigitValue(char c, int base) {
  int value = base;
  if (c >= '0' && c <= '9') value = c - '0';
  if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
  if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
  return value < base ? value : -1;
}

// 10^power, by squaring from 10 with every product rounded.
// REQUIRES: power >= 0.
Extended PowerOfTen(int64_t power) {
  Extended result = Extended::FromInt32(1);
  Extended square = Extended::FromInt32(10);
  while (power > 0) {
    if ((power & 1) != 0) result = result * square;
    power >>= 1;
    if (power > 0) square = square * square;
  }
  return result;
}

// The "&H" / "&O" / "&digit" integer; text starts after the "&".
double RadixInteger(std::string_view text) {
  int base = 8;
  size_t i = 0;
  if (!text.empty() && (text[0] == 'H' || text[0] == 'h')) {
    base = 16;
    i = 1;
  } else if (!text.empty() && (text[0] == 'O' || text[0] == 'o')) {
    i = 1;
  } else if (text.empty() || text[0] < '0' || text[0] > '9') {
    return 0.0;  // "&" that starts no number
  }
  const Extended radix = Extended::FromInt32(base);
  Extended value;
  for (; i < text.size(); ++i) {
    const int digit = DigitValue(text[i], base);
    if (digit < 0) break;
    value = value * radix + Extended::FromInt32(digit);
  }
  return value.ToDouble();
}

// Reads bytes of a decimal number, passing over blanks, tabs, CR and LF.
class DecimalReader {
 public:
  explicit DecimalReader(std::string_view text) : text_(text) {}

  // The next byte that is not blank, or 0 at the end of the text.
  char Peek() {
    while (at_ < text_.size() && IsBlank(text_[at_])) ++at_;
    return at_ < text_.size() ? text_[at_] : '\0';
  }
  void Advance() { ++at_; }
  static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

 private:
  std::string_view text_;
  size_t at_ = 0;
};

}  // namespace

double TextToNumber(std::string_view text) {
  size_t start = 0;
  while (start < text.size() && IsBlank(text[start])) ++start;
  text.remove_prefix(start);
  if (!text.empty() && text[0] == '&') return RadixInteger(text.substr(1));

  DecimalReader reader(text);
  bool negative = false;
  char c = reader.Peek();
  if (c == '+' || c == '-') {
    negative = c == '-';
    reader.Advance();
    c = reader.Peek();
  }

  uint64_t digits = 0;  // the significant digits gathered
  int gathered = 0;     // how many there are
  int64_t scale = 0;    // power of ten the gathered integer stands for
  bool any_digit = false;
  bool point = false;
  for (;; reader.Advance(), c = reader.Peek()) {
    if (DecimalReader::IsDigit(c)) {
      any_digit = true;
      if (gathered < kMaxSignificantDigits) {
        if (gathered > 0 || c != '0') {
          digits = digits * 10 + static_cast<uint64_t>(c - '0');
          ++gathered;
        }
        if (point) scale = std::max(scale - 1, -kExponentLimit);
      } else if (!point) {
        scale = std::min(scale + 1, kExponentLimit);  // a dropped digit before the point
      }
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }

  int64_t exponent = 0;
  if (c == 'E' || c == 'e' || c == 'D' || c == 'd') {
    reader.Advance();
    c = reader.Peek();
    bool exponent_negative = false;
    if (c == '+' || c == '-') {
      exponent_negative = c == '-';
      reader.Advance();
      c = reader.Peek();
    }
    for (; DecimalReader::IsDigit(c); reader.Advance(), c = reader.Peek()) {
      exponent = std::min(exponent * 10 + (c - '0'), kExponentLimit);
    }
    if (exponent_negative) exponent = -exponent;
  }

  if (!any_digit) return 0.0;
  const int64_t power = std::clamp(exponent + scale, -kExponentLimit, kExponentLimit);
  Extended value = Extended::FromUint64(digits);
  if (digits != 0 && power > 0) value = value * PowerOfTen(power);
  if (digits != 0 && power < 0) value = value / PowerOfTen(-power);
  // The sign goes on in the extended type too, so that "-0" is -0 even in
  // a build that lets the compiler drop the sign of a floating-point zero.
  return (negative ? -value : value).ToDouble();
}

}  // namespace kestrel

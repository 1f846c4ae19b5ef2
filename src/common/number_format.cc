// IntegerText and SingleText: numbers rendered the way the console and the
// bulletins show them.
#include "common/number_format.h"

#include <array>
#include <bit>
#include <cstdint>
#include <string>

namespace kestrel {
namespace {

// A nonnegative integer in base 10^9 limbs, lowest first, large enough for
// the exact value of any float scaled to an integer (at most 113 digits:
// m * 5^149 with m < 2^24).
class DecimalInteger {
 public:
  explicit DecimalInteger(uint32_t value) {
    limbs_[0] = value % kBase;
    limbs_[1] = value / kBase;
    used_ = limbs_[1] != 0 ? 2 : 1;
  }

  // Multiplies by a small factor. REQUIRES: the result fits the limbs.
  void Multiply(uint32_t factor) {
    uint64_t carry = 0;
    for (int i = 0; i < used_; ++i) {
      const uint64_t product = uint64_t{limbs_[i]} * factor + carry;
      limbs_[i] = static_cast<uint32_t>(product % kBase);
      carry = product / kBase;
    }
    if (carry != 0) limbs_[used_++] = static_cast<uint32_t>(carry);
  }

  // The decimal digits, most significant first, without leading zeros;
  // returns their count. REQUIRES: out holds kMaxDigits bytes.
  int Digits(char* out) const {
    int count = 0;
    for (int i = used_ - 1; i >= 0; --i) {
      char group[9];
      uint32_t limb = limbs_[i];
      for (int k = 8; k >= 0; --k) {
        group[k] = static_cast<char>('0' + limb % 10);
        limb /= 10;
      }
      for (char digit : group) {
        if (count == 0 && digit == '0') continue;  // leading zero
        out[count++] = digit;
      }
    }
    return count;
  }

  static constexpr int kMaxDigits = 16 * 9;

 private:
  static constexpr uint32_t kBase = 1000000000;
  std::array<uint32_t, 16> limbs_{};
  int used_ = 0;
};

// The seven significant digits a float shows and where its point is.
struct ShownDigits {
  char digits[7];
  int count;     // n: digits after trailing zeros are removed
  int exponent;  // e: the value is digits * 10^e
};

// The exact decimal value of a nonzero float of magnitude m * 2^e2, cut to
// eight digits, the eighth rounding the seventh up when it is 5 or more.
ShownDigits RoundToSevenDigits(uint32_t m, int e2) {
  DecimalInteger exact(m);
  int exponent = 0;
  // m * 2^e2 = m * 5^-e2 * 10^e2 when e2 is negative.
  for (int i = 0; i < e2; ++i) exact.Multiply(2);
  for (int i = 0; i < -e2; ++i) exact.Multiply(5);
  if (e2 < 0) exponent = e2;
  char all[DecimalInteger::kMaxDigits];
  const int length = exact.Digits(all);

  ShownDigits shown{};
  const int kept = length < 7 ? length : 7;
  for (int i = 0; i < kept; ++i) shown.digits[i] = all[i];
  shown.count = kept;
  shown.exponent = exponent + (length - kept);
  if (length > 7 && all[7] >= '5') {
    int i = kept - 1;
    while (i >= 0 && shown.digits[i] == '9') shown.digits[i--] = '0';
    if (i >= 0) {
      ++shown.digits[i];
    } else {  // 9999999 became 10000000: one digit and a larger exponent
      shown.digits[0] = '1';
      shown.count = 1;
      shown.exponent += 7;
    }
  }
  while (shown.count > 1 && shown.digits[shown.count - 1] == '0') {
    --shown.count;
    ++shown.exponent;
  }
  return shown;
}

}  // namespace

std::string IntegerText(int32_t value) {
  const int64_t wide = value;
  const std::string digits = std::to_string(wide < 0 ? -wide : wide);
  return (wide < 0 ? "-" : " ") + digits;
}

std::string SingleText(float value) {
  const uint32_t bits = std::bit_cast<uint32_t>(value);
  const uint32_t field = (bits >> 23) & 0xFF;
  const uint32_t fraction = bits & 0x7FFFFF;
  if (field == 0 && fraction == 0) return " 0";
  const uint32_t m = field == 0 ? fraction : fraction | 0x800000;
  const int e2 = field == 0 ? -149 : static_cast<int>(field) - 150;
  const ShownDigits shown = RoundToSevenDigits(m, e2);

  std::string text((bits >> 31) != 0 ? "-" : " ");
  const std::string digits(shown.digits, static_cast<size_t>(shown.count));
  const int n = shown.count;
  const int e = shown.exponent;
  const int point = n + e;  // digits before the decimal point
  if (e >= -7 && point <= 7) {
    if (point <= 0) {
      text += '.';
      text.append(static_cast<size_t>(-point), '0');
      text += digits;
    } else if (point < n) {
      text += digits.substr(0, static_cast<size_t>(point));
      text += '.';
      text += digits.substr(static_cast<size_t>(point));
    } else {
      text += digits;
      text.append(static_cast<size_t>(e), '0');
    }
    return text;
  }
  text += digits[0];
  if (n > 1) {
    text += '.';
    text += digits.substr(1);
  }
  const int power = point - 1;
  text += power < 0 ? "E-" : "E+";
  const int magnitude = power < 0 ? -power : power;
  if (magnitude < 10) text += '0';
  text += std::to_string(magnitude);
  return text;
}

}  // namespace kestrel

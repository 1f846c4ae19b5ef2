// IntegerText and SingleText: numbers rendered the way the console and the
// bulletins show them.
//
// A float's text needs the first eight significant digits of its exact
// decimal value. Most floats (the progress percentages among them) have
// them from one 64-bit product and shift; the rest from the exact
// expansion of the whole value. Both end in the one rounding step.
#include "common/number_format.h"

#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <string>

namespace kestrel {
namespace {

constexpr uint64_t kSevenDigits = 10000000;   // 10^7
constexpr uint64_t kEightDigits = 100000000;  // 10^8

constexpr std::array<uint64_t, 20> kPowersOfTen = [] {
  std::array<uint64_t, 20> powers{};
  uint64_t power = 1;
  for (auto& p : powers) {
    p = power;
    power *= 10;
  }
  return powers;
}();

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

// The leading significant digits of an exact value, at most eight, as an
// integer: the value is leading * 10^exponent, cut after its eighth digit.
struct LeadingDigits {
  uint64_t leading;
  int exponent;
};

// The seven significant digits a float shows and where its point is.
struct ShownDigits {
  char digits[7];
  int count;     // n: digits after trailing zeros are removed
  int exponent;  // e: the value is digits * 10^e
};

// The one rounding step: eight digits round to seven by the eighth (5 and
// up goes up), then trailing zeros go.
ShownDigits RoundToSevenDigits(LeadingDigits cut) {
  uint64_t digits = cut.leading;
  int exponent = cut.exponent;
  if (digits >= kSevenDigits) {
    const bool up = digits % 10 >= 5;
    digits = digits / 10 + (up ? 1 : 0);
    ++exponent;
    if (digits == kSevenDigits) {  // 9999999 became 10000000
      digits = kSevenDigits / 10;
      ++exponent;
    }
  }
  while (digits >= 10 && digits % 10 == 0) {
    digits /= 10;
    ++exponent;
  }
  ShownDigits shown{};
  const auto end = std::to_chars(shown.digits, shown.digits + sizeof shown.digits, digits).ptr;
  shown.count = static_cast<int>(end - shown.digits);
  shown.exponent = exponent;
  return shown;
}

// The leading digits of m * 2^e2 from its whole exact decimal expansion.
LeadingDigits ExpandedDigits(uint32_t m, int e2) {
  DecimalInteger exact(m);
  // m * 2^e2 = m * 5^-e2 * 10^e2 when e2 is negative.
  for (int i = 0; i < e2; ++i) exact.Multiply(2);
  for (int i = 0; i < -e2; ++i) exact.Multiply(5);
  char all[DecimalInteger::kMaxDigits];
  const int length = exact.Digits(all);
  const int kept = length < 8 ? length : 8;
  uint64_t leading = 0;
  for (int i = 0; i < kept; ++i) leading = leading * 10 + static_cast<uint64_t>(all[i] - '0');
  return LeadingDigits{leading, (e2 < 0 ? e2 : 0) + (length - kept)};
}

// floor(m * 2^e2 * 10^p) into *out when 64-bit integers hold every step
// exactly; false otherwise. REQUIRES: m < 2^24.
bool ScaledFloor(uint32_t m, int e2, int p, uint64_t* out) {
  uint64_t n = m;
  if (p > 12 || p < -19) return false;  // 10^p times m must stay below 2^64
  if (p > 0) n *= kPowersOfTen[static_cast<size_t>(p)];
  if (e2 >= 0) {
    if (e2 > std::countl_zero(n)) return false;
    n <<= e2;
  } else {
    n = -e2 >= 64 ? 0 : n >> -e2;
  }
  // floor(floor(x) / 10^q) is floor(x / 10^q).
  if (p < 0) n /= kPowersOfTen[static_cast<size_t>(-p)];
  *out = n;
  return true;
}

// The leading digits of m * 2^e2 from 64-bit integers alone, when they
// suffice. REQUIRES: 0 < m < 2^24.
bool ScaledDigits(uint32_t m, int e2, LeadingDigits* cut) {
  // 10^7 <= m * 2^e2 * 10^p < 10^8 for this p or one beside it:
  // 1233 / 4096 is log10(2) to within 10^-5.
  const int bits = std::bit_width(m) + e2;  // the value is below 2^bits
  int p = 7 - (((bits - 1) * 1233) >> 12);
  for (int attempt = 0; attempt < 3; ++attempt) {
    uint64_t leading = 0;
    if (!ScaledFloor(m, e2, p, &leading)) return false;
    if (leading >= kEightDigits) {
      --p;
    } else if (leading < kSevenDigits) {
      ++p;
    } else {
      *cut = LeadingDigits{leading, -p};
      return true;
    }
  }
  return false;
}

// Appends bytes to out at *length.
void Append(const char* bytes, size_t count, char* out, size_t* length) {
  for (size_t i = 0; i < count; ++i) out[(*length)++] = bytes[i];
}

}  // namespace

size_t IntegerText(int32_t value, char* out) {
  const int64_t wide = value;
  out[0] = wide < 0 ? '-' : ' ';
  const auto end = std::to_chars(out + 1, out + kNumberTextSize, wide < 0 ? -wide : wide).ptr;
  return static_cast<size_t>(end - out);
}

std::string IntegerText(int32_t value) {
  char text[kNumberTextSize];
  return std::string(text, IntegerText(value, text));
}

size_t SingleText(float value, char* out) {
  const uint32_t bits = std::bit_cast<uint32_t>(value);
  const uint32_t field = (bits >> 23) & 0xFF;
  const uint32_t fraction = bits & 0x7FFFFF;
  size_t length = 0;
  if (field == 0 && fraction == 0) {
    Append(" 0", 2, out, &length);
    return length;
  }
  const uint32_t m = field == 0 ? fraction : fraction | 0x800000;
  const int e2 = field == 0 ? -149 : static_cast<int>(field) - 150;
  LeadingDigits cut{};
  if (!ScaledDigits(m, e2, &cut)) cut = ExpandedDigits(m, e2);
  const ShownDigits shown = RoundToSevenDigits(cut);

  out[length++] = (bits >> 31) != 0 ? '-' : ' ';
  const char* digits = shown.digits;
  const int n = shown.count;
  const int e = shown.exponent;
  const int point = n + e;  // digits before the decimal point
  if (e >= -7 && point <= 7) {
    if (point <= 0) {
      out[length++] = '.';
      for (int i = 0; i < -point; ++i) out[length++] = '0';
      Append(digits, static_cast<size_t>(n), out, &length);
    } else if (point < n) {
      Append(digits, static_cast<size_t>(point), out, &length);
      out[length++] = '.';
      Append(digits + point, static_cast<size_t>(n - point), out, &length);
    } else {
      Append(digits, static_cast<size_t>(n), out, &length);
      for (int i = 0; i < e; ++i) out[length++] = '0';
    }
    return length;
  }
  out[length++] = digits[0];
  if (n > 1) {
    out[length++] = '.';
    Append(digits + 1, static_cast<size_t>(n - 1), out, &length);
  }
  const int power = point - 1;
  Append(power < 0 ? "E-" : "E+", 2, out, &length);
  const int magnitude = power < 0 ? -power : power;
  out[length++] = static_cast<char>('0' + magnitude / 10);
  out[length++] = static_cast<char>('0' + magnitude % 10);
  return length;
}

std::string SingleText(float value) {
  char text[kNumberTextSize];
  return std::string(text, SingleText(value, text));
}

}  // namespace kestrel

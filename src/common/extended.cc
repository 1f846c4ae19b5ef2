#include "common/extended.h"

#include <bit>
#include <cstdint>
#include <limits>
#include <utility>

#include "common/extended_steps.h"

namespace kestrel {
namespace {

// The exponent range of normal numbers; subnormals sit at kMinExponent
// with the leading significand bit clear.
constexpr int64_t kMinExponent = -16382;
constexpr int64_t kMaxExponent = 16383;
constexpr uint64_t kTopBit = uint64_t{1} << 63;

// a + b. REQUIRES: the sum is below 2^128.
Wide Add(Wide a, Wide b) {
  Wide sum;
  sum.lo = a.lo + b.lo;
  sum.hi = a.hi + b.hi + (sum.lo < a.lo ? 1 : 0);
  return sum;
}

// a - b. REQUIRES: a >= b.
Wide Subtract(Wide a, Wide b) {
  Wide difference;
  difference.lo = a.lo - b.lo;
  difference.hi = a.hi - b.hi - (a.lo < b.lo ? 1 : 0);
  return difference;
}

// The count of zero bits above the highest one. REQUIRES: value != 0.
int LeadingZeros(Wide value) {
  return value.hi != 0 ? std::countl_zero(value.hi) : 64 + std::countl_zero(value.lo);
}

// value * 2^count. REQUIRES: 0 <= count < 128, no bit shifted out.
Wide ShiftLeft(Wide value, int count) {
  if (count == 0) return value;
  if (count >= 64) return Wide{value.lo << (count - 64), 0};
  return Wide{(value.hi << count) | (value.lo >> (64 - count)), value.lo << count};
}

// Shifts right by count bits and ORs any nonzero bit shifted out into the
// lowest bit, so that rounding further up still sees that the value was
// above the kept bits. REQUIRES: count >= 0.
Wide ShiftRightSticky(Wide value, int64_t count) {
  if (count == 0) return value;
  if (count >= 128) return Wide{0, (value.hi | value.lo) != 0 ? 1u : 0u};
  Wide kept;
  uint64_t lost = 0;
  if (count >= 64) {
    const int c = static_cast<int>(count - 64);
    kept = Wide{0, c == 0 ? value.hi : value.hi >> c};
    lost = value.lo | (c == 0 ? 0 : value.hi << (64 - c));
  } else {
    const int c = static_cast<int>(count);
    kept = Wide{value.hi >> c, (value.lo >> c) | (value.hi << (64 - c))};
    lost = value.lo << (64 - c);
  }
  if (lost != 0) kept.lo |= 1;
  return kept;
}

// significand / 2^count rounded to nearest, ties to even, for any count >= 1.
uint64_t RoundShiftRight(uint64_t significand, int64_t count) {
  if (count > 64) return 0;  // below half of one unit
  if (count == 64) return significand > kTopBit ? 1 : 0;
  const int c = static_cast<int>(count);
  const uint64_t kept = significand >> c;
  const uint64_t rest = significand & ((uint64_t{1} << c) - 1);
  const uint64_t half = uint64_t{1} << (c - 1);
  return kept + ((rest > half || (rest == half && (kept & 1) != 0)) ? 1 : 0);
}

// An IEEE binary interchange format: significand bits with the leading
// one, and exponent field bits.
struct BinaryFormat {
  int precision;
  int exponent_bits;
};
constexpr BinaryFormat kBinary64{53, 11};
constexpr BinaryFormat kBinary32{24, 8};

// A nonzero finite value with its significand normalised (bit 63 set)
// whatever its size: value = significand * 2^(exponent-63).
struct Unpacked {
  bool negative;
  int64_t exponent;
  uint64_t significand;
};

}  // namespace

// The arithmetic on Extended's parts: every result is built, and rounded
// once, here.
class ExtendedMaker {
 public:
  static Extended Zero(bool negative) { return Make(Extended::Kind::kZero, negative, 0, 0); }
  static Extended Infinity(bool negative) {
    return Make(Extended::Kind::kInfinity, negative, 0, 0);
  }
  static Extended NaN() { return Make(Extended::Kind::kNaN, true, 0, 0); }

  // Rounds significand * 2^(exponent-127) to 64 bits, to nearest with ties
  // to even, into the format's range. REQUIRES: bit 127 of significand set.
  static Extended Round(bool negative, int64_t exponent, Wide significand) {
    if (exponent > kMaxExponent) return Infinity(negative);
    if (exponent < kMinExponent) {
      significand = ShiftRightSticky(significand, kMinExponent - exponent);
      exponent = kMinExponent;
    }
    uint64_t kept = significand.hi;
    const uint64_t rest = significand.lo;
    if (rest > kTopBit || (rest == kTopBit && (kept & 1) != 0)) {
      ++kept;
      if (kept == 0) {  // carried out of the top bit
        kept = kTopBit;
        if (++exponent > kMaxExponent) return Infinity(negative);
      }
    }
    if (kept == 0) return Zero(negative);
    return Make(Extended::Kind::kFinite, negative, static_cast<int32_t>(exponent), kept);
  }

  // Rounds significand * 2^(exponent-63). REQUIRES: significand != 0.
  static Extended Round64(bool negative, int64_t exponent, uint64_t significand) {
    const int shift = std::countl_zero(significand);
    return Round(negative, exponent - shift, Wide{significand << shift, 0});
  }

  // REQUIRES: x is finite and not zero.
  static Unpacked Unpack(const Extended& x) {
    const int shift = std::countl_zero(x.significand_);
    return Unpacked{x.negative_, int64_t{x.exponent_} - shift, x.significand_ << shift};
  }

  static Extended Sum(const Extended& a, const Extended& b, bool negate_b);
  // a * b and a / b with the integer steps Steps.
  template <typename Steps>
  static Extended Product(const Extended& a, const Extended& b);
  template <typename Steps>
  static Extended Quotient(const Extended& a, const Extended& b);
  // x rounded to an integer, ties to even, when it lies in [min, max].
  // REQUIRES: min > INT64_MIN.
  static bool ToInteger(const Extended& x, int64_t min, int64_t max, int64_t* out);
  // The bits of x rounded to the binary format.
  static uint64_t ToBinary(const Extended& x, const BinaryFormat& format);
  static bool Less(const Extended& a, const Extended& b);
  static bool Equal(const Extended& a, const Extended& b);
  static Extended Floor(const Extended& x);

 private:
  static Extended Make(Extended::Kind kind, bool negative, int32_t exponent, uint64_t significand) {
    Extended x;
    x.kind_ = kind;
    x.negative_ = negative;
    x.exponent_ = exponent;
    x.significand_ = significand;
    return x;
  }
};

Extended ExtendedMaker::Sum(const Extended& a, const Extended& b, bool negate_b) {
  const bool b_negative = b.negative_ != negate_b;
  if (a.IsNaN() || b.IsNaN()) return NaN();
  if (a.IsInfinity()) {
    if (b.IsInfinity() && a.negative_ != b_negative) return NaN();
    return a;
  }
  if (b.IsInfinity()) return Infinity(b_negative);
  if (b.IsZero()) {
    // -0 + -0 is -0; +0 + -0 is +0.
    if (a.IsZero()) return Zero(a.negative_ && b_negative);
    return a;
  }
  if (a.IsZero()) return Make(b.kind_, b_negative, b.exponent_, b.significand_);

  Unpacked big = Unpack(a);
  Unpacked small = Unpack(b);
  small.negative = b_negative;
  if (small.exponent > big.exponent ||
      (small.exponent == big.exponent && small.significand > big.significand)) {
    std::swap(big, small);
  }
  // Both significands at bits 126..63, leaving bit 127 free for a carry;
  // the smaller one shifted right to the larger one's exponent.
  const Wide big_wide{big.significand >> 1, big.significand << 63};
  const Wide small_wide = ShiftRightSticky(Wide{small.significand >> 1, small.significand << 63},
                                           big.exponent - small.exponent);
  Wide total;
  if (big.negative == small.negative) {
    total = Add(big_wide, small_wide);
  } else {
    total = Subtract(big_wide, small_wide);
    if (total.hi == 0 && total.lo == 0) return Zero(false);  // exact cancellation is +0
  }
  const int shift = LeadingZeros(total);
  return Round(big.negative, big.exponent + 1 - shift, ShiftLeft(total, shift));
}

template <typename Steps>
Extended ExtendedMaker::Product(const Extended& a, const Extended& b) {
  const bool negative = a.negative_ != b.negative_;
  if (a.IsNaN() || b.IsNaN()) return NaN();
  if (a.IsInfinity() || b.IsInfinity()) {
    if (a.IsZero() || b.IsZero()) return NaN();
    return Infinity(negative);
  }
  if (a.IsZero() || b.IsZero()) return Zero(negative);
  const Unpacked x = Unpack(a);
  const Unpacked y = Unpack(b);
  // The product of two significands in [2^63, 2^64) lies in [2^126, 2^128).
  Wide product = Steps::Multiply(x.significand, y.significand);
  int64_t exponent = x.exponent + y.exponent + 1;
  if ((product.hi & kTopBit) == 0) {
    product = ShiftLeft(product, 1);
    --exponent;
  }
  return Round(negative, exponent, product);
}

template <typename Steps>
Extended ExtendedMaker::Quotient(const Extended& a, const Extended& b) {
  const bool negative = a.negative_ != b.negative_;
  if (a.IsNaN() || b.IsNaN()) return NaN();
  if (a.IsInfinity()) return b.IsInfinity() ? NaN() : Infinity(negative);
  if (b.IsInfinity()) return Zero(negative);
  if (b.IsZero()) return a.IsZero() ? NaN() : Infinity(negative);
  if (a.IsZero()) return Zero(negative);
  const Unpacked x = Unpack(a);
  const Unpacked y = Unpack(b);
  const uint64_t divisor = y.significand;
  // Both significands lie in [2^63, 2^64), so the quotient lies in (1/2, 2).
  if (x.significand < divisor) {
    // x / y in (1/2, 1): 64 bits of x * 2^64 / y, then 64 more below them
    // for the rounding, the last remainder sticky.
    uint64_t remainder = 0;
    const uint64_t high = Steps::Divide(x.significand, 0, divisor, &remainder);
    const uint64_t low = Steps::Divide(remainder, 0, divisor, &remainder);
    const Wide wide{high, low | (remainder != 0 ? 1 : 0)};
    return Round(negative, x.exponent - y.exponent - 1, wide);
  }
  // x / y in [1, 2): the leading 1, then 64 fraction bits of (x - y) / y,
  // the last of them the rounding bit, the remainder sticky.
  uint64_t remainder = 0;
  const uint64_t fraction = Steps::Divide(x.significand - divisor, 0, divisor, &remainder);
  const Wide wide{kTopBit | (fraction >> 1), ((fraction & 1) << 63) | (remainder != 0 ? 1 : 0)};
  return Round(negative, x.exponent - y.exponent, wide);
}

bool ExtendedMaker::ToInteger(const Extended& x, int64_t min, int64_t max, int64_t* out) {
  if (x.IsNaN() || x.IsInfinity()) return false;
  if (x.IsZero()) {
    *out = 0;
    return true;
  }
  if (x.exponent_ >= 63) return false;  // magnitude at least 2^63
  uint64_t magnitude = 0;
  if (x.exponent_ >= -1) {
    magnitude = RoundShiftRight(x.significand_, 63 - x.exponent_);
  }
  // Below one half the value rounds to zero: magnitude stays 0.
  const uint64_t limit =
      x.negative_ ? static_cast<uint64_t>(-(min + 1)) + 1 : static_cast<uint64_t>(max);
  if (magnitude > limit) return false;
  // The limits are those of narrower types, so the magnitude fits int64.
  const auto signed_magnitude = static_cast<int64_t>(magnitude);
  *out = x.negative_ ? -signed_magnitude : signed_magnitude;
  return true;
}

uint64_t ExtendedMaker::ToBinary(const Extended& x, const BinaryFormat& format) {
  const int precision = format.precision;
  const int64_t max_exponent = (int64_t{1} << (format.exponent_bits - 1)) - 1;
  const int64_t min_exponent = 1 - max_exponent;
  const uint64_t sign = uint64_t{x.negative_ ? 1u : 0u} << (precision + format.exponent_bits - 1);
  const uint64_t infinity = ((uint64_t{1} << format.exponent_bits) - 1) << (precision - 1);
  if (x.IsNaN()) return sign | infinity | (uint64_t{1} << (precision - 2));
  if (x.IsInfinity()) return sign | infinity;
  if (x.IsZero()) return sign;
  const Unpacked u = Unpack(x);
  if (u.exponent > max_exponent) return sign | infinity;
  int64_t shift = 64 - precision;
  if (u.exponent < min_exponent) shift += min_exponent - u.exponent;
  // A normal number adds its significand, leading bit included, to the
  // biased exponent less one, so that a carry from rounding moves into the
  // exponent (and from the largest exponent gives exactly the infinity). A
  // subnormal's exponent field is 0; rounding up to the smallest normal
  // number sets it to 1 the same way.
  uint64_t bits = RoundShiftRight(u.significand, shift);
  if (u.exponent >= min_exponent) {
    bits += static_cast<uint64_t>(u.exponent + max_exponent - 1) << (precision - 1);
  }
  return sign | bits;
}

bool ExtendedMaker::Equal(const Extended& a, const Extended& b) {
  if (a.IsNaN() || b.IsNaN()) return false;
  if (a.IsZero() || b.IsZero()) return a.IsZero() && b.IsZero();
  return a.kind_ == b.kind_ && a.negative_ == b.negative_ && a.exponent_ == b.exponent_ &&
         a.significand_ == b.significand_;
}

bool ExtendedMaker::Less(const Extended& a, const Extended& b) {
  if (a.IsNaN() || b.IsNaN()) return false;
  if (a.IsZero() && b.IsZero()) return false;
  // A magnitude order: zero < finite < infinity, then exponent and
  // significand (a subnormal's significand lacks bit 63, so it stays below
  // every normal number of the same exponent).
  auto magnitude_less = [](const Extended& x, const Extended& y) {
    auto rank = [](const Extended& z) { return z.IsZero() ? 0 : z.IsInfinity() ? 2 : 1; };
    if (rank(x) != rank(y)) return rank(x) < rank(y);
    if (rank(x) != 1) return false;
    if (x.exponent_ != y.exponent_) return x.exponent_ < y.exponent_;
    return x.significand_ < y.significand_;
  };
  const bool a_negative = a.negative_ && !a.IsZero();
  const bool b_negative = b.negative_ && !b.IsZero();
  if (a_negative != b_negative) return a_negative;
  return a_negative ? magnitude_less(b, a) : magnitude_less(a, b);
}

Extended ExtendedMaker::Floor(const Extended& x) {
  if (!(x.kind_ == Extended::Kind::kFinite) || x.exponent_ >= 63) return x;
  if (x.exponent_ < 0) {
    // Below one in magnitude: +0 for a positive value, -1 for a negative one.
    return x.negative_ ? Make(Extended::Kind::kFinite, true, 0, kTopBit) : Zero(false);
  }
  const int fraction_bits = 63 - x.exponent_;
  const uint64_t unit = uint64_t{1} << fraction_bits;
  const uint64_t fraction = x.significand_ & (unit - 1);
  uint64_t whole = x.significand_ - fraction;
  int32_t exponent = x.exponent_;
  if (x.negative_ && fraction != 0) {
    whole += unit;
    if (whole == 0) {  // carried out of the top bit
      whole = kTopBit;
      ++exponent;
    }
  }
  return Make(Extended::Kind::kFinite, x.negative_, exponent, whole);
}

Extended Extended::FromInt32(int32_t value) { return FromInt64(value); }

Extended Extended::FromInt64(int64_t value) {
  if (value == 0) return Extended();
  const uint64_t magnitude =
      value < 0 ? uint64_t{0} - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  return ExtendedMaker::Round64(value < 0, 63, magnitude);
}

Extended Extended::FromUint64(uint64_t value) {
  if (value == 0) return Extended();
  return ExtendedMaker::Round64(false, 63, value);
}

Extended Extended::FromDouble(double value) {
  const uint64_t bits = std::bit_cast<uint64_t>(value);
  const bool negative = (bits >> 63) != 0;
  const int field = static_cast<int>((bits >> 52) & 0x7FF);
  const uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
  if (field == 0x7FF)
    return fraction == 0 ? ExtendedMaker::Infinity(negative) : ExtendedMaker::NaN();
  if (field == 0) {
    if (fraction == 0) return ExtendedMaker::Zero(negative);
    return ExtendedMaker::Round64(negative, -1074 + 63, fraction);  // subnormal: fraction * 2^-1074
  }
  return ExtendedMaker::Round64(negative, field - 1075 + 63, fraction | (uint64_t{1} << 52));
}

Extended Extended::FromParts(bool negative, int32_t exponent, uint64_t significand) {
  if (significand == 0) return ExtendedMaker::Zero(negative);
  return ExtendedMaker::Round64(negative, exponent, significand);
}

Extended operator+(const Extended& a, const Extended& b) { return ExtendedMaker::Sum(a, b, false); }
Extended operator-(const Extended& a, const Extended& b) { return ExtendedMaker::Sum(a, b, true); }
Extended operator*(const Extended& a, const Extended& b) {
  return ExtendedMaker::Product<NativeSteps>(a, b);
}
Extended operator/(const Extended& a, const Extended& b) {
  return ExtendedMaker::Quotient<NativeSteps>(a, b);
}

template <typename Steps>
Extended ProductWith(const Extended& a, const Extended& b) {
  return ExtendedMaker::Product<Steps>(a, b);
}
template <typename Steps>
Extended QuotientWith(const Extended& a, const Extended& b) {
  return ExtendedMaker::Quotient<Steps>(a, b);
}
template Extended ProductWith<PortableSteps>(const Extended&, const Extended&);
template Extended QuotientWith<PortableSteps>(const Extended&, const Extended&);
#ifdef __SIZEOF_INT128__
template Extended ProductWith<Int128Steps>(const Extended&, const Extended&);
template Extended QuotientWith<Int128Steps>(const Extended&, const Extended&);
#endif

Extended Extended::operator-() const {
  Extended negated = *this;
  negated.negative_ = !negative_;
  return negated;
}

bool operator==(const Extended& a, const Extended& b) { return ExtendedMaker::Equal(a, b); }
bool operator<(const Extended& a, const Extended& b) { return ExtendedMaker::Less(a, b); }

double Extended::ToDouble() const {
  return std::bit_cast<double>(ExtendedMaker::ToBinary(*this, kBinary64));
}

float Extended::ToFloat() const {
  return std::bit_cast<float>(static_cast<uint32_t>(ExtendedMaker::ToBinary(*this, kBinary32)));
}

bool Extended::ToInt32(int32_t* out) const {
  int64_t value = 0;
  if (!ExtendedMaker::ToInteger(*this, std::numeric_limits<int32_t>::min(),
                                std::numeric_limits<int32_t>::max(), &value)) {
    return false;
  }
  *out = static_cast<int32_t>(value);
  return true;
}

Extended Extended::Floor() const { return ExtendedMaker::Floor(*this); }

}  // namespace kestrel

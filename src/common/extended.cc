#include "common/extended.h"

#include <algorithm>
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
  // Up when above half a unit, or at half with kept odd.
  return kept + (static_cast<uint64_t>(rest > half) | (static_cast<uint64_t>(rest == half) & kept));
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
    if (exponent > kMaxExponent) [[unlikely]]
      return Infinity(negative);
    if (exponent < kMinExponent) [[unlikely]] {
      significand = ShiftRightSticky(significand, kMinExponent - exponent);
      exponent = kMinExponent;
    }
    const uint64_t rest = significand.lo;
    // Up when above half a unit, or at half with the kept bits odd.
    const uint64_t up = static_cast<uint64_t>(rest > kTopBit) |
                        (static_cast<uint64_t>(rest == kTopBit) & significand.hi);
    const uint64_t kept = significand.hi + (up & 1);
    if (kept == 0) [[unlikely]] {
      if (significand.hi == 0) return Zero(negative);  // underflowed below every subnormal
      // Carried out of the top bit.
      if (++exponent > kMaxExponent) return Infinity(negative);
      return Make(Extended::Kind::kFinite, negative, static_cast<int32_t>(exponent), kTopBit);
    }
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

  // Exactly significand * 2^(exponent-63). REQUIRES: significand != 0,
  // the value inside the normal range.
  static Extended Exact(bool negative, int64_t exponent, uint64_t significand) {
    const int shift = std::countl_zero(significand);
    return Make(Extended::Kind::kFinite, negative, static_cast<int32_t>(exponent - shift),
                significand << shift);
  }

  [[gnu::always_inline]] static Extended Sum(const Extended& a, const Extended& b, bool negate_b);
  // Sum when a or b is zero, an infinity or NaN.
  static Extended SumWithNonFinite(const Extended& a, const Extended& b, bool b_negative);
  // a * b and a / b with the integer steps Steps.
  template <typename Steps>
  [[gnu::always_inline]] static Extended Product(const Extended& a, const Extended& b);
  // Product when a or b is zero, an infinity or NaN.
  static Extended ProductWithNonFinite(const Extended& a, const Extended& b);
  template <typename Steps>
  static Extended Quotient(const Extended& a, const Extended& b);
  template <typename Steps>
  static Extended WeightedSum(const Extended* weights, const int32_t* counts, int n);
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

inline Extended ExtendedMaker::Sum(const Extended& a, const Extended& b, bool negate_b) {
  const bool b_negative = b.negative_ != negate_b;
  if (a.kind_ != Extended::Kind::kFinite || b.kind_ != Extended::Kind::kFinite) [[unlikely]] {
    return SumWithNonFinite(a, b, b_negative);
  }
  Unpacked x = Unpack(a);
  Unpacked y = Unpack(b);
  y.negative = b_negative;
  // big is the operand of the larger magnitude (a when they are equal).
  const bool y_larger =
      (y.exponent > x.exponent) | ((y.exponent == x.exponent) & (y.significand > x.significand));
  const Unpacked big{y_larger ? y.negative : x.negative, y_larger ? y.exponent : x.exponent,
                     y_larger ? y.significand : x.significand};
  const Unpacked small{y_larger ? x.negative : y.negative, y_larger ? x.exponent : y.exponent,
                       y_larger ? x.significand : y.significand};
  const int64_t distance = big.exponent - small.exponent;
  if (distance < 64) [[likely]] {
    // The whole sum in 128 bits, big at bits 127..64 and small shifted
    // right by distance below it: exact, so only Round rounds.
    const auto count = static_cast<int>(distance);
    const uint64_t small_hi = small.significand >> count;
    const uint64_t small_lo = (small.significand << (63 - count)) << 1;
    if (big.negative == small.negative) {
      const uint64_t sum = big.significand + small_hi;
      // A carry out of bit 127 moves the sum one place right, without a
      // branch; the bit shifted out of small_lo is 0, as distance < 64.
      const uint64_t carry = static_cast<uint64_t>(sum < small_hi);
      const Wide total{(sum >> carry) | (carry << 63),
                       (small_lo >> carry) | ((sum << 63) & (uint64_t{0} - carry))};
      return Round(big.negative, big.exponent + static_cast<int64_t>(carry), total);
    }
    const Wide total{big.significand - small_hi - (small_lo != 0 ? 1 : 0), uint64_t{0} - small_lo};
    if (total.hi == 0) [[unlikely]] {
      if (total.lo == 0) return Zero(false);  // exact cancellation is +0
      const int shift = std::countl_zero(total.lo);
      return Round(big.negative, big.exponent - 64 - shift, Wide{total.lo << shift, 0});
    }
    // Below 64 places of cancellation: a shift left by 0 to 63.
    const int shift = std::countl_zero(total.hi);
    const Wide normalised{(total.hi << shift) | ((total.lo >> 1) >> (63 - shift)),
                          total.lo << shift};
    return Round(big.negative, big.exponent - shift, normalised);
  }
  // Small lies wholly below big's 64 bits: both significands at bits
  // 126..63, leaving bit 127 free for a carry, small shifted right to
  // big's exponent with the bits shifted out sticky.
  const Wide big_wide{big.significand >> 1, big.significand << 63};
  const Wide small_wide =
      ShiftRightSticky(Wide{small.significand >> 1, small.significand << 63}, distance);
  const Wide total =
      big.negative == small.negative ? Add(big_wide, small_wide) : Subtract(big_wide, small_wide);
  const int shift = LeadingZeros(total);
  return Round(big.negative, big.exponent + 1 - shift, ShiftLeft(total, shift));
}

Extended ExtendedMaker::ProductWithNonFinite(const Extended& a, const Extended& b) {
  const bool negative = a.negative_ != b.negative_;
  if (a.IsNaN() || b.IsNaN()) return NaN();
  if (a.IsInfinity() || b.IsInfinity()) {
    if (a.IsZero() || b.IsZero()) return NaN();
    return Infinity(negative);
  }
  return Zero(negative);  // a or b is zero, neither infinite
}

Extended ExtendedMaker::SumWithNonFinite(const Extended& a, const Extended& b, bool b_negative) {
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
  // a is zero, b finite.
  return Make(b.kind_, b_negative, b.exponent_, b.significand_);
}

template <typename Steps>
inline Extended ExtendedMaker::Product(const Extended& a, const Extended& b) {
  const bool negative = a.negative_ != b.negative_;
  if (a.kind_ != Extended::Kind::kFinite || b.kind_ != Extended::Kind::kFinite) [[unlikely]] {
    return ProductWithNonFinite(a, b);
  }
  const Unpacked x = Unpack(a);
  const Unpacked y = Unpack(b);
  // The product of two significands in [2^63, 2^64) lies in [2^126, 2^128):
  // below 2^127 it moves one place left, chosen without a branch.
  const Wide product = Steps::Multiply(x.significand, y.significand);
  const uint64_t low = (product.hi >> 63) ^ 1;
  const Wide normalised{(product.hi << low) | ((product.lo >> 63) & low), product.lo << low};
  return Round(negative, x.exponent + y.exponent + 1 - static_cast<int64_t>(low), normalised);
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

template <typename Steps>
Extended ExtendedMaker::WeightedSum(const Extended* weights, const int32_t* counts, int n) {
  Extended total = Product<Steps>(weights[0], Extended::FromInt32(counts[0]));
  for (int k = 1; k < n; ++k) {
    total = Sum(total, Product<Steps>(weights[k], Extended::FromInt32(counts[k])), false);
  }
  return total;
}

ExtendedWeights::ExtendedWeights(const Extended* weights, int n) : count_(n) {
  // Weight k as an odd integer times a power of two, m[k] * 2^e[k].
  uint64_t m[kMaxWeights] = {};
  int64_t e[kMaxWeights] = {};
  bool all_finite = true;
  int64_t lowest = std::numeric_limits<int64_t>::max();
  for (int k = 0; k < n; ++k) {
    const Extended& w = weights[k];
    weights_[k] = w;
    negative_[k] = w.IsNegative();
    if (w.IsNaN() || w.IsInfinity()) {
      all_finite = false;
    } else if (!w.IsZero()) {
      const int trailing = std::countr_zero(w.significand());
      m[k] = w.significand() >> trailing;
      e[k] = int64_t{w.exponent()} - 63 + trailing;
      lowest = std::min(lowest, e[k]);
    }
  }
  if (lowest == std::numeric_limits<int64_t>::max()) lowest = 0;  // every weight zero
  // Every nonzero sum lies in [2^lowest, 2^(lowest+63)): inside the normal range.
  exact_ = all_finite && lowest >= kMinExponent && lowest + 63 <= kMaxExponent;
  for (int k = 0; k < n && exact_; ++k) {
    if (m[k] == 0) continue;
    const int64_t shift = e[k] - lowest;
    exact_ = shift < 30 && m[k] < (uint64_t{1} << (30 - shift));
    if (!exact_) break;
    const auto scaled = static_cast<int64_t>(m[k] << shift);
    scaled_[k] = negative_[k] ? -scaled : scaled;
  }
  scale_ = static_cast<int32_t>(lowest);
}

Extended ExtendedWeights::SumOf(const int32_t* counts) const {
  if (!exact_) return Extended::WeightedSum(weights_, counts, count_);
  // Each product below 2^61 and each sum below 2^63 times 2^scale_: every
  // step of the operators is exact, and so is this sum in 64 bits.
  int64_t total = 0;
  for (int k = 0; k < count_; ++k) total += scaled_[k] * counts[k];
  if (total != 0) {
    const uint64_t magnitude =
        total < 0 ? uint64_t{0} - static_cast<uint64_t>(total) : static_cast<uint64_t>(total);
    return ExtendedMaker::Exact(total < 0, int64_t{scale_} + 63, magnitude);
  }
  // A zero sum is -0 only when every product is -0 (a zero product has the
  // sign of the weight times that of the count); else +0.
  bool all_minus_zero = true;
  for (int k = 0; k < count_; ++k) {
    const bool zero_product = scaled_[k] == 0 || counts[k] == 0;
    all_minus_zero = all_minus_zero && zero_product && negative_[k] != (counts[k] < 0);
  }
  return all_minus_zero ? -Extended() : Extended();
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
  // Below one half the value rounds to zero: magnitude stays 0. The sign
  // applies through a mask, as either sign is as likely.
  const uint64_t negative = uint64_t{0} - static_cast<uint64_t>(x.negative_);
  const uint64_t limit = (negative & (static_cast<uint64_t>(-(min + 1)) + 1)) |
                         (~negative & static_cast<uint64_t>(max));
  if (magnitude > limit) return false;
  // The limits are those of narrower types, so the magnitude fits int64:
  // (magnitude ^ negative) - negative is its negation when negative.
  *out = static_cast<int64_t>((magnitude ^ negative) - negative);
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

// Every 64-bit integer fits the 64-bit significand: no rounding.
Extended Extended::FromInt64(int64_t value) {
  if (value == 0) return Extended();
  const uint64_t magnitude =
      value < 0 ? uint64_t{0} - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  return ExtendedMaker::Exact(value < 0, 63, magnitude);
}

Extended Extended::FromUint64(uint64_t value) {
  if (value == 0) return Extended();
  return ExtendedMaker::Exact(false, 63, value);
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
    return ExtendedMaker::Exact(negative, -1074 + 63, fraction);  // subnormal: fraction * 2^-1074
  }
  return ExtendedMaker::Exact(negative, field - 1075 + 63, fraction | (uint64_t{1} << 52));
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
template <typename Steps>
Extended WeightedSumWith(const Extended* weights, const int32_t* counts, int n) {
  return ExtendedMaker::WeightedSum<Steps>(weights, counts, n);
}
template Extended ProductWith<PortableSteps>(const Extended&, const Extended&);
template Extended QuotientWith<PortableSteps>(const Extended&, const Extended&);
template Extended WeightedSumWith<PortableSteps>(const Extended*, const int32_t*, int);
#ifdef __SIZEOF_INT128__
template Extended ProductWith<Int128Steps>(const Extended&, const Extended&);
template Extended QuotientWith<Int128Steps>(const Extended&, const Extended&);
template Extended WeightedSumWith<Int128Steps>(const Extended*, const int32_t*, int);
#endif

Extended Extended::WeightedSum(const Extended* weights, const int32_t* counts, int n) {
  return ExtendedMaker::WeightedSum<NativeSteps>(weights, counts, n);
}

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

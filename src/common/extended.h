// Extended: the 80-bit extended real of the scoring and progress arithmetic,
// carried in software so that every machine computes the same bits.
//
// A value is zero, a finite number with a 64-bit significand (explicit
// leading bit) and a binary exponent, an infinity or NaN, each with a sign.
// Every operation rounds its exact result once, to nearest with ties to
// even, to a 64-bit significand. The exponent range is that of the x87
// extended format (normal numbers from 2^-16382 up to below 2^16384);
// results beyond it become infinities, results below it underflow
// gradually to subnormals and zero, as the x87 does. Products and
// quotients take their integer steps from common/extended_steps.h:
// 128-bit ones where the compiler has such a type, 32-bit halves
// elsewhere, the same bits either way. WeightedSum and ExtendedWeights
// give a chain of products and sums in one call, bit for bit as the
// operators written out would.
#ifndef KESTREL_COMMON_EXTENDED_H_
#define KESTREL_COMMON_EXTENDED_H_

#include <cstdint>

namespace kestrel {

class Extended {
 public:
  // Zero.
  constexpr Extended() = default;

  // The exact value of an integer.
  static Extended FromInt32(int32_t value);
  static Extended FromInt64(int64_t value);
  static Extended FromUint64(uint64_t value);
  // The exact value of a binary64 number (every double is representable).
  static Extended FromDouble(double value);
  // The number significand * 2^(exponent-63) with the given sign, rounded
  // as every operation is: it may become an infinity, a subnormal or zero.
  static Extended FromParts(bool negative, int32_t exponent, uint64_t significand);

  // weights[0] x counts[0] + weights[1] x counts[1] + ... + weights[n-1] x
  // counts[n-1], added from the left with every product and every sum
  // rounded: the same bits as the operators written out, in one call.
  // REQUIRES: n >= 1.
  static Extended WeightedSum(const Extended* weights, const int32_t* counts, int n);

  friend Extended operator+(const Extended& a, const Extended& b);
  friend Extended operator-(const Extended& a, const Extended& b);
  friend Extended operator*(const Extended& a, const Extended& b);
  friend Extended operator/(const Extended& a, const Extended& b);
  Extended operator-() const;

  // IEEE comparisons: NaN compares unequal to everything, -0 equals +0.
  friend bool operator==(const Extended& a, const Extended& b);
  friend bool operator<(const Extended& a, const Extended& b);
  friend bool operator>(const Extended& a, const Extended& b) { return b < a; }
  friend bool operator<=(const Extended& a, const Extended& b) { return a < b || a == b; }
  friend bool operator>=(const Extended& a, const Extended& b) { return b <= a; }

  // Rounded once, to nearest with ties to even, to binary64 / binary32.
  double ToDouble() const;
  float ToFloat() const;

  // Rounds to the nearest integer, halfway cases to the even one, and
  // stores it in *out. Returns false (leaving *out alone) when the rounded
  // value does not fit 32 bits or the value is an infinity or NaN: the
  // "Overflow" of the scoring rules, never a wrapped value.
  bool ToInt32(int32_t* out) const;

  // The largest integer not above the value (rounding toward minus
  // infinity). REQUIRES: the value is finite.
  Extended Floor() const;

  bool IsNaN() const { return kind_ == Kind::kNaN; }
  bool IsInfinity() const { return kind_ == Kind::kInfinity; }
  bool IsZero() const { return kind_ == Kind::kZero; }
  bool IsNegative() const { return negative_; }

  // The raw parts, for tests: significand (leading bit at bit 63 for a
  // normal number) and unbiased exponent, value = significand * 2^(exponent-63).
  uint64_t significand() const { return significand_; }
  int32_t exponent() const { return exponent_; }

 private:
  enum class Kind : uint8_t { kZero, kFinite, kInfinity, kNaN };

  Kind kind_ = Kind::kZero;
  bool negative_ = false;
  int32_t exponent_ = 0;
  uint64_t significand_ = 0;

  friend class ExtendedMaker;
};

// Weights fixed for many weighted sums of 32-bit counts (a board's
// callers), with what every sum needs of them worked out once. Weights
// that are small integer multiples of nearby powers of two (1, 2.5, -3,
// 0.125, 0) make every product and sum exact, and their sums are formed
// in 64-bit integers; any others go through the operators. The bits are
// those of Extended::WeightedSum either way.
class ExtendedWeights {
 public:
  static constexpr int kMaxWeights = 4;

  // Copies weights[0..n-1]. REQUIRES: 1 <= n <= kMaxWeights.
  ExtendedWeights(const Extended* weights, int n);

  // Extended::WeightedSum(weights, counts, n). REQUIRES: counts holds n
  // counts.
  Extended SumOf(const int32_t* counts) const;

  // True when every sum is formed in 64-bit integers.
  bool SumsAreExact() const { return exact_; }

 private:
  Extended weights_[kMaxWeights];
  int count_;
  // When exact_: weight k is scaled_[k] * 2^scale_, and |scaled_[k]| < 2^30,
  // so that each product is below 2^61 and each sum below 2^63 times 2^scale_.
  bool exact_ = false;
  int32_t scale_ = 0;
  int64_t scaled_[kMaxWeights] = {};
  bool negative_[kMaxWeights] = {};
};

}  // namespace kestrel

#endif  // KESTREL_COMMON_EXTENDED_H_

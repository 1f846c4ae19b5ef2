// Reference implementations of exact number operations, the slow and plain
// ways they were first written, that tests and the cross-check program
// hold the fast ones to.
//
//  - LongDivisionQuotient: an Extended quotient by long division, one bit
//    a step, rounded to nearest with ties to even;
//  - ShiftAddProduct: an Extended product from the 128-bit product of the
//    significands formed by a shift and an add a bit, rounded the same way;
//  - BitwiseSum: an Extended sum from the operands' bits laid out one per
//    place, added or subtracted a place at a time, rounded the same way;
//  - ExpandedSingleText: a float's text from the whole exact decimal
//    expansion of its value.
#ifndef KESTREL_TESTING_REFERENCE_NUMBERS_H_
#define KESTREL_TESTING_REFERENCE_NUMBERS_H_

#include <array>
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "common/extended.h"

namespace kestrel {

// a / b by long division. REQUIRES: a and b normal, nonzero and finite
// (bit 63 of each significand set), the quotient inside the normal range.
inline Extended LongDivisionQuotient(const Extended& a, const Extended& b) {
  constexpr uint64_t kTop = uint64_t{1} << 63;
  const uint64_t divisor = b.significand();
  const bool doubled = a.significand() < divisor;
  int32_t exponent = a.exponent() - b.exponent() - (doubled ? 1 : 0);
  uint64_t remainder = doubled ? (a.significand() << 1) - divisor : a.significand() - divisor;
  uint64_t quotient = 1;
  uint64_t round_bit = 0;
  for (int i = 0; i < 64; ++i) {
    const bool carry = (remainder & kTop) != 0;
    remainder <<= 1;
    const bool bit = carry || remainder >= divisor;
    if (bit) remainder -= divisor;
    if (i < 63) {
      quotient = (quotient << 1) | (bit ? 1 : 0);
    } else {
      round_bit = bit ? 1 : 0;
    }
  }
  const bool up = round_bit != 0 && (remainder != 0 || (quotient & 1) != 0);
  if (up && ++quotient == 0) {
    quotient = kTop;
    ++exponent;
  }
  return Extended::FromParts(a.IsNegative() != b.IsNegative(), exponent, quotient);
}

// a * b from the exact product of the significands. REQUIRES: a and b
// normal, nonzero and finite, the product inside the normal range.
inline Extended ShiftAddProduct(const Extended& a, const Extended& b) {
  constexpr uint64_t kTop = uint64_t{1} << 63;
  uint64_t high = 0, low = 0;
  for (int i = 63; i >= 0; --i) {
    high = (high << 1) | (low >> 63);
    low <<= 1;
    if (((b.significand() >> i) & 1) != 0) {
      low += a.significand();
      if (low < a.significand()) ++high;
    }
  }
  // high * 2^64 + low lies in [2^126, 2^128): keep 64 bits from the top one.
  int32_t exponent = a.exponent() + b.exponent() + 1;
  if ((high & kTop) == 0) {
    high = (high << 1) | (low >> 63);
    low <<= 1;
    --exponent;
  }
  if ((low > kTop || (low == kTop && (high & 1) != 0)) && ++high == 0) {
    high = kTop;
    ++exponent;
  }
  return Extended::FromParts(a.IsNegative() != b.IsNegative(), exponent, high);
}

// a + b from the exact sum of the operands written out bit by bit.
// REQUIRES: a and b normal, nonzero and finite, the sum zero or inside the
// normal range.
inline Extended BitwiseSum(const Extended& a, const Extended& b) {
  // big has the larger magnitude.
  const bool b_larger = b.exponent() > a.exponent() ||
                        (b.exponent() == a.exponent() && b.significand() > a.significand());
  const Extended& big = b_larger ? b : a;
  const Extended& small = b_larger ? a : b;
  // A small operand more than 200 places below big changes the rounding
  // only by being there: it is moved up to 200 places below, which keeps it
  // below a quarter of the smallest unit the sum can have.
  int64_t distance = int64_t{big.exponent()} - small.exponent();
  if (distance > 200) distance = 200;
  // places[i] is the bit of weight 2^(big.exponent() + 1 - i): place 0 is
  // room for a carry, places 1 to 64 hold big.
  std::vector<int> places(static_cast<size_t>(66 + distance), 0);
  for (int i = 0; i < 64; ++i) {
    places[static_cast<size_t>(1 + i)] += static_cast<int>((big.significand() >> (63 - i)) & 1);
    const int bit = static_cast<int>((small.significand() >> (63 - i)) & 1);
    const auto at = static_cast<size_t>(1 + distance + i);
    places[at] += big.IsNegative() == small.IsNegative() ? bit : -bit;
  }
  // Carries and borrows from the last place up: every place ends 0 or 1.
  for (size_t i = places.size() - 1; i > 0; --i) {
    while (places[i] > 1) {
      places[i] -= 2;
      ++places[i - 1];
    }
    while (places[i] < 0) {
      places[i] += 2;
      --places[i - 1];
    }
  }
  size_t top = 0;
  while (top < places.size() && places[top] == 0) ++top;
  if (top == places.size()) return Extended();  // exact cancellation is +0
  uint64_t kept = 0;
  for (size_t i = top; i < top + 64; ++i) kept = (kept << 1) | (i < places.size() ? places[i] : 0);
  int32_t exponent = big.exponent() + 1 - static_cast<int32_t>(top);
  const bool half = top + 64 < places.size() && places[top + 64] == 1;
  bool below_half = false;
  for (size_t i = top + 65; i < places.size(); ++i) below_half = below_half || places[i] == 1;
  if (half && (below_half || (kept & 1) != 0) && ++kept == 0) {
    kept = uint64_t{1} << 63;
    ++exponent;
  }
  return Extended::FromParts(big.IsNegative(), exponent, kept);
}

// SingleText's rendering of value from its exact decimal expansion.
// REQUIRES: value is finite.
inline std::string ExpandedSingleText(float value) {
  const uint32_t bits = std::bit_cast<uint32_t>(value);
  const uint32_t field = (bits >> 23) & 0xFF;
  const uint32_t fraction = bits & 0x7FFFFF;
  if (field == 0 && fraction == 0) return " 0";
  const uint32_t m = field == 0 ? fraction : fraction | 0x800000;
  const int e2 = field == 0 ? -149 : static_cast<int>(field) - 150;
  // The exact value m * 2^e2 as decimal digits in base 10^9 limbs.
  constexpr uint32_t kBase = 1000000000;
  std::array<uint32_t, 16> limbs{};
  limbs[0] = m % kBase;
  limbs[1] = m / kBase;
  int used = limbs[1] != 0 ? 2 : 1;
  auto multiply = [&](uint32_t factor) {
    uint64_t carry = 0;
    for (int i = 0; i < used; ++i) {
      const uint64_t product = uint64_t{limbs[i]} * factor + carry;
      limbs[i] = static_cast<uint32_t>(product % kBase);
      carry = product / kBase;
    }
    if (carry != 0) limbs[used++] = static_cast<uint32_t>(carry);
  };
  for (int i = 0; i < e2; ++i) multiply(2);
  for (int i = 0; i < -e2; ++i) multiply(5);
  std::string all;
  for (int i = used - 1; i >= 0; --i) {
    std::string group = std::to_string(limbs[i]);
    if (!all.empty()) group.insert(0, 9 - group.size(), '0');
    all += group;
  }
  int exponent = e2 < 0 ? e2 : 0;
  // Seven digits, the eighth rounding the seventh up when it is 5 or more.
  const int length = static_cast<int>(all.size());
  const int kept = length < 7 ? length : 7;
  std::string digits = all.substr(0, static_cast<size_t>(kept));
  exponent += length - kept;
  if (length > 7 && all[7] >= '5') {
    int i = kept - 1;
    while (i >= 0 && digits[i] == '9') digits[i--] = '0';
    if (i >= 0) {
      ++digits[i];
    } else {
      digits = "1";
      exponent += 7;
    }
  }
  while (digits.size() > 1 && digits.back() == '0') {
    digits.pop_back();
    ++exponent;
  }
  std::string text((bits >> 31) != 0 ? "-" : " ");
  const int n = static_cast<int>(digits.size());
  const int point = n + exponent;
  if (exponent >= -7 && point <= 7) {
    if (point <= 0) return text + "." + std::string(static_cast<size_t>(-point), '0') + digits;
    if (point < n) return text + digits.substr(0, point) + "." + digits.substr(point);
    return text + digits + std::string(static_cast<size_t>(exponent), '0');
  }
  text += digits[0];
  if (n > 1) text += "." + digits.substr(1);
  const int power = point - 1;
  const int magnitude = power < 0 ? -power : power;
  text += power < 0 ? "E-" : "E+";
  if (magnitude < 10) text += '0';
  return text + std::to_string(magnitude);
}

}  // namespace kestrel

#endif  // KESTREL_TESTING_REFERENCE_NUMBERS_H_

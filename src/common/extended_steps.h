// The integer steps under Extended's products and quotients: the full
// 64 x 64 -> 128-bit product and the 128 / 64-bit quotient with its
// remainder, in two forms that give the same bits.
//
//  - PortableSteps: from 32-bit halves, for targets without a 128-bit
//    integer type (32-bit ARM, i686);
//  - Int128Steps: one unsigned __int128 product or quotient each, where
//    the compiler has that type (__SIZEOF_INT128__ is defined).
//
// Extended's operators use NativeSteps, the 128-bit ones where there are
// any. ProductWith, QuotientWith and WeightedSumWith compute an operation
// with either set, so that tests and the cross-check hold the portable
// steps to the 128-bit ones on machines that have both.
#ifndef KESTREL_COMMON_EXTENDED_STEPS_H_
#define KESTREL_COMMON_EXTENDED_STEPS_H_

#include <cstdint>

#include "common/extended.h"

namespace kestrel {

// An unsigned 128-bit integer as two halves.
struct Wide {
  uint64_t hi = 0;
  uint64_t lo = 0;
};

struct PortableSteps {
  // The full product a * b, from 32-bit halves.
  static Wide Multiply(uint64_t a, uint64_t b) {
    const uint64_t a_lo = a & 0xFFFFFFFFu, a_hi = a >> 32;
    const uint64_t b_lo = b & 0xFFFFFFFFu, b_hi = b >> 32;
    const uint64_t ll = a_lo * b_lo;
    const uint64_t lh = a_lo * b_hi;
    const uint64_t hl = a_hi * b_lo;
    const uint64_t hh = a_hi * b_hi;
    // The middle column: at most 3 * (2^32 - 1), no overflow.
    const uint64_t middle = (ll >> 32) + (lh & 0xFFFFFFFFu) + (hl & 0xFFFFFFFFu);
    Wide product;
    product.lo = (middle << 32) | (ll & 0xFFFFFFFFu);
    product.hi = hh + (lh >> 32) + (hl >> 32) + (middle >> 32);
    return product;
  }

  // (high * 2^64 + low) / divisor, with the remainder in *remainder, in
  // 32-bit digits: two digits of long division, each estimated from the
  // divisor's top digit and corrected at most twice.
  // REQUIRES: bit 63 of divisor set; high < divisor.
  static uint64_t Divide(uint64_t high, uint64_t low, uint64_t divisor, uint64_t* remainder) {
    constexpr uint64_t kDigit = uint64_t{1} << 32;
    const uint64_t divisor_high = divisor >> 32;
    const uint64_t divisor_low = divisor & 0xFFFFFFFFu;
    const uint64_t low_high = low >> 32;
    const uint64_t low_low = low & 0xFFFFFFFFu;
    // One quotient digit of (top * 2^32 + next) / divisor. REQUIRES: top < divisor.
    auto digit = [&](uint64_t top, uint64_t next) {
      uint64_t estimate = top / divisor_high;
      uint64_t rest = top - estimate * divisor_high;
      while (estimate >= kDigit || estimate * divisor_low > ((rest << 32) | next)) {
        --estimate;
        rest += divisor_high;
        if (rest >= kDigit) break;
      }
      return estimate;
    };
    const uint64_t first = digit(high, low_high);
    // The partial remainder is below the divisor, so the arithmetic modulo
    // 2^64 is exact.
    const uint64_t middle = (high << 32) + low_high - first * divisor;
    const uint64_t second = digit(middle, low_low);
    *remainder = (middle << 32) + low_low - second * divisor;
    return (first << 32) | second;
  }
};

#ifdef __SIZEOF_INT128__
struct Int128Steps {
  // The full product a * b.
  static Wide Multiply(uint64_t a, uint64_t b) {
    const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
    return Wide{static_cast<uint64_t>(product >> 64), static_cast<uint64_t>(product)};
  }

  // (high * 2^64 + low) / divisor, with the remainder in *remainder.
  // REQUIRES: bit 63 of divisor set; high < divisor.
  static uint64_t Divide(uint64_t high, uint64_t low, uint64_t divisor, uint64_t* remainder) {
    const unsigned __int128 dividend = (static_cast<unsigned __int128>(high) << 64) | low;
    // high < divisor: the quotient fits 64 bits, and the remainder, below
    // the divisor, is exact modulo 2^64.
    const auto quotient = static_cast<uint64_t>(dividend / divisor);
    *remainder = low - quotient * divisor;
    return quotient;
  }
};
using NativeSteps = Int128Steps;
#else
using NativeSteps = PortableSteps;
#endif

// a * b, a / b and Extended::WeightedSum exactly as Extended gives them,
// computed with the integer steps Steps (PortableSteps, or Int128Steps
// where it exists).
template <typename Steps>
Extended ProductWith(const Extended& a, const Extended& b);
template <typename Steps>
Extended QuotientWith(const Extended& a, const Extended& b);
template <typename Steps>
Extended WeightedSumWith(const Extended* weights, const int32_t* counts, int n);
extern template Extended ProductWith<PortableSteps>(const Extended&, const Extended&);
extern template Extended QuotientWith<PortableSteps>(const Extended&, const Extended&);
extern template Extended WeightedSumWith<PortableSteps>(const Extended*, const int32_t*, int);
#ifdef __SIZEOF_INT128__
extern template Extended ProductWith<Int128Steps>(const Extended&, const Extended&);
extern template Extended QuotientWith<Int128Steps>(const Extended&, const Extended&);
extern template Extended WeightedSumWith<Int128Steps>(const Extended*, const int32_t*, int);
#endif

}  // namespace kestrel

#endif  // KESTREL_COMMON_EXTENDED_STEPS_H_

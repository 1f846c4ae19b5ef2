#include "common/extended.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "common/extended_steps.h"
#include "gtest/gtest.h"
#include "testing/reference_numbers.h"

namespace kestrel {
namespace {

constexpr uint64_t kTop = uint64_t{1} << 63;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

Extended D(double value) { return Extended::FromDouble(value); }
Extended I(int64_t value) { return Extended::FromInt64(value); }

// A value's kind, sign and parts in one comparable text.
std::string Describe(const Extended& x) {
  std::string sign = x.IsNegative() ? "-" : "+";
  if (x.IsNaN()) return "NaN";
  if (x.IsInfinity()) return sign + "inf";
  if (x.IsZero()) return sign + "0";
  char text[64];
  std::snprintf(text, sizeof text, "%s0x%016llx*2^(%d-63)", sign.c_str(),
                static_cast<unsigned long long>(x.significand()), x.exponent());
  return text;
}

// Each set of integer steps this machine has, as the operations it gives.
struct StepSet {
  const char* name;
  Extended (*product)(const Extended&, const Extended&);
  Extended (*quotient)(const Extended&, const Extended&);
};
const StepSet kStepSets[] = {
    {"portable", ProductWith<PortableSteps>, QuotientWith<PortableSteps>},
#ifdef __SIZEOF_INT128__
    {"128-bit", ProductWith<Int128Steps>, QuotientWith<Int128Steps>},
#endif
};

bool SameParts(const Extended& a, const Extended& b) {
  return a.IsNegative() == b.IsNegative() && a.exponent() == b.exponent() &&
         a.significand() == b.significand();
}

// --- The scoring rule -------------------------------------------------------

// The Points sum as the ranking forms it: uploads, then messages, then
// downloads, each product and sum rounded, then rounded to an integer.
struct Scored {
  Extended sum;
  bool fits;
  int32_t points;
};

Scored Score(double w1, double w2, double w3, int32_t uploaded, int32_t downloaded,
             int32_t messages) {
  Extended sum = D(w1) * Extended::FromInt32(uploaded);
  sum = sum + D(w3) * Extended::FromInt32(messages);
  sum = sum + D(w2) * Extended::FromInt32(downloaded);
  Scored scored{sum, false, 0};
  scored.fits = sum.ToInt32(&scored.points);
  return scored;
}

TEST(ExtendedScoringTest, HalfwaySumsRoundToEven) {
  const Scored three = Score(0.5, -0.1, 0.5, 3, 0, 0);
  EXPECT_TRUE(three.sum == D(1.5));
  ASSERT_TRUE(three.fits);
  EXPECT_EQ(three.points, 2);

  const Scored five = Score(0.5, -0.1, 0.5, 5, 0, 0);
  EXPECT_TRUE(five.sum == D(2.5));
  ASSERT_TRUE(five.fits);
  EXPECT_EQ(five.points, 2);
}

TEST(ExtendedScoringTest, KeepsTheBitsBinary64Loses) {
  // -0.1 * 10 is -(1 + 2^-54) exactly in 64 bits, so the sum stays below 1.5.
  const Scored scored = Score(0.5, -0.1, 0.5, 5, 10, 0);
  EXPECT_TRUE(D(-0.1) * I(10) == -(I(1) + Extended::FromParts(false, -54, kTop)));
  EXPECT_TRUE(scored.sum < D(1.5));
  ASSERT_TRUE(scored.fits);
  EXPECT_EQ(scored.points, 1);
  // Binary64 arithmetic loses the 2^-54 and lands on the tie: the case tells the two apart.
  volatile double weight = -0.1;
  volatile double product = weight * 10.0;
  EXPECT_EQ(std::nearbyint(2.5 + product), 2.0);
}

TEST(ExtendedScoringTest, NegativeSumsRoundAsIs) {
  const Scored scored = Score(1.0, -0.1, 0.5, 10, 300, 4);
  EXPECT_TRUE(scored.sum < I(-18) && scored.sum > I(-19));
  ASSERT_TRUE(scored.fits);
  EXPECT_EQ(scored.points, -18);
}

// --- Conversion to integers -------------------------------------------------

TEST(ExtendedToIntegerTest, RoundsHalfToEvenAndRefusesWhatDoesNotFit) {
  const struct {
    double value;
    bool fits;
    int32_t expected;
  } cases[] = {
      {2.5, true, 2},
      {3.5, true, 4},
      {-2.5, true, -2},
      {-3.5, true, -4},
      {0.5, true, 0},
      {-0.5, true, 0},
      {0.5000000000000001, true, 1},
      {0.49999999999999994, true, 0},
      {1.5, true, 2},
      {-0.0, true, 0},
      {2.75, true, 3},
      {-2.25, true, -2},
      {1e-300, true, 0},
      {2147483647.0, true, 2147483647},
      {2147483647.4, true, 2147483647},
      {2147483647.5, false, 0},  // rounds to 2^31
      {2147483648.0, false, 0},
      {-2147483648.0, true, -2147483647 - 1},
      {-2147483648.5, true, -2147483647 - 1},  // the even neighbour
      {-2147483649.5, false, 0},
      {-2147483649.0, false, 0},
      {1e19, false, 0},
      {-1e300, false, 0},
      {kInf, false, 0},
      {-kInf, false, 0},
      {kNaN, false, 0},
  };
  for (const auto& c : cases) {
    int32_t out = 12345;
    EXPECT_EQ(D(c.value).ToInt32(&out), c.fits) << c.value;
    EXPECT_EQ(out, c.fits ? c.expected : 12345) << c.value;
  }
}

TEST(ExtendedToIntegerTest, SubnormalsAndTiesBelowOne) {
  int32_t out = 7;
  ASSERT_TRUE(Extended::FromParts(true, -16382, 1).ToInt32(&out));
  EXPECT_EQ(out, 0);
  // Just above one half, with the extra bits of the 64-bit significand.
  ASSERT_TRUE(Extended::FromParts(false, -1, kTop + 1).ToInt32(&out));
  EXPECT_EQ(out, 1);
  ASSERT_TRUE(Extended::FromParts(false, -1, kTop).ToInt32(&out));
  EXPECT_EQ(out, 0);
}

// --- Exact rounding of the operations --------------------------------------

TEST(ExtendedArithmeticTest, QuotientsRoundToNearest) {
  // 1/3 = 0.0101...: the 64 kept bits are 0xAAAA...AAAA and the rest is
  // above one half, so the last bit rounds up; likewise 1/10 and 2/3.
  const Extended third = I(1) / I(3);
  EXPECT_EQ(third.significand(), 0xAAAAAAAAAAAAAAABu);
  EXPECT_EQ(third.exponent(), -2);
  const Extended two_thirds = I(2) / I(3);
  EXPECT_EQ(two_thirds.significand(), 0xAAAAAAAAAAAAAAABu);
  EXPECT_EQ(two_thirds.exponent(), -1);
  const Extended tenth = I(1) / I(10);
  EXPECT_EQ(tenth.significand(), 0xCCCCCCCCCCCCCCCDu);
  EXPECT_EQ(tenth.exponent(), -4);
  // 2/7 = 0.010 010 ...: the bits after the 64th are 0100..., rounding down.
  const Extended two_sevenths = I(2) / I(7);
  EXPECT_EQ(two_sevenths.significand(), 0x9249249249249249u);
  EXPECT_EQ(two_sevenths.exponent(), -2);
  // Exact quotients stay exact.
  EXPECT_TRUE(I(-20) / I(8) == D(-2.5));
  EXPECT_TRUE(D(1e300) / D(1e-300) > D(1e308));
}

TEST(ExtendedArithmeticTest, SumsTieToEven) {
  const Extended big_odd = Extended::FromUint64(kTop + 1);  // last bit is 1
  const Extended big_even = Extended::FromUint64(kTop + 2);
  const Extended half = D(0.5);
  EXPECT_TRUE(big_odd + half == big_even);   // tie, up to even
  EXPECT_TRUE(big_even + half == big_even);  // tie, down to even
  EXPECT_TRUE(big_even + D(0.5000000000000001) == Extended::FromUint64(kTop + 3));
  EXPECT_TRUE(big_even - half == big_even);                   // tie below, to even
  EXPECT_TRUE(big_odd - half == Extended::FromUint64(kTop));  // to even, down
  // 2^64 - 1 is the largest exact integer; adding one carries into the exponent.
  const Extended all_ones = Extended::FromUint64(~uint64_t{0});
  const Extended carried = all_ones + I(1);
  EXPECT_EQ(carried.significand(), kTop);
  EXPECT_EQ(carried.exponent(), 64);
  EXPECT_TRUE(all_ones + half == carried);
  // Bits far below the last one still break a tie: one half plus 2^-64.
  const Extended above_half = Extended::FromParts(false, -1, kTop + 1);
  EXPECT_TRUE(big_even + above_half == Extended::FromUint64(kTop + 3));
  EXPECT_TRUE(big_even - above_half == Extended::FromUint64(kTop + 1));
}

TEST(ExtendedArithmeticTest, ProductsTieToEven) {
  // (2^32 + 1)^2 = 2^64 + 2^33 + 1 needs 65 bits: the dropped 1 is a tie
  // against an even last bit, so it goes down.
  const Extended a = Extended::FromUint64((uint64_t{1} << 32) + 1);
  const Extended square = a * a;
  EXPECT_EQ(square.significand(), kTop + (uint64_t{1} << 32));
  EXPECT_EQ(square.exponent(), 64);
  // (2^63 + 1) * 3 = 3*2^63 + 3 drops a 1 bit: a tie, and the odd last bit
  // rounds up to even.
  const Extended b = Extended::FromUint64(kTop + 1) * I(3);
  EXPECT_EQ(b.significand(), 0xC000000000000002u);
  EXPECT_EQ(b.exponent(), 64);
  EXPECT_TRUE(I(-3) * D(0.5) == D(-1.5));
}

TEST(ExtendedArithmeticTest, CancellationIsExact) {
  const Extended x = I(1) / I(3);
  const Extended y = Extended::FromParts(false, -2, 0xAAAAAAAAAAAAAAAAu);
  const Extended difference = x - y;
  EXPECT_EQ(difference.significand(), kTop);
  EXPECT_EQ(difference.exponent(), -65);
  EXPECT_FALSE(difference.IsNegative());
  EXPECT_TRUE((y - x) == -difference);
}

// --- Zeros, infinities and NaN ----------------------------------------------

TEST(ExtendedInfinityNaNTest, FollowIeeeRules) {
  const Extended zero = D(0.0), minus_zero = D(-0.0);
  const Extended inf = D(kInf), minus_inf = D(-kInf), nan = D(kNaN);
  const Extended two = I(2);
  const struct {
    const char* what;
    Extended got;
    std::string expected;
  } cases[] = {
      {"inf - inf", inf - inf, "NaN"},
      {"inf + -inf", inf + minus_inf, "NaN"},
      {"inf + inf", inf + inf, "+inf"},
      {"-inf - 2", minus_inf - two, "-inf"},
      {"2 - inf", two - inf, "-inf"},
      {"0 * inf", zero * inf, "NaN"},
      {"-inf * 0", minus_inf * zero, "NaN"},
      {"-2 * inf", -two * inf, "-inf"},
      {"2 / 0", two / zero, "+inf"},
      {"2 / -0", two / minus_zero, "-inf"},
      {"-2 / 0", -two / zero, "-inf"},
      {"0 / 0", zero / zero, "NaN"},
      {"inf / inf", inf / inf, "NaN"},
      {"inf / -2", inf / -two, "-inf"},
      {"2 / -inf", two / minus_inf, "-0"},
      {"0 / -2", zero / -two, "-0"},
      {"NaN + 2", nan + two, "NaN"},
      {"2 * NaN", two * nan, "NaN"},
      {"NaN / 0", nan / zero, "NaN"},
      {"-0 + -0", minus_zero + minus_zero, "-0"},
      {"-0 - 0", minus_zero - zero, "-0"},
      {"0 + -0", zero + minus_zero, "+0"},
      {"-0 - -0", minus_zero - minus_zero, "+0"},
      {"2 - 2", two - two, "+0"},
      {"-2 + 2", -two + two, "+0"},
      {"-0 * 2", minus_zero * two, "-0"},
      {"-0 * -2", minus_zero * -two, "+0"},
      {"-(0)", -zero, "-0"},
      {"-2 + 0", -two + zero, Describe(-two)},
      {"-0 + -2", minus_zero + -two, Describe(-two)},
  };
  for (const auto& c : cases) EXPECT_EQ(Describe(c.got), c.expected) << c.what;
}

TEST(ExtendedInfinityNaNTest, ComparisonsAreIeee) {
  const Extended nan = D(kNaN);
  EXPECT_FALSE(nan == nan);
  EXPECT_FALSE(nan < I(1));
  EXPECT_FALSE(I(1) < nan);
  EXPECT_FALSE(nan <= nan);
  EXPECT_FALSE(nan >= I(0));
  EXPECT_TRUE(D(0.0) == D(-0.0));
  EXPECT_FALSE(D(-0.0) < D(0.0));
  EXPECT_TRUE(D(-0.0) <= D(0.0));
  // An ordered ladder: every value below every later one.
  const Extended ladder[] = {D(-kInf),
                             D(-1e300),
                             I(-2),
                             D(-1.5),
                             Extended::FromParts(true, -16382, 1),
                             D(0.0),
                             Extended::FromParts(false, -16382, 1),
                             Extended::FromParts(false, -16382, kTop - 1),
                             Extended::FromParts(false, -16382, kTop),
                             D(1e-300),
                             D(1.0),
                             Extended::FromUint64(kTop + 1),
                             D(1e300),
                             D(kInf)};
  constexpr int kCount = sizeof ladder / sizeof ladder[0];
  for (int i = 0; i < kCount; ++i) {
    for (int j = 0; j < kCount; ++j) {
      EXPECT_EQ(ladder[i] < ladder[j], i < j) << i << " " << j;
      EXPECT_EQ(ladder[i] == ladder[j], i == j) << i << " " << j;
      EXPECT_EQ(ladder[i] >= ladder[j], i >= j) << i << " " << j;
    }
  }
}

// --- Conversions from and to the binary formats ----------------------------

TEST(ExtendedConversionTest, IntegersAreExact) {
  const Extended min64 = Extended::FromInt64(std::numeric_limits<int64_t>::min());
  EXPECT_EQ(Describe(min64), Describe(Extended::FromParts(true, 63, kTop)));
  const Extended max64 = Extended::FromUint64(~uint64_t{0});
  EXPECT_EQ(max64.significand(), ~uint64_t{0});
  EXPECT_EQ(max64.exponent(), 63);
  const Extended int32_min = Extended::FromInt32(std::numeric_limits<int32_t>::min());
  EXPECT_EQ(Describe(int32_min), Describe(Extended::FromParts(true, 31, kTop)));
  EXPECT_TRUE(Extended::FromInt32(0).IsZero());
  EXPECT_FALSE(Extended::FromInt32(0).IsNegative());
  EXPECT_EQ(Describe(Extended::FromInt32(-6)),
            Describe(Extended::FromParts(true, 2, 0xC000000000000000u)));
}

TEST(ExtendedConversionTest, DoublesRoundTripExactly) {
  const double samples[] = {0.0,
                            -0.0,
                            1.0,
                            -0.1,
                            1e300,
                            -1e-300,
                            4.9e-324,
                            -2.2250738585072009e-308,
                            2.2250738585072014e-308,
                            std::numeric_limits<double>::max(),
                            kInf,
                            -kInf};
  for (double d : samples) {
    EXPECT_EQ(std::bit_cast<uint64_t>(D(d).ToDouble()), std::bit_cast<uint64_t>(d)) << d;
  }
  // The smallest subnormal double is 2^-1074, normalised.
  EXPECT_EQ(D(4.9e-324).significand(), kTop);
  EXPECT_EQ(D(4.9e-324).exponent(), -1074);
  EXPECT_TRUE(std::isnan(D(kNaN).ToDouble()));
  EXPECT_TRUE(std::isnan(D(kNaN).ToFloat()));
  std::mt19937_64 random(2024);
  for (int i = 0; i < 20000; ++i) {
    const uint64_t bits = random();
    const double d = std::bit_cast<double>(bits);
    if (std::isnan(d)) continue;
    ASSERT_EQ(std::bit_cast<uint64_t>(D(d).ToDouble()), bits);
    ASSERT_EQ(std::bit_cast<uint32_t>(D(d).ToFloat()),
              std::bit_cast<uint32_t>(static_cast<float>(d)))
        << "double to float differs for bits " << bits;
  }
}

TEST(ExtendedConversionTest, NarrowingRoundsOnceToNearestEven) {
  // 64 bits to 53: eleven bits dropped, 2^10 is the half.
  const struct {
    uint64_t significand;
    double expected;
  } to_double[] = {
      {kTop + (1u << 10), 1.0},                // tie, down to even
      {kTop + (3u << 10), 1.0 + 0x1p-51},      // tie, up to even
      {kTop + (1u << 10) + 1, 1.0 + 0x1p-52},  // above the tie
      {~uint64_t{0}, 2.0},                     // carries into the exponent
      {kTop + (1u << 10) - 1, 1.0},
  };
  for (const auto& c : to_double) {
    EXPECT_EQ(Extended::FromParts(false, 0, c.significand).ToDouble(), c.expected) << c.significand;
  }
  // 64 bits to 24: forty bits dropped. 1 + 2^-24 is a tie; just above it is not.
  EXPECT_EQ(Extended::FromParts(false, 0, kTop + (uint64_t{1} << 39)).ToFloat(), 1.0f);
  EXPECT_EQ(Extended::FromParts(false, 0, kTop + (uint64_t{1} << 39) + 1).ToFloat(),
            1.0f + 0x1p-23f);
  // Rounding once from 64 bits, not through a double: a value just above a
  // float tie whose double would be the tie itself.
  const Extended above_tie = Extended::FromParts(false, 0, kTop + (uint64_t{1} << 39) + (1u << 9));
  EXPECT_EQ(above_tie.ToDouble(), 1.0 + 0x1p-24);
  EXPECT_EQ(above_tie.ToFloat(), 1.0f + 0x1p-23f);
  EXPECT_EQ(static_cast<float>(above_tie.ToDouble()), 1.0f);
}

TEST(ExtendedConversionTest, NarrowingOverflowsAndUnderflowsGradually) {
  const float max_float = std::numeric_limits<float>::max();
  const float tiny_float = std::numeric_limits<float>::denorm_min();
  const struct {
    double value;
    float expected;
  } to_float[] = {
      {max_float, max_float},
      {0x1.ffffffp+127, std::numeric_limits<float>::infinity()},  // halfway to 2^128: up, overflows
      {0x1.fffffefffffffp+127, max_float},                        // just below halfway
      {-1e39, -std::numeric_limits<float>::infinity()},
      {0x1p-149, tiny_float},
      {0x1.8p-149, 2 * tiny_float},  // tie between 1 and 2 units: even
      {0x1p-150, 0.0f},              // tie between 0 and 1 unit: even
      {0x1.0000000000001p-150, tiny_float},
      {-0x1p-151, -0.0f},
      {0x1.fffffcp-127, 0x1.fffffcp-127f},  // the largest subnormal float
      {0x1.fffffep-127, 0x1p-126f},         // tie above it: up to the smallest normal
  };
  for (const auto& c : to_float) {
    EXPECT_EQ(std::bit_cast<uint32_t>(D(c.value).ToFloat()), std::bit_cast<uint32_t>(c.expected))
        << c.value;
  }
  // The same at the edges of binary64, from values beyond them.
  EXPECT_EQ((D(1e300) * D(1e300)).ToDouble(), kInf);
  EXPECT_EQ((-D(1e300) * D(1e300)).ToDouble(), -kInf);
  EXPECT_EQ((D(0x1p-1074) / I(2)).ToDouble(), 0.0);          // tie: even, zero
  EXPECT_EQ((D(0x1p-1074) * D(1.5)).ToDouble(), 0x1p-1073);  // tie: even, two units
  EXPECT_EQ((D(0x1p-1074) * D(0.75)).ToDouble(), 0x1p-1074);
  EXPECT_EQ(std::bit_cast<uint64_t>((D(-1e-300) * D(1e-300)).ToDouble()),
            std::bit_cast<uint64_t>(-0.0));
  EXPECT_EQ(Extended::FromParts(false, -1023, ~uint64_t{0}).ToDouble(), 0x1p-1022);
}

// --- The limits of the extended format itself ------------------------------

TEST(ExtendedRangeTest, OverflowBecomesInfinity) {
  const Extended largest = Extended::FromParts(false, 16383, ~uint64_t{0});
  EXPECT_EQ(largest.exponent(), 16383);
  EXPECT_TRUE((largest * I(2)).IsInfinity());
  EXPECT_TRUE((largest + largest).IsInfinity());
  EXPECT_TRUE((-largest - largest).IsInfinity());
  EXPECT_TRUE((-largest - largest).IsNegative());
  EXPECT_TRUE((largest / D(0.5)).IsInfinity());
  EXPECT_TRUE(Extended::FromParts(false, 16384, kTop).IsInfinity());
  // Rounding up past the largest finite value overflows too.
  EXPECT_TRUE((largest + Extended::FromParts(false, 16383 - 64, kTop)).IsInfinity());
  EXPECT_EQ(Describe(largest + Extended::FromParts(false, 16383 - 65, kTop)), Describe(largest));
}

TEST(ExtendedRangeTest, UnderflowIsGradual) {
  const Extended min_normal = Extended::FromParts(false, -16382, kTop);
  const Extended half_min = min_normal / I(2);
  EXPECT_EQ(half_min.exponent(), -16382);
  EXPECT_EQ(half_min.significand(), kTop >> 1);
  EXPECT_EQ(Describe(Extended::FromParts(false, -16383, kTop)), Describe(half_min));
  EXPECT_TRUE(half_min * I(2) == min_normal);
  const Extended tiniest = Extended::FromParts(false, -16382, 1);
  EXPECT_EQ(Describe(tiniest), "+0x0000000000000001*2^(-16382-63)");
  EXPECT_EQ(Describe(tiniest / I(2)), "+0");  // tie: even, zero
  EXPECT_EQ(Describe(-tiniest / I(2)), "-0");
  EXPECT_EQ(Describe(tiniest * D(1.5)), Describe(tiniest + tiniest));  // tie: even, two units
  EXPECT_EQ(Describe(tiniest * D(0.75)), Describe(tiniest));
  EXPECT_EQ(Describe(tiniest / I(3)), "+0");
  EXPECT_TRUE(tiniest + tiniest == tiniest * I(2));
  // (1 + 2^-63)^2 * 2^-16384 is 2^61 + 1/2 + 2^-65 subnormal units: the
  // last term, shifted out below the units, lifts the tie.
  const Extended just_above_one = Extended::FromParts(false, -8192, kTop + 1);
  EXPECT_EQ(Describe(just_above_one * just_above_one),
            Describe(Extended::FromParts(false, -16382, (kTop >> 2) + 1)));
  EXPECT_TRUE((tiniest - tiniest).IsZero());
  EXPECT_TRUE((min_normal - tiniest) < min_normal);
  EXPECT_EQ((min_normal - tiniest).significand(), kTop - 1);
  // Subnormal operands are exact inputs for every operation.
  EXPECT_TRUE((tiniest * D(0x1p+100)) == Extended::FromParts(false, -16382 - 63 + 100, kTop));
  EXPECT_TRUE((I(1) / tiniest).IsInfinity());  // 2^16445 is beyond the range
  // Repeated scaling down passes through the subnormals to zero.
  Extended shrinking = D(0x1p-1000);
  for (int i = 0; i < 16; ++i) shrinking = shrinking * D(0x1p-1000);
  EXPECT_TRUE(shrinking.IsZero());
}

// --- Floor -----------------------------------------------------------------

TEST(ExtendedFloorTest, RoundsTowardMinusInfinity) {
  const struct {
    double value;
    double expected;
  } cases[] = {
      {2.5, 2.0},
      {-2.5, -3.0},
      {3.0, 3.0},
      {-3.0, -3.0},
      {0.25, 0.0},
      {-0.25, -1.0},
      {-0.0, -0.0},
      {0.0, 0.0},
      {-1.5, -2.0},
      {1e300, 1e300},
      {-1e-300, -1.0},
      {6.666, 6.0},
      {19.999999999999996, 19.0},
      {-0x1.fffffffffffffp+0, -2.0},
      {0x1.fffffffffffffp+51, 0x1.ffffffffffffep+51},
      {-0x1.fffffffffffffp+51, -0x1p+52},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(std::bit_cast<uint64_t>(D(c.value).Floor().ToDouble()),
              std::bit_cast<uint64_t>(c.expected))
        << c.value;
  }
  // The bar length: 20 * 1 / 3 gives 6, 20 * 3 / 6 gives 10.
  int32_t cells = 0;
  ASSERT_TRUE((I(1) / I(3) * I(20)).Floor().ToInt32(&cells));
  EXPECT_EQ(cells, 6);
  ASSERT_TRUE((I(3) / I(6) * I(20)).Floor().ToInt32(&cells));
  EXPECT_EQ(cells, 10);
  // Just below an integer with all 64 bits: the fraction is seen.
  const Extended below_four = Extended::FromParts(false, 1, ~uint64_t{0});
  EXPECT_TRUE(below_four.Floor() == I(3));
  EXPECT_TRUE((-below_four).Floor() == I(-4));
}

// --- Quotients against long division -----------------------------------------

// a / b, by the operator and through every set of integer steps, is the
// long division's quotient.
::testing::AssertionResult SameQuotient(const Extended& a, const Extended& b) {
  const Extended expected = LongDivisionQuotient(a, b);
  if (!SameParts(a / b, expected)) {
    return ::testing::AssertionFailure()
           << Describe(a) << " / " << Describe(b) << ": got " << Describe(a / b)
           << ", long division gives " << Describe(expected);
  }
  for (const StepSet& steps : kStepSets) {
    const Extended got = steps.quotient(a, b);
    if (!SameParts(got, expected)) {
      return ::testing::AssertionFailure()
             << Describe(a) << " / " << Describe(b) << " with the " << steps.name << " steps: got "
             << Describe(got) << ", long division gives " << Describe(expected);
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(ExtendedQuotientTest, MatchesLongDivisionOnEdgeSignificands) {
  // Significands where the digit estimates of a division need correcting,
  // where the quotient is exact, and where it lies at a tie or beside one.
  const uint64_t edges[] = {kTop,
                            kTop + 1,
                            kTop | (kTop >> 1),
                            ~uint64_t{0},
                            ~uint64_t{0} - 1,
                            0xFFFFFFFF00000000u,
                            0xFFFFFFFF00000001u,
                            0x80000000FFFFFFFFu,
                            0x8000000100000000u,
                            0xC000000000000000u,
                            0xAAAAAAAAAAAAAAABu,
                            0x9249249249249249u,
                            0xFFFFFFFFFFFFFFFEu,
                            0x8000000000000003u};
  for (uint64_t x : edges) {
    for (uint64_t y : edges) {
      for (int32_t shift : {-3, 0, 5}) {
        const Extended a = Extended::FromParts(false, shift, x);
        const Extended b = Extended::FromParts(shift < 0, 0, y);
        ASSERT_TRUE(SameQuotient(a, b));
      }
    }
  }
}

TEST(ExtendedQuotientTest, MatchesLongDivisionOnRandomSignificands) {
  std::mt19937_64 random(2718);
  for (int i = 0; i < 200000; ++i) {
    uint64_t x = random() | kTop;
    uint64_t y = random() | kTop;
    // Now and then few significant bits, or a dividend close to the divisor.
    if (i % 4 == 1) y &= ~((uint64_t{1} << (random() % 63)) - 1);
    if (i % 4 == 2) x = y + (random() % 3) - 1;
    if ((x & kTop) == 0) x |= kTop;
    const Extended a =
        Extended::FromParts(i % 2 == 0, static_cast<int32_t>(random() % 200) - 100, x);
    const Extended b = Extended::FromParts(false, static_cast<int32_t>(random() % 200) - 100, y);
    ASSERT_TRUE(SameQuotient(a, b));
  }
}

TEST(ExtendedQuotientTest, MatchesLongDivisionOnEveryProgressQuotient) {
  // current / total for every board of 1 to 1,000 callers, and the largest.
  std::vector<int> totals;
  for (int n = 1; n <= 1000; ++n) totals.push_back(n);
  totals.push_back(32767);
  for (int n : totals) {
    const Extended total = I(n);
    for (int current = 1; current <= n; ++current) {
      ASSERT_TRUE(SameQuotient(I(current), total));
      ASSERT_TRUE(SameQuotient(I(current) * I(100), total));
    }
  }
}

// --- The integer steps: portable and 128-bit ---------------------------------

// The full product a * b formed by a shift and an add a bit.
Wide ShiftAddWide(uint64_t a, uint64_t b) {
  Wide product;
  for (int i = 63; i >= 0; --i) {
    product = Wide{(product.hi << 1) | (product.lo >> 63), product.lo << 1};
    if (((b >> i) & 1) != 0) {
      product.lo += a;
      if (product.lo < a) ++product.hi;
    }
  }
  return product;
}

bool operator==(const Wide& a, const Wide& b) { return a.hi == b.hi && a.lo == b.lo; }

std::string Hex(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%016llx", static_cast<unsigned long long>(value));
  return text;
}

// Values where carries between the 32-bit halves start or stop: zero,
// all ones, every power of two and its neighbours, alternating bits and
// halves that are all ones or all zeros.
std::vector<uint64_t> EdgeValues() {
  std::vector<uint64_t> values = {0,
                                  ~uint64_t{0},
                                  ~uint64_t{0} - 1,
                                  0x5555555555555555u,
                                  0xAAAAAAAAAAAAAAAAu,
                                  0xFFFFFFFF00000000u,
                                  0x00000000FFFFFFFFu,
                                  0xFFFFFFFF00000001u,
                                  0x80000000FFFFFFFFu,
                                  0x7FFFFFFF80000000u,
                                  0xFFFFFFFE00000001u};
  for (int k = 0; k < 64; ++k) {
    const uint64_t power = uint64_t{1} << k;
    values.insert(values.end(), {power, power - 1, power + 1});
  }
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
  return values;
}

// a * b through each set of steps is the shift-and-add product.
::testing::AssertionResult ProductIsExact(uint64_t a, uint64_t b) {
  const Wide expected = ShiftAddWide(a, b);
  const Wide portable = PortableSteps::Multiply(a, b);
  if (!(portable == expected)) {
    return ::testing::AssertionFailure() << Hex(a) << " * " << Hex(b) << ": portable steps give "
                                         << Hex(portable.hi) << ":" << Hex(portable.lo);
  }
#ifdef __SIZEOF_INT128__
  const Wide wide = Int128Steps::Multiply(a, b);
  if (!(wide == expected)) {
    return ::testing::AssertionFailure() << Hex(a) << " * " << Hex(b) << ": 128-bit steps give "
                                         << Hex(wide.hi) << ":" << Hex(wide.lo);
  }
#endif
  return ::testing::AssertionSuccess();
}

// (high * 2^64 + low) / divisor through each set of steps: the quotient
// times the divisor plus the remainder gives the dividend back, the
// remainder below the divisor, and both sets give the same.
// REQUIRES: bit 63 of divisor set; high < divisor.
::testing::AssertionResult QuotientIsExact(uint64_t high, uint64_t low, uint64_t divisor) {
  auto failure = [&](const char* steps, uint64_t quotient, uint64_t remainder) {
    return ::testing::AssertionFailure()
           << Hex(high) << ":" << Hex(low) << " / " << Hex(divisor) << ": " << steps
           << " steps give " << Hex(quotient) << " remainder " << Hex(remainder);
  };
  uint64_t remainder = 0;
  const uint64_t quotient = PortableSteps::Divide(high, low, divisor, &remainder);
  Wide back = ShiftAddWide(quotient, divisor);
  back.lo += remainder;
  if (back.lo < remainder) ++back.hi;
  if (remainder >= divisor || !(back == Wide{high, low})) {
    return failure("portable", quotient, remainder);
  }
#ifdef __SIZEOF_INT128__
  uint64_t wide_remainder = 0;
  const uint64_t wide_quotient = Int128Steps::Divide(high, low, divisor, &wide_remainder);
  if (wide_quotient != quotient || wide_remainder != remainder) {
    return failure("128-bit", wide_quotient, wide_remainder);
  }
#endif
  return ::testing::AssertionSuccess();
}

TEST(ExtendedStepsTest, ProductsOfEdgeValuesAreExact) {
  const std::vector<uint64_t> edges = EdgeValues();
  for (uint64_t a : edges) {
    for (uint64_t b : edges) ASSERT_TRUE(ProductIsExact(a, b));
  }
}

TEST(ExtendedStepsTest, QuotientsOfEdgeValuesAreExact) {
  // Divisors whose top digit is all ones or just the top bit, whose low
  // digit is large against it (the digit estimate needs correcting), and
  // dividends from zero up to just below the divisor.
  const std::vector<uint64_t> edges = EdgeValues();
  std::vector<uint64_t> divisors;
  for (uint64_t value : edges) divisors.push_back(value | kTop);
  for (uint64_t divisor : divisors) {
    const uint64_t highs[] = {0,
                              1,
                              0xFFFFFFFFu,
                              uint64_t{1} << 32,
                              divisor >> 1,
                              divisor >> 32,
                              divisor - (uint64_t{1} << 32),
                              divisor - 2,
                              divisor - 1};
    for (uint64_t high : highs) {
      for (uint64_t low : edges) ASSERT_TRUE(QuotientIsExact(high, low, divisor));
    }
  }
}

TEST(ExtendedStepsTest, RandomStepsAreExact) {
  std::mt19937_64 random(4099);
  auto few_bits = [&random](uint64_t value) {
    return value & ~((uint64_t{1} << (random() % 64)) - 1);
  };
  for (int i = 0; i < 300000; ++i) {
    uint64_t a = random(), b = random();
    if (i % 4 == 1) b = few_bits(b);
    if (i % 4 == 2) a = few_bits(a) | (random() & 1);
    ASSERT_TRUE(ProductIsExact(a, b));
    uint64_t divisor = random() | kTop;
    if (i % 4 == 1) divisor = few_bits(divisor) | kTop;
    if (i % 4 == 3) divisor |= 0xFFFFFFFFu;  // a large low digit
    uint64_t high = random() % divisor;
    if (i % 4 == 2) high = divisor - 1 - random() % 4;
    ASSERT_TRUE(QuotientIsExact(high, random(), divisor));
  }
}

// a * b, by the operator and through every set of integer steps, is the
// shift-and-add product rounded.
::testing::AssertionResult SameProduct(const Extended& a, const Extended& b) {
  const Extended expected = ShiftAddProduct(a, b);
  if (!SameParts(a * b, expected)) {
    return ::testing::AssertionFailure()
           << Describe(a) << " * " << Describe(b) << ": got " << Describe(a * b)
           << ", shifts and adds give " << Describe(expected);
  }
  for (const StepSet& steps : kStepSets) {
    const Extended got = steps.product(a, b);
    if (!SameParts(got, expected)) {
      return ::testing::AssertionFailure()
             << Describe(a) << " * " << Describe(b) << " with the " << steps.name << " steps: got "
             << Describe(got) << ", shifts and adds give " << Describe(expected);
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(ExtendedProductTest, MatchesShiftsAndAddsOnEdgeSignificands) {
  // Products that are exact, that carry to the next power of two when
  // rounded, and that lie at a tie or one unit beside it: significands
  // of one or two bits, all ones and their neighbours.
  std::vector<uint64_t> significands;
  for (uint64_t value : EdgeValues()) {
    significands.push_back(value | kTop);
    significands.push_back((value >> 1) | kTop);
  }
  for (uint64_t x : significands) {
    for (uint64_t y : significands) {
      ASSERT_TRUE(SameProduct(Extended::FromParts(false, 3, x), Extended::FromParts(true, -7, y)));
    }
  }
}

TEST(ExtendedProductTest, MatchesShiftsAndAddsOnRandomSignificands) {
  std::mt19937_64 random(31337);
  for (int i = 0; i < 200000; ++i) {
    uint64_t x = random() | kTop;
    uint64_t y = random() | kTop;
    // Now and then few significant bits: exact products and ties.
    if (i % 3 != 0) y &= ~((uint64_t{1} << (random() % 63)) - 1);
    if (i % 3 == 2) x &= ~((uint64_t{1} << (random() % 63)) - 1);
    const Extended a =
        Extended::FromParts(i % 2 == 0, static_cast<int32_t>(random() % 200) - 100, x);
    const Extended b = Extended::FromParts(false, static_cast<int32_t>(random() % 200) - 100, y);
    ASSERT_TRUE(SameProduct(a, b));
  }
}

// a + b and a - b, by the operators, are the bitwise sum rounded.
::testing::AssertionResult SameSum(const Extended& a, const Extended& b) {
  const struct {
    const char* name;
    Extended got, expected;
  } results[] = {{" + ", a + b, BitwiseSum(a, b)}, {" - ", a - b, BitwiseSum(a, -b)}};
  for (const auto& r : results) {
    if (!SameParts(r.got, r.expected) || r.got.IsZero() != r.expected.IsZero()) {
      return ::testing::AssertionFailure()
             << Describe(a) << r.name << Describe(b) << ": got " << Describe(r.got)
             << ", the bitwise sum gives " << Describe(r.expected);
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(ExtendedSumTest, MatchesTheBitwiseSumAtEveryAlignment) {
  // Sums that carry out of the top bit, that cancel to a few bits or to
  // zero, that lie at a tie or beside one, with the smaller operand at
  // every place where the exact sum stops fitting 128 bits and beyond.
  const uint64_t significands[] = {kTop,
                                   kTop + 1,
                                   kTop + 2,
                                   kTop | (kTop >> 1),
                                   ~uint64_t{0},
                                   ~uint64_t{0} - 1,
                                   0xFFFFFFFF00000000u,
                                   0x80000000FFFFFFFFu,
                                   0xAAAAAAAAAAAAAAABu,
                                   0xC000000000000001u};
  for (uint64_t x : significands) {
    for (uint64_t y : significands) {
      for (int32_t distance :
           {0, 1, 2, 3, 31, 61, 62, 63, 64, 65, 66, 67, 126, 127, 128, 129, 300}) {
        for (bool negative : {false, true}) {
          const Extended a = Extended::FromParts(false, 10, x);
          const Extended b = Extended::FromParts(negative, 10 - distance, y);
          ASSERT_TRUE(SameSum(a, b));
          ASSERT_TRUE(SameSum(b, a));
          ASSERT_TRUE(SameSum(-a, b));
        }
      }
    }
  }
}

TEST(ExtendedSumTest, MatchesTheBitwiseSumOnRandomOperands) {
  std::mt19937_64 random(1618);
  for (int i = 0; i < 100000; ++i) {
    uint64_t x = random() | kTop;
    uint64_t y = random() | kTop;
    // Now and then few significant bits (exact sums and ties) or operands
    // beside each other (cancellation).
    if (i % 4 == 1) y &= ~((uint64_t{1} << (random() % 63)) - 1);
    if (i % 4 == 2) y = (x + (random() % 9) - 4) | kTop;
    const auto ex = static_cast<int32_t>(random() % 200) - 100;
    const auto ey = i % 4 == 2 ? ex - static_cast<int32_t>(random() % 2)
                               : static_cast<int32_t>(random() % 200) - 100;
    ASSERT_TRUE(SameSum(Extended::FromParts(i % 2 == 0, ex, x), Extended::FromParts(false, ey, y)));
  }
}

// The weights of a weighted sum: doubles of every kind, as Points takes them.
std::vector<Extended> WeightCases() {
  const double kMin = std::numeric_limits<double>::denorm_min();
  const double kMax = std::numeric_limits<double>::max();
  std::vector<Extended> weights;
  for (double w : {0.0,
                   -0.0,
                   1.0,
                   -1.0,
                   0.5,
                   -0.1,
                   0.1,
                   2.5,
                   3.0,
                   10.0,
                   1e-300,
                   -1e300,
                   kMin,
                   -kMin,
                   kMax,
                   kInf,
                   -kInf,
                   kNaN,
                   0.30000000000000004,
                   7.0 / 3.0}) {
    weights.push_back(D(w));
  }
  return weights;
}

// WeightedSum with every set of integer steps is the operators written out.
::testing::AssertionResult SameWeightedSum(const Extended* weights, const int32_t* counts, int n) {
  Extended expected = weights[0] * Extended::FromInt32(counts[0]);
  for (int k = 1; k < n; ++k) expected = expected + weights[k] * Extended::FromInt32(counts[k]);
  struct {
    const char* name;
    Extended got;
  } results[] = {
      {"operators' steps", Extended::WeightedSum(weights, counts, n)},
      {"weights worked out once", ExtendedWeights(weights, n).SumOf(counts)},
      {"portable steps", WeightedSumWith<PortableSteps>(weights, counts, n)},
#ifdef __SIZEOF_INT128__
      {"128-bit steps", WeightedSumWith<Int128Steps>(weights, counts, n)},
#endif
  };
  for (const auto& r : results) {
    const bool same = expected.IsNaN()
                          ? r.got.IsNaN()
                          : SameParts(r.got, expected) && r.got.IsZero() == expected.IsZero() &&
                                r.got.IsInfinity() == expected.IsInfinity();
    if (!same) {
      std::string terms;
      for (int k = 0; k < n; ++k) {
        terms += (k > 0 ? " + " : "") + Describe(weights[k]) + " x " + std::to_string(counts[k]);
      }
      return ::testing::AssertionFailure()
             << terms << " with the " << r.name << ": got " << Describe(r.got)
             << ", the operators give " << Describe(expected);
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(ExtendedWeightedSumTest, IsTheOperatorsWrittenOutOnEdgeCases) {
  const std::vector<Extended> weights = WeightCases();
  const int32_t counts[] = {
      0, 1, -1, 2, 3, 1000, -32768, 65535, 2147483647, -2147483647 - 1, 1073741824};
  for (const Extended& w1 : weights) {
    for (const Extended& w2 : weights) {
      for (int32_t c1 : counts) {
        for (int32_t c2 : counts) {
          const Extended w[] = {w1, w2, w1};
          const int32_t c[] = {c1, c2, c2 / -2};
          ASSERT_TRUE(SameWeightedSum(w, c, 1));
          ASSERT_TRUE(SameWeightedSum(w, c, 3));
        }
      }
    }
  }
}

TEST(ExtendedWeightedSumTest, SmallMultiplesOfNearbyPowersOfTwoSumInIntegers) {
  const Extended tiny = Extended::FromParts(false, -16400, kTop);  // a subnormal
  const Extended huge = Extended::FromParts(false, 16383, kTop);   // 2^16383
  const struct {
    std::vector<Extended> weights;
    bool exact;
  } cases[] = {
      {{D(1), D(2), D(3)}, true},
      {{D(10), D(-10), D(0.5)}, true},
      {{D(0), D(-0.0), D(0)}, true},
      {{D(0.125), D(2.5), D(1)}, true},
      {{D(std::ldexp(1.0, 29)), D(1), D(1)}, true},   // 2^29 apart
      {{D(std::ldexp(1.0, 30)), D(1), D(1)}, false},  // 2^30 apart: a product could reach 2^61
      {{D(1073741823), D(1), D(1), D(7)}, true},      // 2^30 - 1
      {{D(1073741825), D(1), D(1)}, false},           // 2^30 + 1
      {{D(std::ldexp(3.0, 1000)), D(std::ldexp(1.0, 1001)), D(0)}, true},
      {{D(std::ldexp(1.0, -1074)), D(1), D(1)}, false},
      {{Extended::FromParts(false, -16382, kTop), D(0)}, true},  // the smallest normal
      {{tiny, D(0)}, false},                                     // sums among the subnormals
      {{huge, D(0)}, false},                                     // sums beyond the largest exponent
      {{D(0.1), D(1), D(1)}, false},
      {{D(1), D(1), D(kInf)}, false},
      {{D(1), D(kNaN), D(1)}, false},
  };
  for (const auto& c : cases) {
    const std::vector<Extended>& weights = c.weights;
    const ExtendedWeights sums(weights.data(), static_cast<int>(weights.size()));
    EXPECT_EQ(sums.SumsAreExact(), c.exact) << Describe(weights[0]) << ", " << Describe(weights[1]);
    // Counts at the 32-bit limits, where the sums come closest to 2^63.
    const int32_t largest[] = {2147483647, 2147483647, 2147483647, 2147483647};
    const int32_t smallest[] = {-2147483647 - 1, -2147483647 - 1, -2147483647 - 1, -2147483647 - 1};
    const int32_t mixed[] = {-2147483647 - 1, 2147483647, 0, -1};
    for (const int32_t* counts : {largest, smallest, mixed}) {
      ASSERT_TRUE(SameWeightedSum(weights.data(), counts, static_cast<int>(weights.size())));
    }
  }
}

TEST(ExtendedWeightedSumTest, IsTheOperatorsWrittenOutOnRandomCases) {
  std::mt19937_64 random(8128);
  const std::vector<Extended> edges = WeightCases();
  for (int i = 0; i < 100000; ++i) {
    Extended w[4];
    int32_t c[4];
    for (int k = 0; k < 4; ++k) {
      // Mostly random binary64 weights of moderate size, now and then an edge.
      const double moderate = std::ldexp(static_cast<double>(random() >> 11),
                                         -53 + static_cast<int>(random() % 40) - 20);
      // Or a small multiple of a power of two, summed in integers.
      const double small = std::ldexp(static_cast<double>(static_cast<int>(random() % 2001) - 1000),
                                      static_cast<int>(random() % 12) - 6);
      // One case in two all such multiples.
      const uint64_t pick = i % 2 == 0 ? 1 : random() % 8;
      w[k] = pick == 0 ? edges[random() % edges.size()]
                       : D(pick < 4            ? small
                           : random() % 2 == 0 ? moderate
                                               : -moderate);
      c[k] = static_cast<int32_t>(static_cast<uint32_t>(random()) >> (random() % 32));
    }
    ASSERT_TRUE(SameWeightedSum(w, c, 4));
  }
}

// --- Against the x87 itself --------------------------------------------------

#if defined(__x86_64__) || defined(__i386__)

// The bytes of an x87 extended value: significand, then sign and exponent.
struct X87Bits {
  uint64_t significand;
  uint16_t sign_exponent;
};

X87Bits BitsOf(long double value) {
  X87Bits bits;
  std::memcpy(&bits.significand, &value, 8);
  std::memcpy(&bits.sign_exponent, reinterpret_cast<const char*>(&value) + 8, 2);
  return bits;
}

long double FromBits(uint64_t significand, uint16_t sign_exponent) {
  long double value = 0;
  std::memcpy(&value, &significand, 8);
  std::memcpy(reinterpret_cast<char*>(&value) + 8, &sign_exponent, 2);
  return value;
}

long double ToX87(const Extended& x) {
  const uint16_t sign = x.IsNegative() ? 0x8000 : 0;
  if (x.IsNaN()) return FromBits(0xC000000000000000u, 0x7FFF | sign);
  if (x.IsInfinity()) return FromBits(kTop, 0x7FFF | sign);
  if (x.IsZero()) return FromBits(0, sign);
  if ((x.significand() & kTop) == 0) return FromBits(x.significand(), sign);  // subnormal
  return FromBits(x.significand(), static_cast<uint16_t>((x.exponent() + 16383) | sign));
}

Extended FromX87(long double value) {
  const X87Bits bits = BitsOf(value);
  const bool negative = (bits.sign_exponent & 0x8000) != 0;
  const int biased = bits.sign_exponent & 0x7FFF;
  if (biased == 0x7FFF) {
    if ((bits.significand << 1) != 0) return D(kNaN);
    return D(negative ? -kInf : kInf);
  }
  return Extended::FromParts(negative, biased == 0 ? -16382 : biased - 16383, bits.significand);
}

::testing::AssertionResult SameBits(const Extended& got, long double expected) {
  if (std::isnan(expected)) {
    if (got.IsNaN()) return ::testing::AssertionSuccess();
  } else {
    const X87Bits a = BitsOf(ToX87(got)), b = BitsOf(expected);
    if (!got.IsNaN() && a.significand == b.significand && a.sign_exponent == b.sign_exponent) {
      return ::testing::AssertionSuccess();
    }
  }
  return ::testing::AssertionFailure()
         << "got " << Describe(got) << ", the x87 gives " << Describe(FromX87(expected));
}

std::string Show(long double value) { return Describe(FromX87(value)); }

// Where the random operands come from.
enum class Source {
  kAnyBits,       // any valid encoding: every exponent, subnormals, infinities, NaN
  kModerate,      // exponents near zero with full random significands
  kShortBits,     // few significant bits, so that results are exact or ties
  kDoubles,       // random binary64 bit patterns, widened
  kHalves,        // small integers and halves, quarters
  kRangeEdges,    // near overflow and near the subnormals
  kIntegerEdges,  // around the 16- and 32-bit limits, with halves
};

class X87CrossCheck : public ::testing::TestWithParam<Source> {
 protected:
  static constexpr int kCases = 20000;

  uint64_t Bits() { return random_(); }
  int64_t Uniform(int64_t low, int64_t high) {
    return std::uniform_int_distribution<int64_t>(low, high)(random_);
  }

  long double Encoded(bool negative, int64_t biased, uint64_t significand) {
    significand = biased == 0 ? significand & ~kTop : significand | kTop;
    return FromBits(significand, static_cast<uint16_t>(biased | (negative ? 0x8000 : 0)));
  }

  long double Next() {
    const bool negative = (Bits() & 1) != 0;
    switch (GetParam()) {
      case Source::kAnyBits: {
        const int64_t pick = Uniform(0, 99);
        if (pick == 0) return FromBits(kTop, negative ? 0xFFFF : 0x7FFF);           // infinity
        if (pick == 1) return FromBits(0xC000000000000000u | Bits() >> 2, 0x7FFF);  // NaN
        if (pick == 2) return FromBits(0, negative ? 0x8000 : 0);                   // zero
        return Encoded(negative, Uniform(0, 0x7FFE), Bits());
      }
      case Source::kModerate:
        return Encoded(negative, 16383 + Uniform(-70, 70), Bits());
      case Source::kShortBits: {
        // A few leading bits and now and then one low bit: results that are
        // exact, ties, or ties but for bits that fall far below them.
        const int kept = static_cast<int>(Uniform(1, 40));
        const uint64_t low = Uniform(0, 1) == 0 ? uint64_t{1} << Uniform(0, 20) : 0;
        return Encoded(negative, 16383 + Uniform(-70, 70),
                       (Bits() & ~(~uint64_t{0} >> kept)) | low);
      }
      case Source::kDoubles:
        return static_cast<long double>(std::bit_cast<double>(Bits()));
      case Source::kHalves:
        return static_cast<long double>(Uniform(-64, 64)) / (Uniform(0, 1) == 0 ? 2 : 4);
      case Source::kRangeEdges: {
        const int64_t biased = Uniform(0, 1) == 0 ? Uniform(0, 70) : 0x7FFE - Uniform(0, 70);
        const uint64_t significand =
            Uniform(0, 3) == 0 ? (Bits() & 0xFFFF000000000000u) | (Bits() & 1) : Bits();
        return Encoded(negative, biased, significand);
      }
      case Source::kIntegerEdges: {
        static constexpr int64_t kEdges[] = {0,          32767,        32768,       65536,
                                             2147483647, 2147483648LL, 4294967296LL};
        const int64_t edge = kEdges[Uniform(0, 6)] + Uniform(-3, 3);
        const long double fraction = static_cast<long double>(Uniform(-4, 4)) / 4;
        return (negative ? -1 : 1) * (static_cast<long double>(edge) + fraction);
      }
    }
    return 0;
  }

  std::mt19937_64 random_{static_cast<uint64_t>(GetParam()) * 7919 + 1};
};

TEST_P(X87CrossCheck, OperandsConvertExactly) {
  for (int i = 0; i < kCases; ++i) {
    const long double a = Next();
    ASSERT_TRUE(SameBits(FromX87(a), a)) << Show(a);
  }
}

TEST_P(X87CrossCheck, ArithmeticMatches) {
  for (int i = 0; i < kCases; ++i) {
    const long double a = Next(), b = Next();
    const Extended x = FromX87(a), y = FromX87(b);
    ASSERT_TRUE(SameBits(x + y, a + b)) << Show(a) << " + " << Show(b);
    ASSERT_TRUE(SameBits(x - y, a - b)) << Show(a) << " - " << Show(b);
    ASSERT_TRUE(SameBits(x * y, a * b)) << Show(a) << " * " << Show(b);
    ASSERT_TRUE(SameBits(x / y, a / b)) << Show(a) << " / " << Show(b);
    ASSERT_TRUE(SameBits(-x, -a)) << Show(a);
    for (const StepSet& steps : kStepSets) {
      ASSERT_TRUE(SameBits(steps.product(x, y), a * b))
          << Show(a) << " * " << Show(b) << " with the " << steps.name << " steps";
      ASSERT_TRUE(SameBits(steps.quotient(x, y), a / b))
          << Show(a) << " / " << Show(b) << " with the " << steps.name << " steps";
    }
  }
}

TEST_P(X87CrossCheck, NearlyCancellingSumsMatch) {
  for (int i = 0; i < kCases; ++i) {
    const long double a = Next();
    const X87Bits bits = BitsOf(a);
    // A neighbour of a: a few units away, at the same exponent or one below.
    uint64_t significand = bits.significand + static_cast<uint64_t>(Uniform(-1000, 1000));
    uint16_t sign_exponent = bits.sign_exponent;
    if (Uniform(0, 1) == 0 && (sign_exponent & 0x7FFF) > 1) {
      --sign_exponent;
      significand = (bits.significand << 1) + static_cast<uint64_t>(Uniform(-1000, 1000));
    }
    if ((sign_exponent & 0x7FFF) == 0x7FFF || (sign_exponent & 0x7FFF) == 0) continue;
    const long double b = FromBits(significand | kTop, sign_exponent);
    const Extended x = FromX87(a), y = FromX87(b);
    ASSERT_TRUE(SameBits(x - y, a - b)) << Show(a) << " - " << Show(b);
    ASSERT_TRUE(SameBits(y - x, b - a)) << Show(b) << " - " << Show(a);
    ASSERT_TRUE(SameBits(x + -y, a + -b)) << Show(a) << " + -" << Show(b);
  }
}

TEST_P(X87CrossCheck, ComparisonsMatch) {
  for (int i = 0; i < kCases; ++i) {
    const long double a = Next();
    // Compare with a fresh value, with itself and with a one-unit neighbour.
    const long double others[] = {Next(), a, std::nextafter(a, 0.0L)};
    for (long double b : others) {
      const Extended x = FromX87(a), y = FromX87(b);
      ASSERT_EQ(x == y, a == b) << Show(a) << " == " << Show(b);
      ASSERT_EQ(x < y, a < b) << Show(a) << " < " << Show(b);
      ASSERT_EQ(x <= y, a <= b) << Show(a) << " <= " << Show(b);
      ASSERT_EQ(x > y, a > b) << Show(a) << " > " << Show(b);
      ASSERT_EQ(x >= y, a >= b) << Show(a) << " >= " << Show(b);
    }
  }
}

TEST_P(X87CrossCheck, NarrowingMatches) {
  for (int i = 0; i < kCases; ++i) {
    const long double a = Next();
    const Extended x = FromX87(a);
    const double d = static_cast<double>(a);
    const float f = static_cast<float>(a);
    if (std::isnan(a)) {
      ASSERT_TRUE(std::isnan(x.ToDouble()) && std::isnan(x.ToFloat()));
      continue;
    }
    ASSERT_EQ(std::bit_cast<uint64_t>(x.ToDouble()), std::bit_cast<uint64_t>(d)) << Show(a);
    ASSERT_EQ(std::bit_cast<uint32_t>(x.ToFloat()), std::bit_cast<uint32_t>(f)) << Show(a);
  }
}

TEST_P(X87CrossCheck, IntegerRoundingMatches) {
  for (int i = 0; i < kCases; ++i) {
    const long double a = Next();
    const Extended x = FromX87(a);
    int32_t out32 = 0;
    const bool fits32 = x.ToInt32(&out32);
    if (!std::isfinite(a)) {
      ASSERT_FALSE(fits32) << Show(a);
      continue;
    }
    const long double rounded = std::nearbyint(a);  // ties to even in the default mode
    const bool in32 = rounded >= -2147483648.0L && rounded <= 2147483647.0L;
    ASSERT_EQ(fits32, in32) << Show(a);
    if (in32) {
      ASSERT_EQ(out32, static_cast<int32_t>(rounded)) << Show(a);
    }
    ASSERT_TRUE(SameBits(x.Floor(), std::floor(a))) << "floor " << Show(a);
  }
}

TEST_P(X87CrossCheck, WideningDoublesMatches) {
  for (int i = 0; i < kCases; ++i) {
    const double d = static_cast<double>(Next());
    ASSERT_TRUE(SameBits(D(d), static_cast<long double>(d))) << d;
    const double raw = std::bit_cast<double>(Bits());
    ASSERT_TRUE(SameBits(D(raw), static_cast<long double>(raw))) << raw;
  }
}

// Operands built so that a result is a tie but for bits that lie far below
// it: what the sticky bit of sums, products and quotients must keep.
TEST(X87TieCrossCheck, BitsFarBelowATieMatch) {
  std::mt19937_64 random(77);
  auto uniform = [&random](int64_t low, int64_t high) {
    return std::uniform_int_distribution<int64_t>(low, high)(random);
  };
  auto encoded = [](bool negative, int64_t biased, uint64_t significand) {
    return FromBits(significand, static_cast<uint16_t>(biased | (negative ? 0x8000 : 0)));
  };
  // One leading bit, now and then one more bit low down.
  auto sparse = [&]() { return kTop | (uniform(0, 2) == 0 ? 0 : uint64_t{1} << uniform(0, 62)); };
  for (int i = 0; i < 40000; ++i) {
    // Sums: the smaller operand 62 to 67 places below the larger one.
    const int64_t biased = uniform(200, 32000);
    const long double a = encoded(uniform(0, 1) == 0, biased, random() | kTop);
    const long double b = encoded(uniform(0, 1) == 0, biased - uniform(62, 67), sparse());
    const Extended x = FromX87(a), y = FromX87(b);
    ASSERT_TRUE(SameBits(x + y, a + b)) << Show(a) << " + " << Show(b);
    ASSERT_TRUE(SameBits(x - y, a - b)) << Show(a) << " - " << Show(b);
    // Products and quotients that land among the subnormals.
    const int64_t first = uniform(100, 16000);
    const long double c = encoded(false, first, sparse());
    // c * d and d / e lie 0 to 70 places below the normal range.
    const long double d = encoded(uniform(0, 1) == 0, 16384 - first - uniform(0, 70), sparse());
    const long double e = encoded(false, 32766 - first, sparse());
    for (const StepSet& steps : kStepSets) {
      ASSERT_TRUE(SameBits(steps.product(FromX87(c), FromX87(d)), c * d))
          << Show(c) << " * " << Show(d) << " with the " << steps.name << " steps";
      ASSERT_TRUE(SameBits(steps.quotient(FromX87(d), FromX87(e)), d / e))
          << Show(d) << " / " << Show(e) << " with the " << steps.name << " steps";
    }
    ASSERT_TRUE(SameBits(FromX87(c) * FromX87(d), c * d)) << Show(c) << " * " << Show(d);
    ASSERT_TRUE(SameBits(FromX87(d) / FromX87(e), d / e)) << Show(d) << " / " << Show(e);
  }
}

std::string SourceName(const ::testing::TestParamInfo<Source>& info) {
  static const char* const kNames[] = {"AnyBits", "Moderate",   "ShortBits",   "Doubles",
                                       "Halves",  "RangeEdges", "IntegerEdges"};
  return kNames[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Sources, X87CrossCheck,
                         ::testing::Values(Source::kAnyBits, Source::kModerate, Source::kShortBits,
                                           Source::kDoubles, Source::kHalves, Source::kRangeEdges,
                                           Source::kIntegerEdges),
                         SourceName);

#endif  // x86

}  // namespace
}  // namespace kestrel

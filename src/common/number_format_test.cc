#include "common/number_format.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "common/extended.h"
#include "gtest/gtest.h"
#include "testing/reference_numbers.h"

namespace kestrel {
namespace {

TEST(IntegerTextTest, SignPositionThenDigits) {
  const struct {
    int32_t value;
    const char* text;
  } cases[] = {
      {10, " 10"},
      {0, " 0"},
      {-5, "-5"},
      {7, " 7"},
      {1000, " 1000"},
      {std::numeric_limits<int32_t>::max(), " 2147483647"},
      {std::numeric_limits<int32_t>::min(), "-2147483648"},
  };
  for (const auto& c : cases) EXPECT_EQ(IntegerText(c.value), c.text) << c.value;
}

float FloatFromBits(uint32_t bits) { return std::bit_cast<float>(bits); }

TEST(SingleTextTest, SevenDigitsInPlainOrExponentForm) {
  const struct {
    float value;
    const char* text;
  } cases[] = {
      // Zero of either sign.
      {0.0f, " 0"},
      {-0.0f, " 0"},
      // Whole numbers: digits then zeros, no point.
      {100.0f, " 100"},
      {4.0f, " 4"},
      {40.0f, " 40"},
      {1234000.0f, " 1234000"},
      {1234567.0f, " 1234567"},
      {9999999.0f, " 9999999"},
      // Eight digits and more take the exponent form.
      {1e7f, " 1E+07"},
      {12345678.0f, " 1.234568E+07"},
      {1e11f, " 1E+11"},  // 99999997952: the carry ends at 1E+11
      // A point inside the digits.
      {12.5f, " 12.5"},
      {200.0f / 3.0f, " 66.66666"},  // 66.666664...: eighth digit 4
      {250.0f / 3.0f, " 83.33334"},  // 83.333335...: eighth digit 5
      {100.0f / 3.0f, " 33.33333"},
      {100.0f / 7.0f, " 14.28571"},
      // The eighth digit is exactly 5 with nothing after it: up, not to even.
      {1234566.5f, " 1234567"},
      // No digit before the point, leading zeros down to 10^-7.
      {0.5f, " .5"},
      {0.05f, " .05"},
      {-0.1f, "-.1"},
      {0.01f, " .01"},  // 0.0099999997...: the carry reaches the first digit
      {1e-5f, " .00001"},
      {1.5e-6f, " .0000015"},
      {1e-7f, " .0000001"},
      // Smaller than that: the exponent form with a negative exponent.
      {1.5e-7f, " 1.5E-07"},
      {1e-8f, " 1E-08"},
      {0.06666667f, " 6.666667E-02"},
      {-1.5e-9f, "-1.5E-09"},
      {1e-10f, " 1E-10"},
      // The ends of the range: largest float, smallest subnormal.
      {std::numeric_limits<float>::max(), " 3.402823E+38"},
      {std::numeric_limits<float>::denorm_min(), " 1.401298E-45"},
      {-std::numeric_limits<float>::max(), "-3.402823E+38"},
      {FloatFromBits(0x007FFFFF), " 1.175494E-38"},  // largest subnormal
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SingleText(c.value), c.text)
        << "bits 0x" << std::hex << std::bit_cast<uint32_t>(c.value);
  }
}

// The progress line's percentage: current / total, times 100, both in
// Extended, rounded once to a float and rendered.
TEST(SingleTextTest, ProgressPercentages) {
  const struct {
    int32_t current;
    int32_t total;
    const char* text;
  } cases[] = {
      {1, 3, " 33.33333"}, {2, 3, " 66.66666"}, {5, 6, " 83.33334"},         {1, 8, " 12.5"},
      {3, 3, " 100"},      {1, 200, " .5"},     {1, 1500, " 6.666667E-02"},  {1, 7, " 14.28571"},
      {1, 25, " 4"},       {10, 25, " 40"},     {1, 32767, " 3.051851E-03"},
  };
  for (const auto& c : cases) {
    const Extended share = Extended::FromInt32(c.current) / Extended::FromInt32(c.total);
    EXPECT_EQ(SingleText((share * Extended::FromInt32(100)).ToFloat()), c.text)
        << c.current << "/" << c.total;
  }
}

// Floats near the places where the fast digits change how they are made:
// each power of ten, where the eighth digit moves; the scale limits of
// the 64-bit path; the subnormals; each exponent's first and last float.
std::vector<float> EdgeFloats() {
  std::vector<float> edges;
  for (int power = -45; power <= 38; ++power) {
    const float ten = std::strtof(("1e" + std::to_string(power)).c_str(), nullptr);
    float around = ten;
    for (int k = 0; k < 4; ++k) around = std::nextafter(around, 0.0f);
    for (int k = 0; k < 9; ++k) {
      edges.push_back(around);
      around = std::nextafter(around, std::numeric_limits<float>::infinity());
    }
  }
  for (uint32_t field = 0; field < 255; ++field) {
    for (uint32_t fraction : {0u, 1u, 0x400000u, 0x7FFFFEu, 0x7FFFFFu}) {
      edges.push_back(FloatFromBits((field << 23) | fraction));
    }
  }
  return edges;
}

::testing::AssertionResult SameText(float value) {
  const std::string expected = ExpandedSingleText(value);
  const std::string got = SingleText(value);
  char buffer[kNumberTextSize];
  const std::string written(buffer, SingleText(value, buffer));
  if (got == expected && written == expected) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "bits 0x" << std::hex << std::bit_cast<uint32_t>(value) << ": got " << got << " and "
         << written << ", the expansion gives " << expected;
}

TEST(SingleTextTest, MatchesTheExactExpansionAtEdges) {
  for (float value : EdgeFloats()) {
    ASSERT_TRUE(SameText(value));
    ASSERT_TRUE(SameText(-value));
  }
}

TEST(SingleTextTest, MatchesTheExactExpansionOnRandomFloats) {
  std::mt19937 random(31);
  for (int i = 0; i < 200000; ++i) {
    uint32_t bits = random();
    if (((bits >> 23) & 0xFF) == 0xFF) bits &= ~(uint32_t{1} << 30);  // finite only
    // Half of them between 10^-6 and 10^9, where most shown values lie.
    if (i % 2 == 0) bits = (bits & 0x807FFFFFu) | ((100 + bits % 50) << 23);
    ASSERT_TRUE(SameText(FloatFromBits(bits)));
  }
}

TEST(SingleTextTest, MatchesTheExactExpansionOnEveryProgressPercentage) {
  std::vector<int> totals;
  for (int n = 1; n <= 1000; ++n) totals.push_back(n);
  totals.push_back(32767);
  for (int n : totals) {
    for (int current = 1; current <= n; ++current) {
      const Extended share = Extended::FromInt32(current) / Extended::FromInt32(n);
      ASSERT_TRUE(SameText((share * Extended::FromInt32(100)).ToFloat())) << current << "/" << n;
    }
  }
}

}  // namespace
}  // namespace kestrel

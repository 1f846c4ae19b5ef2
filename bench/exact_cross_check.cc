// exact_cross_check: the long cross-check of the fast exact number paths,
// too slow for the per-commit tests. Holds the Extended quotient to long
// division, one bit a step, the Extended product to the 128-bit product
// formed by shifts and adds and the Extended sum and difference to the
// sum written out bit by bit (all three on x86 to the x87 itself too);
// quotients, products and weighted sums through every set of integer
// steps this machine has (the portable 32-bit ones and, where there is a
// 128-bit type, the 128-bit ones), and the weighted sums of Points
// (binary64 weights times 32-bit counts, also with the weights worked out
// once) to the operators written out; and the float text to the whole
// exact decimal expansion. On millions of random values and on every
// percentage the progress line draws for boards of 1 to 1,000 callers and
// of 32,767. Prints what it checked; exits 1 on a difference.
//
// Usage: exact_cross_check [RANDOM-CASES]
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "common/extended.h"
#include "common/extended_steps.h"
#include "common/number_format.h"
#include "testing/reference_numbers.h"

namespace {

using kestrel::Extended;

constexpr uint64_t kTop = uint64_t{1} << 63;

long differences = 0;

bool SameParts(const Extended& a, const Extended& b) {
  return a.IsNegative() == b.IsNegative() && a.exponent() == b.exponent() &&
         a.significand() == b.significand();
}

// Notes a difference; the first few are printed.
bool Counted() { return ++differences <= 20; }

// One set of Extended's integer steps, as the operations it computes.
struct Steps {
  const char* name;
  Extended (*product)(const Extended&, const Extended&);
  Extended (*quotient)(const Extended&, const Extended&);
  Extended (*weighted_sum)(const Extended*, const int32_t*, int);
};
const Steps kSteps[] = {
    {"portable steps", kestrel::ProductWith<kestrel::PortableSteps>,
     kestrel::QuotientWith<kestrel::PortableSteps>,
     kestrel::WeightedSumWith<kestrel::PortableSteps>},
#ifdef __SIZEOF_INT128__
    {"128-bit steps", kestrel::ProductWith<kestrel::Int128Steps>,
     kestrel::QuotientWith<kestrel::Int128Steps>, kestrel::WeightedSumWith<kestrel::Int128Steps>},
#endif
};

void Report(const char* operation, const Steps& steps, const char* against, const Extended& a,
            const Extended& b, const Extended& result) {
  if (!Counted()) return;
  auto bits = [](const Extended& x) { return static_cast<unsigned long long>(x.significand()); };
  std::printf(
      "DIFFERENCE %s with the %s vs %s: 0x%016llx*2^%d, 0x%016llx*2^%d gives 0x%016llx*2^%d\n",
      operation, steps.name, against, bits(a), a.exponent(), bits(b), b.exponent(), bits(result),
      result.exponent());
}

#if defined(__x86_64__) || defined(__i386__)
long double ToX87(const Extended& x) {
  long double value = 0;
  const uint64_t significand = x.significand();
  const auto sign_exponent =
      static_cast<uint16_t>((x.exponent() + 16383) | (x.IsNegative() ? 0x8000 : 0));
  std::memcpy(&value, &significand, 8);
  std::memcpy(reinterpret_cast<char*>(&value) + 8, &sign_exponent, 2);
  return value;
}

Extended FromX87(long double value) {
  uint64_t significand = 0;
  uint16_t sign_exponent = 0;
  std::memcpy(&significand, &value, 8);
  std::memcpy(&sign_exponent, reinterpret_cast<const char*>(&value) + 8, 2);
  return Extended::FromParts((sign_exponent & 0x8000) != 0, (sign_exponent & 0x7FFF) - 16383,
                             significand);
}

// The x87 quotient and product of two normal Extended values, as Extended
// parts. REQUIRES: the result inside the normal range.
Extended X87Quotient(const Extended& a, const Extended& b) { return FromX87(ToX87(a) / ToX87(b)); }
Extended X87Product(const Extended& a, const Extended& b) { return FromX87(ToX87(a) * ToX87(b)); }
// The x87 sum, kept in memory so that it is rounded to 64 bits as formed.
// REQUIRES: the sum zero or inside the normal range.
Extended X87Sum(const Extended& a, const Extended& b) {
  volatile long double sum = ToX87(a) + ToX87(b);
  if (sum == 0) return Extended();
  return FromX87(sum);
}
constexpr bool kHaveX87 = true;
#else
Extended X87Quotient(const Extended& a, const Extended&) { return a; }
Extended X87Product(const Extended& a, const Extended&) { return a; }
Extended X87Sum(const Extended& a, const Extended&) { return a; }
constexpr bool kHaveX87 = false;
#endif

void CheckQuotient(const Extended& a, const Extended& b) {
  const Extended reference = kestrel::LongDivisionQuotient(a, b);
  const Extended x87 = X87Quotient(a, b);
  if (!SameParts(a / b, reference) && Counted()) std::printf("DIFFERENCE in operator/\n");
  for (const Steps& steps : kSteps) {
    const Extended got = steps.quotient(a, b);
    if (!SameParts(got, reference)) Report("quotient", steps, "long division", a, b, got);
    if (kHaveX87 && !SameParts(got, x87)) Report("quotient", steps, "the x87", a, b, got);
  }
}

void CheckProduct(const Extended& a, const Extended& b) {
  const Extended reference = kestrel::ShiftAddProduct(a, b);
  const Extended x87 = X87Product(a, b);
  if (!SameParts(a * b, reference) && Counted()) std::printf("DIFFERENCE in operator*\n");
  for (const Steps& steps : kSteps) {
    const Extended got = steps.product(a, b);
    if (!SameParts(got, reference)) Report("product", steps, "shifts and adds", a, b, got);
    if (kHaveX87 && !SameParts(got, x87)) Report("product", steps, "the x87", a, b, got);
  }
}

void ReportSum(const char* against, const Extended& a, const Extended& b, const Extended& result) {
  if (!Counted()) return;
  auto bits = [](const Extended& x) { return static_cast<unsigned long long>(x.significand()); };
  std::printf("DIFFERENCE sum vs %s: %s0x%016llx*2^%d + %s0x%016llx*2^%d gives 0x%016llx*2^%d\n",
              against, a.IsNegative() ? "-" : "", bits(a), a.exponent(), b.IsNegative() ? "-" : "",
              bits(b), b.exponent(), bits(result), result.exponent());
}

// a + b and a - b, nonzero operands: exact cancellation gives +0 in all three.
void CheckSum(const Extended& a, const Extended& b) {
  for (const Extended& addend : {b, -b}) {
    const Extended got = a + addend;
    const Extended reference = kestrel::BitwiseSum(a, addend);
    if (!SameParts(got, reference) || got.IsZero() != reference.IsZero()) {
      ReportSum("the bitwise sum", a, addend, got);
    }
    if (kHaveX87) {
      const Extended x87 = X87Sum(a, addend);
      if (!SameParts(got, x87) || got.IsZero() != x87.IsZero())
        ReportSum("the x87", a, addend, got);
    }
  }
}

// A Points sum: three binary64 weights times 32-bit counts.
void CheckWeightedSum(const Extended* weights, const int32_t* counts) {
  Extended expected = weights[0] * Extended::FromInt32(counts[0]);
  for (int k = 1; k < 3; ++k) expected = expected + weights[k] * Extended::FromInt32(counts[k]);
  auto same = [&expected](const Extended& got) {
    if (expected.IsNaN()) return got.IsNaN();
    return SameParts(got, expected) && got.IsZero() == expected.IsZero() &&
           got.IsInfinity() == expected.IsInfinity();
  };
  if (!same(Extended::WeightedSum(weights, counts, 3)) && Counted()) {
    std::printf("DIFFERENCE in WeightedSum\n");
  }
  const kestrel::ExtendedWeights once(weights, 3);
  if (!same(once.SumOf(counts)) && Counted()) {
    std::printf("DIFFERENCE in ExtendedWeights (%s): %d, %d, %d\n",
                once.SumsAreExact() ? "integer sums" : "the operators", counts[0], counts[1],
                counts[2]);
  }
  for (const Steps& steps : kSteps) {
    if (!same(steps.weighted_sum(weights, counts, 3)) && Counted()) {
      std::printf("DIFFERENCE weighted sum with the %s: %d, %d, %d\n", steps.name, counts[0],
                  counts[1], counts[2]);
    }
  }
}

void CheckText(float value) {
  char buffer[kestrel::kNumberTextSize];
  const std::string got(buffer, kestrel::SingleText(value, buffer));
  const std::string expected = kestrel::ExpandedSingleText(value);
  if (got != expected && Counted()) {
    std::printf("DIFFERENCE float text: 0x%08x gives %s, the expansion %s\n",
                static_cast<unsigned>(std::bit_cast<uint32_t>(value)), got.c_str(),
                expected.c_str());
  }
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
  const long random_cases = argc > 1 ? std::atol(argv[1]) : 5000000;
  const auto start = std::chrono::steady_clock::now();

  // Every percentage the progress lines draw: current / total x 100.
  std::vector<int> totals;
  for (int n = 1; n <= 1000; ++n) totals.push_back(n);
  totals.push_back(32767);
  long percentages = 0;
  for (int n : totals) {
    const Extended total = Extended::FromInt32(n);
    for (int current = 1; current <= n; ++current) {
      const Extended share = Extended::FromInt32(current) / total;
      CheckQuotient(Extended::FromInt32(current), total);
      CheckProduct(share, Extended::FromInt32(100));
      CheckText((share * Extended::FromInt32(100)).ToFloat());
      ++percentages;
    }
  }
  std::printf(
      "progress percentages: %ld quotients, products and texts (boards of 1 to 1,000 and 32,767)\n",
      percentages);

  std::mt19937_64 random(20261222);
  for (long i = 0; i < random_cases; ++i) {
    uint64_t x = random() | kTop;
    uint64_t y = random() | kTop;
    if (i % 4 == 1) y &= ~((uint64_t{1} << (random() % 63)) - 1);  // few significant bits
    if (i % 4 == 2) x = (y + (random() % 5) - 2) | kTop;           // dividend beside the divisor
    if (i % 4 == 3) x &= ~((uint64_t{1} << (random() % 63)) - 1);  // exact products and ties
    const auto ex = static_cast<int32_t>(random() % 2000) - 1000;
    const auto ey = static_cast<int32_t>(random() % 2000) - 1000;
    const Extended a = Extended::FromParts(i % 2 == 0, ex, x);
    const Extended b = Extended::FromParts(false, ey, y);
    CheckQuotient(a, b);
    CheckProduct(a, b);
    // Sums: the second operand anywhere from level with the first to
    // wholly below it, by either sign.
    const auto distance = static_cast<int32_t>(i % 8 == 0 ? random() % 200 : random() % 70);
    CheckSum(a, Extended::FromParts(i % 3 == 0, ex - distance, i % 4 == 2 ? x + random() % 3 : y));
    Extended weights[3];
    int32_t counts[3];
    for (int k = 0; k < 3; ++k) {
      // Any binary64 bits, a weight between 2^-10 and 2^10 so that the
      // products overlap, or one of up to 12 significant bits near 1, which
      // ExtendedWeights sums in integers.
      uint64_t weight_bits = random();
      if (i % 3 == 1) {
        weight_bits = (weight_bits & 0x800FFFFFFFFFFFFFu) | ((1013 + weight_bits % 21) << 52);
      } else if (i % 3 == 2) {
        weight_bits = (weight_bits & 0x800FFE0000000000u) | ((1017 + weight_bits % 13) << 52);
      }
      weights[k] = Extended::FromDouble(std::bit_cast<double>(weight_bits));
      counts[k] = static_cast<int32_t>(static_cast<uint32_t>(random()) >> (random() % 32));
    }
    CheckWeightedSum(weights, counts);
    uint32_t bits = static_cast<uint32_t>(random());
    if (((bits >> 23) & 0xFF) == 0xFF) bits &= ~(uint32_t{1} << 30);  // finite only
    CheckText(std::bit_cast<float>(bits));
  }
  std::printf(
      "random: %ld quotients, products and sums (against long division, shifts and adds and the"
      " bitwise sum%s; the %s), %ld Points weighted sums and %ld float texts\n",
      random_cases, kHaveX87 ? ", and the x87" : "",
      std::size(kSteps) > 1 ? "portable and 128-bit steps" : "portable steps", random_cases,
      random_cases);
  std::printf("%ld differences, %.1f s\n", differences, Seconds(start));
  return differences == 0 ? 0 : 1;
}

// exact_cross_check: the long cross-check of the fast exact number paths,
// too slow for the per-commit tests. Holds the Extended quotient to long
// division, one bit a step (and on x86 to the x87 itself), and the float
// text to the whole exact decimal expansion, on millions of random values
// and on every percentage the progress line draws for boards of 1 to 1,000
// callers and of 32,767. Prints what it checked; exits 1 on a difference.
//
// Usage: exact_cross_check [RANDOM-CASES]
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/extended.h"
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

void ReportQuotient(const char* against, const Extended& a, const Extended& b, const Extended& q) {
  if (!Counted()) return;
  auto bits = [](const Extended& x) { return static_cast<unsigned long long>(x.significand()); };
  std::printf("DIFFERENCE quotient vs %s: 0x%016llx*2^%d / 0x%016llx*2^%d = 0x%016llx*2^%d\n",
              against, bits(a), a.exponent(), bits(b), b.exponent(), bits(q), q.exponent());
}

#if defined(__x86_64__) || defined(__i386__)
// The x87 quotient of two normal Extended values, as Extended parts.
Extended X87Quotient(const Extended& a, const Extended& b) {
  auto to_x87 = [](const Extended& x) {
    long double value = 0;
    const uint64_t significand = x.significand();
    const auto sign_exponent =
        static_cast<uint16_t>((x.exponent() + 16383) | (x.IsNegative() ? 0x8000 : 0));
    std::memcpy(&value, &significand, 8);
    std::memcpy(reinterpret_cast<char*>(&value) + 8, &sign_exponent, 2);
    return value;
  };
  const long double q = to_x87(a) / to_x87(b);
  uint64_t significand = 0;
  uint16_t sign_exponent = 0;
  std::memcpy(&significand, &q, 8);
  std::memcpy(&sign_exponent, reinterpret_cast<const char*>(&q) + 8, 2);
  return Extended::FromParts((sign_exponent & 0x8000) != 0, (sign_exponent & 0x7FFF) - 16383,
                             significand);
}
constexpr bool kHaveX87 = true;
#else
Extended X87Quotient(const Extended& a, const Extended&) { return a; }
constexpr bool kHaveX87 = false;
#endif

void CheckQuotient(const Extended& a, const Extended& b) {
  const Extended got = a / b;
  if (!SameParts(got, kestrel::LongDivisionQuotient(a, b))) {
    ReportQuotient("long division", a, b, got);
  }
  if (kHaveX87 && !SameParts(got, X87Quotient(a, b))) ReportQuotient("the x87", a, b, got);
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
      CheckText((share * Extended::FromInt32(100)).ToFloat());
      ++percentages;
    }
  }
  std::printf("progress percentages: %ld quotients and texts (boards of 1 to 1,000 and 32,767)\n",
              percentages);

  std::mt19937_64 random(20261222);
  for (long i = 0; i < random_cases; ++i) {
    uint64_t x = random() | kTop;
    uint64_t y = random() | kTop;
    if (i % 4 == 1) y &= ~((uint64_t{1} << (random() % 63)) - 1);  // few significant bits
    if (i % 4 == 2) x = (y + (random() % 5) - 2) | kTop;           // dividend beside the divisor
    const auto ex = static_cast<int32_t>(random() % 2000) - 1000;
    const auto ey = static_cast<int32_t>(random() % 2000) - 1000;
    CheckQuotient(Extended::FromParts(i % 2 == 0, ex, x), Extended::FromParts(false, ey, y));
    uint32_t bits = static_cast<uint32_t>(random());
    if (((bits >> 23) & 0xFF) == 0xFF) bits &= ~(uint32_t{1} << 30);  // finite only
    CheckText(std::bit_cast<float>(bits));
  }
  std::printf("random: %ld quotients (against long division%s) and %ld float texts\n", random_cases,
              kHaveX87 ? " and the x87" : "", random_cases);
  std::printf("%ld differences, %.1f s\n", differences, Seconds(start));
  return differences == 0 ? 0 : 1;
}

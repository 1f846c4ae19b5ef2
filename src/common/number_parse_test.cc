#include "common/number_parse.h"

#include <bit>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "gtest/gtest.h"

namespace kestrel {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

struct TextCase {
  std::string_view text;
  double expected;  // compared bit for bit
};

// Every case is checked by its bits, so -0 and +0 and the last bit of each
// value count.
constexpr TextCase kTextCases[] = {
    // No digits at all.
    {"", 0.0},
    {"abc", 0.0},
    {".", 0.0},
    {"-", 0.0},
    {"  ", 0.0},
    {"E5", 0.0},
    // Plain decimals, signs, points and exponents.
    {"10", 10.0},
    {"10.5", 10.5},
    {"11", 11.0},
    {"-50", -50.0},
    {"+3", 3.0},
    {"-0", -0.0},
    {"1.", 1.0},
    {".5", 0.5},
    {"0.5", 0.5},
    {"007", 7.0},
    {"1e3", 1000.0},
    {"1E+2", 100.0},
    {"1D2", 100.0},
    {"1d-1", 0.1},
    {"2.5E-1", 0.25},
    // -.1 is the binary64 number nearest to minus one tenth.
    {"-.1", -0.1},
    // Blanks, tabs, CR and LF: skipped before the number and inside it.
    {" \t\r\n7", 7.0},
    {"5 0", 50.0},
    {"- 5", -5.0},
    {"1 e 2", 100.0},
    {"1\t.\r2\n5", 1.25},
    {"1e - 1", 0.1},
    // Reading stops at the first byte that cannot continue the number.
    {"2.5x", 2.5},
    {"1.5.5", 1.5},
    {"1e", 1.0},
    {"1e+", 1.0},
    {"1e2.5", 100.0},
    {"3-4", 3.0},
    {"4+", 4.0},
    // Nineteen significant digits are gathered; later ones before the point
    // still count as powers of ten, later ones after it are dropped.
    {"12345678901234567890123", 0x1.4ea15b273b38ap+73},
    {"0.12345678901234567890123", 0x1.f9add3746f65fp-4},
    {"0.000000000000000000000000123", 0x1.3088830ccc5b7p-83},
    {"0000000000000000000000000000042", 42.0},
    {"1844674407370955161.5", 1844674407370955161.0},
    // The value is scaled in extended precision and then rounded to
    // binary64, which here gives the even neighbour of the binary64 number
    // nearest to the decimal value (0x1.050407fcdb289p+3).
    {"8.156742090091271713", 0x1.050407fcdb288p+3},
    // Beyond the binary64 range: infinities and zero.
    {"1e400", kInfinity},
    {"-1e400", -kInfinity},
    {"1e-400", 0.0},
    {"-1e-400", -0.0},
    {"1e99999999999999999999", kInfinity},
    {"0e99999", 0.0},
    {"1e-99999999999999999999", 0.0},
    // Hexadecimal and octal integers, no blanks inside.
    {"&HFF", 255.0},
    {"&hff", 255.0},
    {"&H7fFfFfFf", 2147483647.0},
    {"&H19", 25.0},  // 8 and 9 are hexadecimal digits, not only octal's 0 to 7
    {"&H98", 152.0},
    {"&O17", 15.0},
    {"&o17", 15.0},
    {"&17", 15.0},
    {"  &H10", 16.0},
    {"&H1 0", 1.0},
    {"&H1G", 1.0},
    // The bytes between '9' and 'A' are no hexadecimal digits.
    {"&H1:", 1.0},
    {"&HF@", 15.0},
    {"&O178", 15.0},
    {"&8", 0.0},
    {"&H", 0.0},
    {"&", 0.0},
    {"&X1", 0.0},
    {"-&H10", 0.0},
    // Beyond 2^64 the hexadecimal value rounds as it accumulates.
    {"&H10000000000000001", 0x1p+64},
    {"&H1FFFFFFFFFFFFFFFFF", 0x1p+69},
};

TEST(TextToNumberTest, GivesTheExactBinary64Bits) {
  for (const TextCase& c : kTextCases) {
    const double got = TextToNumber(c.text);
    EXPECT_EQ(std::bit_cast<uint64_t>(got), std::bit_cast<uint64_t>(c.expected))
        << "text \"" << std::string(c.text) << "\" gave " << got << ", expected " << c.expected;
  }
}

}  // namespace
}  // namespace kestrel

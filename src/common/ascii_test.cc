#include "common/ascii.h"

#include <gtest/gtest.h>

namespace kestrel {
namespace {

TEST(AsciiUpperCaseTest, FoldsOnlyTheSmallLetters) {
  const struct {
    char byte;
    char upper;
  } cases[] = {
      {'a', 'A'},       {'m', 'M'},       {'z', 'Z'},  // the small letters and their ends
      {'A', 'A'},       {'Z', 'Z'},                    // capitals stay
      {'`', '`'},       {'{', '{'},                    // the bytes next to 'a' and 'z'
      {'@', '@'},       {'[', '['},                    // the bytes next to 'A' and 'Z'
      {'\0', '\0'},     {' ', ' '},       {'1', '1'},
      {'\xe9', '\xe9'}, {'\xc9', '\xc9'}, {'\xff', '\xff'},  // above 127: no locale
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AsciiUpperCase(c.byte), c.upper) << static_cast<int>(c.byte);
  }
}

}  // namespace
}  // namespace kestrel

/*
 * Compares the text helpers' results byte for byte with expected strings; the blanks are spelled
 * out as numbers, so a changed column width fails here.
 */
#include "bulletin/bulletin_text.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrel {
namespace {

using namespace std::string_literals;

TEST(ColourSequenceTest, IsEscapeBracketDigitsM) {
  EXPECT_EQ(ColourSequence(31), "\x1b[31m");
  EXPECT_EQ(ColourSequence(36), "\x1b[36m");
  EXPECT_EQ(ColourSequence(0), "\x1b[0m");
  // The blank that leads a number of zero or more is dropped, but a minus sign in its place must
  // stay.
  EXPECT_EQ(ColourSequence(-5), "\x1b[-5m");
}

TEST(CentreTextTest, HalfBlanksRoundToEven) {
  // Length 29 leaves 51 blanks: half is 25, odd, so it goes up to 26. Length 31 leaves 49, and 24
  // is even and stays. Two sequences widen 80 to 90, so length 12 gets 78 / 2 = 39.
  struct {
    size_t length;
    int16_t sequences;
    size_t blanks;
  } cases[] = {{12, 0, 34}, {31, 0, 24}, {29, 0, 26}, {15, 0, 32}, {13, 0, 34}, {0, 0, 40},
               {80, 0, 0},  {81, 0, 0},  {83, 0, 0},  {200, 0, 0}, {12, 2, 39}};
  for (const auto& c : cases) {
    const std::string text(c.length, 'x');
    EXPECT_EQ(CentreText(text, c.sequences), std::string(c.blanks, ' ') + text) << c.length;
  }
}

TEST(ColumnTitleRowTest, PutsEachTitleAtItsColumn) {
  EXPECT_EQ(ColumnTitleRow(), "    Name" + std::string(20, ' ') + "Points    " + "KUploaded    " +
                                  "KDownloaded    " + "Messages");
}

TEST(FormatRankRowTest, PutsColumnsAtTheirPositions) {
  EXPECT_EQ(FormatRankRow("Ann Lee!\0"s, 123, 45, 678, 9), "Ann Lee!" + std::string(20, ' ') +
                                                               " 123      " + " 45          " +
                                                               " 678           " + " 9\r");
  // The padded columns take 28 + 10 + 13 + 15 = 66 bytes, Messages 2 and the carriage return 1.
  EXPECT_EQ(FormatRankRow("Ann Lee!\0"s, 123, 45, 678, 9).size(), 69u);
  // A 27-byte name and its blank fill the 28 exactly. In the last case the name takes 31 and the
  // points 11 of 10, so later columns move right by 3 + 1.
  struct {
    const char* label;
    std::string name;
    int32_t points, uploaded, downloaded, messages;
    std::string row;
  } cases[] = {
      {"name of only its zero byte", "\0"s, 0, 0, 0, 0,
       std::string(28, ' ') + " 0        " + " 0           " + " 0             " + " 0\r"},
      {"27-byte name fills the column", std::string(27, 'N') + '\0', 1, 2, 3, 4,
       std::string(27, 'N') + " " + " 1        " + " 2           " + " 3             " + " 4\r"},
      {"negative keeps its sign", "A\0"s, 0, -5, -2147483647 - 1, -1,
       "A" + std::string(27, ' ') + " 0        " + "-5           " + "-2147483648    " + "-1\r"},
      {"nine-digit points fill column 2", "A\0"s, 999999999, 2147483647, 0, 0,
       "A" + std::string(27, ' ') + " 999999999" + " 2147483647  " + " 0             " + " 0\r"},
      {"too long values shift the row", std::string(30, 'L') + '\0', 2147483647, 0, 0, 0,
       std::string(30, 'L') + " " + " 2147483647" + " 0           " + " 0             " + " 0\r"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatRankRow(c.name, c.points, c.uploaded, c.downloaded, c.messages), c.row)
        << c.label;
  }
}

}  // namespace
}  // namespace kestrel

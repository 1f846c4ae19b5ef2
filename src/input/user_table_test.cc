#include "input/user_table.h"

#include <climits>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace kestrel {
namespace {

using std::string_literals::operator""s;

TEST(CallerNameTest, CutAfterFirstZeroKeepsTheZeroOrAppendsOne) {
  const struct {
    std::string name;
    std::string cut;
  } cases[] = {
      {"Ann"s + std::string(28, '\0'), "Ann\0"s},
      {std::string(31, '\0'), "\0"s},
      {"Al\0x\0"s, "Al\0"s},
      {std::string(31, 'Z'), std::string(31, 'Z') + '\0'},
      {"", "\0"s},
      {"\xff\x01\x1b\0"s, "\xff\x01\x1b\0"s},
  };
  for (const auto& c : cases) {
    CallerName name;
    name = c.name;
    EXPECT_EQ(name, c.name);
    name.CutAfterFirstZero();
    EXPECT_EQ(name.view(), c.cut);
    EXPECT_EQ(name.size(), c.cut.size());
  }
}

TEST(UserTableTest, CreateSizesEveryColumnWithEmptyNamesAndZeros) {
  UserTableRecord table;
  table.Create(3);
  table.Name[2] = "Bob";
  table.Create(2);
  EXPECT_EQ(table.UserCount, 2);
  for (const auto* column :
       {&table.Points, &table.KUploaded, &table.KDownloaded, &table.Messages}) {
    EXPECT_EQ(*column, std::vector<int32_t>(3, 0));
  }
  ASSERT_EQ(table.Name.size(), 3u);
  for (const CallerName& name : table.Name) EXPECT_EQ(name.size(), 0u);
}

// Rows written one by one: none can be read before it is written, the
// storage is taken once, and the table ends as Create's with the rows
// added, however many were.
TEST(UserTableTest, RowsAddedInOrderEndAsCreatesTable) {
  UserTableRecord table;
  table.Create(5);
  table.Name[4] = "Old";
  table.Points[4] = 7;
  table.CreateForRows(4);
  EXPECT_EQ(table.UserCount, 4);
  ASSERT_EQ(table.Name.size(), 1u);  // row 0 alone until rows are added
  const CallerName* storage = table.Name.data();
  table.AddRow("Ann", 1, -2, 3);
  table.AddRow(std::string(32, 'Z'), INT32_MIN, INT32_MAX, 0);
  EXPECT_EQ(table.Name.size(), 3u);
  table.EndRows(4);
  EXPECT_EQ(table.Name.data(), storage);  // no storage taken after CreateForRows
  ASSERT_EQ(table.Name.size(), 5u);
  EXPECT_EQ(table.Name[1], "Ann");
  EXPECT_EQ(table.Name[2], std::string(32, 'Z'));
  EXPECT_EQ(table.KUploaded, (std::vector<int32_t>{0, 1, INT32_MIN, 0, 0}));
  EXPECT_EQ(table.KDownloaded, (std::vector<int32_t>{0, -2, INT32_MAX, 0, 0}));
  EXPECT_EQ(table.Messages, (std::vector<int32_t>{0, 3, 0, 0, 0}));
  EXPECT_EQ(table.Points, std::vector<int32_t>(5, 0));
  for (int row : {0, 3, 4}) EXPECT_EQ(table.Name[row].size(), 0u) << row;

  // Ended with no row added, and on an empty table.
  table.CreateForRows(2);
  table.EndRows(2);
  ASSERT_EQ(table.Name.size(), 3u);
  for (const CallerName& name : table.Name) EXPECT_EQ(name.size(), 0u);
  EXPECT_EQ(table.KUploaded, std::vector<int32_t>(3, 0));
  table.CreateForRows(0);
  table.EndRows(0);
  EXPECT_EQ(table.Messages, std::vector<int32_t>(1, 0));
}

}  // namespace
}  // namespace kestrel

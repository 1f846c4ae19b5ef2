#include "input/user_table.h"

#include <string>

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

}  // namespace
}  // namespace kestrel

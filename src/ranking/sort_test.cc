#include "ranking/sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "console/stop.h"
#include "input/user_table.h"
#include "testing/test_board.h"

namespace kestrel {
namespace {

// The exchange sort the ranking is defined by, done literally.
std::vector<int> ExchangeSortOrder(std::vector<int32_t> points, int n) {
  std::vector<int> rows(n + 1);
  for (int i = 0; i <= n; ++i) rows[i] = i;
  int limit = n - 1;
  for (int pass = 1; pass <= n; ++pass, --limit) {
    for (int j = 1; j <= limit; ++j) {
      if (points[j] < points[j + 1]) {
        std::swap(points[j], points[j + 1]);
        std::swap(rows[j], rows[j + 1]);
      }
    }
  }
  return std::vector<int>(rows.begin() + 1, rows.end());
}

TEST(RankingOrderTest, EqualsTheExchangeSortOnRandomTables) {
  std::mt19937 random(7);
  for (int trial = 0; trial < 300; ++trial) {
    int n = static_cast<int>(random() % 40);
    int spread = 1 + static_cast<int>(random() % 6);  // small spreads give many ties
    std::vector<int32_t> points(n + 1, 0);
    for (int i = 1; i <= n; ++i) points[i] = static_cast<int32_t>(random() % spread) - 1;
    EXPECT_EQ(RankingOrder(points, static_cast<int16_t>(n)), ExchangeSortOrder(points, n));
  }
}

// The ranking as a comparison sort gives it: stable, highest first.
std::vector<int> StableSortOrder(const std::vector<int32_t>& points, int n) {
  std::vector<int> rows;
  for (int row = 1; row <= n; ++row) rows.push_back(row);
  std::stable_sort(rows.begin(), rows.end(),
                   [&points](int a, int b) { return points[a] > points[b]; });
  return rows;
}

// Large tables of the largest user count and below, with the extreme
// values, values on either side of every digit the ranking sorts by, and
// many ties, against the comparison sort.
TEST(RankingOrderTest, EqualsAStableSortOnLargeTables) {
  const std::vector<int32_t> edges = {INT32_MIN, INT32_MIN + 1, -2048,    -2047,   -1,      0,
                                      1,         2047,          2048,     4194303, 4194304, 4194305,
                                      1 << 30,   INT32_MAX - 1, INT32_MAX};
  std::mt19937 random(11);
  const struct {
    const char* what;
    int n;
    std::function<int32_t(int)> value;
  } cases[] = {
      {"edges and ties", 32767, [&](int) { return edges[random() % edges.size()]; }},
      {"any 32 bits", 32767, [&](int) { return static_cast<int32_t>(random()); }},
      {"few values", 32767, [&](int) { return static_cast<int32_t>(random() % 3) - 1; }},
      {"all equal", 32767, [](int) { return 42; }},
      {"ascending", 32767, [](int row) { return row * 65537; }},
      {"descending", 32767, [](int row) { return -row * 65537; }},
      {"one differs", 30000, [](int row) { return row == 29999 ? INT32_MIN : INT32_MAX; }},
      {"small n", 2, [](int row) { return row == 1 ? INT32_MIN : INT32_MAX; }},
  };
  for (const auto& c : cases) {
    std::vector<int32_t> points(c.n + 1, 0);
    for (int row = 1; row <= c.n; ++row) points[row] = c.value(row);
    EXPECT_EQ(RankingOrder(points, static_cast<int16_t>(c.n)), StableSortOrder(points, c.n))
        << c.what;
  }
}

// The extreme values among many ties, on tables small enough for the
// exchange sort itself.
TEST(RankingOrderTest, EqualsTheExchangeSortWithExtremeValues) {
  std::mt19937 random(3);
  const int32_t values[] = {INT32_MIN, -1, 0, 2048, INT32_MAX};
  for (int trial = 0; trial < 40; ++trial) {
    const int n = 500 + static_cast<int>(random() % 500);
    std::vector<int32_t> points(n + 1, 0);
    for (int row = 1; row <= n; ++row) points[row] = values[random() % 5];
    EXPECT_EQ(RankingOrder(points, static_cast<int16_t>(n)), ExchangeSortOrder(points, n));
  }
}

// Fills table with the names and points given, other columns derived.
void FillTable(UserTableRecord& table, const std::vector<std::pair<std::string, int32_t>>& users) {
  table.Create(static_cast<int16_t>(users.size()));
  for (size_t i = 0; i < users.size(); ++i) {
    table.Name[i + 1] = users[i].first;
    table.Points[i + 1] = users[i].second;
    table.KUploaded[i + 1] = users[i].second * 10;
    table.KDownloaded[i + 1] = users[i].second * 100;
    table.Messages[i + 1] = static_cast<int32_t>(i);
  }
}

// The table given is sorted, whole rows at a time, and no other: the
// run's UserTable, filled too, keeps its order.
TEST(SortByPointsTest, MovesWholeRowsAndKeepsTiesInFileOrder) {
  TestBoard board;
  board.StartRun();
  FillTable(UserTable, {{"Ann", 1}, {"Bob", 2}});
  UserTableRecord table;
  FillTable(table, {{"Kim", 5}, {"Lee", 9}, {"Max", 9}, {"Ned", 1}, {"Oda", -3}, {"Pia", 0}});
  SortByPoints(table);
  const std::vector<std::string> names(table.Name.begin() + 1, table.Name.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Lee", "Max", "Kim", "Ned", "Pia", "Oda"}));
  for (int row = 1; row <= 6; ++row) {
    EXPECT_EQ(table.KUploaded[row], table.Points[row] * 10);
    EXPECT_EQ(table.KDownloaded[row], table.Points[row] * 100);
  }
  EXPECT_EQ(table.Messages[1], 1);  // Lee was row 2
  EXPECT_EQ(table.Messages[2], 2);  // Max was row 3
  EXPECT_EQ(UserTable.Name[1], "Ann");
  EXPECT_EQ(UserTable.Points[2], 2);
  EXPECT_EQ(board.console().RowText(5).substr(0, 24), "Sorting Record 6 out of ");
}

// Rows in long cycles and many ties at the largest user count: every row
// arrives whole at the place the ranking gives it.
TEST(SortByPointsTest, MovesWholeRowsOfTheLargestTable) {
  TestBoard board;
  board.StartRun();
  UserTableRecord table;
  constexpr int kUsers = 32767;
  std::mt19937 random(5);
  std::vector<std::pair<std::string, int32_t>> users;
  for (int i = 0; i < kUsers; ++i) {
    std::string name = "U";
    name += std::to_string(i);
    users.push_back({name, static_cast<int32_t>(random() % 1000) * 1000});
  }
  FillTable(table, users);
  const std::vector<int> expected = StableSortOrder(table.Points, kUsers);
  SortByPoints(table);
  for (int place = 1; place <= kUsers; ++place) {
    const int from = expected[place - 1];
    ASSERT_EQ(table.Messages[place], from - 1) << "place " << place;
    ASSERT_EQ(table.Name[place], users[from - 1].first) << "place " << place;
    ASSERT_EQ(table.Points[place], users[from - 1].second) << "place " << place;
    ASSERT_EQ(table.KUploaded[place], users[from - 1].second * 10) << "place " << place;
    ASSERT_EQ(table.KDownloaded[place], users[from - 1].second * 100) << "place " << place;
  }
}

TEST(SortByPointsTest, DrawsOneProgressLinePerPass) {
  for (int n : {0, 1, 7}) {
    TestBoard board;
    board.StartRun();
    UserTableRecord table;
    std::vector<std::pair<std::string, int32_t>> users;
    for (int i = 0; i < n; ++i) {
      std::string name = "U";
      name += std::to_string(i);
      users.push_back({name, 1});
    }
    FillTable(table, users);
    SortByPoints(table);
    EXPECT_EQ(board.keyboard().break_polls(), n);
    if (n == 0) {
      EXPECT_EQ(board.console().RowText(5), "");
    } else {
      const std::string label =
          "Sorting Record " + std::to_string(n) + " out of " + std::to_string(n) + " ";
      EXPECT_EQ(board.console().RowText(5).substr(0, label.size()), label);
    }
  }
}

TEST(SortByPointsTest, BreakBetweenPassesStops) {
  TestBoard board;
  board.StartRun();
  UserTableRecord table;
  FillTable(table, {{"A", 1}, {"B", 2}, {"C", 3}});
  board.keyboard().BreakAtPoll(2);
  EXPECT_THROW(SortByPoints(table), BreakStop);
  EXPECT_NE(board.console().RowText(5).find("Sorting Record 1 out of 3"), std::string::npos);
}

// The break at a chosen pass of a large sort, as a key pressed while the
// sort runs makes it: the line shows the pass before it, and the table is
// left in file order, so nothing after the sort can have used it.
TEST(SortByPointsTest, BreakAtAChosenPassOfALargeSort) {
  constexpr int kUsers = 5000;
  for (int pass : {1, 2, 2500, 4999, kUsers}) {
    TestBoard board;
    board.StartRun();
    UserTableRecord table;
    std::vector<std::pair<std::string, int32_t>> users;
    for (int i = 0; i < kUsers; ++i) {
      std::string name = "U";
      name += std::to_string(i);
      users.push_back({name, i % 97});
    }
    FillTable(table, users);
    board.keyboard().BreakAtPoll(pass);
    EXPECT_THROW(SortByPoints(table), BreakStop) << pass;
    EXPECT_EQ(board.keyboard().break_polls(), pass);
    const std::string shown = board.console().RowText(5);
    if (pass == 1) {
      EXPECT_EQ(shown, "") << pass;
    } else {
      std::string label = "Sorting Record ";
      label += std::to_string(pass - 1);
      label += " out of 5000 ";
      label.resize(std::min<size_t>(label.size(), 29));  // the bar starts at column 30
      EXPECT_EQ(shown.substr(0, label.size()), label) << pass;
    }
    for (int row = 1; row <= kUsers; ++row) {
      ASSERT_EQ(table.Points[row], (row - 1) % 97) << "row " << row << ", break at " << pass;
    }
  }
}

}  // namespace
}  // namespace kestrel

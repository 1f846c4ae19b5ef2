#include "ranking/sort.h"

#include <array>
#include <numeric>
#include <string>

#include "console/progress_line.h"
#include "console/run_context.h"
#include "console/stop.h"
#include "input/user_table.h"

namespace kestrel {

namespace {

constexpr int kSortingRow = 5;

// The key is taken in three digits, least significant first: bits 0-10,
// 11-21 and 22-31.
constexpr int kDigitBits = 11;
constexpr int kDigits = 3;
constexpr size_t kDigitValues = size_t{1} << kDigitBits;

// The Points as a key whose ascending unsigned order is the descending
// order of the Points: the sign bit is flipped, then every bit.
uint32_t RankKey(int32_t points) { return static_cast<uint32_t>(points) ^ 0x7FFFFFFFu; }

size_t DigitOf(uint32_t key, int digit) {
  return (key >> (digit * kDigitBits)) & (kDigitValues - 1);
}

// One row of every column.
struct Row {
  CallerName name;
  int32_t points;
  int32_t k_uploaded;
  int32_t k_downloaded;
  int32_t messages;
};

Row TakeRow(const std::vector<int32_t>& points, int row) {
  return {UserTable.Name[row], points[row], UserTable.KUploaded[row], UserTable.KDownloaded[row],
          UserTable.Messages[row]};
}

void PutRow(std::vector<int32_t>& points, int row, const Row& values) {
  UserTable.Name[row] = values.name;
  points[row] = values.points;
  UserTable.KUploaded[row] = values.k_uploaded;
  UserTable.KDownloaded[row] = values.k_downloaded;
  UserTable.Messages[row] = values.messages;
}

// Moves whole rows so that place i + 1 gets the row order[i] had, each row
// moved once along the cycles of the order, in the columns' own storage.
// Uses order up: every element ends as its own place.
void PlaceRows(std::vector<int32_t>& points, std::vector<int>& order) {
  const int count = static_cast<int>(order.size());
  for (int place = 1; place <= count; ++place) {
    if (order[place - 1] == place) continue;
    const Row held = TakeRow(points, place);
    int to = place;
    for (;;) {
      const int from = order[to - 1];
      order[to - 1] = to;
      if (from == place) {
        PutRow(points, to, held);
        break;
      }
      PutRow(points, to, TakeRow(points, from));
      to = from;
    }
  }
}

}  // namespace

std::vector<int> RankingOrder(const std::vector<int32_t>& points, int16_t n) {
  const int count = n > 0 ? n : 0;
  // How many keys hold each value of each digit, all counted in one pass.
  std::array<std::array<int, kDigitValues>, kDigits> sizes{};
  for (int row = 1; row <= count; ++row) {
    const uint32_t key = RankKey(points[row]);
    for (int digit = 0; digit < kDigits; ++digit) ++sizes[digit][DigitOf(key, digit)];
  }
  // A stable placement by each digit in turn, least significant first, is
  // a stable sort by the whole key: ties keep their row order, which is
  // the exchange sort's order too, since it moves a row past another only
  // for strictly greater Points.
  std::vector<int> order;   // the rows ordered by the digits so far; empty: in row order
  std::vector<int> placed;  // where the next digit puts them
  for (int digit = 0; digit < kDigits && count > 0; ++digit) {
    // A digit that every key shares moves no row.
    if (sizes[digit][DigitOf(RankKey(points[1]), digit)] == count) continue;
    std::array<int, kDigitValues> next;  // the place of the next row with each value
    int start = 0;
    for (size_t value = 0; value < kDigitValues; ++value) {
      next[value] = start;
      start += sizes[digit][value];
    }
    placed.resize(static_cast<size_t>(count));
    auto place = [&](int row) { placed[next[DigitOf(RankKey(points[row]), digit)]++] = row; };
    if (order.empty()) {
      for (int row = 1; row <= count; ++row) place(row);
    } else {
      for (int row : order) place(row);
    }
    order.swap(placed);
  }
  if (order.empty()) {
    order.resize(static_cast<size_t>(count));
    std::iota(order.begin(), order.end(), 1);
  }
  return order;
}

void SortByPoints(std::vector<int32_t>& points, int16_t n) {
  if (n <= 0) return;
  std::vector<int> order = RankingOrder(points, n);
  for (int pass = 1; pass <= n; ++pass) {
    PollForStop();
    ShowProgressLine(kSortingRow, "Sorting Record", pass, n, n);
  }
  PlaceRows(points, order);
}

}  // namespace kestrel

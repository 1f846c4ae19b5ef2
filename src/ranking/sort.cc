#include "ranking/sort.h"

#include <algorithm>
#include <string>
#include <utility>

#include "console/progress_line.h"
#include "console/run_context.h"
#include "console/stop.h"
#include "input/user_table.h"

namespace kestrel {

namespace {

constexpr int kSortingRow = 5;

// Puts the rows of one column in the given order.
template <typename T>
void Reorder(std::vector<T>& column, const std::vector<int>& order) {
  std::vector<T> placed;
  placed.reserve(column.size());
  placed.push_back(std::move(column[0]));
  for (int row : order) placed.push_back(std::move(column[row]));
  for (size_t row = order.size() + 1; row < column.size(); ++row)
    placed.push_back(std::move(column[row]));
  column = std::move(placed);
}

}  // namespace

std::vector<int> RankingOrder(const std::vector<int32_t>& points, int16_t n) {
  std::vector<int> order;
  for (int row = 1; row <= n; ++row) order.push_back(row);
  // The exchange sort moves a row past another only when its Points are
  // strictly greater, so its result is exactly this stable sort's.
  std::stable_sort(order.begin(), order.end(),
                   [&points](int a, int b) { return points[a] > points[b]; });
  return order;
}

void SortByPoints(std::vector<int32_t>& points, int16_t n) {
  if (n <= 0) return;
  const std::vector<int> order = RankingOrder(points, n);
  for (int pass = 1; pass <= n; ++pass) {
    PollForStop();
    ShowProgressLine(kSortingRow, "Sorting Record", pass, n, n);
  }
  Reorder(points, order);
  Reorder(UserTable.Name, order);
  Reorder(UserTable.KUploaded, order);
  Reorder(UserTable.KDownloaded, order);
  Reorder(UserTable.Messages, order);
}

}  // namespace kestrel

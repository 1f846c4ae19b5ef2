#include "ranking/sort.h"

#include <array>
#include <cstddef>
#include <numeric>
#include <string>

#include "console/progress_line.h"
#include "console/run_context.h"
#include "console/stop.h"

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

// Puts column's rows 1 to order.size() in the order given, through
// scratch: place i + 1 gets the value of row order[i]. The reads are
// independent of each other, so they overlap, where moving along cycles
// waits for each read in turn.
// REQUIRES: scratch.size() >= order.size().
void GatherColumn(std::vector<int32_t>& column, const std::vector<int>& order,
                  std::vector<int>& scratch) {
  const size_t count = order.size();
  for (size_t i = 0; i < count; ++i) scratch[i] = column[static_cast<size_t>(order[i])];
  std::copy(scratch.begin(), scratch.begin() + static_cast<std::ptrdiff_t>(count),
            column.begin() + 1);
}

// How many names along a cycle PlaceNames fetches ahead of the one it
// moves, so that each is in the cache when its turn comes (measured: 24
// to 96 do about as well, fewer less).
constexpr int kNamesFetchedAhead = 48;

// Moves the names so that place i + 1 gets the name row order[i] had, each
// moved once along the cycles of the order, in the column's own storage
// (a gather would need a second column). Uses order up: every element
// ends as its own place.
void PlaceNames(std::vector<CallerName>& column, std::vector<int>& order) {
  CallerName* const names = column.data();
  const int count = static_cast<int>(order.size());
  // Fetches the name of row ahead and steps ahead on along the cycle.
  auto fetch = [&](int& ahead) {
    const char* bytes = reinterpret_cast<const char*>(&names[ahead]);
    __builtin_prefetch(bytes);
    __builtin_prefetch(bytes + sizeof(CallerName) - 1);
    ahead = order[ahead - 1];
  };
  for (int place = 1; place <= count; ++place) {
    if (order[place - 1] == place) continue;
    const CallerName held = names[place];
    // The rows ahead are those the cycle's moves will read next; the walk
    // ahead stops where the cycle closes.
    int ahead = order[place - 1];
    for (int i = 0; i < kNamesFetchedAhead && ahead != place; ++i) fetch(ahead);
    int to = place;
    for (;;) {
      const int from = order[to - 1];
      order[to - 1] = to;
      if (from == place) {
        names[to] = held;
        break;
      }
      if (ahead != place) fetch(ahead);
      names[to] = names[from];
      to = from;
    }
  }
}

// Moves whole rows of table so that place i + 1 gets the row order[i]
// had, in the columns' own storage. Uses order and scratch up.
// REQUIRES: scratch.size() >= order.size().
void PlaceRows(UserTableRecord& table, std::vector<int>& order, std::vector<int>& scratch) {
  GatherColumn(table.Points, order, scratch);
  GatherColumn(table.KUploaded, order, scratch);
  GatherColumn(table.KDownloaded, order, scratch);
  GatherColumn(table.Messages, order, scratch);
  PlaceNames(table.Name, order);
}

// Brings the memory the reorder reads into the cache a line at a time, one
// line a pass: the passes leave the time for it, and the reorder, whose
// reads of rows all over the columns would each wait for memory, then
// finds them there. Only fetches: what any pass does stays the same.
class ReorderWarmer {
 public:
  // Fetches, in this order, what the reorder of table gathers the number
  // columns and moves the names through.
  ReorderWarmer(const UserTableRecord& table, const std::vector<int>& order) {
    Add(table.Points.data(), table.Points.size() * sizeof(int32_t));
    Add(table.KUploaded.data(), table.KUploaded.size() * sizeof(int32_t));
    Add(table.KDownloaded.data(), table.KDownloaded.size() * sizeof(int32_t));
    Add(table.Messages.data(), table.Messages.size() * sizeof(int32_t));
    Add(order.data(), order.size() * sizeof(int));
    Add(table.Name.data(), table.Name.size() * sizeof(CallerName));
  }

  // Fetches the next line, if any is left.
  void FetchNext() {
    if (span_ == span_count_) return;
    __builtin_prefetch(spans_[span_].start + next_);
    next_ += kLineBytes;
    if (next_ >= spans_[span_].bytes) {
      ++span_;
      next_ = 0;
    }
  }

 private:
  static constexpr size_t kLineBytes = 64;
  struct Span {
    const char* start;
    size_t bytes;
  };

  void Add(const void* start, size_t bytes) {
    if (bytes > 0) spans_[span_count_++] = {static_cast<const char*>(start), bytes};
  }

  Span spans_[6];
  int span_count_ = 0;
  int span_ = 0;
  size_t next_ = 0;
};

// The rows 1 to n in ranking order, as RankingOrder gives them; placed
// ends holding the storage the placement by digits went through (empty
// when it needed none or only one).
std::vector<int> RankRows(const std::vector<int32_t>& points, int16_t n, std::vector<int>& placed) {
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
  std::vector<int> order;  // the rows ordered by the digits so far; empty: in row order
  // placed: where the next digit puts them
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

}  // namespace

std::vector<int> RankingOrder(const std::vector<int32_t>& points, int16_t n) {
  std::vector<int> spare;
  return RankRows(points, n, spare);
}

void SortByPoints(UserTableRecord& table) {
  const int16_t n = table.UserCount;
  if (n <= 0) return;
  // Everything the reorder needs is taken before the first pass, so memory
  // running out after the passes cannot stop it.
  std::vector<int> scratch;
  std::vector<int> order = RankRows(table.Points, n, scratch);
  scratch.resize(order.size());
  ReorderWarmer warmer(table, order);
  for (int pass = 1; pass <= n; ++pass) {
    PollForStop();
    ShowProgressLine(kSortingRow, "Sorting Record", pass, n, n);
    warmer.FetchNext();
  }
  PlaceRows(table, order, scratch);
}

}  // namespace kestrel

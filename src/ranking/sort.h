// SortByPoints: puts the rows of a user table in ranking order, highest
// Points first, and shows the sorting progress line after every pass.
#ifndef KESTREL_RANKING_SORT_H_
#define KESTREL_RANKING_SORT_H_

#include <cstdint>
#include <vector>

#include "input/user_table.h"

namespace kestrel {

// Sorts rows 1 to table.UserCount of table. The ranking is that of a
// descending exchange sort of one pass per row in which only a strictly
// greater Points below moves a row up: highest first, equal Points in the
// order the rows had. Whole rows move, in the columns' own storage, after
// the last pass; a stop before it leaves the rows as they were. Row 5 of
// the run's console shows "Sorting Record" after each pass (none for an
// empty table). REQUIRES: a run context is installed.
void SortByPoints(UserTableRecord& table);

// The rows 1 to n in ranking order: element i is the row that goes to
// place i + 1. Ties keep their order. Takes time linear in n.
std::vector<int> RankingOrder(const std::vector<int32_t>& points, int16_t n);

}  // namespace kestrel

#endif  // KESTREL_RANKING_SORT_H_

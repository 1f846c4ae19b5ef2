#include "ranking/points.h"

#include <string>

#include "console/run_context.h"
#include "console/stop.h"
#include "input/settings.h"
#include "input/user_table.h"

namespace kestrel {

namespace {

// The weights in the order the sum takes them: uploads, messages, downloads.
ExtendedWeights InSumOrder(const std::array<Extended, 3>& weights) {
  const Extended in_order[3] = {weights[0], weights[2], weights[1]};
  return ExtendedWeights(in_order, 3);
}

}  // namespace

PointsScorer::PointsScorer(const std::array<Extended, 3>& weights)
    : in_order_(InSumOrder(weights)) {}

bool PointsScorer::Score(int32_t uploaded, int32_t downloaded, int32_t messages,
                         int32_t* points) const {
  const int32_t counts[3] = {uploaded, messages, downloaded};
  int32_t rounded = 0;
  if (!in_order_.SumOf(counts).ToInt32(&rounded)) return false;
  *points = rounded < 0 ? 0 : rounded;
  return true;
}

void ComputePoints() {
  const PointsScorer scorer(Settings.WeightValues);
  const int count = UserTable.UserCount;
  for (int row = 1; row <= count; ++row) {
    PollForStop();
    CallerName& name = UserTable.Name[row];
    name.CutAfterFirstZero();
    if (!scorer.Score(UserTable.KUploaded[row], UserTable.KDownloaded[row], UserTable.Messages[row],
                      &UserTable.Points[row])) {
      ThrowErrorStop("Overflow",
                     "while scoring " + std::string(name.view().substr(0, name.size() - 1)));
    }
  }
}

}  // namespace kestrel

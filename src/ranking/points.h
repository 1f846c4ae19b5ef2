// ComputePoints: the third stage, giving every caller a Points score from
// the weighted kilobytes uploaded, messages written and kilobytes
// downloaded, in the 64-bit-significand extended arithmetic.
#ifndef KESTREL_RANKING_POINTS_H_
#define KESTREL_RANKING_POINTS_H_

#include <array>
#include <cstdint>

#include "common/extended.h"

namespace kestrel {

// The Points rule for three weights fixed for the run.
class PointsScorer {
 public:
  explicit PointsScorer(const std::array<Extended, 3>& weights);

  // Stores in *points weight 1 x uploaded + weight 3 x messages + weight 2 x
  // downloaded, each step rounded to a 64-bit significand, rounded half to
  // even to an integer and raised to 0 when negative. Returns false when
  // the rounded sum does not fit 32 bits (the "Overflow" of the scoring).
  bool Score(int32_t uploaded, int32_t downloaded, int32_t messages, int32_t* points) const;

 private:
  // The weights in the order the sum takes them: uploads, messages, downloads.
  ExtendedWeights in_order_;
};

// Shortens every name of UserTable and fills its Points column by the
// weights' values in Settings. A score outside 32 bits is the error stop
// "Overflow" naming the caller.
void ComputePoints();

}  // namespace kestrel

#endif  // KESTREL_RANKING_POINTS_H_

#include "ranking/points.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <string>

#include "input/settings.h"
#include "input/user_table.h"
#include "testing/stop_text.h"
#include "testing/test_board.h"

namespace kestrel {
namespace {

using namespace std::string_literals;

// The weights' values as the configuration keeps them, from binary64 numbers.
std::array<Extended, 3> Weights(double uploaded, double downloaded, double messages) {
  return {Extended::FromDouble(uploaded), Extended::FromDouble(downloaded),
          Extended::FromDouble(messages)};
}

TEST(PointsScorerTest, ScoresInTheExtendedArithmetic) {
  struct {
    std::array<Extended, 3> weights;
    int32_t uploaded, downloaded, messages, points;
  } cases[] = {
      {Weights(0.5, -0.1, 0.5), 3, 0, 0, 2},   // exactly 1.5: to the even 2
      {Weights(0.5, -0.1, 0.5), 5, 0, 0, 2},   // exactly 2.5: to the even 2
      {Weights(0.5, -0.1, 0.5), 5, 10, 0, 1},  // 2.5 - (1 + 2^-54): just below 1.5
      {Weights(1, -0.1, 0.5), 10, 300, 4, 0},  // about -18, raised to 0
      {Weights(1, 1, 1), 1, 2, 4, 7},
      {Weights(-1, 1, 1), 7, 2, 4, 0},
      {Weights(10, 10, 10), 100000000, 100000000, 14748364, 2147483640},
      // Rounded as the sum forms it, messages before downloads: the other
      // order gives 50651021.
      {Weights(0.1, 0.5, 0.1), 96481, 101265239, 87529, 50651020},
  };
  for (const auto& c : cases) {
    int32_t points = -1;
    ASSERT_TRUE(PointsScorer(c.weights).Score(c.uploaded, c.downloaded, c.messages, &points));
    EXPECT_EQ(points, c.points) << c.uploaded << " " << c.downloaded << " " << c.messages;
  }
}

TEST(PointsScorerTest, SumOutsideThirtyTwoBitsIsOverflow) {
  int32_t points = 7;
  EXPECT_FALSE(PointsScorer(Weights(10, 10, 10)).Score(2147483647, 0, 0, &points));
  EXPECT_FALSE(PointsScorer(Weights(-10, 1, 1)).Score(2147483647, 0, 0, &points));
  EXPECT_FALSE(PointsScorer(Weights(-std::numeric_limits<double>::infinity(), 1, 1))
                   .Score(0, 0, 0, &points));  // -inf x 0
  EXPECT_EQ(points, 7);
}

TEST(ComputePointsTest, ShortensNamesAndFillsPoints) {
  TestBoard board;
  board.StartRun();
  Settings.WeightValues = Weights(1, -0.1, 2.5);
  UserTable.Create(2);
  UserTable.Name[1] = "Ann"s + std::string(28, '\0');
  UserTable.KUploaded[1] = 10;
  UserTable.Messages[1] = 2;
  UserTable.Name[2] = std::string(31, '\0');
  UserTable.KDownloaded[2] = 50;
  ComputePoints();
  EXPECT_EQ(UserTable.Name[1], "Ann\0"s);
  EXPECT_EQ(UserTable.Points[1], 15);
  EXPECT_EQ(UserTable.Name[2], "\0"s);
  EXPECT_EQ(UserTable.Points[2], 0);
}

TEST(ComputePointsTest, OverflowIsAnErrorStopNamingTheCaller) {
  TestBoard board;
  board.StartRun();
  Settings.WeightValues = Weights(10, 1, 1);
  UserTable.Create(2);
  UserTable.Name[1] = "Ann"s + std::string(28, '\0');
  UserTable.Name[2] = "Big Uploader"s + std::string(19, '\0');
  UserTable.KUploaded[2] = 2000000000;
  EXPECT_EQ(ErrorStopText(ComputePoints), "Overflow while scoring Big Uploader");
}

}  // namespace
}  // namespace kestrel

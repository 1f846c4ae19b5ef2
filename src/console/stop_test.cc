#include "console/stop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>

#include "testing/test_board.h"

namespace kestrel {
namespace {

// A keyboard's stop flag clear, a poll asks the keyboard nothing: a break
// or a signal it would report is left for the poll after the flag is set.
TEST(PollForStopTest, AsksTheKeyboardOnlyWhileItsStopFlagIsSet) {
  const struct {
    bool signal;  // else the break
    int flag_set_at;
  } cases[] = {{false, 1}, {false, 4}, {true, 1}, {true, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.signal ? "signal" : "break") + " flagged at poll " +
                 std::to_string(c.flag_set_at));
    TestBoard board;
    board.StartRun();
    std::atomic<bool> flag{false};
    board.keyboard().UseStopFlag(&flag);
    if (c.signal) {
      board.keyboard().SignalAtPoll(1, SIGTERM);
    } else {
      board.keyboard().BreakAtPoll(1);
    }
    for (int poll = 1; poll < c.flag_set_at; ++poll) EXPECT_NO_THROW(PollForStop());
    EXPECT_EQ(board.keyboard().break_polls(), 0);
    flag = true;
    if (c.signal) {
      try {
        PollForStop();
        ADD_FAILURE() << "no stop";
      } catch (const TerminationStop& stop) {
        EXPECT_EQ(stop.signal, SIGTERM);
      }
    } else {
      EXPECT_THROW(PollForStop(), BreakStop);
      EXPECT_EQ(board.keyboard().break_polls(), 1);
      EXPECT_NO_THROW(PollForStop());  // taken once
    }
  }
}

}  // namespace
}  // namespace kestrel

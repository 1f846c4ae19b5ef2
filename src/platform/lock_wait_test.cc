#include "platform/lock_wait.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/status.h"
#include "testing/fake_wait_time.h"

namespace kestrel {
namespace {

// Records the notices of a wait, each with the time it came at.
class TimedNotices : public ReplacementNotices {
 public:
  explicit TimedNotices(const FakeWaitTime& time) : time_(time) {}
  void WaitStarted(const std::string& dos_path) override { Record("wait " + dos_path); }
  void WaitEnded() override { Record("end"); }
  void Note(const std::string& text) override { Record(text); }
  std::vector<std::string> events;

 private:
  void Record(const std::string& what) {
    events.push_back(what + " at " + std::to_string(time_.elapsed_milliseconds()) + " ms");
  }
  const FakeWaitTime& time_;
};

// A system time that must not be used: the wait is to read the one it is
// given.
class UnusedTime : public WaitTime {
 public:
  int64_t NowNs() override {
    ADD_FAILURE() << "the system's clock was read";
    return 0;
  }
  void Pause() override { ADD_FAILURE() << "the system's pause was made"; }
};

TEST(LockWaitTest, ABusyLockIsWaitedForTheWholeTimeThenGivenUp) {
  const struct {
    int milliseconds;
    const char* message;
  } cases[] = {
      {60'000, "Bulletins in use by another run for 60 s"},
      {1'300, "Bulletins in use by another run for 2 s"},
      {200, "Bulletins in use by another run for 1 s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.milliseconds);
    FakeWaitTime time;
    TimedNotices notices(time);
    UnusedTime system_time;
    int tries = 0;
    const Status status = WaitForLock(LockWait{c.milliseconds, &notices, "TOPTEN.BBS", &time},
                                      system_time, [&](LockTry* found) {
                                        ++tries;
                                        *found = LockTry::kBusy;
                                        return Status::OK();
                                      });
    EXPECT_EQ(status.message(), c.message);
    // Given up once the time is up, not a pause before or after.
    EXPECT_EQ(time.elapsed_milliseconds(), c.milliseconds);
    EXPECT_EQ(tries, time.pauses() + 1);
    std::vector<std::string> told;
    if (c.milliseconds > kWaitNoticeMilliseconds) {
      told = {"wait TOPTEN.BBS at 1000 ms", "end at " + std::to_string(c.milliseconds) + " ms"};
    }
    EXPECT_EQ(notices.events, told);
  }
}

TEST(LockWaitTest, ALockGivenUpMeanwhileIsTakenAndAToldWaitEnds) {
  const struct {
    int busy_tries;
    std::vector<std::string> told;
  } cases[] = {
      {0, {}},
      {100, {}},  // the last busy try at 990 ms: too short to tell
      {101, {"wait TOPTEN.ANS at 1000 ms", "end at 1010 ms"}},
      {5'000, {"wait TOPTEN.ANS at 1000 ms", "end at 50000 ms"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.busy_tries);
    FakeWaitTime time;
    TimedNotices notices(time);
    UnusedTime system_time;
    int tries = 0;
    const Status status = WaitForLock(
        LockWait{60'000, &notices, "TOPTEN.ANS", &time}, system_time, [&](LockTry* found) {
          *found = tries++ < c.busy_tries ? LockTry::kBusy : LockTry::kTaken;
          return Status::OK();
        });
    EXPECT_TRUE(status.ok()) << status.message();
    EXPECT_EQ(tries, c.busy_tries + 1);
    EXPECT_EQ(time.pauses(), c.busy_tries);
    EXPECT_EQ(notices.events, c.told);
  }
}

TEST(LockWaitTest, AFailedTryEndsTheWaitAtOnceWithItsFailure) {
  for (const int busy_tries : {0, 200}) {
    SCOPED_TRACE(busy_tries);
    FakeWaitTime time;
    TimedNotices notices(time);
    UnusedTime system_time;
    int tries = 0;
    const Status status = WaitForLock(LockWait{60'000, &notices, "TOPTEN.BBS", &time}, system_time,
                                      [&](LockTry* found) {
                                        *found = LockTry::kBusy;
                                        if (tries++ < busy_tries) return Status::OK();
                                        return Status::FromErrno(ENOLCK);
                                      });
    EXPECT_EQ(status.message(), Status::FromErrno(ENOLCK).message());
    EXPECT_EQ(time.pauses(), busy_tries);
    EXPECT_EQ(notices.events.size(), busy_tries == 0 ? 0u : 2u);
  }
}

TEST(LockWaitTest, WithoutATimeGivenTheSystemsIsUsed) {
  FakeWaitTime system_time;
  int tries = 0;
  const Status status =
      WaitForLock(LockWait{50, nullptr, "TOPTEN.BBS"}, system_time, [&](LockTry* found) {
        ++tries;
        *found = LockTry::kBusy;
        return Status::OK();
      });
  EXPECT_EQ(status.message(), "Bulletins in use by another run for 1 s");
  EXPECT_EQ(system_time.elapsed_milliseconds(), 50);
  EXPECT_EQ(tries, 6);
}

}  // namespace
}  // namespace kestrel

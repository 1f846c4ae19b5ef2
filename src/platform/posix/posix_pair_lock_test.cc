/*
 * Record lock failures are injected into the system calls, and a fake clock stands in for the
 * waiting, so a minute's wait takes no real time. Two tests call PairLock::Take directly and
 * compare the status, the tries, the pauses and the notices. The one between them replaces a
 * bulletin through the whole file system, to show that the fallback to the exclusive-create file
 * serves a real replacement and leaves nothing behind.
 */
#include "platform/posix/posix_pair_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/lock_wait.h"
#include "platform/posix/posix_platform.h"
#include "platform/status.h"
#include "testing/fake_wait_time.h"
#include "testing/posix/faulty_posix_calls.h"
#include "testing/recorded_notices.h"
#include "testing/replace_file.h"
#include "testing/temp_directory.h"

namespace kestrel {
namespace {

// How a failed record lock is to be taken.
enum class Meaning {
  kBusy,     // another run holds it: waited for
  kNoLocks,  // the file system has none: the exclusive-create file instead
  kFailure,  // the run fails with the error, at once
};

TEST(PosixPairLockTest, EachErrorOfTheRecordLockIsTakenForWhatItMeans) {
  const struct {
    int error;
    const char* name;
    Meaning meaning;
  } cases[] = {
      {EAGAIN, "EAGAIN", Meaning::kBusy},
      {EACCES, "EACCES", Meaning::kBusy},
      {EINTR, "EINTR", Meaning::kBusy},
      {ENOLCK, "ENOLCK", Meaning::kNoLocks},
      {EOPNOTSUPP, "EOPNOTSUPP", Meaning::kNoLocks},
      {ENOTSUP, "ENOTSUP", Meaning::kNoLocks},
      {ENOSYS, "ENOSYS", Meaning::kNoLocks},
      {EINVAL, "EINVAL", Meaning::kNoLocks},
      {EIO, "EIO", Meaning::kFailure},
      {EBADF, "EBADF", Meaning::kFailure},
      {ENOMEM, "ENOMEM", Meaning::kFailure},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDirectory dir;
    FaultyPosixCalls calls;
    // The fault lasts for the whole case, so a busy lock never comes free and the wait must run
    // out.
    calls.FailEvery("FcntlLock", c.error);
    FakeWaitTime time;
    RecordedNotices notices;
    const int dir_fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir_fd, 0);
    // Declared after calls, so it is destroyed first: ending the lock still makes system calls.
    std::shared_ptr<PairLock> lock;
    const Status status = PairLock::Take(calls, dir_fd, "", "TOPTEN", 0600,
                                         LockWait{60'000, &notices, "TOPTEN.BBS", &time}, &lock);
    // Take opened the directory again for itself, so the lock can still remove its file after this
    // close.
    close(dir_fd);
    int record_locks = 0;
    for (const std::string& call : calls.calls()) record_locks += call == "FcntlLock";
    switch (c.meaning) {
      case Meaning::kBusy:
        // The whole minute, told after a second, and not a try after it.
        EXPECT_EQ(status.message(), "Bulletins in use by another run for 60 s");
        EXPECT_EQ(time.elapsed_milliseconds(), 60'000);
        // The first try comes before any pause and one more follows each pause: 3 pauses would
        // make 4 tries.
        EXPECT_EQ(record_locks, time.pauses() + 1);
        EXPECT_EQ(notices.events, (std::vector<std::string>{"wait TOPTEN.BBS", "end"}));
        break;
      case Meaning::kNoLocks:
        ASSERT_TRUE(status.ok()) << status.message();
        EXPECT_TRUE(lock->held_by_creation());
        EXPECT_EQ(dir.Entries(),
                  (std::set<std::string>{".TOPTEN.kestrel-lock", ".TOPTEN.kestrel-lock-held"}));
        // The fallback happens within the first try, so nothing is waited for and the record lock
        // is asked for just once.
        EXPECT_EQ(time.pauses(), 0);
        EXPECT_EQ(record_locks, 1);
        EXPECT_TRUE(notices.events.empty());
        lock.reset();
        // Ending the lock removes the exclusive-create file and keeps the lock file.
        EXPECT_EQ(dir.Entries(), (std::set<std::string>{".TOPTEN.kestrel-lock"}));
        break;
      case Meaning::kFailure:
        // The error comes back unchanged, after one try and with no word of a wait to the notices.
        EXPECT_EQ(status.message(), Status::FromErrno(c.error).message());
        EXPECT_EQ(time.pauses(), 0);
        EXPECT_EQ(record_locks, 1);
        EXPECT_TRUE(notices.events.empty());
        break;
    }
  }
}

TEST(PosixPairLockTest, WithoutRecordLocksTheBulletinIsWrittenAllTheSame) {
  for (const int error : {ENOLCK, EOPNOTSUPP, ENOSYS, EINVAL}) {
    SCOPED_TRACE(Status::FromErrno(error).message());
    TempDirectory dir;
    dir.Write("TOPTEN.BBS", "old");
    FaultyPosixCalls calls;
    calls.FailEvery("FcntlLock", error);
    auto files = NewPosixFileSystem(PosixFileSystemOptions{&calls, 300});
    EXPECT_EQ(ReplaceFile(*files, "TOPTEN.BBS", "new"), "");
    // Needed before the entries are read: while the file system lives it may hold the lock, whose
    // exclusive-create file would be listed too.
    files.reset();  // the lock ends
    EXPECT_EQ(dir.Read("TOPTEN.BBS"), "new");
    EXPECT_EQ(dir.Entries(), (std::set<std::string>{".TOPTEN.kestrel-lock", "TOPTEN.BBS"}));
  }
}

TEST(PosixPairLockTest, ALockGivenUpDuringTheWaitIsTaken) {
  TempDirectory dir;
  FaultyPosixCalls calls;
  calls.FailEvery("FcntlLock", EAGAIN);
  FakeWaitTime time;
  // The other run ends after 30 s.
  time.OnPause([&] {
    // Works only while the fake clock's steps land on 30'000 exactly; a step that passed over it
    // would leave the failures in place until the wait ran out.
    if (time.elapsed_milliseconds() == 30'000) calls.ClearFailures();
  });
  RecordedNotices notices;
  const int dir_fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dir_fd, 0);
  std::shared_ptr<PairLock> lock;
  const Status status = PairLock::Take(calls, dir_fd, "", "TOPTEN", 0600,
                                       LockWait{60'000, &notices, "TOPTEN.ANS", &time}, &lock);
  close(dir_fd);
  ASSERT_TRUE(status.ok()) << status.message();
  // EAGAIN means busy and not a lack of locks, so the lock taken in the end is the record lock.
  EXPECT_FALSE(lock->held_by_creation());
  // The try right after that pause succeeds, with no further waiting.
  EXPECT_EQ(time.elapsed_milliseconds(), 30'000);
  // The wait is told once and ended once, however many tries it took, under the name given in
  // LockWait.
  EXPECT_EQ(notices.events, (std::vector<std::string>{"wait TOPTEN.ANS", "end"}));
}

}  // namespace
}  // namespace kestrel

// The threaded output on a device whose calls a test can hold, fail and
// count.
#include "platform/threaded_output.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "testing/fake_output_device.h"

namespace kestrel {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

std::unique_ptr<ThreadedOutput> NewOutput(FakeOutputLine* line) {
  return std::make_unique<ThreadedOutput>(std::make_unique<FakeOutputDevice>(line));
}

// Queues bytes and flushes them.
void Send(ThreadedOutput& output, const std::string& bytes) {
  output.queue() += bytes;
  output.Flush();
}

// What is handed over while the writer is busy sending goes after what it
// is sending, whether it is swapped in or appended to what waits already.
TEST(ThreadedOutputTest, WhatIsHandedOverWhileABatchIsSentGoesAfterIt) {
  FakeOutputLine line;
  line.Hold();
  {
    auto output = NewOutput(&line);
    Send(*output, "one");
    ASSERT_TRUE(line.WaitUntilOneHeld(milliseconds(5000)));
    Send(*output, "two");
    Send(*output, "three");
    EXPECT_FALSE(output->AllSent());
    line.Release();
    output->Drain();
    EXPECT_TRUE(output->AllSent());
  }
  EXPECT_EQ(line.received(), "onetwothree");
  EXPECT_EQ(line.calls_on_maker(), 0) << "the writer sends, not Flush";
}

// With no thread to be had, Flush sends itself, and the thread is not
// asked for again at every flush.
TEST(ThreadedOutputTest, WithNoThreadFlushSendsItself) {
  FakeOutputLine line;
  line.RefuseThreads();
  std::string after_first, after_second;
  {
    auto output = NewOutput(&line);
    Send(*output, "ab");
    after_first = line.received();
    Send(*output, "c");
    after_second = line.received();
    EXPECT_TRUE(output->AllSent());
    output->queue() += "tail";  // sent by the end
  }
  EXPECT_EQ(after_first, "ab");
  EXPECT_EQ(after_second, "abc");
  EXPECT_EQ(line.received(), "abctail");
  EXPECT_EQ(line.calls_on_maker(), line.calls());
  EXPECT_EQ(line.writers_asked(), 1);
}

// Once a call fails, nothing more is sent, with a writer or without one.
TEST(ThreadedOutputTest, AFailedOutputIsSentNothingMore) {
  for (const bool threads : {true, false}) {
    SCOPED_TRACE(threads ? "a writer" : "no thread to be had");
    FakeOutputLine line;
    if (!threads) line.RefuseThreads();
    line.Fail();
    auto output = NewOutput(&line);
    Send(*output, "lost");
    output->Drain();
    EXPECT_EQ(line.calls(), 1);
    Send(*output, "after");
    output->Drain();
    EXPECT_EQ(line.calls(), 1);
    EXPECT_TRUE(output->AllSent());
    EXPECT_EQ(line.received(), "");
  }
}

// An output that takes nothing: Drain gives up after its wait (shorter once
// the run is being ended), and from then on everything is dropped: a
// second Drain returns at once, the writer stops after the call it is held
// in, and the end leaves it behind to free the device once released.
TEST(ThreadedOutputTest, TheEndGivesUpOnAnOutputThatTakesNothing) {
  const struct {
    const char* what;
    bool run_being_ended;
    milliseconds least;
    milliseconds most;
  } cases[] = {
      {"a run ending", false, milliseconds(900), milliseconds(3000)},
      {"a run being ended by a signal", true, milliseconds(90), milliseconds(700)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Outlives the writer left behind should the test fail early.
    FakeOutputLine& line = *new FakeOutputLine;
    if (c.run_being_ended) line.EndTheRun();
    line.Hold();
    auto output = NewOutput(&line);
    Send(*output, "abc");
    ASSERT_TRUE(line.WaitUntilOneHeld(milliseconds(5000)));
    Send(*output, "def");
    const auto start = steady_clock::now();
    output->Drain();
    const auto drained = steady_clock::now();
    output->Drain();
    const auto drained_again = steady_clock::now();
    Send(*output, "ghi");
    output.reset();
    const auto gone = steady_clock::now();
    EXPECT_GE(drained - start, c.least);
    EXPECT_LT(drained - start, c.most);
    EXPECT_LT(drained_again - drained, c.least / 2) << "giving up is kept";
    EXPECT_LT(gone - drained_again, c.least / 2) << "the writer is left behind";
    line.Release();
    EXPECT_TRUE(line.WaitUntilDeviceGone(milliseconds(5000)));
    EXPECT_EQ(line.received(), "a") << "the held call's byte, nothing after it";
    EXPECT_EQ(line.calls(), 1);
    delete &line;
  }
}

// An output that takes its bytes slowly holds the end up for as long as it
// keeps taking them: each byte restarts the wait.
TEST(ThreadedOutputTest, DrainWaitsWhileTheOutputTakesSomething) {
  FakeOutputLine line;
  line.SetCallTime(milliseconds(250));
  auto output = NewOutput(&line);
  Send(*output, "slow!!");  // 1.5 s in all, never a second without a byte
  output->Drain();
  EXPECT_EQ(line.received(), "slow!!");
  EXPECT_TRUE(output->AllSent());
}

}  // namespace
}  // namespace kestrel

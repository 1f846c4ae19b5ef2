// FakeOutputDevice: an OutputDevice for tests that sends its batches, as
// bytes, to a FakeOutputLine, one call per byte, and runs its writer on a
// std::thread. The line can hold every call until released (an output
// that takes nothing), fail its calls, refuse to start threads and say the
// run is being ended; it counts what reached it. The line is shared by the
// run's thread and the writer, and must outlive any writer left behind.
#ifndef KESTREL_TESTING_FAKE_OUTPUT_DEVICE_H_
#define KESTREL_TESTING_FAKE_OUTPUT_DEVICE_H_

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "platform/threaded_output.h"

namespace kestrel {

class FakeOutputLine {
 public:
  // Every call waits from now on until Release.
  void Hold() {
    const std::lock_guard<std::mutex> lock(mutex_);
    held_ = true;
  }
  void Release() {
    const std::lock_guard<std::mutex> lock(mutex_);
    held_ = false;
    changed_.notify_all();
  }
  // Every call takes this long from now on, as on a slow link.
  void SetCallTime(std::chrono::milliseconds call_time) {
    const std::lock_guard<std::mutex> lock(mutex_);
    call_time_ = call_time;
  }
  // Every call from now on fails, taking nothing.
  void Fail() {
    const std::lock_guard<std::mutex> lock(mutex_);
    failing_ = true;
  }
  // StartWriter fails from now on, as when the system has no thread to give.
  void RefuseThreads() {
    const std::lock_guard<std::mutex> lock(mutex_);
    refuse_threads_ = true;
  }
  // RunBeingEnded answers true from now on.
  void EndTheRun() {
    const std::lock_guard<std::mutex> lock(mutex_);
    run_being_ended_ = true;
  }

  // Waits up to most until a call is held; true when one is.
  bool WaitUntilOneHeld(std::chrono::milliseconds most) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, most, [this] { return inside_ > 0; });
  }
  // Waits up to most until the device is destroyed; true when it is.
  bool WaitUntilDeviceGone(std::chrono::milliseconds most) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, most, [this] { return device_gone_; });
  }

  // Everything the calls took so far.
  std::string received() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return received_;
  }
  // The calls made so far, failed ones included.
  int calls() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  // The calls made so far on the thread that made the line.
  int calls_on_maker() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return calls_on_maker_;
  }
  // The writers asked for so far, refused ones included.
  int writers_asked() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return writers_asked_;
  }

 private:
  friend class FakeOutputDevice;

  // One call sending byte: waits while held; false when it fails.
  bool Take(char byte) {
    std::unique_lock<std::mutex> lock(mutex_);
    ++calls_;
    if (std::this_thread::get_id() == maker_) ++calls_on_maker_;
    ++inside_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return !held_; });
    if (call_time_.count() > 0) {
      const std::chrono::milliseconds call_time = call_time_;
      lock.unlock();
      std::this_thread::sleep_for(call_time);
      lock.lock();
    }
    --inside_;
    changed_.notify_all();
    if (failing_) return false;
    received_.push_back(byte);
    return true;
  }
  bool AskForWriter() {
    const std::lock_guard<std::mutex> lock(mutex_);
    ++writers_asked_;
    return !refuse_threads_;
  }
  bool run_being_ended() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return run_being_ended_;
  }
  void NoteDeviceGone() {
    const std::lock_guard<std::mutex> lock(mutex_);
    device_gone_ = true;
    changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  const std::thread::id maker_ = std::this_thread::get_id();
  bool held_ = false;
  std::chrono::milliseconds call_time_{0};
  bool failing_ = false;
  bool refuse_threads_ = false;
  bool run_being_ended_ = false;
  bool device_gone_ = false;
  int inside_ = 0;
  int calls_ = 0;
  int calls_on_maker_ = 0;
  int writers_asked_ = 0;
  std::string received_;
};

class FakeOutputDevice : public OutputDevice {
 public:
  // A device sending to line. REQUIRES: line outlives the device.
  explicit FakeOutputDevice(FakeOutputLine* line) : line_(line) {}
  ~FakeOutputDevice() override { line_->NoteDeviceGone(); }

  bool Send(const std::string& batch, SendProgress* progress) override {
    for (const char byte : batch) {
      if (!line_->Take(byte)) return false;
      if (!progress->Advanced()) return true;
    }
    return true;
  }
  bool StartWriter(void* channel) override {
    if (!line_->AskForWriter()) return false;
    writer_ = std::thread(RunOutputWriter, channel);
    return true;
  }
  void JoinWriter() override { writer_.join(); }
  void LeaveWriter() override { writer_.detach(); }
  bool RunBeingEnded() const override { return line_->run_being_ended(); }

 private:
  FakeOutputLine* const line_;
  std::thread writer_;
};

}  // namespace kestrel

#endif  // KESTREL_TESTING_FAKE_OUTPUT_DEVICE_H_

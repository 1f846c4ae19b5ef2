// ThreadedOutput: the queue, the writer thread and the bounded end that
// both terminals put in front of standard output, on an OutputDevice that
// makes the system's calls.
//
// What is queued is handed over by Flush, which never waits for the
// output: a writer thread of its own sends it, in order, so that a slow
// link or an output that takes nothing holds up nothing but that thread.
// The two sides trade their strings' storage, so the writer neither
// allocates nor frees. With no thread to be had, Flush sends itself. Once
// the output fails, or Drain has given up on it, what is left and whatever
// comes later is dropped. A writer still blocked when the output is
// destroyed is left to the process's end with the device, which it frees
// should it ever finish.
#ifndef KESTREL_PLATFORM_THREADED_OUTPUT_H_
#define KESTREL_PLATFORM_THREADED_OUTPUT_H_

#include <chrono>
#include <memory>
#include <string>

namespace kestrel {

// What a device's Send reports while it sends.
class SendProgress {
 public:
  // Notes that one call to the system returned having done something;
  // false when the end has given up meanwhile, and Send then stops.
  virtual bool Advanced() = 0;

 protected:
  ~SendProgress() = default;
};

// The system's side of a ThreadedOutput: the calls that send, and the
// writer thread. Send runs on the writer thread or, before one runs (or
// when none can be had), on the run's own; the rest only on the run's.
class OutputDevice {
 public:
  virtual ~OutputDevice() = default;
  // Sends batch, queued in the device's own form, until it is all sent,
  // progress says to stop or the output fails; false when it failed.
  virtual bool Send(const std::string& batch, SendProgress* progress) = 0;
  // Before a writer runs: sends what of the front of *batch the output
  // takes at once without waiting, and erases that; false when the output
  // failed.
  virtual bool SendWithoutWaiting(std::string* batch);
  // True when the output takes whatever it is given without waiting for a
  // reader (a regular file): Flush then sends itself, with no writer.
  virtual bool NeverWaits() const;
  // Starts the writer thread, running RunOutputWriter(channel); false when
  // no thread can be had.
  virtual bool StartWriter(void* channel) = 0;
  // Waits until the writer started has returned, and lets go of it.
  virtual void JoinWriter() = 0;
  // Lets go of the writer started, which runs on alone.
  virtual void LeaveWriter() = 0;
  // True once the run is being ended by a signal (or the console's close,
  // logoff or shutdown): the end then waits only a short while.
  virtual bool RunBeingEnded() const = 0;
};

// The writer thread's whole work, for the device's thread to run with the
// argument StartWriter was given. Returns once the output is closed.
void RunOutputWriter(void* channel);

class ThreadedOutput {
 public:
  // How long Drain waits for an output that takes nothing.
  static constexpr std::chrono::milliseconds kEndingWait{1000};
  // The same once the run is being ended by a signal.
  static constexpr std::chrono::milliseconds kSignalledEndingWait{100};

  // An output sending through device.
  explicit ThreadedOutput(std::unique_ptr<OutputDevice> device);
  // Drains, then ends the writer: joined when idle, else left behind.
  ~ThreadedOutput();

  ThreadedOutput(const ThreadedOutput&) = delete;
  ThreadedOutput& operator=(const ThreadedOutput&) = delete;

  // The queue, in the device's form: what is appended here is handed over
  // by the next Flush.
  std::string& queue() { return queued_; }

  // Hands what is queued over, to be sent after what was handed over
  // before; never waits for the output. Throws std::bad_alloc when memory
  // runs out, keeping the queue.
  void Flush();
  // True when everything handed over has been sent (or dropped because the
  // output failed or the end gave up). Never waits.
  bool AllSent();
  // Hands over what is queued and waits while the output takes it; gives
  // up after kEndingWait in which it takes nothing (kSignalledEndingWait
  // once the run is being ended), dropping the rest from then on. Never
  // throws.
  void Drain();

 private:
  struct Channel;
  friend void RunOutputWriter(void* channel);

  // Moves the queue to the writer: swapped in when the writer has taken
  // everything before, else appended when may_allocate (which throws
  // std::bad_alloc, keeping the queue). REQUIRES: the channel's mutex is
  // held.
  void HandOver(bool may_allocate);
  // Starts the writer unless it runs; false when none can be had.
  bool StartWriter();
  // Ends the writer: joined when idle, else left to finish alone.
  void Close();
  // How long Drain waits now for the output to take something.
  std::chrono::milliseconds EndingWait() const;

  std::unique_ptr<Channel> channel_;
  OutputDevice* device_;  // the channel's
  std::string queued_;    // queued, not handed over yet
  bool writer_running_ = false;
  bool writer_unavailable_ = false;
};

}  // namespace kestrel

#endif  // KESTREL_PLATFORM_THREADED_OUTPUT_H_

#include "platform/threaded_output.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <new>
#include <utility>

namespace kestrel {

// What the run's thread and the writer share; guarded by mutex, but for
// the device, which only the writer sends with once it runs.
struct ThreadedOutput::Channel final : SendProgress {
  explicit Channel(std::unique_ptr<OutputDevice> output_device)
      : device(std::move(output_device)) {}

  bool Advanced() override {
    const std::lock_guard<std::mutex> lock(mutex);
    ++progress;
    changed.notify_all();
    return !given_up;
  }

  // Nothing handed over is still to be sent.
  bool Idle() const { return handed.empty() && !writing; }

  // Sends queued with the device, marking the output failed when it fails.
  void Send(const std::string& queued) {
    if (device->Send(queued, this)) return;
    const std::lock_guard<std::mutex> lock(mutex);
    failed = true;
  }

  const std::unique_ptr<OutputDevice> device;
  std::mutex mutex;
  std::condition_variable changed;
  std::string handed;      // handed over, not yet taken up by the writer
  std::string batch;       // taken up by the writer: swapped, never allocated there
  bool writing = false;    // the writer holds a batch it has not sent yet
  bool failed = false;     // the output failed: nothing more is sent
  bool given_up = false;   // the end stopped waiting: the rest is dropped
  bool closing = false;    // the writer ends once it is idle
  bool abandoned = false;  // closed while busy: the writer frees the channel
  uint64_t progress = 0;   // calls that sent something so far
};

bool OutputDevice::SendWithoutWaiting(std::string* /*batch*/) { return true; }

bool OutputDevice::NeverWaits() const { return false; }

void RunOutputWriter(void* argument) {
  using Channel = ThreadedOutput::Channel;
  Channel* channel = static_cast<Channel*>(argument);
  bool abandoned = false;
  {
    std::unique_lock<std::mutex> lock(channel->mutex);
    for (;;) {
      channel->changed.wait(lock, [&] { return !channel->handed.empty() || channel->closing; });
      if (channel->handed.empty()) {
        abandoned = channel->abandoned;
        break;
      }
      channel->batch.swap(channel->handed);
      channel->handed.clear();
      channel->writing = true;
      lock.unlock();
      channel->Send(channel->batch);
      channel->batch.clear();
      lock.lock();
      channel->writing = false;
      if (channel->failed || channel->given_up) channel->handed.clear();
      channel->changed.notify_all();
    }
  }
  if (abandoned) delete channel;
}

ThreadedOutput::ThreadedOutput(std::unique_ptr<OutputDevice> device)
    : channel_(std::make_unique<Channel>(std::move(device))), device_(channel_->device.get()) {}

ThreadedOutput::~ThreadedOutput() {
  Drain();
  Close();
}

void ThreadedOutput::Flush() {
  if (queued_.empty()) return;
  if (!writer_running_) {
    if (!channel_->failed && !device_->SendWithoutWaiting(&queued_)) {
      const std::lock_guard<std::mutex> lock(channel_->mutex);
      channel_->failed = true;
    }
    if (channel_->failed) queued_.clear();
    if (queued_.empty()) return;
  }
  if (device_->NeverWaits() || !StartWriter()) {
    // An output that never waits, or no thread to be had: sent here and now.
    if (!channel_->failed) channel_->Send(queued_);
    queued_.clear();
    return;
  }
  const std::lock_guard<std::mutex> lock(channel_->mutex);
  HandOver(/*may_allocate=*/true);
}

bool ThreadedOutput::AllSent() {
  const std::lock_guard<std::mutex> lock(channel_->mutex);
  return channel_->Idle();
}

void ThreadedOutput::Drain() {
  try {
    Flush();
  } catch (const std::bad_alloc&) {
    // No memory to join the queue to what the writer has not taken yet:
    // it is handed over below, once the writer has.
  }
  std::unique_lock<std::mutex> lock(channel_->mutex);
  if (channel_->given_up) return;
  uint64_t progress = channel_->progress;
  auto deadline = std::chrono::steady_clock::now() + EndingWait();
  for (;;) {
    if (!queued_.empty()) HandOver(/*may_allocate=*/false);
    if (channel_->Idle() && queued_.empty()) return;
    channel_->changed.wait_until(lock, deadline);
    if (channel_->progress != progress) {
      progress = channel_->progress;
      deadline = std::chrono::steady_clock::now() + EndingWait();
    } else if (std::chrono::steady_clock::now() >= deadline) {
      channel_->given_up = true;
      channel_->handed.clear();
      queued_.clear();
      return;
    }
  }
}

void ThreadedOutput::HandOver(bool may_allocate) {
  if (channel_->failed || channel_->given_up) {
    queued_.clear();
  } else if (channel_->handed.empty()) {
    channel_->handed.swap(queued_);
  } else if (may_allocate) {
    channel_->handed.append(queued_);
    queued_.clear();
  } else {
    return;
  }
  channel_->changed.notify_all();
}

bool ThreadedOutput::StartWriter() {
  if (writer_running_) return true;
  if (writer_unavailable_) return false;
  writer_running_ = device_->StartWriter(channel_.get());
  writer_unavailable_ = !writer_running_;
  return writer_running_;
}

void ThreadedOutput::Close() {
  if (!writer_running_) return;
  writer_running_ = false;
  {
    const std::lock_guard<std::mutex> lock(channel_->mutex);
    channel_->closing = true;
    channel_->changed.notify_all();
    if (!channel_->Idle()) {
      // Blocked on an output that takes nothing: let go of under the lock,
      // before the writer may see it is abandoned and free the channel.
      device_->LeaveWriter();
      channel_->abandoned = true;
      static_cast<void>(channel_.release());
      return;
    }
  }
  device_->JoinWriter();
}

std::chrono::milliseconds ThreadedOutput::EndingWait() const {
  return device_->RunBeingEnded() ? kSignalledEndingWait : kEndingWait;
}

}  // namespace kestrel

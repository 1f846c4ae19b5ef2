// FakeTerminal: a Terminal for tests that keeps every byte it was sent and
// can stall, taking nothing, as a terminal stopped with Ctrl+S or a slow
// link does.
#ifndef KESTREL_TESTING_FAKE_TERMINAL_H_
#define KESTREL_TESTING_FAKE_TERMINAL_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/terminal.h"

namespace kestrel {

class FakeTerminal : public Terminal {
 public:
  // A terminal of the given size that is interactive and smart, or neither.
  FakeTerminal(bool smart, int rows = kDosRows, int columns = kDosColumns, bool colour = true)
      : smart_(smart), rows_(rows), columns_(columns), colour_(colour) {}

  bool IsInteractive() const override { return smart_ || interactive_; }
  bool IsSmart() const override { return smart_; }
  bool ColourAllowed() const override { return colour_; }
  int Rows() const override { return rows_; }
  int Columns() const override { return columns_; }
  void Write(std::string_view bytes) override { pending_.append(bytes); }
  void Flush() override {
    HandOver();
    ++flushes_;
  }
  bool OutputTaken() override { return in_flight_.empty(); }
  // A stalled terminal gives up at once: what is in flight stays there.
  void Drain() override {
    HandOver();
    ++drains_;
  }

  // Kept apart from the queue in a fixed array, so a test can fail every
  // allocation and still see these bytes; what does not fit is dropped.
  void WriteAtOnce(std::string_view bytes) override {
    const size_t room = sizeof at_once_ - at_once_size_;
    const size_t count = bytes.size() < room ? bytes.size() : room;
    bytes.copy(at_once_ + at_once_size_, count);
    at_once_size_ += count;
  }

  // Makes a terminal that is not smart interactive, as a terminal with
  // TERM=dumb is.
  void MakeInteractive() { interactive_ = true; }

  // From now on the terminal takes nothing: what is handed over waits.
  void Stall() { stalled_ = true; }
  // Takes everything waiting, and from now on whatever is handed over.
  void Resume() {
    stalled_ = false;
    HandOver();
  }

  // Everything the terminal has taken so far.
  const std::string& sent() const { return sent_; }
  // Handed over while the terminal was stalled, not taken yet.
  const std::string& in_flight() const { return in_flight_; }
  // What WriteAtOnce wrote, apart from the rest.
  std::string_view written_at_once() const { return std::string_view(at_once_, at_once_size_); }
  // How many times Flush was called.
  int flushes() const { return flushes_; }
  // How many times Drain was called.
  int drains() const { return drains_; }

 private:
  // Moves what is queued into flight, and when not stalled takes it.
  void HandOver() {
    in_flight_ += pending_;
    pending_.clear();
    if (!stalled_) {
      sent_ += in_flight_;
      in_flight_.clear();
    }
  }

  bool smart_;
  bool interactive_ = false;  // besides smart_
  int rows_;
  int columns_;
  bool colour_;
  bool stalled_ = false;
  std::string pending_;
  std::string in_flight_;
  std::string sent_;
  int flushes_ = 0;
  int drains_ = 0;
  char at_once_[1024];
  size_t at_once_size_ = 0;
};

}  // namespace kestrel

#endif  // KESTREL_TESTING_FAKE_TERMINAL_H_

// FakeTerminal: a Terminal for tests that keeps every byte it was sent.
#ifndef KESTREL_TESTING_FAKE_TERMINAL_H_
#define KESTREL_TESTING_FAKE_TERMINAL_H_

#include <string>
#include <string_view>

#include "platform/terminal.h"

namespace kestrel {

class FakeTerminal : public Terminal {
 public:
  // A terminal of the given size that is interactive and smart, or neither.
  FakeTerminal(bool smart, int rows = kDosRows, int columns = kDosColumns, bool colour = true)
      : smart_(smart), rows_(rows), columns_(columns), colour_(colour) {}

  bool IsInteractive() const override { return smart_; }
  bool IsSmart() const override { return smart_; }
  bool ColourAllowed() const override { return colour_; }
  int Rows() const override { return rows_; }
  int Columns() const override { return columns_; }
  void Write(std::string_view bytes) override { pending_.append(bytes); }
  void Flush() override {
    sent_ += pending_;
    pending_.clear();
    ++flushes_;
  }

  // Everything flushed so far.
  const std::string& sent() const { return sent_; }
  // How many times Flush was called.
  int flushes() const { return flushes_; }

 private:
  bool smart_;
  int rows_;
  int columns_;
  bool colour_;
  std::string pending_;
  std::string sent_;
  int flushes_ = 0;
};

}  // namespace kestrel

#endif  // KESTREL_TESTING_FAKE_TERMINAL_H_

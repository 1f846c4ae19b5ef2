// FakeCellTerminal: a Terminal for tests that shows cells, as a Windows
// console does. It keeps the screen that the calls it took made, every call
// in order, and a description of each call that broke the contract; it can
// stall, taking nothing, as a console paused by a mouse selection does.
#ifndef KESTREL_TESTING_FAKE_CELL_TERMINAL_H_
#define KESTREL_TESTING_FAKE_CELL_TERMINAL_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/terminal.h"

namespace kestrel {

class FakeCellTerminal : public Terminal {
 public:
  // One call queued: cells written from row, column on, the cursor placed
  // at row, column (no characters) or bytes written.
  struct Call {
    enum Kind { kCells, kCursor, kBytes };
    Kind kind = kCells;
    int row = 0;
    int column = 0;
    std::u16string characters;
    std::vector<uint8_t> attributes;
    std::string bytes;
  };

  // A console of rows x columns whose every cell shows fill in attribute
  // fill_attribute at first, its cursor at row 1, column 1.
  explicit FakeCellTerminal(int rows = kDosRows, int columns = kDosColumns, bool colour = true,
                            char16_t fill = u'.', uint8_t fill_attribute = 0x4E)
      : rows_(rows),
        columns_(columns),
        colour_(colour),
        characters_(static_cast<size_t>(rows) * columns, fill),
        attributes_(static_cast<size_t>(rows) * columns, fill_attribute) {}

  bool IsInteractive() const override { return true; }
  bool IsSmart() const override { return true; }
  bool ShowsCells() const override { return true; }
  bool ColourAllowed() const override { return colour_; }
  int Rows() const override { return rows_; }
  int Columns() const override { return columns_; }

  void Write(std::string_view bytes) override {
    Call call;
    call.kind = Call::kBytes;
    call.bytes = bytes;
    pending_.push_back(std::move(call));
  }
  void WriteCells(int row, int column, const char16_t* characters, const uint8_t* attributes,
                  int count) override {
    if (row < 1 || row > rows_ || column < 1 || count < 1 || count > columns_ + 1 - column) {
      faults_ += "cells " + std::to_string(count) + " at " + std::to_string(row) + "," +
                 std::to_string(column) + "; ";
      return;
    }
    Call call;
    call.kind = Call::kCells;
    call.row = row;
    call.column = column;
    call.characters.assign(characters, static_cast<size_t>(count));
    call.attributes.assign(attributes, attributes + count);
    pending_.push_back(std::move(call));
  }
  void PlaceCursor(int row, int column) override {
    if (row < 1 || row > rows_ || column < 1 || column > columns_) {
      faults_ += "cursor at " + std::to_string(row) + "," + std::to_string(column) + "; ";
      return;
    }
    Call call;
    call.kind = Call::kCursor;
    call.row = row;
    call.column = column;
    pending_.push_back(std::move(call));
  }
  void Flush() override {
    HandOver();
    ++flushes_;
  }
  bool OutputTaken() override { return in_flight_.empty(); }
  // A stalled console gives up at once: what is in flight stays there.
  void Drain() override {
    HandOver();
    ++drains_;
  }
  void WriteAtOnce(std::string_view bytes) override { at_once_.append(bytes); }

  // From now on the console takes nothing: what is handed over waits.
  void Stall() { stalled_ = true; }
  // Takes everything waiting, and from now on whatever is handed over.
  void Resume() {
    stalled_ = false;
    HandOver();
  }

  // What the console shows at row, column (from 1).
  char16_t CharacterAt(int row, int column) const { return characters_[Index(row, column)]; }
  uint8_t AttributeAt(int row, int column) const { return attributes_[Index(row, column)]; }
  int cursor_row() const { return cursor_row_; }
  int cursor_column() const { return cursor_column_; }
  // Every call taken so far, in order.
  const std::vector<Call>& taken() const { return taken_; }
  // Calls handed over while the console was stalled, not taken yet.
  const std::vector<Call>& in_flight() const { return in_flight_; }
  // The calls that broke the contract, described; empty when none did.
  const std::string& faults() const { return faults_; }
  // What WriteAtOnce wrote.
  const std::string& written_at_once() const { return at_once_; }
  int flushes() const { return flushes_; }
  int drains() const { return drains_; }

 private:
  size_t Index(int row, int column) const {
    return static_cast<size_t>(row - 1) * columns_ + static_cast<size_t>(column - 1);
  }

  // Moves what is queued into flight, and when not stalled takes it.
  void HandOver() {
    for (Call& call : pending_) in_flight_.push_back(std::move(call));
    pending_.clear();
    if (stalled_) return;
    for (Call& call : in_flight_) {
      Take(call);
      taken_.push_back(std::move(call));
    }
    in_flight_.clear();
  }

  // Shows what a call does.
  void Take(const Call& call) {
    if (call.kind == Call::kCursor) {
      cursor_row_ = call.row;
      cursor_column_ = call.column;
    } else if (call.kind == Call::kCells) {
      for (size_t i = 0; i < call.characters.size(); ++i) {
        const size_t at = Index(call.row, call.column) + i;
        characters_[at] = call.characters[i];
        attributes_[at] = call.attributes[i];
      }
    }
  }

  int rows_;
  int columns_;
  bool colour_;
  std::vector<char16_t> characters_;
  std::vector<uint8_t> attributes_;
  int cursor_row_ = 1;
  int cursor_column_ = 1;
  bool stalled_ = false;
  std::vector<Call> pending_;
  std::vector<Call> in_flight_;
  std::vector<Call> taken_;
  std::string faults_;
  std::string at_once_;
  int flushes_ = 0;
  int drains_ = 0;
};

}  // namespace kestrel

#endif  // KESTREL_TESTING_FAKE_CELL_TERMINAL_H_

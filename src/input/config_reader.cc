#include "input/config_reader.h"

#include <string_view>

namespace kestrel {

namespace {
constexpr int kNul = 0x00;
constexpr int kLineFeed = 0x0A;
constexpr int kReturn = 0x0D;
constexpr int kEndOfData = 0x1A;
constexpr int kBlank = ' ';
constexpr int kQuote = '"';
constexpr int kComma = ',';
constexpr unsigned char kByteOrderMark[] = {0xEF, 0xBB, 0xBF};
}  // namespace

int ConfigurationReader::Peek() {
  const int byte = PeekData();
  if (line_ends_ == LineEnds::kNotKnown) {
    if (byte == kReturn) line_ends_ = LineEnds::kDos;
    if (byte == kLineFeed) line_ends_ = ReturnAhead() ? LineEnds::kDos : LineEnds::kUnix;
  }
  if (byte == kLineFeed && line_ends_ == LineEnds::kUnix && !return_given_) return kReturn;
  return byte;
}

void ConfigurationReader::Take() {
  if (PeekData() == kLineFeed && line_ends_ == LineEnds::kUnix && !return_given_) {
    return_given_ = true;  // the 0A itself comes next
    return;
  }
  return_given_ = false;
  TakeData();
}

int ConfigurationReader::PeekData() {
  if (!started_) {
    started_ = true;
    DropByteOrderMark();
  }
  if (ahead_taken_ < ahead_.size()) return static_cast<unsigned char>(ahead_[ahead_taken_]);
  return PeekFileData();
}

int ConfigurationReader::PeekFileData() {
  while (!ended_) {
    const int byte = bytes_->Peek();
    if (byte == BufferedReader::kEnd || byte == kEndOfData) {
      ended_ = true;  // nothing after a 1A is ever read
    } else if (byte == kNul) {
      bytes_->Take();
    } else {
      return byte;
    }
  }
  return kEnd;
}

void ConfigurationReader::TakeData() {
  if (ahead_taken_ < ahead_.size()) {
    ++ahead_taken_;
  } else {
    bytes_->Take();
  }
}

int ConfigurationReader::PullData() {
  const int byte = PeekFileData();
  if (byte != kEnd) bytes_->Take();
  return byte;
}

void ConfigurationReader::DropByteOrderMark() {
  // Called once, before anything was looked at ahead.
  for (const unsigned char mark : kByteOrderMark) {
    if (PeekFileData() != mark) return;
    ahead_.push_back(static_cast<char>(PullData()));
  }
  ahead_.clear();
}

bool ConfigurationReader::ReturnAhead() {
  // Called once, when the first 0A is met before any 0D: every byte looked
  // at ahead before (the start of a byte order mark) was taken.
  for (int byte = PullData(); byte != kEnd; byte = PullData()) {
    ahead_.push_back(static_cast<char>(byte));
    if (byte == kReturn) return true;
  }
  return false;
}

bool ConfigurationReader::ReadLine(std::string* line) {
  line->clear();
  if (Peek() == kEnd) return false;
  bool after_line_feed = false;
  for (int byte = Peek(); byte != kEnd; byte = Peek()) {
    Take();
    if (byte == kReturn && !after_line_feed) {
      if (Peek() == kLineFeed) Take();
      break;
    }
    line->push_back(static_cast<char>(byte));
    after_line_feed = byte == kLineFeed;
  }
  return true;
}

bool ConfigurationReader::ReadItem(std::string* item) {
  while (Peek() == kBlank) Take();
  if (Peek() == kEnd) return false;

  std::string gathered;
  if (Peek() == kQuote) {
    Take();
    gathered.push_back('"');
    for (int byte = Peek(); byte != kEnd; byte = Peek()) {
      Take();
      if (byte == kQuote) break;
      gathered.push_back(static_cast<char>(byte));
    }
    while (Peek() == kBlank) Take();
    if (Peek() == kComma) {
      Take();
    } else if (Peek() == kReturn) {
      Take();
      if (Peek() == kLineFeed) Take();
    }
  } else {
    bool after_line_feed = false;
    for (int byte = Peek(); byte != kEnd; byte = Peek()) {
      Take();
      if (byte == kComma) break;
      if (byte == kReturn) {
        if (!after_line_feed) {
          if (Peek() == kLineFeed) Take();
          break;
        }
        after_line_feed = false;  // a 0D after 0A is dropped
        continue;
      }
      if (byte == kLineFeed) {
        after_line_feed = true;  // dropped
        continue;
      }
      after_line_feed = false;
      gathered.push_back(static_cast<char>(byte));
    }
  }

  size_t start = gathered.find_first_not_of(std::string_view(" \t\n", 3));
  std::string_view text =
      start == std::string::npos ? std::string_view() : std::string_view(gathered).substr(start);
  if (!text.empty() && text.front() == kQuote) {
    text.remove_prefix(1);
    item->assign(text.substr(0, text.find('"')));
  } else {
    size_t end = text.find_last_not_of(' ');
    item->assign(end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1));
  }
  return true;
}

}  // namespace kestrel

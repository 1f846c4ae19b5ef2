// RecordedNotices: the ReplacementNotices of a test, which keeps what it is
// told in order: "wait " + the bulletin, "end", and each note's text.
#ifndef KESTREL_TESTING_RECORDED_NOTICES_H_
#define KESTREL_TESTING_RECORDED_NOTICES_H_

#include <string>
#include <vector>

#include "platform/file_system.h"

namespace kestrel {

class RecordedNotices : public ReplacementNotices {
 public:
  void WaitStarted(const std::string& dos_path) override { events.push_back("wait " + dos_path); }
  void WaitEnded() override { events.push_back("end"); }
  void Note(const std::string& text) override { events.push_back(text); }

  std::vector<std::string> events;
};

}  // namespace kestrel

#endif  // KESTREL_TESTING_RECORDED_NOTICES_H_

// For the tests of a revert on each system: an old bulletin large enough to
// be copied in many blocks, and the place a revert's message says the old
// file is kept at.
#ifndef KESTREL_TESTING_REVERT_TEXT_H_
#define KESTREL_TESTING_REVERT_TEXT_H_

#include <cstddef>
#include <string>

namespace kestrel {

// About 100 KB of numbered CR LF lines, no two alike, ending in a part of
// a copy block.
inline std::string LargeOldBulletin() {
  std::string old;
  for (int line = 0; old.size() < 100'000; ++line) {
    old += "old line " + std::to_string(line) + "\r\n";
  }
  return old;
}

// Where a revert's message says the old file name is kept, failing to be
// put back for the reason why: what follows "is kept as ", up to " (" when
// the next run is to keep it; "<none>" for any other message.
inline std::string KeptAt(const std::string& message, const std::string& name,
                          const std::string& why) {
  const std::string start =
      "the old " + name + " could not be put back (" + why + ") and is kept as ";
  if (message.rfind(start, 0) != 0) return "<none>";
  const std::string rest = message.substr(start.size());
  return rest.substr(0, rest.find(" ("));
}

}  // namespace kestrel

#endif  // KESTREL_TESTING_REVERT_TEXT_H_

// LiveTargets: the files that the live replacements of one file system
// write, so that a second name for one of them (a symbolic or a hard link,
// or the same directory and name) is refused: the two bulletins of a pair
// must be two files. A file is known by keys the platform makes: its
// identity when it exists, its directory's identity and its name always.
#ifndef KESTREL_PLATFORM_LIVE_TARGETS_H_
#define KESTREL_PLATFORM_LIVE_TARGETS_H_

#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/status.h"

namespace kestrel {

class LiveTargets {
 public:
  // OK when no live replacement holds any of the keys, else "Same file as "
  // and the DOS path of the one that does.
  Status CheckFree(const std::vector<std::string>& keys);
  // Wraps replacement so that the keys are held, for dos_path, until the
  // wrapper is destroyed.
  std::unique_ptr<Replacement> Track(std::vector<std::string> keys, std::string dos_path,
                                     std::unique_ptr<Replacement> replacement);

 private:
  struct Live {
    std::vector<std::string> keys;
    std::string dos_path;
    std::weak_ptr<const bool> alive;
  };
  std::vector<Live> live_;
};

}  // namespace kestrel

#endif  // KESTREL_PLATFORM_LIVE_TARGETS_H_

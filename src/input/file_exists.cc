#include "input/file_exists.h"

#include "console/run_context.h"
#include "platform/file_system.h"

namespace kestrel {

bool FileExists(const std::string& path) {
  if (path.empty() || path.size() > kLongestProbedPath) return false;
  return Run().files->RegularFileMatches(path);
}

}  // namespace kestrel

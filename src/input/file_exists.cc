#include "input/file_exists.h"

#include "app/run_context.h"

namespace kestrel {

bool FileExists(const std::string& path) {
  if (path.empty() || path.size() > kLongestProbedPath) return false;
  return Run().files->RegularFileMatches(path);
}

}  // namespace kestrel

// FileExists: asks whether a file is there before it is opened, so that a
// missing input file gets the system's own one-line message.
#ifndef KESTREL_INPUT_FILE_EXISTS_H_
#define KESTREL_INPUT_FILE_EXISTS_H_

#include <string>

namespace kestrel {

// The longest path the probe searches for, as written.
constexpr size_t kLongestProbedPath = 64;

// True when a regular file of any permissions matches the DOS path ("*"
// and "?" allowed in its last component); false for a directory, anything
// else, an empty or over-long path and every failure. Never prints,
// prompts or throws.
bool FileExists(const std::string& path);

}  // namespace kestrel

#endif  // KESTREL_INPUT_FILE_EXISTS_H_

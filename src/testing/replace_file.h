// ReplaceFile: for tests, one bulletin replaced through a FileSystem with
// every step a run takes, from CreateReplacement to Settle.
#ifndef KESTREL_TESTING_REPLACE_FILE_H_
#define KESTREL_TESTING_REPLACE_FILE_H_

#include <memory>
#include <string>

#include "platform/file_system.h"
#include "platform/status.h"

namespace kestrel {

// Replaces the file at dos_path with content; the message of the first
// step that fails, else "".
inline std::string ReplaceFile(FileSystem& files, const std::string& dos_path,
                               const std::string& content) {
  std::unique_ptr<Replacement> replacement;
  Status status = files.CreateReplacement(dos_path, nullptr, &replacement);
  if (status.ok()) status = replacement->Append(content);
  if (status.ok()) status = replacement->Finish();
  if (status.ok()) status = replacement->Commit();
  if (status.ok()) status = replacement->Settle();
  return status.message();
}

}  // namespace kestrel

#endif  // KESTREL_TESTING_REPLACE_FILE_H_

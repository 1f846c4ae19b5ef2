// FaultyFileSystem: a FileSystem for tests that passes every call to
// another one and fails the call chosen, so a test can make the disk fail
// at the third write. TakeBoardOwnersRights never reaches the other one,
// so that no test changes the identity of the process it runs in.
#ifndef KESTREL_TESTING_FAULTY_FILE_SYSTEM_H_
#define KESTREL_TESTING_FAULTY_FILE_SYSTEM_H_

#include <array>
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "platform/file_system.h"

namespace kestrel {

// The file calls that can be made to fail.
enum class FileCall {
  kTakeRights,
  kOpen,
  kRead,
  kLength,
  kClose,
  kCreate,
  kWrite,
  kFinish,
  kCommit,
  kRevert,
  kSettle
};

class FaultyFileSystem : public FileSystem {
 public:
  // REQUIRES: base outlives this object.
  explicit FaultyFileSystem(FileSystem* base);

  // Makes the nth call (counting from 1, all files together) of the kind
  // fail with the message, instead of reaching the base file system.
  void FailCall(FileCall call, int nth, const std::string& message);
  // The same with a failure of any kind ("Interrupted" by FromErrno(EINTR)).
  // REQUIRES: !status.ok().
  void FailCall(FileCall call, int nth, const Status& status);
  // How many calls of the kind were made so far, failed ones included.
  int CallCount(FileCall call) const;

  // Succeeds unless made to fail.
  Status TakeBoardOwnersRights() override;
  bool RegularFileMatches(const std::string& dos_path) override;
  Status OpenForReading(const std::string& dos_path, std::unique_ptr<ReadableFile>* file) override;
  Status CreateReplacement(const std::string& dos_path, ReplacementNotices* notices,
                           std::unique_ptr<Replacement>* replacement) override;

  // Counts a call of the kind and returns its injected failure, if any.
  // Used by the wrapped files.
  Status Count(FileCall call);

 private:
  FileSystem* base_;
  // Counted in place, with no allocation, so a test that makes memory run
  // out meets it only where the program itself allocates.
  std::array<int, static_cast<size_t>(FileCall::kSettle) + 1> counts_ = {};
  std::map<std::pair<FileCall, int>, Status> failures_;
};

}  // namespace kestrel

#endif  // KESTREL_TESTING_FAULTY_FILE_SYSTEM_H_

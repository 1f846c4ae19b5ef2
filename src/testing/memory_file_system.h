// MemoryFileSystem: a FileSystem for the fuzz targets that serves files
// held in memory, so that a stage reads the fuzzer's bytes as its input
// file without touching the disk.
//
// A path names a file when it equals the file's path with "\" and "/"
// taken as the same and ASCII letters compared without regard to case;
// wildcards are not supported. Reads hand out at most a chosen number of
// bytes at a time, so that the readers' buffer refills are exercised.
// Nothing can be written: every CreateReplacement fails.
#ifndef KESTREL_TESTING_MEMORY_FILE_SYSTEM_H_
#define KESTREL_TESTING_MEMORY_FILE_SYSTEM_H_

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "common/ascii.h"
#include "platform/file_system.h"

namespace kestrel {

class MemoryFileSystem : public FileSystem {
 public:
  // Files whose reads return at most chunk bytes each. REQUIRES: chunk >= 1.
  explicit MemoryFileSystem(size_t chunk = 4096) : chunk_(chunk) {}

  // Puts a file with the given bytes at the path, replacing any file there.
  void Add(const std::string& dos_path, std::string bytes) {
    files_[Key(dos_path)] = std::move(bytes);
  }

  Status TakeBoardOwnersRights() override { return Status::OK(); }

  bool RegularFileMatches(const std::string& dos_path) override {
    return files_.count(Key(dos_path)) != 0;
  }

  Status OpenForReading(const std::string& dos_path, std::unique_ptr<ReadableFile>* file) override {
    auto found = files_.find(Key(dos_path));
    if (found == files_.end()) return Status::Error("File not found");
    *file = std::make_unique<MemoryFile>(found->second, chunk_);
    return Status::OK();
  }

  Status CreateReplacement(const std::string&, ReplacementNotices*,
                           std::unique_ptr<Replacement>*) override {
    return Status::Error("Permission denied");
  }

 private:
  // A file open for reading over bytes that outlive it.
  class MemoryFile : public ReadableFile {
   public:
    MemoryFile(std::string_view bytes, size_t chunk) : bytes_(bytes), chunk_(chunk) {}

    Status Read(size_t n, char* buffer, size_t* read) override {
      if (closed_) return Status::Error("Read after close");
      size_t count = std::min({n, chunk_, bytes_.size() - position_});
      if (count > 0) std::memcpy(buffer, bytes_.data() + position_, count);
      position_ += count;
      *read = count;
      return Status::OK();
    }
    Status Length(uint64_t* length) override {
      if (closed_) return Status::Error("Length after close");
      *length = bytes_.size();
      return Status::OK();
    }
    Status Close() override {
      if (closed_) return Status::Error("Closed twice");
      closed_ = true;
      return Status::OK();
    }

   private:
    std::string_view bytes_;
    size_t chunk_;
    size_t position_ = 0;
    bool closed_ = false;
  };

  // The path with "/" as "\" and ASCII letters in upper case.
  static std::string Key(const std::string& dos_path) {
    std::string key = dos_path;
    for (char& c : key) {
      c = c == '/' ? '\\' : AsciiUpperCase(c);
    }
    return key;
  }

  size_t chunk_;
  std::map<std::string, std::string> files_;
};

}  // namespace kestrel

#endif  // KESTREL_TESTING_MEMORY_FILE_SYSTEM_H_

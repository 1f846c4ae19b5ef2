// ReplacementCore: the Replacement of every system, on a small set of
// steps each system gives (ReplacementPrimitives). The new content is
// buffered and written to a hidden temporary file beside the target;
// Finish flushes and closes it and gives the old file a hidden second name
// (a hard link, tried under a few fresh names, or else a copy), so that
// Commit is one move and Revert one move back. An old file that cannot be
// moved back is kept under a visible kept name (hidden_names.h), by a move
// or else a hard link; where neither works it stays under its hidden name,
// which the next run makes visible, and the message says which. Commit,
// Revert and Settle need no memory unless they fail.
#ifndef KESTREL_PLATFORM_REPLACEMENT_CORE_H_
#define KESTREL_PLATFORM_REPLACEMENT_CORE_H_

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/file_system.h"
#include "platform/status.h"

namespace kestrel {

// The names a replacement deals with in its directory.
enum class ReplacementName {
  kTarget,     // the file replaced, or the name it will have
  kTemporary,  // the new content until Commit
  kBackup,     // the old file's hidden second name
  kKept,       // the visible name of an old file that could not be put back
};

// The four names of one replacement, in a system's own kind of string.
template <typename String>
struct ReplacementNames {
  String target;
  String temporary;
  String backup;  // empty while the old file has no second name
  String kept;    // empty until it is chosen

  String& operator[](ReplacementName name) { return Of(*this, name); }
  const String& operator[](ReplacementName name) const { return Of(*this, name); }

 private:
  template <typename Self>
  static auto& Of(Self& self, ReplacementName name) {
    switch (name) {
      case ReplacementName::kTarget:
        return self.target;
      case ReplacementName::kTemporary:
        return self.temporary;
      case ReplacementName::kBackup:
        return self.backup;
      case ReplacementName::kKept:
        break;
    }
    return self.kept;
  }
};

// One system's steps of one replacement. Each step returns at once and
// touches only what it names; a failure's Status says why in the error
// stop's words (error_number EEXIST when a name is taken). The system's
// own rules (retrying a file the board holds open, flushing a directory
// only after its entries changed) live here, the order of the steps in
// ReplacementCore. Cleaning up is ReplacementCore's: the destructor closes
// and removes nothing.
class ReplacementPrimitives {
 public:
  virtual ~ReplacementPrimitives() = default;

  // Writes a first part of bytes to the temporary file, at least one byte
  // unless it fails; *written is its length. REQUIRES: bytes is not empty.
  virtual Status Write(std::string_view bytes, size_t* written) = 0;
  // Writes the temporary file's content through to the disk.
  virtual Status Flush() = 0;
  // Closes the temporary file, once, whatever the outcome.
  virtual Status Close() = 0;

  // Makes kBackup a fresh hidden name for the old file (hidden_names.h).
  virtual void NameBackup() = 0;
  // Makes kKept the first kept name that is free (KeptNameFor).
  virtual void NameKept() = 0;
  // Forgets the name, which this replacement no longer uses.
  virtual void Forget(ReplacementName name) = 0;

  // Gives the file at from the further name to, a hard link; to must be
  // free.
  virtual Status Link(ReplacementName from, ReplacementName to) = 0;
  // Copies the file at from to the new file to: its bytes and permissions,
  // written through to the disk. On failure no copy is left.
  virtual Status Copy(ReplacementName from, ReplacementName to) = 0;
  // Moves the file at from to the name to: onto the target, replacing it;
  // to the kept name, only where nothing is.
  virtual Status Move(ReplacementName from, ReplacementName to) = 0;
  // Removes the name.
  virtual Status Delete(ReplacementName name) = 0;
  // Removes the old file's second name once the new file is in place. A
  // name gone already is no failure, nor, where the system keeps a file
  // that is held open, one left for the next run to remove.
  virtual Status DropBackup() = 0;
  // Writes the moves made in the directory through to the disk.
  virtual Status FlushDirectory() = 0;

  // The name's native path, as messages show it.
  virtual std::string PathText(ReplacementName name) const = 0;
  // The name alone, without its directory, as messages show it.
  virtual std::string EntryText(ReplacementName name) const = 0;
};

// Writes all of bytes by calls of write(part, &written), each writing a
// first part of what is left; fails with the first failure, or when a
// call writes nothing.
template <typename Write>
Status WriteFully(std::string_view bytes, Write write) {
  while (!bytes.empty()) {
    size_t written = 0;
    Status status = write(bytes, &written);
    if (!status.ok()) return status;
    if (written == 0) return Status::Error("Write made no progress");
    bytes.remove_prefix(written);
  }
  return Status::OK();
}

class ReplacementCore : public Replacement {
 public:
  // Takes the steps of a replacement whose temporary file is named and
  // open; had_old_file tells whether the target exists.
  ReplacementCore(std::unique_ptr<ReplacementPrimitives> steps, bool had_old_file)
      : steps_(std::move(steps)), had_old_file_(had_old_file) {}
  ~ReplacementCore() override;
  ReplacementCore(const ReplacementCore&) = delete;
  ReplacementCore& operator=(const ReplacementCore&) = delete;

  Status Append(std::string_view bytes) override;
  Status Finish() override;
  Status Commit() override;
  Status Revert() override;
  Status Settle() override;

 private:
  Status WriteBuffer();
  // Gives the old file its hidden second name.
  Status KeepOldFile();
  // Moves the old file's second name to a visible one; the message's words
  // for where the old file is now.
  std::string KeepBackupVisible();
  // Removes the name, if this replacement still has it, and forgets it.
  void RemoveName(ReplacementName name, bool* has);

  std::unique_ptr<ReplacementPrimitives> steps_;
  const bool had_old_file_;
  std::string buffer_;
  bool open_ = true;           // the temporary file is open
  bool has_temporary_ = true;  // the temporary name is there (until Commit)
  bool has_backup_ = false;    // the old file has its second name
  bool finished_ = false;
  bool committed_ = false;
};

}  // namespace kestrel

#endif  // KESTREL_PLATFORM_REPLACEMENT_CORE_H_

// Leftovers: what a run does, holding the pair's lock, with what killed
// runs left beside a bulletin, the same on every system:
//  - temporary files, "." + name + ".kestrel-new-" + eight letters or
//    digits, are removed;
//  - the old file's second names, "." + name + ".kestrel-old-" + eight, are
//    removed when the visible file is the same file or has the same bytes;
//    otherwise such a name holds the only copy of an old bulletin, which is
//    kept under a visible kept name and told as a note ("Kept an old X as
//    Y"); one that cannot be given that name stays for the next run;
//  - names of the older style, "." + name + ".kestrel-" + eight, are kept
//    the same way when the visible file is missing, removed when it is
//    there, and left as they are when that cannot be told.
// A hidden name that a live file of this process uses (claimed), or that is
// not a regular file of the running user, is left alone; a copy kept on
// purpose has no hidden name and is never touched.
//
// Each OS's locked directory derives from Leftovers and gives the
// primitives, on its own calls, for its names (Name: std::string of bytes
// or std::wstring); the kinds of hidden names are hidden_names.h's.
#ifndef KESTREL_PLATFORM_LEFTOVERS_H_
#define KESTREL_PLATFORM_LEFTOVERS_H_

#include <set>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/hidden_names.h"
#include "platform/status.h"

namespace kestrel {

// What is known of the visible file of a name.
enum class VisibleFile { kPresent, kMissing, kUnknown };

template <typename Name>
class Leftovers {
 public:
  // Marks a hidden name as used by a live file of this process, or no more.
  void Claim(const Name& entry) { claimed_.insert(entry); }
  void Release(const Name& entry) { claimed_.erase(entry); }

 protected:
  Leftovers() = default;
  ~Leftovers() = default;
  Leftovers(const Leftovers&) = delete;
  Leftovers& operator=(const Leftovers&) = delete;

  // Deals with every hidden name of the file name that List gives, as the
  // header says; notices (may be null) hear of the old files kept. The
  // first failure of a primitive ends it.
  Status RemoveLeftoversOf(const Name& name, ReplacementNotices* notices) {
    std::vector<Name> entries;
    Status status = List(&entries);
    if (!status.ok()) return status;
    for (const Name& entry : entries) {
      const HiddenKind kind = KindOf(name, entry);
      if (kind == HiddenKind::kNone || claimed_.count(entry) != 0) continue;
      bool ours = false;
      status = LookAt(entry, &ours);
      if (!status.ok()) return status;
      if (!ours) continue;  // not what a run of this user leaves
      bool remove = true;
      if (kind == HiddenKind::kBackup) {
        remove = SameAsVisible(name, entry);
      } else if (kind == HiddenKind::kOldStyle) {
        const VisibleFile visible = Visible(name);
        if (visible == VisibleFile::kUnknown) continue;  // left as it is
        remove = visible == VisibleFile::kPresent;
      }
      if (remove) {
        status = Remove(entry);
        if (!status.ok()) return status;
        continue;
      }
      // The only copy of an old bulletin: never deleted.
      const Name kept = KeepVisible(name, entry);
      if (!kept.empty() && notices != nullptr) {
        notices->Note("Kept an old " + Shown(name) + " as " + Shown(kept));
      }
    }
    return Status::OK();
  }

  // The names in the directory to look at; none, and no failure, when the
  // directory may be written but not listed.
  virtual Status List(std::vector<Name>* entries) = 0;
  // The kind of hidden name of the file name that entry is.
  virtual HiddenKind KindOf(const Name& name, const Name& entry) = 0;
  // Whether entry is still there as a regular file of the running user.
  virtual Status LookAt(const Name& entry, bool* ours) = 0;
  // True when the hidden entry, just looked at, holds what the visible file
  // name holds: the same file, or the same bytes.
  virtual bool SameAsVisible(const Name& name, const Name& entry) = 0;
  // Whether the visible file name is there.
  virtual VisibleFile Visible(const Name& name) = 0;
  // Removes the hidden entry; one gone already counts as removed.
  virtual Status Remove(const Name& entry) = 0;
  // Gives the hidden entry the first free kept name of the file name; that
  // name, or an empty one when it could not.
  virtual Name KeepVisible(const Name& name, const Name& entry) = 0;
  // The entry's path, for the notes.
  virtual std::string Shown(const Name& entry) = 0;

 private:
  std::set<Name> claimed_;
};

}  // namespace kestrel

#endif  // KESTREL_PLATFORM_LEFTOVERS_H_

#include "platform/posix/posix_path_walk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace kestrel {
namespace {

// Directories on the way are only searched: where the system can, they are
// opened for that alone, so a directory that may be searched but not read
// can still be passed through.
#ifdef O_PATH
constexpr int kSearchFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
#else
constexpr int kSearchFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
#endif
// A directory opened for reading too: what a bulletin's directory must be.
constexpr int kReadFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// One component still to walk; those of the DOS path are found without
// regard to case, those of a link's text only as written.
struct Step {
  std::string name;
  bool fold_case;
};

// One entry looked at without following it.
struct Entry {
  struct stat info = {};
  std::string link;   // the link's text, when it is a link
  Descriptor handle;  // the entry itself (O_PATH), where the system has that
};

// Looks at the entry name of the directory open on dir_fd without following
// it: its status and, for a link, the text of the link as it was when the
// status was taken.
Status InspectEntry(PosixCalls& calls, int dir_fd, const std::string& name, Entry* entry) {
  std::string text(PATH_MAX, '\0');
  ssize_t size = 0;
#ifdef O_PATH
  // A descriptor of the entry itself: the status and the link's text are
  // then of one and the same entry, and a directory is entered through it.
  entry->handle = Descriptor(&calls, RetryInterrupted([&] {
    return calls.OpenAt(dir_fd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC, 0);
  }));
  if (!entry->handle.valid()) return Status::FromErrno(errno);
  if (RetryInterrupted([&] { return calls.Fstat(entry->handle.get(), &entry->info); }) != 0)
    return Status::FromErrno(errno);
  if (!S_ISLNK(entry->info.st_mode)) return Status::OK();
  size = RetryInterrupted(
      [&] { return calls.ReadLinkAt(entry->handle.get(), "", text.data(), text.size()); });
  if (size < 0) return Status::FromErrno(errno);
#else
  // Without a descriptor of the link, the link must be the same before and
  // after its text is read.
  if (RetryInterrupted([&] {
        return calls.FstatAt(dir_fd, name.c_str(), &entry->info, AT_SYMLINK_NOFOLLOW);
      }) != 0) {
    return Status::FromErrno(errno);
  }
  if (!S_ISLNK(entry->info.st_mode)) return Status::OK();
  size = RetryInterrupted(
      [&] { return calls.ReadLinkAt(dir_fd, name.c_str(), text.data(), text.size()); });
  if (size < 0) return Status::FromErrno(errno);
  struct stat again;
  if (RetryInterrupted(
          [&] { return calls.FstatAt(dir_fd, name.c_str(), &again, AT_SYMLINK_NOFOLLOW); }) != 0) {
    return Status::FromErrno(errno);
  }
  if (again.st_ino != entry->info.st_ino || again.st_dev != entry->info.st_dev ||
      again.st_uid != entry->info.st_uid || again.st_ctime != entry->info.st_ctime) {
    return Status::Error(kLinkNotFollowed);
  }
#endif
  if (static_cast<size_t>(size) >= text.size()) return Status::FromErrno(ENAMETOOLONG);
  text.resize(static_cast<size_t>(size));
  entry->link = std::move(text);
  return Status::OK();
}

// Puts the components of a link's text in front of the ones still to walk.
void PushLinkText(const std::string& link, std::deque<Step>* pending) {
  std::deque<Step> parts;
  size_t start = 0;
  while (start <= link.size()) {
    size_t slash = link.find('/', start);
    if (slash == std::string::npos) slash = link.size();
    if (slash > start) parts.push_back({link.substr(start, slash - start), false});
    start = slash + 1;
  }
  pending->insert(pending->begin(), parts.begin(), parts.end());
}

class Walker {
 public:
  // A walk for use; a kProbe walk that judges a read also applies the link
  // rule as kRead does, without ending where a kRead walk would fail:
  // read_failure() tells.
  Walker(PosixCalls& calls, PathUse use, bool judges_read = false)
      : calls_(calls), use_(use), judges_read_(judges_read), user_(calls.EffectiveUserId()) {}

  // The first failure of the link rule's own that a kRead walk would have
  // ended with, or OK.
  const Status& read_failure() const { return read_failure_; }

  // Opens the directory name of the directory at (AT_FDCWD, "." or "/", or
  // a directory descriptor and ".") as the walk's start, known as path. A
  // walk to a file to be created opens it readable where it may, since the
  // start is most often the file's directory, which End wants readable.
  Status Start(int at, const char* name, std::string path) {
    Descriptor start;
    dir_readable_ = kSearchFlags == kReadFlags;
    if (use_ == PathUse::kCreate && !dir_readable_) {
      start = Descriptor(&calls_,
                         RetryInterrupted([&] { return calls_.OpenAt(at, name, kReadFlags, 0); }));
      dir_readable_ = start.valid();
      if (!dir_readable_ && errno != EACCES) return Status::FromErrno(errno);
    }
    if (!start.valid()) {
      start = Descriptor(
          &calls_, RetryInterrupted([&] { return calls_.OpenAt(at, name, kSearchFlags, 0); }));
    }
    if (!start.valid()) return Status::FromErrno(errno);
    dir_ = std::move(start);
    dir_info_known_ = false;
    dir_path_ = std::move(path);
    return Status::OK();
  }

  // Walks the steps to the entry the last one stands for or, when
  // to_directory, to the directory the steps name together.
  Status Walk(std::deque<Step> pending, bool to_directory, PathTarget* target) {
    while (!pending.empty()) {
      const Step step = std::move(pending.front());
      pending.pop_front();
      const bool last = pending.empty() && !to_directory;
      if (step.name == ".") {
        if (last) return Status::FromErrno(EISDIR);
        continue;
      }
      std::string name;
      Entry entry;
      Status status = FindEntry(step, &name, &entry);
      if (!status.ok()) {
        if (status.error_number() != ENOENT) return status;
        // A missing directory on the way is DOS's "path not found".
        if (!last) return Status::FromErrno(ENOTDIR);
        if (use_ != PathUse::kCreate) return status;
        return End(name, nullptr, target);
      }
      if (S_ISLNK(entry.info.st_mode)) {
        status = Follow(entry, &pending);
        if (!status.ok()) return status;
        continue;
      }
      if (!last) {
        if (!S_ISDIR(entry.info.st_mode)) return Status::FromErrno(ENOTDIR);
        status = Enter(name, &entry);
        if (!status.ok()) return status;
        continue;
      }
      if (S_ISDIR(entry.info.st_mode)) return Status::FromErrno(EISDIR);
      if (!S_ISREG(entry.info.st_mode)) return Status::Error("Not a regular file");
      return End(name, &entry.info, target);
    }
    // The walk ended on a directory (a link to "/" or ending in "/.").
    if (!to_directory) return Status::FromErrno(EISDIR);
    target->dir = std::move(dir_);
    target->dir_path = std::move(dir_path_);
    target->exists = false;
    return Status::OK();
  }

 private:
  // The owner of the current directory. The start's status is taken only
  // when the link rule asks for it; that of a directory entered is known.
  Status DirectoryOwner(uid_t* owner) {
    if (!dir_info_known_) {
      if (RetryInterrupted([&] { return calls_.Fstat(dir_.get(), &dir_info_); }) != 0)
        return Status::FromErrno(errno);
      dir_info_known_ = true;
    }
    *owner = dir_info_.st_uid;
    return Status::OK();
  }

  bool RuleApplies() const { return use_ != PathUse::kProbe || judges_read_; }

  // A failure of the link rule's own (a refusal, or a status it could not
  // take): the end of the walk, or for a probe that judges a read, the
  // read's failure and the walk going on.
  Status FailRead(Status failure) {
    if (use_ != PathUse::kProbe) return failure;
    if (read_failure_.ok()) read_failure_ = std::move(failure);
    return Status::OK();
  }

  // Finds the entry a step names in the current directory and looks at it.
  Status FindEntry(const Step& step, std::string* name, Entry* entry) {
    *name = step.name;
    Status status = InspectEntry(calls_, dir_.get(), step.name, entry);
    if (status.ok() || status.error_number() != ENOENT || !step.fold_case) return status;
    std::string other;
    Status listed = FindNameIgnoringCase(calls_, dir_.get(), step.name, &other);
    // A directory that may be searched but not listed shows no other
    // spelling.
    if (!listed.ok()) return listed.error_number() == EACCES ? status : listed;
    if (other.empty()) return status;
    *name = std::move(other);
    return InspectEntry(calls_, dir_.get(), *name, entry);
  }

  // Applies the link rule to a link of the current directory and puts its
  // text in front of the steps still to walk.
  Status Follow(const Entry& link, std::deque<Step>* pending) {
    if (++hops_ > kMaxLinkHops) return Status::FromErrno(ELOOP);
    const uid_t owner = link.info.st_uid;
    if (RuleApplies() && owner != user_) {
      uid_t dir_owner = 0;
      Status status = DirectoryOwner(&dir_owner);
      if (status.ok() && owner != dir_owner) status = Status::Error(kLinkNotFollowed);
      if (!status.ok()) {
        status = FailRead(std::move(status));
        if (!status.ok()) return status;
      }
    }
    if (RuleApplies()) {
      // Root's own links vouch for nothing; every other owner must own the end.
      if (owner != 0) link_owners_.push_back(owner);
    }
    if (link.link.empty()) return Status::FromErrno(ENOENT);
    if (link.link[0] == '/') {
      Status status = Start(AT_FDCWD, "/", std::string(1, '/'));
      if (!status.ok()) return status;
    }
    PushLinkText(link.link, pending);
    return Status::OK();
  }

  // Makes the directory entry name of the current directory, just looked
  // at, the current directory.
  Status Enter(const std::string& name, Entry* entry) {
    if (entry->handle.valid()) {
      // The very directory that was looked at.
      dir_ = std::move(entry->handle);
      dir_readable_ = false;
      dir_info_ = entry->info;
      dir_info_known_ = true;
    } else {
      Descriptor next(&calls_, RetryInterrupted([&] {
        return calls_.OpenAt(dir_.get(), name.c_str(), kSearchFlags, 0);
      }));
      if (!next.valid()) {
        // Replaced by a link since it was looked at.
        if (errno == ELOOP) return Status::Error(kLinkNotFollowed);
        return Status::FromErrno(errno == ENOENT ? ENOTDIR : errno);
      }
      if (RetryInterrupted([&] { return calls_.Fstat(next.get(), &dir_info_); }) != 0)
        return Status::FromErrno(errno);
      dir_info_known_ = true;
      dir_ = std::move(next);
      dir_readable_ = kSearchFlags == kReadFlags;
    }
    dir_path_ = JoinPath(dir_path_, name);
    return Status::OK();
  }

  // Ends the walk at the entry name of the current directory, whose status
  // is *info, or which is still to be created when info is null.
  Status End(const std::string& name, const struct stat* info, PathTarget* target) {
    if (RuleApplies() && user_ == 0) {
      uid_t dir_owner = 0;
      Status status = DirectoryOwner(&dir_owner);
      if (status.ok()) {
        const uid_t end_owner = info != nullptr ? info->st_uid : dir_owner;
        for (uid_t owner : link_owners_) {
          if (owner != end_owner) status = Status::Error(kLinkNotFollowed);
        }
        if (info != nullptr && dir_owner != 0 && info->st_uid != dir_owner) {
          status = Status::Error(kLinkNotFollowed);
        }
      }
      if (!status.ok()) {
        status = FailRead(std::move(status));
        if (!status.ok()) return status;
      }
    }
#ifdef O_PATH
    if (use_ == PathUse::kCreate && !dir_readable_) {
      // The bulletins' directory is locked and flushed: it must be open.
      Descriptor readable(&calls_, RetryInterrupted([&] {
        return calls_.OpenAt(dir_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
      }));
      if (!readable.valid()) return Status::FromErrno(errno);
      dir_ = std::move(readable);
    }
#endif
    target->dir = std::move(dir_);
    target->dir_path = std::move(dir_path_);
    target->name = name;
    target->exists = info != nullptr;
    if (info != nullptr) target->info = *info;
    return Status::OK();
  }

  PosixCalls& calls_;
  const PathUse use_;
  const bool judges_read_;
  const uid_t user_;
  Status read_failure_;
  Descriptor dir_;
  bool dir_readable_ = false;  // dir_ is open for reading, not only for searching
  struct stat dir_info_ = {};
  bool dir_info_known_ = false;
  std::string dir_path_;
  int hops_ = 0;
  std::vector<uid_t> link_owners_;  // the owners of the links followed, root left out
};

std::deque<Step> StepsOf(const DosPath& path, size_t count) {
  std::deque<Step> steps;
  for (size_t i = 0; i < count; ++i) steps.push_back({path.components[i], true});
  return steps;
}

}  // namespace

Status WalkDosPath(PosixCalls& calls, const DosPath& path, PathUse use, PathTarget* target) {
  if (path.has_drive) return Status::FromErrno(ENOTDIR);
  if (path.components.empty()) return Status::FromErrno(path.absolute ? EISDIR : ENOENT);
  Walker walker(calls, use);
  Status status = walker.Start(AT_FDCWD, path.absolute ? "/" : ".", path.absolute ? "/" : "");
  if (!status.ok()) return status;
  return walker.Walk(StepsOf(path, path.components.size()), false, target);
}

Status OpenWalkedFile(PosixCalls& calls, const PathTarget& target, Descriptor* file) {
  Descriptor opened(&calls, RetryInterrupted([&] {
    return calls.OpenAt(target.dir.get(), target.name.c_str(),
                        O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
  }));
  if (!opened.valid()) {
    if (errno == ELOOP) return Status::Error(kLinkNotFollowed);
    return Status::FromErrno(errno);
  }
  struct stat info;
  if (RetryInterrupted([&] { return calls.Fstat(opened.get(), &info); }) != 0)
    return Status::FromErrno(errno);
  // Another file put under the name since the walk looked at it (a hard
  // link, say) is not the one the link rule allowed.
  if (!S_ISREG(info.st_mode) || info.st_dev != target.info.st_dev ||
      info.st_ino != target.info.st_ino) {
    return Status::Error(kLinkNotFollowed);
  }
  *file = std::move(opened);
  return Status::OK();
}

bool ProbeForReading(PosixCalls& calls, const DosPath& path, Status* read, PathTarget* target) {
  if (path.has_drive || path.components.empty()) {
    *read = WalkDosPath(calls, path, PathUse::kRead, target);  // fails before any call
    return false;
  }
  Walker walker(calls, PathUse::kProbe, /*judges_read=*/true);
  Status status = walker.Start(AT_FDCWD, path.absolute ? "/" : ".", path.absolute ? "/" : "");
  if (status.ok()) status = walker.Walk(StepsOf(path, path.components.size()), false, target);
  // Up to the read's first failure the two walks are one; a kRead walk
  // ends there.
  *read = walker.read_failure().ok() ? status : walker.read_failure();
  if (!read->ok()) *target = PathTarget();
  return status.ok();
}

Status FindNameIgnoringCase(PosixCalls& calls, int dir_fd, const std::string& name,
                            std::string* found) {
  found->clear();
  std::vector<std::string> names;
  if (RetryInterrupted([&] { return calls.ReadDirectory(dir_fd, &names); }) != 0) {
    return Status::FromErrno(errno);
  }
  const std::string* best = nullptr;
  for (const std::string& candidate : names) {
    if (EqualsIgnoringCase(candidate, name) && (best == nullptr || candidate < *best)) {
      best = &candidate;
    }
  }
  if (best != nullptr) *found = *best;
  return Status::OK();
}

bool RegularFileMatchesPath(PosixCalls& calls, const DosPath& path) {
  if (path.has_drive || path.components.empty()) return false;
  const std::string& last = path.components.back();
  PathTarget target;
  if (!HasWildcard(last)) return WalkDosPath(calls, path, PathUse::kProbe, &target).ok();
  Walker to_parent(calls, PathUse::kProbe);
  PathTarget parent;
  if (!to_parent.Start(AT_FDCWD, path.absolute ? "/" : ".", path.absolute ? "/" : "").ok() ||
      !to_parent.Walk(StepsOf(path, path.components.size() - 1), true, &parent).ok()) {
    return false;
  }
  std::vector<std::string> names;
  if (RetryInterrupted([&] { return calls.ReadDirectory(parent.dir.get(), &names); }) != 0)
    return false;
  for (const std::string& name : names) {
    if (!WildcardMatches(last, name)) continue;
    Walker to_entry(calls, PathUse::kProbe);
    if (to_entry.Start(parent.dir.get(), ".", parent.dir_path).ok() &&
        to_entry.Walk({{name, false}}, false, &target).ok()) {
      return true;
    }
  }
  return false;
}

}  // namespace kestrel

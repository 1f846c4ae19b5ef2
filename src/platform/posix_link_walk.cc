#include "platform/posix_link_walk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <deque>
#include <string>
#include <utility>

#include "platform/dos_path.h"

namespace kestrel {
namespace {

constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// One entry looked at without following it: its status and, for a link,
// the text of the link as it was when the status was taken.
Status InspectEntry(PosixCalls& calls, int dir_fd, const std::string& name, struct stat* info,
                    std::string* link) {
  std::string text(PATH_MAX, '\0');
  ssize_t size = 0;
#ifdef O_PATH
  // A descriptor of the entry itself: the status and the link's text are
  // then of one and the same entry.
  Descriptor entry(&calls, RetryInterrupted([&] {
    return calls.OpenAt(dir_fd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC, 0);
  }));
  if (!entry.valid()) return Status::FromErrno(errno);
  if (RetryInterrupted([&] { return calls.Fstat(entry.get(), info); }) != 0)
    return Status::FromErrno(errno);
  if (!S_ISLNK(info->st_mode)) return Status::OK();
  size =
      RetryInterrupted([&] { return calls.ReadLinkAt(entry.get(), "", text.data(), text.size()); });
  if (size < 0) return Status::FromErrno(errno);
#else
  // Without a descriptor of the link, the link must be the same before and
  // after its text is read.
  if (RetryInterrupted(
          [&] { return calls.FstatAt(dir_fd, name.c_str(), info, AT_SYMLINK_NOFOLLOW); }) != 0) {
    return Status::FromErrno(errno);
  }
  if (!S_ISLNK(info->st_mode)) return Status::OK();
  size = RetryInterrupted(
      [&] { return calls.ReadLinkAt(dir_fd, name.c_str(), text.data(), text.size()); });
  if (size < 0) return Status::FromErrno(errno);
  struct stat again;
  if (RetryInterrupted(
          [&] { return calls.FstatAt(dir_fd, name.c_str(), &again, AT_SYMLINK_NOFOLLOW); }) != 0) {
    return Status::FromErrno(errno);
  }
  if (again.st_ino != info->st_ino || again.st_dev != info->st_dev ||
      again.st_uid != info->st_uid || again.st_ctime != info->st_ctime) {
    return Status::Error(kLinkNotFollowed);
  }
#endif
  if (static_cast<size_t>(size) >= text.size()) return Status::FromErrno(ENAMETOOLONG);
  text.resize(static_cast<size_t>(size));
  *link = std::move(text);
  return Status::OK();
}

// Puts the components of a link's text in front of the ones still to walk.
void PushLinkText(const std::string& link, std::deque<std::string>* pending) {
  std::deque<std::string> parts;
  size_t start = 0;
  while (start <= link.size()) {
    size_t slash = link.find('/', start);
    if (slash == std::string::npos) slash = link.size();
    if (slash > start) parts.push_back(link.substr(start, slash - start));
    start = slash + 1;
  }
  pending->insert(pending->begin(), parts.begin(), parts.end());
}

}  // namespace

Status WalkToBulletin(PosixCalls& calls, Descriptor start, const std::string& start_path,
                      const std::string& name, BulletinTarget* target) {
  const uid_t user = geteuid();
  Descriptor dir = std::move(start);
  std::string dir_path = start_path;
  struct stat dir_info;
  if (RetryInterrupted([&] { return calls.Fstat(dir.get(), &dir_info); }) != 0)
    return Status::FromErrno(errno);
  std::deque<std::string> pending = {name};
  int hops = 0;
  bool followed = false;
  uid_t last_link_owner = 0;
  while (!pending.empty()) {
    const std::string component = std::move(pending.front());
    pending.pop_front();
    const bool last = pending.empty();
    if (component == ".") {
      if (last) return Status::FromErrno(EISDIR);
      continue;
    }
    struct stat info;
    std::string link;
    Status status = InspectEntry(calls, dir.get(), component, &info, &link);
    if (!status.ok()) {
      if (status.error_number() != ENOENT) return status;
      // A missing directory on the way is DOS's "path not found".
      if (!last) return Status::FromErrno(ENOTDIR);
      // Nothing at the end: root creates no file through a link, since no
      // owner vouches for where it would go.
      if (followed && user == 0) return Status::Error(kLinkNotFollowed);
      target->exists = false;
      target->name = component;
      target->dir = std::move(dir);
      target->dir_path = std::move(dir_path);
      return Status::OK();
    }
    if (S_ISLNK(info.st_mode)) {
      if (++hops > kMaxLinkHops) return Status::FromErrno(ELOOP);
      if (info.st_uid != user && info.st_uid != dir_info.st_uid) {
        return Status::Error(kLinkNotFollowed);
      }
      followed = true;
      last_link_owner = info.st_uid;
      if (!link.empty() && link[0] == '/') {
        dir = Descriptor(&calls, RetryInterrupted([&] {
          return calls.OpenAt(AT_FDCWD, "/", kDirectoryFlags, 0);
        }));
        if (!dir.valid()) return Status::FromErrno(errno);
        if (RetryInterrupted([&] { return calls.Fstat(dir.get(), &dir_info); }) != 0)
          return Status::FromErrno(errno);
        dir_path = std::string(1, '/');  // not = "/": GCC 12 warns falsely there
      }
      if (link.empty()) return Status::FromErrno(ENOENT);
      PushLinkText(link, &pending);
      continue;
    }
    if (!last) {
      if (!S_ISDIR(info.st_mode)) return Status::FromErrno(ENOTDIR);
      Descriptor next(&calls, RetryInterrupted([&] {
        return calls.OpenAt(dir.get(), component.c_str(), kDirectoryFlags, 0);
      }));
      if (!next.valid()) return Status::FromErrno(errno == ENOENT ? ENOTDIR : errno);
      if (RetryInterrupted([&] { return calls.Fstat(next.get(), &dir_info); }) != 0)
        return Status::FromErrno(errno);
      dir = std::move(next);
      dir_path = JoinPath(dir_path, component);
      continue;
    }
    if (S_ISDIR(info.st_mode)) return Status::FromErrno(EISDIR);
    if (!S_ISREG(info.st_mode)) return Status::Error("Not a regular file");
    if (followed && user == 0 && info.st_uid != last_link_owner) {
      return Status::Error(kLinkNotFollowed);
    }
    target->exists = true;
    target->info = info;
    target->name = component;
    target->dir = std::move(dir);
    target->dir_path = std::move(dir_path);
    return Status::OK();
  }
  // The walk ended on a directory (a link to "/" or ending in "/.").
  return Status::FromErrno(EISDIR);
}

}  // namespace kestrel

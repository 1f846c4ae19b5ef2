/*
 * Keeps a small file tree as numbered nodes: a directory node lists names with node numbers, and
 * an open descriptor maps to the node it was opened on. The builders resolve whole absolute paths
 * through DirectoryAt and abort on a bad one, while the overridden calls resolve a single name
 * through Lookup and report failure by -1 and errno. Owners and permission bits are only reported,
 * through Fill; no call here is refused because of them. Nodes are not erased, so a descriptor
 * keeps working after its entry is removed.
 */
#include "testing/posix/fake_posix_calls.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kestrel {
namespace {

// Ends the program, so the builders can go on after a check without handling a failure.
[[noreturn]] void Misuse(const std::string& what, const std::string& path) {
  std::fprintf(stderr, "FakePosixCalls: %s: %s\n", what.c_str(), path.c_str());
  std::abort();
}

// Empty components are dropped: "/bbs//MWORK/" gives "bbs" and "MWORK", and "/" gives none, which
// makes DirectoryAt answer the root for it.
std::vector<std::string> ComponentsOf(const std::string& path) {
  if (path.empty() || path[0] != '/') Misuse("not an absolute path", path);
  std::vector<std::string> components;
  size_t start = 1;
  while (start < path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    if (slash > start) components.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return components;
}

// Returns -1 so that a caller can set errno and leave in one statement.
int Fail(int error_number) {
  errno = error_number;
  return -1;
}

// Where the system has no O_PATH this is false for any flags, and opening a link then ends in
// ELOOP.
bool PathOnly(int flags) {
#ifdef O_PATH
  return (flags & O_PATH) != 0;
#else
  (void)flags;
  return false;
#endif
}

}  // namespace

FakePosixCalls::FakePosixCalls() {
  root_ = next_node_++;
  // The root is its own parent, so ".." at the root stays there, as in a real file system.
  nodes_[root_] = Node{S_IFDIR | 0755, 0, "", root_, {}};
  current_ = root_;
}

// Leaves errno alone; Lookup turns the -1 into ENOENT, and the builders turn it into an abort
// where they need the entry. Node numbers start at 1, so -1 cannot be one.
int FakePosixCalls::Entry(int dir, const std::string& name) const {
  const Node& node = nodes_.at(dir);
  for (const auto& [entry, id] : node.entries) {
    if (entry == name) return id;
  }
  return -1;
}

int FakePosixCalls::DirectoryAt(const std::string& path) const {
  int dir = root_;
  for (const std::string& component : ComponentsOf(path)) {
    dir = Entry(dir, component);
    // A link fails this test even when its text names a directory, since its own mode is looked
    // at. "." and ".." get no special meaning here, unlike in Lookup.
    if (dir < 0 || !S_ISDIR(nodes_.at(dir).mode)) Misuse("no such directory", path);
  }
  return dir;
}

void FakePosixCalls::Add(const std::string& path, Node node) {
  const size_t slash = path.rfind('/');
  // "/bbs/MWORK" splits into "/bbs" and "MWORK". For "/bbs" the slash is at 0 and the directory
  // part would be empty, so "/" is put in its place. A path ending in "/" leaves an empty name and
  // aborts below.
  const std::string dir_path = slash == 0 ? "/" : path.substr(0, slash);
  const std::string name = path.substr(slash + 1);
  const int dir = DirectoryAt(dir_path);
  if (name.empty() || Entry(dir, name) >= 0) Misuse("cannot add", path);
  const int id = next_node_++;
  // Only a directory gets a parent, because another node may have several names in different
  // directories.
  if (S_ISDIR(node.mode)) node.parent = dir;
  nodes_[id] = std::move(node);
  nodes_.at(dir).entries.emplace_back(name, id);
}

void FakePosixCalls::MakeDirectory(const std::string& path, uid_t owner, mode_t mode) {
  Add(path, Node{S_IFDIR | mode, owner, "", 0, {}});
}

void FakePosixCalls::MakeFile(const std::string& path, uid_t owner, mode_t mode) {
  Add(path, Node{S_IFREG | mode, owner, "", 0, {}});
}

void FakePosixCalls::MakeFifo(const std::string& path, uid_t owner) {
  Add(path, Node{S_IFIFO | 0644, owner, "", 0, {}});
}

void FakePosixCalls::MakeLink(const std::string& path, const std::string& text, uid_t owner) {
  Add(path, Node{S_IFLNK | 0777, owner, text, 0, {}});
}

void FakePosixCalls::MakeHardLink(const std::string& from, const std::string& to) {
  const size_t from_slash = from.rfind('/');
  const int from_dir = DirectoryAt(from_slash == 0 ? "/" : from.substr(0, from_slash));
  const int id = Entry(from_dir, from.substr(from_slash + 1));
  // A directory is refused because it has a single parent, on which ".." and PathOf depend.
  if (id < 0 || S_ISDIR(nodes_.at(id).mode)) Misuse("cannot link", from);
  const size_t to_slash = to.rfind('/');
  const int to_dir = DirectoryAt(to_slash == 0 ? "/" : to.substr(0, to_slash));
  const std::string name = to.substr(to_slash + 1);
  if (name.empty() || Entry(to_dir, name) >= 0) Misuse("cannot add", to);
  // Both names now lead to the same node, so Fill reports the same st_ino for them.
  nodes_.at(to_dir).entries.emplace_back(name, id);
}

void FakePosixCalls::Remove(const std::string& path) {
  const size_t slash = path.rfind('/');
  auto& entries = nodes_.at(DirectoryAt(slash == 0 ? "/" : path.substr(0, slash))).entries;
  const std::string name = path.substr(slash + 1);
  auto found = std::find_if(entries.begin(), entries.end(),
                            [&](const auto& entry) { return entry.first == name; });
  if (found == entries.end()) Misuse("no such entry", path);
  // Only this name goes: the node stays for its other hard links and for descriptors open on it.
  entries.erase(found);
}

void FakePosixCalls::ChangeDirectory(const std::string& path) { current_ = DirectoryAt(path); }

std::string FakePosixCalls::PathOf(int fd) const {
  auto open = open_.find(fd);
  if (open == open_.end()) return "";
  int node = open->second.node;
  if (!S_ISDIR(nodes_.at(node).mode)) return "<not a directory>";
  std::vector<std::string> names;  // from the directory up to the root
  // Climbs to the root, finding each directory's name by its number in the parent's list. For
  // "/bbs/MWORK" this collects "MWORK", then "bbs", which the loop below joins in reverse.
  while (node != root_) {
    const int parent = nodes_.at(node).parent;
    for (const auto& [name, id] : nodes_.at(parent).entries) {
      if (id == node) names.push_back(name);
    }
    node = parent;
  }
  std::string path;
  for (auto name = names.rbegin(); name != names.rend(); ++name) path.append("/").append(*name);
  return path.empty() ? "/" : path;
}

// The two errors are kept apart as in the system: EBADF for a descriptor that is not open, ENOTDIR
// for one open on something else.
int FakePosixCalls::DirectoryOf(int dir_fd) const {
  int node = current_;
  if (dir_fd != AT_FDCWD) {
    auto open = open_.find(dir_fd);
    if (open == open_.end()) return Fail(EBADF);
    node = open->second.node;
  }
  if (!S_ISDIR(nodes_.at(node).mode)) return Fail(ENOTDIR);
  return node;
}

int FakePosixCalls::Lookup(int dir_fd, const char* name, bool may_follow) {
  const std::string text = name;
  // Answered before dir_fd is examined, as an absolute path does not depend on it.
  if (text == "/") return root_;
  // A name such as "bbs/MWORK" counts as unsafe whether or not it exists, because the system would
  // resolve its first part, links included.
  if (text.find('/') != std::string::npos) {
    ++unsafe_calls_;
    return Fail(EINVAL);
  }
  if (text.empty()) return Fail(ENOENT);
  const int dir = DirectoryOf(dir_fd);
  if (dir < 0) return -1;
  if (text == ".") return dir;
  if (text == "..") return nodes_.at(dir).parent;
  const int node = Entry(dir, text);
  if (node < 0) return Fail(ENOENT);
  // The link's target is not looked up: being about to follow is enough to count the call and
  // refuse it.
  if (S_ISLNK(nodes_.at(node).mode) && may_follow) {
    ++unsafe_calls_;
    return Fail(EINVAL);
  }
  return node;
}

void FakePosixCalls::Fill(int node, struct stat* info) const {
  const Node& found = nodes_.at(node);
  std::memset(info, 0, sizeof *info);
  info->st_dev = 1;
  // The node number serves as inode number and st_dev is the same for all nodes, so two results
  // describe the same node exactly when their st_ino match.
  info->st_ino = static_cast<ino_t>(node);
  info->st_mode = found.mode;
  info->st_uid = found.owner;
  info->st_gid = found.owner;
  info->st_nlink = 1;
  // The length of a link's text, as lstat reports it; 0 for the other types, whose link text is
  // empty.
  info->st_size = static_cast<off_t>(found.link.size());
}

int FakePosixCalls::OpenAt(int dir_fd, const char* name, int flags, mode_t) {
  if ((flags & O_CREAT) != 0) return Fail(ENOSYS);
  const std::string text = name;
  // "." and ".." are never links; anything else must not be followed.
  const bool may_follow = (flags & O_NOFOLLOW) == 0 && text != "." && text != "..";
  const int node = Lookup(dir_fd, name, may_follow);
  if (node < 0) return -1;
  const mode_t mode = nodes_.at(node).mode;
  // A link gets this far only with O_NOFOLLOW. With O_PATH too, the descriptor stands for the link
  // itself, which ReadLinkAt can then read by an empty name.
  if (S_ISLNK(mode) && !PathOnly(flags)) return Fail(ELOOP);
  if ((flags & O_DIRECTORY) != 0 && !S_ISDIR(mode)) return Fail(ENOTDIR);
  if (S_ISDIR(mode) && !PathOnly(flags) && (flags & O_ACCMODE) != O_RDONLY) return Fail(EISDIR);
  // Numbers are not reused, so a descriptor used after its close gives EBADF instead of reaching a
  // file opened later.
  const int fd = next_fd_++;
  open_[fd] = Open{node, PathOnly(flags)};
  return fd;
}

int FakePosixCalls::Close(int fd) { return open_.erase(fd) == 1 ? 0 : Fail(EBADF); }

int FakePosixCalls::Fstat(int fd, struct stat* info) {
  auto open = open_.find(fd);
  if (open == open_.end()) return Fail(EBADF);
  Fill(open->second.node, info);
  return 0;
}

int FakePosixCalls::FstatAt(int dir_fd, const char* name, struct stat* info, int flags) {
  const int node = Lookup(dir_fd, name, (flags & AT_SYMLINK_NOFOLLOW) == 0);
  if (node < 0) return -1;
  Fill(node, info);
  return 0;
}

ssize_t FakePosixCalls::ReadLinkAt(int dir_fd, const char* name, char* buffer, size_t size) {
  int node;
  if (name[0] == '\0') {
    // The link open on dir_fd itself (O_PATH | O_NOFOLLOW).
    auto open = open_.find(dir_fd);
    if (open == open_.end()) return Fail(EBADF);
    node = open->second.node;
    if (!S_ISLNK(nodes_.at(node).mode)) return Fail(ENOENT);
  } else {
    // Passes false because reading a link does not follow it, so only a "/" in the name can count
    // as unsafe here.
    node = Lookup(dir_fd, name, false);
    if (node < 0) return -1;
    if (!S_ISLNK(nodes_.at(node).mode)) return Fail(EINVAL);
  }
  const std::string& text = nodes_.at(node).link;
  // Text that does not fit is cut without an error: "/bbs/MWORK" with a size of 4 gives "/bbs" and
  // 4. A result equal to size may therefore be incomplete.
  const size_t count = std::min(size, text.size());
  text.copy(buffer, count);  // no terminating NUL, as readlink
  return static_cast<ssize_t>(count);
}

int FakePosixCalls::ReadDirectory(int dir_fd, std::vector<std::string>* names) {
  const int dir = DirectoryOf(dir_fd);
  if (dir < 0) return -1;
  // Cleared only after the directory is known to be valid, so a failed call leaves the caller's
  // list as it was. "." and ".." are not listed.
  names->clear();
  for (const auto& entry : nodes_.at(dir).entries) names->push_back(entry.first);
  return 0;
}

// The calls from here on fail without looking at their arguments, so even a bad descriptor gives
// ENOSYS and not EBADF.
ssize_t FakePosixCalls::Write(int, const void*, size_t) { return Fail(ENOSYS); }
ssize_t FakePosixCalls::Read(int, void*, size_t) { return Fail(ENOSYS); }
int FakePosixCalls::Fsync(int) { return Fail(ENOSYS); }
int FakePosixCalls::RenameAt(int, const char*, int, const char*) { return Fail(ENOSYS); }
int FakePosixCalls::LinkAt(int, const char*, int, const char*) { return Fail(ENOSYS); }
int FakePosixCalls::UnlinkAt(int, const char*) { return Fail(ENOSYS); }
int FakePosixCalls::Fchmod(int, mode_t) { return Fail(ENOSYS); }
int FakePosixCalls::Fchown(int, uid_t, gid_t) { return Fail(ENOSYS); }
int FakePosixCalls::FcntlLock(int, int, struct flock*) { return Fail(ENOSYS); }
int FakePosixCalls::FaccessAt(int, const char*, int, int) { return Fail(ENOSYS); }
int FakePosixCalls::InitGroups(const char*, gid_t) { return Fail(ENOSYS); }
int FakePosixCalls::SetOnlyGroup(gid_t) { return Fail(ENOSYS); }
int FakePosixCalls::SetGroupIds(gid_t, gid_t, gid_t) { return Fail(ENOSYS); }
int FakePosixCalls::SetUserIds(uid_t, uid_t, uid_t) { return Fail(ENOSYS); }
int FakePosixCalls::SetUserId(uid_t) { return Fail(ENOSYS); }
int FakePosixCalls::SetEffectiveUserId(uid_t) { return Fail(ENOSYS); }

}  // namespace kestrel

// FakePosixCalls: a PosixCalls table for tests that answers from a file
// system in memory: directories, regular files, FIFOs and symbolic links,
// each with an owner and a mode, under a running user the test sets. It
// answers the calls a walk of a path makes (OpenAt, Fstat, FstatAt,
// ReadLinkAt, ReadDirectory, Close, EffectiveUserId) as Linux does, for one
// component at a time; the calls that change files, FaccessAt, and those
// that change the process's identity are not modelled and fail with ENOSYS
// (so no test through it changes who the test program is). The keyboard's
// calls and those that tell the identity reach the system.
//
// It never follows a link on its own: OpenAt or FstatAt of a name that is
// not "." or ".." without O_NOFOLLOW or AT_SYMLINK_NOFOLLOW, and any name
// holding a "/" but "/" itself, is refused with EINVAL and counted as an
// unsafe call, so a test sees a walk that lets the kernel resolve a path.
// Directories list their entries in the order they were made.
#ifndef KESTREL_TESTING_POSIX_FAKE_POSIX_CALLS_H_
#define KESTREL_TESTING_POSIX_FAKE_POSIX_CALLS_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/posix/posix_calls.h"

namespace kestrel {

class FakePosixCalls : public PosixCalls {
 public:
  // An empty root directory owned by root, mode 0755, that is also the
  // current directory.
  FakePosixCalls();

  // The builders take absolute native paths ("/bbs/MWORK") whose every
  // directory exists, no link followed; they abort the test program on a
  // path that does not fit.

  // Makes a directory.
  void MakeDirectory(const std::string& path, uid_t owner, mode_t mode = 0755);
  // Makes a regular file.
  void MakeFile(const std::string& path, uid_t owner, mode_t mode = 0644);
  // Makes a FIFO.
  void MakeFifo(const std::string& path, uid_t owner);
  // Makes a symbolic link holding text.
  void MakeLink(const std::string& path, const std::string& text, uid_t owner);
  // Gives the existing entry at from a second name at to (a hard link).
  void MakeHardLink(const std::string& from, const std::string& to);
  // Removes the entry at path from its directory.
  void Remove(const std::string& path);
  // Makes the directory at path the current one.
  void ChangeDirectory(const std::string& path);
  // Sets the user EffectiveUserId answers.
  void SetUser(uid_t user) { user_ = user; }

  // The calls that would have let the system follow a name.
  int unsafe_calls() const { return unsafe_calls_; }
  // The descriptors open now.
  size_t open_descriptors() const { return open_.size(); }
  // The native path (from "/") of the node the descriptor is open on, or ""
  // when it is not open.
  std::string PathOf(int fd) const;

  int OpenAt(int dir_fd, const char* name, int flags, mode_t mode) override;
  ssize_t Write(int fd, const void* bytes, size_t size) override;
  ssize_t Read(int fd, void* bytes, size_t size) override;
  int Fsync(int fd) override;
  int Close(int fd) override;
  int Fstat(int fd, struct stat* info) override;
  int FstatAt(int dir_fd, const char* name, struct stat* info, int flags) override;
  ssize_t ReadLinkAt(int dir_fd, const char* name, char* buffer, size_t size) override;
  int RenameAt(int from_dir, const char* from, int to_dir, const char* to) override;
  int LinkAt(int from_dir, const char* from, int to_dir, const char* to) override;
  int UnlinkAt(int dir_fd, const char* name) override;
  int Fchmod(int fd, mode_t mode) override;
  int Fchown(int fd, uid_t owner, gid_t group) override;
  int FcntlLock(int fd, int command, struct flock* lock) override;
  int ReadDirectory(int dir_fd, std::vector<std::string>* names) override;
  uid_t EffectiveUserId() override { return user_; }
  int FaccessAt(int dir_fd, const char* name, int mode, int flags) override;
  int InitGroups(const char* user, gid_t group) override;
  int SetOnlyGroup(gid_t group) override;
  int SetGroupIds(gid_t real, gid_t effective, gid_t saved) override;
  int SetUserIds(uid_t real, uid_t effective, uid_t saved) override;
  int SetUserId(uid_t user) override;
  int SetEffectiveUserId(uid_t user) override;

 private:
  struct Node {
    mode_t mode;  // type and permission bits
    uid_t owner;
    std::string link;                                  // a link's text
    int parent = 0;                                    // a directory's parent
    std::vector<std::pair<std::string, int>> entries;  // a directory's, in order made
  };
  struct Open {
    int node;
    bool path_only;  // O_PATH
  };

  // The node of the directory at the absolute path, no link followed.
  int DirectoryAt(const std::string& path) const;
  // Adds a new node under the path's last component.
  void Add(const std::string& path, Node node);
  // The node of the entry name in the directory node dir, or -1.
  int Entry(int dir, const std::string& name) const;
  // The node a directory descriptor (or AT_FDCWD) stands for, or -1 with errno.
  int DirectoryOf(int dir_fd) const;
  // The node name stands for from dir_fd, no link followed, or -1 with errno;
  // may_follow tells whether the call would follow a link it ended at.
  int Lookup(int dir_fd, const char* name, bool may_follow);
  void Fill(int node, struct stat* info) const;

  std::map<int, Node> nodes_;
  std::map<int, Open> open_;
  int next_node_ = 1;
  int next_fd_ = 1000;
  int root_ = 0;
  int current_ = 0;
  uid_t user_ = 0;
  int unsafe_calls_ = 0;
};

}  // namespace kestrel

#endif  // KESTREL_TESTING_POSIX_FAKE_POSIX_CALLS_H_

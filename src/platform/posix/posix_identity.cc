#include "platform/posix/posix_identity.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/posix/posix_descriptor.h"
#include "platform/posix/posix_path_walk.h"

namespace kestrel {
namespace {

// The board's configuration file, whose owner is the board's.
constexpr char kBoardConfigurationName[] = "KESTREL.CFG";
constexpr uid_t kRootUser = 0;
constexpr gid_t kRootGroup = 0;
// The first buffer for a passwd entry, when the system suggests none.
constexpr size_t kPasswdBufferSize = 4096;
// Beyond this, a passwd entry is taken as broken rather than long.
constexpr size_t kMaxPasswdBufferSize = 1 << 20;

// A user as the run takes it on.
struct Account {
  uid_t user = 0;
  gid_t group = 0;
  bool has_passwd_entry = false;
  std::string name;  // the passwd name, else the number
};

// Looks the user up in the passwd database; a user it does not hold is
// named by number. Fails only when the database cannot be read.
Status FindAccount(PosixCalls& calls, uid_t user, Account* account) {
  account->user = user;
  account->name = std::to_string(user);
  account->has_passwd_entry = false;
  const long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<size_t>(suggested) : kPasswdBufferSize);
  for (;;) {
    struct passwd entry;
    struct passwd* found = nullptr;
    const int error = calls.FindPasswdEntry(user, &entry, buffer.data(), buffer.size(), &found);
    if (error == ERANGE && buffer.size() < kMaxPasswdBufferSize) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (error == EINTR) continue;
    if (found != nullptr) {
      account->has_passwd_entry = true;
      account->name = entry.pw_name;
      account->group = entry.pw_gid;
      return Status::OK();
    }
    // These are how the systems say "no such user".
    if (error == 0 || error == ENOENT || error == ESRCH || error == EBADF || error == EPERM) {
      return Status::OK();
    }
    return Status::FromErrno(error);
  }
}

// The user's name as the messages show it: the passwd name, else the number.
std::string NameOf(PosixCalls& calls, uid_t user) {
  Account account;
  FindAccount(calls, user, &account);
  return account.name;
}

// The failure of a change of identity, in the one line the run ends with.
Status CannotRunAs(const std::string& who, const Status& why) {
  return Status::Error("Cannot run as " + who + ": " + why.message());
}

// Sets the groups and then the user, real, effective and saved. Where the
// system sets only the real and effective IDs, the saved ones follow, and
// IsForGood proves it.
Status SwitchTo(PosixCalls& calls, const Account& account) {
  if (account.has_passwd_entry) {
    if (calls.InitGroups(account.name.c_str(), account.group) != 0) {
      return Status::FromErrno(errno);
    }
  } else if (calls.SetOnlyGroup(account.group) != 0) {
    return Status::FromErrno(errno);
  }
  if (calls.SetGroupIds(account.group, account.group, account.group) != 0) {
    return Status::FromErrno(errno);
  }
  if (calls.SetUserIds(account.user, account.user, account.user) != 0) {
    return Status::FromErrno(errno);
  }
  return Status::OK();
}

// True when the process is the account, real, effective and (where it can
// be asked) saved, and can no longer become root again.
bool IsForGood(PosixCalls& calls, const Account& account) {
  if (calls.RealUserId() != account.user || calls.EffectiveUserId() != account.user ||
      calls.RealGroupId() != account.group || calls.EffectiveGroupId() != account.group) {
    return false;
  }
  uid_t real = 0, effective = 0, saved = 0;
  if (calls.GetUserIds(&real, &effective, &saved) == 0) {
    if (saved != account.user) return false;
  } else if (errno != ENOSYS) {
    return false;
  }
  gid_t real_group = 0, effective_group = 0, saved_group = 0;
  if (calls.GetGroupIds(&real_group, &effective_group, &saved_group) == 0) {
    if (saved_group != account.group) return false;
  } else if (errno != ENOSYS) {
    return false;
  }
  return calls.SetUserId(kRootUser) != 0 && calls.SetEffectiveUserId(kRootUser) != 0;
}

Status BecomeForGood(PosixCalls& calls, uid_t user, const BoardOwners& owners) {
  Account account;
  Status status = FindAccount(calls, user, &account);
  if (!status.ok()) return CannotRunAs(account.name, status);
  if (!account.has_passwd_entry) {
    // Root's group would hand the board's account what root's group may read.
    if (owners.directory_group == kRootGroup) {
      return CannotRunAs(account.name,
                         Status::Error("no passwd entry and the directory's group is root"));
    }
    account.group = owners.directory_group;
  }
  status = SwitchTo(calls, account);
  if (!status.ok()) return CannotRunAs(account.name, status);
  if (!IsForGood(calls, account)) {
    return CannotRunAs(account.name, Status::Error("root's rights were not given up"));
  }
  return Status::OK();
}

}  // namespace

IdentityChoice ChooseIdentity(const BoardOwners& owners) {
  IdentityChoice choice;
  const uid_t configuration = owners.has_configuration ? owners.configuration : kRootUser;
  if (configuration != kRootUser && owners.directory != kRootUser &&
      configuration != owners.directory) {
    choice.kind = IdentityChoice::kOwnersDiffer;
  } else if (configuration != kRootUser || owners.directory != kRootUser) {
    choice.kind = IdentityChoice::kBecomeUser;
    choice.user = configuration != kRootUser ? configuration : owners.directory;
  }
  return choice;
}

Status FindBoardOwners(PosixCalls& calls, BoardOwners* owners) {
  Descriptor dir(&calls, RetryInterrupted([&] {
    return calls.OpenAt(AT_FDCWD, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY, 0);
  }));
  if (!dir.valid()) return Status::FromErrno(errno);
  struct stat info;
  if (RetryInterrupted([&] { return calls.Fstat(dir.get(), &info); }) != 0) {
    return Status::FromErrno(errno);
  }
  owners->directory = info.st_uid;
  owners->directory_group = info.st_gid;
  owners->has_configuration = false;
  owners->configuration_name.clear();

  std::string name = kBoardConfigurationName;
  int result = RetryInterrupted(
      [&] { return calls.FstatAt(dir.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW); });
  if (result != 0 && errno == ENOENT) {
    // No entry of that name: the first in byte order that differs only in
    // case, as every other lookup of a name finds it.
    std::string other;
    Status status = FindNameIgnoringCase(calls, dir.get(), name, &other);
    if (!status.ok()) return status;
    if (other.empty()) return Status::OK();
    name = std::move(other);
    result = RetryInterrupted(
        [&] { return calls.FstatAt(dir.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW); });
    // Gone since the listing: as if it had never been there.
    if (result != 0 && errno == ENOENT) return Status::OK();
  }
  if (result != 0) return Status::FromErrno(errno);
  owners->has_configuration = true;
  owners->configuration_name = name;
  owners->configuration = info.st_uid;
  return Status::OK();
}

Status TakeBoardOwnersIdentity(PosixCalls& calls) {
  if (calls.EffectiveUserId() != kRootUser) return Status::OK();
  BoardOwners owners;
  Status status = FindBoardOwners(calls, &owners);
  if (!status.ok()) return CannotRunAs("the board's owner", status);
  const IdentityChoice choice = ChooseIdentity(owners);
  switch (choice.kind) {
    case IdentityChoice::kStayRoot:
      return Status::OK();
    case IdentityChoice::kOwnersDiffer:
      return Status::Error(owners.configuration_name + " belongs to " +
                           NameOf(calls, owners.configuration) + ", its directory to " +
                           NameOf(calls, owners.directory) + ": run as one of them");
    case IdentityChoice::kBecomeUser:
      return BecomeForGood(calls, choice.user, owners);
  }
  return Status::OK();
}

}  // namespace kestrel

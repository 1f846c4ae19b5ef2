// The names of a pair's lock, the same on every system: the lock is named
// after the part of the bulletin's name up to its last period, so that
// TOPTEN.BBS and TOPTEN.ANS share the lock file .TOPTEN.kestrel-lock.
// Names are narrow (POSIX bytes) or wide (Windows UTF-16).
#ifndef KESTREL_PLATFORM_LOCK_NAMES_H_
#define KESTREL_PLATFORM_LOCK_NAMES_H_

#include <iterator>

namespace kestrel {

// The part of a bulletin's file name the lock is named after: up to its
// last period (the whole name when it has none past its first character).
template <typename Name>
Name LockBaseFor(const Name& name) {
  const auto period = name.rfind('.');
  if (period == Name::npos || period == 0) return name;
  return name.substr(0, period);
}

// The lock file's name for a base: "." + base + ".kestrel-lock".
template <typename Name>
Name LockFileNameFor(const Name& base) {
  static constexpr char kSuffix[] = ".kestrel-lock";
  Name file(1, '.');
  file += base;
  file.append(std::begin(kSuffix), std::end(kSuffix) - 1);
  return file;
}

}  // namespace kestrel

#endif  // KESTREL_PLATFORM_LOCK_NAMES_H_

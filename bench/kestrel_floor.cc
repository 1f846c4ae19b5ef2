// kestrel_floor: the least a durable run of Kestrel must do, for the
// benchmark to measure Kestrel against: read KESTREL.CFG and the user file
// it names, write a plain and a colour temporary bulletin of the size a full
// top ten takes, flush both to disk, rename both into place and flush the
// directory.
//
// It does that work and nothing more: every byte goes through one fixed
// buffer in read() calls of the size Kestrel reads in, nothing is kept or
// allocated, so its time and page faults are the floor's own and cannot grow
// with the user file beyond the reads themselves.
//
// Usage: kestrel_floor (in the board's directory, as kestrel runs)
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

// The size of one read(), as Kestrel reads the user file.
constexpr size_t kChunkBytes = 64 * 1024;
// A full top ten's plain and colour bulletin.
constexpr size_t kPlainBulletinBytes = 1120;
constexpr size_t kColourBulletinBytes = 1190;
// The longest path the floor builds from a line of KESTREL.CFG.
constexpr size_t kPathBytes = 512;

// The one buffer every read goes into; static, so no read grows anything.
char g_buffer[kChunkBytes];

// Reads the whole file at path in chunks into g_buffer, each chunk over the
// one before, and returns its size, or -1. When it fits in g_buffer
// (KESTREL.CFG does), g_buffer then holds it all.
long long ReadThrough(const char* path) {
  const int fd = open(path, O_RDONLY);
  if (fd < 0) return -1;
  long long total = 0;
  size_t filled = 0;
  ssize_t got;
  while ((got = read(fd, g_buffer + filled, sizeof g_buffer - filled)) > 0) {
    total += got;
    filled += static_cast<size_t>(got);
    if (filled == sizeof g_buffer) filled = 0;
  }
  close(fd);
  return got < 0 ? -1 : total;
}

// Copies line number line (from 1) of the DOS text in g_buffer[0, length)
// to out followed by suffix. Returns false when the line or the path is
// missing or too long.
bool LinePath(size_t length, int line, const char* suffix, char (&out)[kPathBytes]) {
  size_t start = 0;
  for (int i = 1; i < line; ++i) {
    const void* end = std::memchr(g_buffer + start, '\n', length - start);
    if (end == nullptr) return false;
    start = static_cast<size_t>(static_cast<const char*>(end) - g_buffer) + 1;
  }
  size_t stop = start;
  while (stop < length && g_buffer[stop] != '\n' && g_buffer[stop] != '\r') ++stop;
  const size_t suffix_length = std::strlen(suffix);
  if (stop - start + suffix_length + 1 > kPathBytes) return false;
  std::memcpy(out, g_buffer + start, stop - start);
  std::memcpy(out + (stop - start), suffix, suffix_length + 1);
  return true;
}

// Writes bytes bytes from g_buffer to a new file at path and flushes it to disk.
bool WriteDurably(const char* path, size_t bytes) {
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  const bool ok = write(fd, g_buffer, bytes) == static_cast<ssize_t>(bytes) && fsync(fd) == 0;
  return close(fd) == 0 && ok;
}

}  // namespace

int main() {
  const long long config_bytes = ReadThrough("KESTREL.CFG");
  if (config_bytes < 0 || config_bytes >= static_cast<long long>(sizeof g_buffer)) return 1;
  const auto config_length = static_cast<size_t>(config_bytes);
  char users[kPathBytes];
  char plain[kPathBytes];
  char plain_temporary[kPathBytes];
  char colour[kPathBytes];
  char colour_temporary[kPathBytes];
  if (!LinePath(config_length, 3, "/MWORK/USERS.DAT", users) ||
      !LinePath(config_length, 4, ".BBS", plain) ||
      !LinePath(config_length, 4, ".BBS.tmp", plain_temporary) ||
      !LinePath(config_length, 4, ".ANS", colour) ||
      !LinePath(config_length, 4, ".ANS.tmp", colour_temporary)) {
    return 1;
  }
  const long long user_bytes = ReadThrough(users);
  if (user_bytes < 0) return 1;
  std::memset(g_buffer, 'b', kColourBulletinBytes);
  if (!WriteDurably(plain_temporary, kPlainBulletinBytes) ||
      !WriteDurably(colour_temporary, kColourBulletinBytes)) {
    return 1;
  }
  if (rename(plain_temporary, plain) != 0 || rename(colour_temporary, colour) != 0) return 1;
  const int directory = open(".", O_RDONLY | O_DIRECTORY);
  if (directory < 0 || fsync(directory) != 0) return 1;
  close(directory);
  std::printf("%lld bytes read\n", config_bytes + user_bytes);
  return 0;
}

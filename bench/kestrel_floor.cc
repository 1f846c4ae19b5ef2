// kestrel_floor: the least a durable run of Kestrel must do, for the
// benchmark to measure Kestrel against: read KESTREL.CFG and the user file
// it names, write two 1,100-byte temporary bulletins, flush them to disk,
// rename both into place and flush the directory.
//
// Usage: kestrel_floor (in the board's directory, as kestrel runs)
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

constexpr size_t kBulletinBytes = 1100;

// The whole content of path, or false.
bool ReadAll(const std::string& path, std::string* content) {
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  char buffer[1 << 16];
  ssize_t got;
  while ((got = read(fd, buffer, sizeof buffer)) > 0) content->append(buffer, got);
  close(fd);
  return got == 0;
}

// Writes a temporary bulletin of kBulletinBytes and flushes it to disk.
bool WriteDurably(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  const std::string bytes(kBulletinBytes, 'b');
  const bool ok =
      write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) && fsync(fd) == 0;
  return close(fd) == 0 && ok;
}

// Line number line (from 1) of DOS text, without its line end.
std::string Line(const std::string& text, int line) {
  size_t start = 0;
  for (int i = 1; i < line; ++i) start = text.find('\n', start) + 1;
  std::string out = text.substr(start, text.find('\n', start) - start);
  if (!out.empty() && out.back() == '\r') out.pop_back();
  return out;
}

}  // namespace

int main() {
  std::string config;
  if (!ReadAll("KESTREL.CFG", &config)) return 1;
  std::string users;
  if (!ReadAll(Line(config, 3) + "/MWORK/USERS.DAT", &users)) return 1;
  const std::string name = Line(config, 4);
  if (!WriteDurably(name + ".BBS.tmp") || !WriteDurably(name + ".ANS.tmp")) return 1;
  if (rename((name + ".BBS.tmp").c_str(), (name + ".BBS").c_str()) != 0) return 1;
  if (rename((name + ".ANS.tmp").c_str(), (name + ".ANS").c_str()) != 0) return 1;
  const int directory = open(".", O_RDONLY | O_DIRECTORY);
  if (directory < 0 || fsync(directory) != 0) return 1;
  close(directory);
  std::printf("%zu bytes read\n", config.size() + users.size());
  return 0;
}

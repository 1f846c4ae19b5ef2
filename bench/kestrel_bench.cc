// kestrel_bench: the speed and size figures of a 32,767-caller board.
//
// Prints: the time of the ranking sort with its 32,767 progress draws; the
// time and peak memory of a whole run of the kestrel program with standard
// output a pipe; the bytes a whole run sends to a smart terminal.
//
// Usage: kestrel_bench PATH-TO-KESTREL
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include "app/driver.h"
#include "console/console.h"
#include "console/run_context.h"
#include "input/user_table.h"
#include "platform/file_system.h"
#include "platform/posix_platform.h"
#include "ranking/sort.h"
#include "testing/fake_keyboard.h"
#include "testing/fake_terminal.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kCallers = 32767;

// A terminal that only counts what it is sent.
class CountingTerminal : public kestrel::Terminal {
 public:
  bool IsInteractive() const override { return true; }
  bool IsSmart() const override { return true; }
  bool ColourAllowed() const override { return true; }
  int Rows() const override { return 25; }
  int Columns() const override { return 80; }
  void Write(std::string_view bytes) override { bytes_ += bytes.size(); }
  void Flush() override {}
  bool OutputTaken() override { return true; }
  void Drain() override {}
  size_t bytes() const { return bytes_; }

 private:
  size_t bytes_ = 0;
};

// Writes a board of kCallers random callers: the most a user file can hold.
void WriteBoard(const std::string& root) {
  mkdir((root + "/bbs").c_str(), 0777);
  mkdir((root + "/bbs/MWORK").c_str(), 0777);
  std::ofstream(root + "/KESTREL.CFG", std::ios::binary)
      << "Sysop\r\nbenchmark\r\nbbs\r\nTOPTEN\r\n1\r\n-.1\r\n2.5\r\n";
  std::ofstream users(root + "/bbs/MWORK/USERS.DAT", std::ios::binary);
  std::mt19937 random(1994);
  for (int i = 0; i < kCallers; ++i) {
    std::string record(256, '\0');
    std::string name = "Caller " + std::to_string(i);
    record.replace(0, name.size(), name);
    for (int field = 0; field < 3; ++field) {
      uint32_t value = random() % 200000;
      for (int b = 0; b < 4; ++b) record[173 + 4 * field + b] = static_cast<char>(value >> (8 * b));
    }
    users << record;
  }
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void BenchSort() {
  kestrel::UserTable.Create(kCallers);
  std::mt19937 random(7);
  for (int row = 1; row <= kCallers; ++row) {
    kestrel::UserTable.Name[row] = "Caller " + std::to_string(row) + '\0';
    kestrel::UserTable.Points[row] = static_cast<int32_t>(random() % 100000);
  }
  kestrel::FakeTerminal terminal(/*smart=*/false);
  kestrel::Console console(&terminal);
  kestrel::FakeKeyboard keyboard;
  std::unique_ptr<kestrel::FileSystem> files = kestrel::NewPosixFileSystem();
  kestrel::ScopedRunContext context({&console, files.get(), &keyboard});
  Clock::time_point start = Clock::now();
  kestrel::SortByPoints(kestrel::UserTable.Points, kestrel::UserTable.UserCount);
  std::printf("ranking sort, %d callers, %d progress draws: %.3f s (target 0.5 s)\n", kCallers,
              keyboard.break_polls(), Seconds(Clock::now() - start));
}

void BenchWholeRun(const std::string& binary, const std::string& root) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) std::abort();
  Clock::time_point start = Clock::now();
  pid_t child = fork();
  if (child == 0) {
    if (chdir(root.c_str()) != 0) _exit(127);
    dup2(pipe_ends[1], 1);
    close(pipe_ends[0]);
    execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipe_ends[1]);
  char buffer[4096];
  size_t screen = 0;
  for (ssize_t n; (n = read(pipe_ends[0], buffer, sizeof buffer)) > 0;)
    screen += static_cast<size_t>(n);
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  double elapsed = Seconds(Clock::now() - start);
  std::printf(
      "whole run, output a pipe: exit %d, %.3f s (target 1 s), peak memory %.1f MB (target 16 MB), "
      "%zu bytes of plain screen\n",
      WIFEXITED(status) ? WEXITSTATUS(status) : -1, elapsed, usage.ru_maxrss / 1024.0, screen);
}

void BenchTerminalBytes(const std::string& root) {
  char* previous = getcwd(nullptr, 0);
  if (chdir(root.c_str()) != 0) std::abort();
  CountingTerminal terminal;
  kestrel::FakeKeyboard keyboard;
  std::unique_ptr<kestrel::FileSystem> files = kestrel::NewPosixFileSystem();
  int code = kestrel::RunKestrel(&terminal, files.get(), &keyboard);
  std::printf("whole run on a terminal: exit %d, %.3f MB sent (target 1.5 MB)\n", code,
              terminal.bytes() / 1e6);
  if (chdir(previous) != 0) std::abort();
  std::free(previous);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kestrel_bench PATH-TO-KESTREL\n");
    return 2;
  }
  char pattern[] = "/tmp/kestrel-bench-XXXXXX";
  const std::string root = mkdtemp(pattern);
  WriteBoard(root);
  BenchSort();
  char* binary = realpath(argv[1], nullptr);
  if (binary == nullptr) {
    std::fprintf(stderr, "kestrel_bench: cannot find %s\n", argv[1]);
    return 2;
  }
  BenchWholeRun(binary, root);
  std::free(binary);
  BenchTerminalBytes(root);
  std::string command = "rm -rf '" + root + "'";
  return std::system(command.c_str()) == 0 ? 0 : 1;
}

// kestrel_bench: the speed and size figures of Kestrel, measured against
// the floor in the same run, on boards in a directory on disk (below the
// current directory).
//
// Prints: the time of the ranking sort with its 32,767 progress draws; for
// boards of 1, 1,000, 8,000 and 32,767 callers, the floor (kestrel_floor:
// the least a durable run must do) and whole runs of kestrel with standard
// output a pipe, taken in turn in pairs, with the medians of their times,
// the median of the pairs' ratios (targets: at most 1.2 at 1 caller, at
// most 2.0 at 32,767), the peak memory (target: no more than 5.5 MB) and
// the page faults of each; the bytes a whole run on the largest board sends
// to an 80x25 smart terminal (target: at most 20,000); and a run on a
// pseudo-terminal drained at 9,600 baud: when the run ended (target 1.5 s)
// and when the terminal had its complete final screen (target 2 s), which
// must be the screen of the piped run.
//
// A figure over its target is printed as such and does not change the exit
// code: times depend on the machine. The exit code is 1 when a run or the
// floor failed or the terminal showed another screen than the piped run.
//
// Usage: kestrel_bench PATH-TO-KESTREL PATH-TO-KESTREL_FLOOR
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "app/driver.h"
#include "common/cp437.h"
#include "console/console.h"
#include "console/run_context.h"
#include "input/user_table.h"
#include "platform/file_system.h"
#include "platform/posix/posix_platform.h"
#include "ranking/sort.h"
#include "testing/fake_keyboard.h"
#include "testing/fake_terminal.h"
#include "testing/replay_terminal.h"

namespace {

using Clock = std::chrono::steady_clock;

// The board sizes measured: one caller, two in between and the most a
// user file can hold.
constexpr int kBoardSizes[] = {1, 1000, 8000, 32767};
constexpr int kLargestBoard = 32767;
constexpr int kPairs = 31;
// The targets: the ratio at one caller and at the largest board, and the
// peak memory of a run.
constexpr double kOneCallerRatioTarget = 1.2;
constexpr double kLargestRatioTarget = 2.0;
constexpr double kPeakMegabytesTarget = 5.5;
constexpr double kBaud = 9600;
constexpr double kBytesPerSecond = kBaud / 10;  // a start bit, 8 data bits, a stop bit
constexpr long kTmpfsMagic = 0x01021994;

// A smart 80x25 terminal that only counts what it is sent.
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
  void WriteAtOnce(std::string_view bytes) override { bytes_ += bytes.size(); }
  size_t bytes() const { return bytes_; }

 private:
  size_t bytes_ = 0;
};

// Writes a board of callers random callers in the new directory root.
void WriteBoard(const std::string& root, int callers) {
  mkdir(root.c_str(), 0777);
  mkdir((root + "/bbs").c_str(), 0777);
  mkdir((root + "/bbs/MWORK").c_str(), 0777);
  std::ofstream(root + "/KESTREL.CFG", std::ios::binary)
      << "Sysop\r\nbenchmark\r\nbbs\r\nTOPTEN\r\n1\r\n-.1\r\n2.5\r\n";
  std::ofstream users(root + "/bbs/MWORK/USERS.DAT", std::ios::binary);
  std::mt19937 random(1994);
  for (int i = 0; i < callers; ++i) {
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

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void BenchSort() {
  kestrel::UserTable.Create(kLargestBoard);
  std::mt19937 random(7);
  for (int row = 1; row <= kLargestBoard; ++row) {
    kestrel::UserTable.Name[row] = "Caller " + std::to_string(row) + '\0';
    kestrel::UserTable.Points[row] = static_cast<int32_t>(random() % 100000);
  }
  kestrel::FakeTerminal terminal(/*smart=*/false);
  kestrel::Console console(&terminal);
  kestrel::FakeKeyboard keyboard;
  std::unique_ptr<kestrel::FileSystem> files = kestrel::NewPosixFileSystem();
  kestrel::ScopedRunContext context({&console, files.get(), &keyboard});
  Clock::time_point start = Clock::now();
  kestrel::SortByPoints(kestrel::UserTable);
  std::printf("ranking sort, %d callers, %d progress draws: %.4f s\n", kLargestBoard,
              keyboard.break_polls(), Seconds(Clock::now() - start));
  kestrel::ResetUserTable();
}

// One run of a program in root with standard output a pipe.
struct PipedRun {
  int exit_code;
  double seconds;
  long peak_kilobytes;
  long page_faults;
  std::string output;
};

PipedRun RunPiped(const std::string& binary, const std::string& root) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) std::abort();
  Clock::time_point start = Clock::now();
  pid_t child = fork();
  if (child == 0) {
    if (chdir(root.c_str()) != 0) _exit(127);
    dup2(pipe_ends[1], 1);
    close(pipe_ends[0]);
    close(pipe_ends[1]);
    execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipe_ends[1]);
  PipedRun run{};
  char buffer[4096];
  for (ssize_t n; (n = read(pipe_ends[0], buffer, sizeof buffer)) > 0;)
    run.output.append(buffer, n);
  close(pipe_ends[0]);
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  run.seconds = Seconds(Clock::now() - start);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.peak_kilobytes = usage.ru_maxrss;
  run.page_faults = usage.ru_minflt + usage.ru_majflt;
  return run;
}

// What the pairs on one board gave.
struct BoardFigures {
  int callers;
  double floor_seconds;  // medians
  double run_seconds;
  double ratio;               // the median of the pairs' ratios
  long floor_peak_kilobytes;  // the highest of the runs
  long run_peak_kilobytes;
  double floor_faults;  // medians
  double run_faults;
  int failed_runs;
};

// The floor and kestrel run in turn in kPairs pairs on the board in root;
// *screen is kestrel's plain screen.
BoardFigures BenchAgainstTheFloor(const std::string& kestrel, const std::string& floor,
                                  const std::string& root, int callers, std::string* screen) {
  std::vector<double> floors, runs, ratios, floor_faults, run_faults;
  BoardFigures figures{};
  figures.callers = callers;
  RunPiped(floor, root);  // first runs bring the files and programs into the cache
  RunPiped(kestrel, root);
  for (int pair = 0; pair < kPairs; ++pair) {
    const PipedRun base = RunPiped(floor, root);
    const PipedRun run = RunPiped(kestrel, root);
    if (base.exit_code != 0 || run.exit_code != 0) ++figures.failed_runs;
    floors.push_back(base.seconds);
    runs.push_back(run.seconds);
    ratios.push_back(run.seconds / base.seconds);
    floor_faults.push_back(static_cast<double>(base.page_faults));
    run_faults.push_back(static_cast<double>(run.page_faults));
    figures.floor_peak_kilobytes = std::max(figures.floor_peak_kilobytes, base.peak_kilobytes);
    figures.run_peak_kilobytes = std::max(figures.run_peak_kilobytes, run.peak_kilobytes);
    *screen = run.output;
  }
  figures.floor_seconds = Median(floors);
  figures.run_seconds = Median(runs);
  figures.ratio = Median(ratios);
  figures.floor_faults = Median(floor_faults);
  figures.run_faults = Median(run_faults);
  return figures;
}

// The ratio target of a board of callers, or 0 when it has none.
double RatioTarget(int callers) {
  if (callers == 1) return kOneCallerRatioTarget;
  if (callers == kLargestBoard) return kLargestRatioTarget;
  return 0;
}

void PrintFigures(const std::vector<BoardFigures>& boards) {
  std::printf(
      "\nwhole runs with output a pipe against the floor (read both files, write two bulletins,\n"
      "fsync them, rename both, fsync the directory): medians of %d pairs taken in turn\n\n",
      kPairs);
  std::printf("%8s %9s %9s %6s %-14s %9s %9s %-14s %8s %8s\n", "callers", "floor ms", "run ms",
              "ratio", "(target)", "floor MB", "run MB", "(target)", "floor pf", "run pf");
  for (const BoardFigures& board : boards) {
    const double target = RatioTarget(board.callers);
    char ratio_target[32] = "";
    if (target > 0) {
      std::snprintf(ratio_target, sizeof ratio_target, "%s%.1f",
                    board.ratio > target ? "OVER " : "<= ", target);
    }
    const double run_megabytes = board.run_peak_kilobytes / 1024.0;
    char memory_target[32];
    std::snprintf(memory_target, sizeof memory_target, "%s%.1f",
                  run_megabytes > kPeakMegabytesTarget ? "OVER " : "<= ", kPeakMegabytesTarget);
    std::printf("%8d %9.2f %9.2f %6.2f %-14s %9.2f %9.2f %-14s %8.0f %8.0f%s\n", board.callers,
                board.floor_seconds * 1000, board.run_seconds * 1000, board.ratio, ratio_target,
                board.floor_peak_kilobytes / 1024.0, run_megabytes, memory_target,
                board.floor_faults, board.run_faults,
                board.failed_runs != 0 ? "  FAILED RUNS" : "");
  }
  std::printf(
      "\n(ratio: the median of the pairs' run / floor; MB: the highest peak memory, ru_maxrss;\n"
      "pf: page faults, minor and major; OVER: over target)\n");
  for (const BoardFigures& board : boards) {
    const double target = RatioTarget(board.callers);
    if (target > 0 && board.ratio > target) {
      std::printf("over target: run / floor at %d caller%s is %.2f, the target at most %.1f\n",
                  board.callers, board.callers == 1 ? "" : "s", board.ratio, target);
    }
    if (board.run_peak_kilobytes / 1024.0 > kPeakMegabytesTarget) {
      std::printf(
          "over target: peak memory at %d caller%s is %.2f MB, the target at most %.1f MB\n",
          board.callers, board.callers == 1 ? "" : "s", board.run_peak_kilobytes / 1024.0,
          kPeakMegabytesTarget);
    }
  }
}

void BenchTerminalBytes(const std::string& root) {
  char* previous = getcwd(nullptr, 0);
  if (chdir(root.c_str()) != 0) std::abort();
  CountingTerminal terminal;
  kestrel::FakeKeyboard keyboard;
  std::unique_ptr<kestrel::FileSystem> files = kestrel::NewPosixFileSystem();
  int code = kestrel::RunKestrel(&terminal, files.get(), &keyboard);
  std::printf(
      "whole run on an 80x25 terminal (in process), %d callers: exit %d, %zu bytes sent (target "
      "at most 20,000%s)\n",
      kLargestBoard, code, terminal.bytes(), terminal.bytes() > 20000 ? ", OVER" : "");
  if (chdir(previous) != 0) std::abort();
  std::free(previous);
}

// What an 80x25 terminal shows after bytes, as the plain screen text is
// written: UTF-8 rows up to the last non-blank one, trailing blanks removed.
std::string ShownText(const std::string& bytes, std::string* faults) {
  kestrel::ReplayTerminal terminal(25, 80, kestrel::Cell{}, kestrel::Cell{});
  terminal.Feed(bytes);
  *faults = terminal.faults();
  std::vector<std::string> rows;
  for (int row = 1; row <= 25; ++row) {
    int length = 80;
    while (length > 0 && terminal.At(row, length).byte == ' ') --length;
    std::string text;
    for (int column = 1; column <= length; ++column)
      kestrel::AppendCp437AsUtf8(terminal.At(row, column).byte, &text);
    rows.push_back(text);
  }
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  std::string text;
  for (const std::string& row : rows) text += row + "\n";
  return text;
}

// A run on a pseudo-terminal whose reader takes 960 bytes a second; false
// when it showed another screen than piped_screen.
bool BenchSlowTerminal(const std::string& binary, const std::string& root,
                       const std::string& piped_screen) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    std::printf("9,600-baud terminal: no pseudo-terminal here, not measured\n");
    return true;
  }
  const std::string slave_name = ptsname(master);
  struct winsize size = {};
  size.ws_row = 25;
  size.ws_col = 80;
  Clock::time_point start = Clock::now();
  pid_t child = fork();
  if (child == 0) {
    setsid();
    const int slave = open(slave_name.c_str(), O_RDWR);
    if (slave < 0) _exit(127);
    ioctl(slave, TIOCSCTTY, 0);
    ioctl(slave, TIOCSWINSZ, &size);
    dup2(slave, 0);
    dup2(slave, 1);
    dup2(slave, 2);
    if (slave > 2) close(slave);
    close(master);
    if (chdir(root.c_str()) != 0) _exit(127);
    setenv("TERM", "xterm", 1);
    unsetenv("NO_COLOR");
    execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string received;
  double ended = -1;
  double last_byte = 0;
  int status = 0;
  for (;;) {
    const double now = Seconds(Clock::now() - start);
    if (ended < 0 && waitpid(child, &status, WNOHANG) == child) ended = now;
    const auto allowed = static_cast<size_t>(now * kBytesPerSecond);
    if (allowed > received.size()) {
      struct pollfd input = {master, POLLIN, 0};
      if (poll(&input, 1, 5) > 0) {
        char buffer[4096];
        const size_t want = std::min(sizeof buffer, allowed - received.size());
        const ssize_t got = read(master, buffer, want);
        if (got <= 0) break;  // the terminal is closed and empty
        received.append(buffer, static_cast<size_t>(got));
        last_byte = Seconds(Clock::now() - start);
        continue;
      }
      if (ended >= 0 && (input.revents & (POLLHUP | POLLERR)) != 0) break;
    } else {
      usleep(2000);
    }
    if (now > 120) break;
  }
  if (ended < 0) {
    waitpid(child, &status, 0);
    ended = Seconds(Clock::now() - start);
  }
  close(master);
  std::string faults;
  const std::string shown = ShownText(received, &faults);
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::printf(
      "run on a pseudo-terminal drained at 9,600 baud, %d callers: exit %d, ended after %.3f s "
      "(target 1.5 s%s), final screen complete after %.3f s (target 2 s%s), %zu bytes\n",
      kLargestBoard, code, ended, ended > 1.5 ? ", OVER" : "", last_byte,
      last_byte > 2 ? ", OVER" : "", received.size());
  std::printf("  the screen it shows is the piped run's: %s%s%s\n",
              shown == piped_screen ? "yes" : "NO",
              faults.empty() ? "" : "; faults: ", faults.c_str());
  return code == 0 && shown == piped_screen && faults.empty();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: kestrel_bench PATH-TO-KESTREL PATH-TO-KESTREL_FLOOR\n");
    return 2;
  }
  char* kestrel = realpath(argv[1], nullptr);
  char* floor = realpath(argv[2], nullptr);
  if (kestrel == nullptr || floor == nullptr) {
    std::fprintf(stderr, "kestrel_bench: cannot find %s or %s\n", argv[1], argv[2]);
    return 2;
  }
  char pattern[] = "kestrel-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 2;
  char* absolute = realpath(pattern, nullptr);
  const std::string root = absolute;
  std::free(absolute);
  struct statfs file_system {};
  if (statfs(root.c_str(), &file_system) == 0 && file_system.f_type == kTmpfsMagic) {
    std::printf("note: %s is on tmpfs, not on disk: fsync costs nothing there\n", root.c_str());
  }
  BenchSort();
  std::vector<BoardFigures> boards;
  std::string largest_screen;
  std::string largest_root;
  for (int callers : kBoardSizes) {
    const std::string board = root + "/callers-" + std::to_string(callers);
    WriteBoard(board, callers);
    std::string screen;
    boards.push_back(BenchAgainstTheFloor(kestrel, floor, board, callers, &screen));
    if (callers == kLargestBoard) {
      largest_screen = screen;
      largest_root = board;
    }
  }
  PrintFigures(boards);
  std::printf("\n");
  BenchTerminalBytes(largest_root);
  bool right = BenchSlowTerminal(kestrel, largest_root, largest_screen);
  for (const BoardFigures& board : boards) right = right && board.failed_runs == 0;
  std::free(kestrel);
  std::free(floor);
  std::string command = "rm -rf '" + root + "'";
  const bool removed = std::system(command.c_str()) == 0;
  if (!right) std::printf("kestrel_bench: a run failed or showed a wrong screen (see above)\n");
  return right && removed ? 0 : 1;
}

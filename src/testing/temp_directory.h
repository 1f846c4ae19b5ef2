// TempDirectory: for tests, a fresh directory under the system's temporary
// directory that is the current directory for the object's lifetime and is
// removed, with everything in it, afterwards.
#ifndef KESTREL_TESTING_TEMP_DIRECTORY_H_
#define KESTREL_TESTING_TEMP_DIRECTORY_H_

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <system_error>

namespace kestrel {

class TempDirectory {
 public:
  TempDirectory() {
    namespace fs = std::filesystem;
    std::error_code error;
    previous_ = fs::current_path(error);
    if (error) std::abort();
    std::random_device random;
    static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    for (int attempt = 0;; ++attempt) {
      std::string name = "kestrel-platform-";
      for (int i = 0; i < 6; ++i) name += kDigits[random() % 36];
      const fs::path candidate = fs::temp_directory_path(error) / name;
      if (!error && fs::create_directory(candidate, error) && !error) {
        path_ = candidate.string();
        break;
      }
      if (attempt == 100) std::abort();
    }
    fs::current_path(path_, error);
    if (error) std::abort();
  }

  ~TempDirectory() {
    std::error_code error;
    std::filesystem::current_path(previous_, error);
    if (error) std::abort();
    std::filesystem::remove_all(path_, error);
  }

  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;

  // The directory's absolute native path.
  const std::string& path() const { return path_; }

  // Writes a file (relative to the directory), making its parent
  // directories.
  void Write(const std::string& relative, const std::string& bytes) const {
    const std::filesystem::path parent = std::filesystem::path(relative).parent_path();
    std::error_code error;
    if (!parent.empty()) std::filesystem::create_directories(parent, error);
    std::ofstream(relative, std::ios::binary) << bytes;
  }

  // The bytes of a file, or "<missing>" when it cannot be read.
  std::string Read(const std::string& relative) const {
    std::ifstream in(relative, std::ios::binary);
    if (!in) return "<missing>";
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // The names in a directory, "." and ".." left out.
  std::set<std::string> Entries(const std::string& relative = ".") const {
    std::set<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(relative, error)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

 private:
  std::string path_;
  std::filesystem::path previous_;
};

}  // namespace kestrel

#endif  // KESTREL_TESTING_TEMP_DIRECTORY_H_

// TempDirectory: for tests, a fresh directory under /tmp that is the
// current directory for the object's lifetime and is removed, with
// everything in it, afterwards.
#ifndef KESTREL_TESTING_TEMP_DIRECTORY_H_
#define KESTREL_TESTING_TEMP_DIRECTORY_H_

#include <dirent.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace kestrel {

class TempDirectory {
 public:
  TempDirectory() {
    char pattern[] = "/tmp/kestrel-platform-XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    path_ = pattern;
    char* previous = getcwd(nullptr, 0);
    if (previous == nullptr) std::abort();
    previous_ = previous;
    std::free(previous);
    if (chdir(path_.c_str()) != 0) std::abort();
  }

  ~TempDirectory() {
    if (chdir(previous_.c_str()) != 0) std::abort();
    nftw(path_.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
  }

  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;

  // The directory's absolute native path.
  const std::string& path() const { return path_; }

  // Writes a file (relative to the directory), making its parent
  // directories.
  void Write(const std::string& relative, const std::string& bytes) const {
    for (size_t slash = relative.find('/'); slash != std::string::npos;
         slash = relative.find('/', slash + 1)) {
      mkdir(relative.substr(0, slash).c_str(), 0777);
    }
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
    DIR* dir = opendir(relative.c_str());
    if (dir == nullptr) return names;
    while (const dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.insert(name);
    }
    closedir(dir);
    return names;
  }

 private:
  static int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
    std::remove(path);
    return 0;
  }

  std::string path_;
  std::string previous_;
};

}  // namespace kestrel

#endif  // KESTREL_TESTING_TEMP_DIRECTORY_H_

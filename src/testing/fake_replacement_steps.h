// FakeReplacementSteps: ReplacementPrimitives over a directory held in a
// map, for tests of ReplacementCore. It keeps the files' bytes by name,
// logs each step that changes or names something, and fails the steps a
// test chooses with the errno it chooses. Hidden names are counted
// (".NAME.kestrel-old-00000001", ...), so a test knows them beforehand;
// kept names follow the shared rule (KeptNameFor).
#ifndef KESTREL_TESTING_FAKE_REPLACEMENT_STEPS_H_
#define KESTREL_TESTING_FAKE_REPLACEMENT_STEPS_H_

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/hidden_names.h"
#include "platform/replacement_core.h"
#include "platform/status.h"

namespace kestrel {

// What a FakeReplacementSteps holds; the test keeps it, the core owns the
// steps.
struct FakeDirectory {
  std::map<std::string, std::string> files;  // by name
  std::vector<std::string> log;              // "Link TOPTEN.BBS .TOPTEN.BBS.kestrel-old-00000001"
  std::map<std::string, std::vector<int>> failures;  // step: errnos of its next calls (0: none)
  std::map<std::string, size_t> made;                // step: calls since failures were chosen
  size_t largest_write = static_cast<size_t>(-1);    // bytes one Write takes at most
  int backups_named = 0;

  // Makes the next calls of the step ("Link", "Move", ...) fail in turn
  // with the errnos given, 0 for a call that works; later calls work.
  void Fail(const std::string& step, std::vector<int> errnos) {
    failures[step] = std::move(errnos);
    made[step] = 0;
  }
  // The file's bytes, or "<missing>".
  std::string Read(const std::string& name) const {
    auto found = files.find(name);
    return found == files.end() ? "<missing>" : found->second;
  }
  // The names there, in order.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& [name, bytes] : files) names.push_back(name);
    return names;
  }
};

class FakeReplacementSteps : public ReplacementPrimitives {
 public:
  // The replacement of name in dir whose temporary file is named temporary
  // and open, empty.
  FakeReplacementSteps(FakeDirectory* dir, std::string name, std::string temporary)
      : dir_(dir), names_{std::move(name), std::move(temporary), "", ""} {
    dir_->files[names_.temporary] = "";
  }

  Status Write(std::string_view bytes, size_t* written) override {
    if (Status failed = Fails("Write"); !failed.ok()) return failed;
    *written = bytes.size() < dir_->largest_write ? bytes.size() : dir_->largest_write;
    dir_->files[names_.temporary].append(bytes.substr(0, *written));
    dir_->log.push_back("Write " + std::to_string(*written));
    return Status::OK();
  }
  Status Flush() override { return Step("Flush"); }
  Status Close() override { return Step("Close"); }

  void NameBackup() override {
    char count[16];
    std::snprintf(count, sizeof count, "%08d", ++dir_->backups_named);
    names_.backup = "." + names_.target + ".kestrel-old-" + count;
  }
  void NameKept() override {
    names_.kept = KeptNameFor(names_.target, [&](const std::string& name) { return Exists(name); });
  }
  void Forget(ReplacementName name) override { names_[name].clear(); }

  Status Link(ReplacementName from, ReplacementName to) override {
    if (Status failed = Fails("Link"); !failed.ok()) return failed;
    if (!Exists(names_[from])) return Status::FromErrno(ENOENT);
    if (Exists(names_[to])) return Status::FromErrno(EEXIST);
    dir_->files[names_[to]] = dir_->files[names_[from]];
    return Logged("Link " + names_[from] + " " + names_[to]);
  }
  Status Copy(ReplacementName from, ReplacementName to) override {
    if (Status failed = Fails("Copy"); !failed.ok()) return failed;
    if (!Exists(names_[from])) return Status::FromErrno(ENOENT);
    if (Exists(names_[to])) return Status::FromErrno(EEXIST);
    dir_->files[names_[to]] = dir_->files[names_[from]];
    return Logged("Copy " + names_[from] + " " + names_[to]);
  }
  Status Move(ReplacementName from, ReplacementName to) override {
    if (Status failed = Fails("Move"); !failed.ok()) return failed;
    if (!Exists(names_[from])) return Status::FromErrno(ENOENT);
    if (to == ReplacementName::kKept && Exists(names_[to])) return Status::FromErrno(EEXIST);
    dir_->files[names_[to]] = dir_->files[names_[from]];
    dir_->files.erase(names_[from]);
    return Logged("Move " + names_[from] + " " + names_[to]);
  }
  Status Delete(ReplacementName name) override {
    if (Status failed = Fails("Delete"); !failed.ok()) return failed;
    if (dir_->files.erase(names_[name]) == 0) return Status::FromErrno(ENOENT);
    return Logged("Delete " + names_[name]);
  }
  Status DropBackup() override {
    if (Status failed = Fails("DropBackup"); !failed.ok()) return failed;
    dir_->files.erase(names_.backup);
    return Logged("DropBackup " + names_.backup);
  }
  Status FlushDirectory() override { return Step("FlushDirectory"); }

  std::string PathText(ReplacementName name) const override { return "bbs/" + names_[name]; }
  std::string EntryText(ReplacementName name) const override { return names_[name]; }

 private:
  bool Exists(const std::string& name) const { return dir_->files.count(name) != 0; }

  // The failure chosen for this call of the step, logged, else OK.
  Status Fails(const std::string& step) {
    size_t& made = dir_->made[step];
    auto chosen = dir_->failures.find(step);
    const int error =
        chosen != dir_->failures.end() && made < chosen->second.size() ? chosen->second[made] : 0;
    ++made;
    if (error == 0) return Status::OK();
    dir_->log.push_back(step + " failed");
    return Status::FromErrno(error);
  }
  Status Logged(const std::string& entry) {
    dir_->log.push_back(entry);
    return Status::OK();
  }
  // A step that only works or fails.
  Status Step(const std::string& step) {
    if (Status failed = Fails(step); !failed.ok()) return failed;
    return Logged(step);
  }

  FakeDirectory* dir_;
  ReplacementNames<std::string> names_;
};

}  // namespace kestrel

#endif  // KESTREL_TESTING_FAKE_REPLACEMENT_STEPS_H_

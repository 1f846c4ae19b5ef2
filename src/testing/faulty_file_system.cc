#include "testing/faulty_file_system.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace kestrel {
namespace {

// A readable file whose reads, length queries and close can be made to fail.
class FaultyReadableFile : public ReadableFile {
 public:
  FaultyReadableFile(FaultyFileSystem* faults, std::unique_ptr<ReadableFile> base)
      : faults_(faults), base_(std::move(base)) {}

  Status Read(size_t n, char* buffer, size_t* read) override {
    Status status = faults_->Count(FileCall::kRead);
    if (!status.ok()) {
      *read = 0;
      return status;
    }
    return base_->Read(n, buffer, read);
  }

  Status Length(uint64_t* length) override {
    Status status = faults_->Count(FileCall::kLength);
    return status.ok() ? base_->Length(length) : status;
  }

  Status Close() override {
    Status status = faults_->Count(FileCall::kClose);
    return status.ok() ? base_->Close() : status;
  }

 private:
  FaultyFileSystem* faults_;
  std::unique_ptr<ReadableFile> base_;
};

// A replacement whose appends, finish, commit, revert and settle can be
// made to fail.
class FaultyReplacement : public Replacement {
 public:
  FaultyReplacement(FaultyFileSystem* faults, std::unique_ptr<Replacement> base)
      : faults_(faults), base_(std::move(base)) {}

  Status Append(std::string_view bytes) override {
    Status status = faults_->Count(FileCall::kWrite);
    return status.ok() ? base_->Append(bytes) : status;
  }

  Status Finish() override {
    Status status = faults_->Count(FileCall::kFinish);
    return status.ok() ? base_->Finish() : status;
  }

  Status Commit() override {
    Status status = faults_->Count(FileCall::kCommit);
    return status.ok() ? base_->Commit() : status;
  }

  Status Revert() override {
    Status status = faults_->Count(FileCall::kRevert);
    return status.ok() ? base_->Revert() : status;
  }

  Status Settle() override {
    Status status = faults_->Count(FileCall::kSettle);
    return status.ok() ? base_->Settle() : status;
  }

 private:
  FaultyFileSystem* faults_;
  std::unique_ptr<Replacement> base_;
};

}  // namespace

FaultyFileSystem::FaultyFileSystem(FileSystem* base) : base_(base) {}

void FaultyFileSystem::FailCall(FileCall call, int nth, const std::string& message) {
  FailCall(call, nth, Status::Error(message));
}

void FaultyFileSystem::FailCall(FileCall call, int nth, const Status& status) {
  failures_[{call, nth}] = status;
}

int FaultyFileSystem::CallCount(FileCall call) const { return counts_[static_cast<size_t>(call)]; }

Status FaultyFileSystem::Count(FileCall call) {
  const int nth = ++counts_[static_cast<size_t>(call)];
  if (failures_.empty()) return Status::OK();
  auto failure = failures_.find({call, nth});
  return failure == failures_.end() ? Status::OK() : failure->second;
}

Status FaultyFileSystem::TakeBoardOwnersRights() { return Count(FileCall::kTakeRights); }

bool FaultyFileSystem::RegularFileMatches(const std::string& dos_path) {
  return base_->RegularFileMatches(dos_path);
}

Status FaultyFileSystem::OpenForReading(const std::string& dos_path,
                                        std::unique_ptr<ReadableFile>* file) {
  Status status = Count(FileCall::kOpen);
  if (!status.ok()) return status;
  std::unique_ptr<ReadableFile> opened;
  status = base_->OpenForReading(dos_path, &opened);
  if (status.ok()) *file = std::make_unique<FaultyReadableFile>(this, std::move(opened));
  return status;
}

Status FaultyFileSystem::CreateReplacement(const std::string& dos_path, ReplacementNotices* notices,
                                           std::unique_ptr<Replacement>* replacement) {
  Status status = Count(FileCall::kCreate);
  if (!status.ok()) return status;
  std::unique_ptr<Replacement> created;
  status = base_->CreateReplacement(dos_path, notices, &created);
  if (status.ok()) *replacement = std::make_unique<FaultyReplacement>(this, std::move(created));
  return status;
}

}  // namespace kestrel

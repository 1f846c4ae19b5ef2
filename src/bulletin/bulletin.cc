#include "bulletin/bulletin.h"

#include <cerrno>
#include <new>
#include <string>
#include <utility>

#include "console/run_context.h"
#include "console/stop.h"
#include "platform/file_system.h"

namespace kestrel {

Bulletin::Bulletin(std::string file_name, ReplacementNotices* notices)
    : file_name_(std::move(file_name)),
      settled_where_("after replacing " + file_name_ + " (the new bulletins are in place)") {
  Status status = Run().files->CreateReplacement(file_name_, notices, &replacement_);
  if (!status.ok()) Fail(status, "creating");
}

Bulletin::~Bulletin() = default;

void Bulletin::Write(std::string_view bytes) {
  Status status = replacement_->Append(bytes);
  if (!status.ok()) Fail(status, "writing");
}

void Bulletin::WriteLine(std::string_view text) {
  Write(text);
  Write("\r\n");
}

void Bulletin::Finish() {
  Status status = replacement_->Finish();
  if (!status.ok()) Fail(status, "writing");
}

void Bulletin::Commit() {
  Status status = replacement_->Commit();
  if (!status.ok()) Fail(status, "replacing");
}

bool Bulletin::RetryCommit() { return replacement_->Commit().ok(); }

std::string Bulletin::Revert() { return replacement_->Revert().message(); }

void Bulletin::Settle() {
  ErrorStop stop;
  try {
    const Status status = replacement_->Settle();
    if (status.ok()) return;
    stop.error = status.message();
  } catch (const std::bad_alloc&) {
    // The text is short enough to be kept without memory.
    stop.error = Status::FromErrno(ENOMEM).message();
  }
  stop.where = std::move(settled_where_);
  throw std::move(stop);
}

void Bulletin::Fail(const Status& status, const char* action) {
  // A call cut short by the break key or a termination signal ends the run
  // as that stop, not as a failure of the disk.
  if (status.error_number() == EINTR) PollForStop();
  ThrowErrorStop(status.message(), std::string("while ") + action + " " + file_name_);
}

}  // namespace kestrel

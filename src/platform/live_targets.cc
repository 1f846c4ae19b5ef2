#include "platform/live_targets.h"

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrel {
namespace {

// A replacement that holds its keys while it lives.
class TrackedReplacement : public Replacement {
 public:
  TrackedReplacement(std::unique_ptr<Replacement> inner, std::shared_ptr<const bool> alive)
      : inner_(std::move(inner)), alive_(std::move(alive)) {}

  Status Append(std::string_view bytes) override { return inner_->Append(bytes); }
  Status Finish() override { return inner_->Finish(); }
  Status Commit() override { return inner_->Commit(); }
  Status Revert() override { return inner_->Revert(); }
  Status Settle() override { return inner_->Settle(); }

 private:
  std::unique_ptr<Replacement> inner_;
  std::shared_ptr<const bool> alive_;
};

}  // namespace

Status LiveTargets::CheckFree(const std::vector<std::string>& keys) {
  live_.erase(std::remove_if(live_.begin(), live_.end(),
                             [](const Live& live) { return live.alive.expired(); }),
              live_.end());
  for (const Live& live : live_) {
    for (const std::string& key : keys) {
      if (std::find(live.keys.begin(), live.keys.end(), key) != live.keys.end()) {
        return Status::Error("Same file as " + live.dos_path);
      }
    }
  }
  return Status::OK();
}

std::unique_ptr<Replacement> LiveTargets::Track(std::vector<std::string> keys, std::string dos_path,
                                                std::unique_ptr<Replacement> replacement) {
  auto alive = std::make_shared<const bool>(true);
  live_.push_back(Live{std::move(keys), std::move(dos_path), alive});
  return std::make_unique<TrackedReplacement>(std::move(replacement), std::move(alive));
}

}  // namespace kestrel

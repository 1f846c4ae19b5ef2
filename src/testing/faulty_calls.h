// FaultyCalls: the bookkeeping every fault-injecting table of system calls
// shares, whatever the OS. It numbers every call from 1, counts each kind's
// calls, tells which call is to fail with which error, and notes each close
// of a handle it did not see opened (or saw closed already), which would be
// a double close. An OS's table derives from it over that OS's table of real
// calls; each of its overrides names its kind to the OS's Fails(kind), which
// asks NextFailure and sets the OS's error, then fails the call or makes it.
#ifndef KESTREL_TESTING_FAULTY_CALLS_H_
#define KESTREL_TESTING_FAULTY_CALLS_H_

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kestrel {

// Calls: the OS's table of real calls; Error: its error code (errno, a
// Win32 error); Handle: what its opens return and its closes take.
template <typename Calls, typename Error, typename Handle>
class FaultyCalls : public Calls {
 public:
  // Makes the nth call (counting all kinds together from 1) fail with the
  // error, without reaching the system.
  void FailCall(int nth, Error error) { nth_[nth] = error; }
  // Makes every call from the nth on (counting all kinds together from 1)
  // fail with the error, as when the disk is gone.
  void FailFromCall(int nth, Error error) { from_call_ = From{nth, error}; }
  // Makes every call of the named kind ("Write", ...) fail with the error;
  // for Write, error 0 makes it write nothing instead.
  void FailEvery(const std::string& kind, Error error) { every_[kind] = error; }
  // Makes every call of the named kind from its nth on (counting that kind
  // alone from 1) fail with the error.
  void FailFrom(const std::string& kind, int nth, Error error) { from_[kind] = {nth, error}; }
  // Makes the next count calls of the named kind fail with the error.
  void FailNext(const std::string& kind, int count, Error error) { next_[kind] = {count, error}; }
  // Makes no call fail from now on.
  void ClearFailures() {
    nth_.clear();
    from_call_.reset();
    every_.clear();
    from_.clear();
    next_.clear();
  }
  // The kinds of the calls made so far, in order.
  const std::vector<std::string>& calls() const { return calls_; }
  // Closes of handles that were not open through this table.
  int bad_closes() const { return bad_closes_; }

 protected:
  // Numbers a call of the kind; the error it is to fail with, if it is to
  // fail. A failure chosen by the call's number comes first, then one from
  // the nth call on, one from the kind's nth call on, every call of the
  // kind, and the kind's next calls.
  std::optional<Error> NextFailure(const std::string& kind) {
    calls_.push_back(kind);
    const int made = ++made_[kind];
    if (auto nth = nth_.find(static_cast<int>(calls_.size())); nth != nth_.end()) {
      return nth->second;
    }
    if (from_call_ && static_cast<int>(calls_.size()) >= from_call_->first) {
      return from_call_->error;
    }
    if (auto from = from_.find(kind); from != from_.end() && made >= from->second.first) {
      return from->second.error;
    }
    if (auto every = every_.find(kind); every != every_.end()) return every->second;
    if (auto next = next_.find(kind); next != next_.end() && next->second.count > 0) {
      --next->second.count;
      return next->second.error;
    }
    return std::nullopt;
  }
  // Notes a handle an open returned.
  void NoteOpened(Handle handle) { open_.insert(handle); }
  // Notes a handle about to be closed.
  void NoteClosed(Handle handle) {
    if (open_.erase(handle) == 0) ++bad_closes_;
  }

 private:
  struct From {
    int first;  // the first failing call (of all, or of the kind), from 1
    Error error;
  };
  struct Next {
    int count;  // failures left
    Error error;
  };

  std::vector<std::string> calls_;
  std::map<std::string, int> made_;  // kind: calls so far
  std::map<int, Error> nth_;
  std::optional<From> from_call_;
  std::map<std::string, From> from_;
  std::map<std::string, Error> every_;
  std::map<std::string, Next> next_;
  std::set<Handle> open_;
  int bad_closes_ = 0;
};

}  // namespace kestrel

#endif  // KESTREL_TESTING_FAULTY_CALLS_H_

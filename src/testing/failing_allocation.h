// FailingAllocation: for tests, the program's memory running out at a
// chosen allocation. Linking this file replaces the global operator new
// and delete of the test program (plain malloc and free underneath); they
// count every allocation and, while a ScopedAllocationFailure is alive,
// make the chosen ones throw std::bad_alloc.
#ifndef KESTREL_TESTING_FAILING_ALLOCATION_H_
#define KESTREL_TESTING_FAILING_ALLOCATION_H_

#include <cstdint>

namespace kestrel {

class ScopedAllocationFailure {
 public:
  // How the memory runs out: one allocation fails (a large request the
  // system refuses), or that one and every one after it (nothing left).
  enum class Kind { kOnce, kFromThenOn };

  // Counts allocations from 1 from now on; the nth fails as kind says.
  // nth 0 fails none and only counts. REQUIRES: no other one is alive.
  ScopedAllocationFailure(int64_t nth, Kind kind);
  // Allocations succeed again.
  ~ScopedAllocationFailure();
  ScopedAllocationFailure(const ScopedAllocationFailure&) = delete;
  ScopedAllocationFailure& operator=(const ScopedAllocationFailure&) = delete;

  // The allocations asked for so far, failed ones included.
  int64_t allocations() const;
  // Whether an allocation failed by throwing (the nothrow forms fail by
  // returning null, which their callers handle).
  bool failed() const;
};

}  // namespace kestrel

#endif  // KESTREL_TESTING_FAILING_ALLOCATION_H_

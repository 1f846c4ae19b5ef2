#include "testing/failing_allocation.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> g_counting{false};
std::atomic<int64_t> g_allocations{0};
std::atomic<int64_t> g_fail_at{0};  // 0: none fails
std::atomic<bool> g_lasting{false};
std::atomic<bool> g_failed{false};

// Whether the allocation being asked for fails.
bool Fails() {
  if (!g_counting.load(std::memory_order_relaxed)) return false;
  const int64_t nth = ++g_allocations;
  const int64_t fail_at = g_fail_at.load(std::memory_order_relaxed);
  return fail_at != 0 && nth >= fail_at && (nth == fail_at || g_lasting);
}

void* Allocate(std::size_t size) {
  if (Fails()) {
    g_failed = true;
    throw std::bad_alloc();
  }
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

// The nothrow forms fail by returning null, which their callers expect
// (a sort then works in place): not counted as failed.
void* AllocateOrNull(std::size_t size) noexcept {
  if (Fails()) return nullptr;
  return std::malloc(size == 0 ? 1 : size);
}

}  // namespace

// Every plain form, so that no allocation escapes the count and every block
// is freed by the allocator that made it (which AddressSanitizer checks).
void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return AllocateOrNull(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return AllocateOrNull(size);
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }

namespace kestrel {

ScopedAllocationFailure::ScopedAllocationFailure(int64_t nth, Kind kind) {
  g_allocations = 0;
  g_failed = false;
  g_fail_at = nth;
  g_lasting = kind == Kind::kFromThenOn;
  g_counting = true;
}

ScopedAllocationFailure::~ScopedAllocationFailure() {
  g_counting = false;
  g_fail_at = 0;
}

int64_t ScopedAllocationFailure::allocations() const { return g_allocations; }

bool ScopedAllocationFailure::failed() const { return g_failed; }

}  // namespace kestrel

// Test-only preload (LD_PRELOAD=failing_new.so): an operator new that fails
// on demand, so that a test can starve the profiler's sampler thread of C++
// memory while the interpreter's own allocators, and the thread that asked
// for the failures, go on as usual; or fail one chosen allocation of its own
// thread. A test reaches the functions below through ctypes.
//
// Under the sanitizers it is preloaded before their runtime, whose own
// operator new would otherwise win: every replaceable operator new and
// delete but the aligned ones is then this file's, on malloc and free, so
// that each allocation is freed by its own family. The aligned forms stay
// the runtime's, both halves of each pair.
#include <pthread.h>
#include <time.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <new>
#include <optional>

namespace {

// Not what an operator new may throw: it stands for a failure that no code
// expects, which the sampler can only survive by ending. Its text is fixed,
// since making a string here would call operator new again.
struct InjectedFailure : std::exception {
  const char* what() const noexcept override { return "injected failure"; }
};

enum FailureKind : int { OUT_OF_MEMORY = 0, OTHER_EXCEPTION = 1 };

std::atomic<int64_t> fail_until_ns{0};  // on CLOCK_MONOTONIC; 0 while nothing fails
std::atomic<int> failure_kind{OUT_OF_MEMORY};
std::atomic<pthread_t> spared_thread{};
std::atomic<uint64_t> failure_count{0};
std::atomic<pthread_t> counted_thread{};
std::atomic<int64_t> allocations_before_failure{-1};  // on counted_thread; -1: none fails
std::atomic<int> counted_failure_kind{OUT_OF_MEMORY};

int64_t monotonic_ns() noexcept {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

bool is_counted_failure() noexcept {
  if (allocations_before_failure.load(std::memory_order_relaxed) < 0) return false;
  if (!pthread_equal(pthread_self(), counted_thread.load(std::memory_order_relaxed))) return false;
  return allocations_before_failure.fetch_sub(1, std::memory_order_relaxed) == 0;
}

bool is_in_failing_time() noexcept {
  int64_t until = fail_until_ns.load(std::memory_order_acquire);
  if (until == 0 || pthread_equal(pthread_self(), spared_thread.load(std::memory_order_relaxed))) return false;
  return monotonic_ns() < until;
}

void* allocate(std::size_t size) {
  std::optional<int> kind;
  if (is_in_failing_time()) {
    kind = failure_kind.load(std::memory_order_relaxed);
  } else if (is_counted_failure()) {
    kind = counted_failure_kind.load(std::memory_order_relaxed);
  }
  if (kind) {
    failure_count.fetch_add(1, std::memory_order_relaxed);
    if (*kind == OTHER_EXCEPTION) throw InjectedFailure();
    throw std::bad_alloc();
  }
  void* p = std::malloc(size == 0 ? 1 : size);
  if (!p) throw std::bad_alloc();
  return p;
}

}  // namespace

#pragma GCC visibility push(default)

// From now on and for `seconds`, every operator new on any thread but the
// calling one throws: std::bad_alloc for kind 0, InjectedFailure ("injected
// failure") for kind 1. Seconds of 0 end the failures at once.
extern "C" void failing_new_start(double seconds, int kind) {
  failure_kind.store(kind, std::memory_order_relaxed);
  spared_thread.store(pthread_self(), std::memory_order_relaxed);
  int64_t until = seconds > 0 ? monotonic_ns() + static_cast<int64_t>(seconds * 1e9) : 0;
  fail_until_ns.store(until, std::memory_order_release);
}

// Allocation `n` (from 0) of the calling thread from now on fails, that one
// only, as `kind` says (as for failing_new_start); -1 fails none.
extern "C" void failing_new_fail_at(long long n, int kind) {
  counted_thread.store(pthread_self(), std::memory_order_relaxed);
  counted_failure_kind.store(kind, std::memory_order_relaxed);
  allocations_before_failure.store(n, std::memory_order_relaxed);
}

// How many allocations have failed so far.
extern "C" unsigned long long failing_new_count() { return failure_count.load(std::memory_order_relaxed); }

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

#pragma GCC visibility pop

// The sampler thread: what perf_start hands it, and the handle the slot keeps
// of it. The thread body itself lives in sampler.cpp.
#pragma once

#include <pthread.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>

#include "store.h"

namespace cv {

// A frame whose code name begins with this is left out of its stack.
inline constexpr std::string_view PERF_MARKER = "<coppervantage-perf>";

// The gap between two ticks; nanoseconds stay below 1,000,000,000.
struct Interval {
  uint64_t seconds = 0;
  uint32_t nanoseconds = 0;
};

// Tells a sampler to end, and tells its profiler that it has. perf_stop and
// perf_reset raise it; the sampler reads it at the top of each tick and
// sleeps on it between ticks, so that raising it ends a sleep at once
// instead of after the whole interval. Its lock is a leaf: nothing else is
// taken while it is held.
class StopSignal {
 public:
  void raise() noexcept;
  bool raised() noexcept;
  // Returns at `deadline` or as soon as the signal is raised; a signal
  // handler that interrupts the wait does not end it.
  void sleep_until(std::chrono::steady_clock::time_point deadline) noexcept;

  // Marked by the sampler thread as it ends, also when a failure ends it
  // before the signal is raised: its profiler then samples no more.
  void mark_ended() noexcept { ended_.store(true, std::memory_order_release); }
  bool has_ended() const noexcept { return ended_.load(std::memory_order_acquire); }

 private:
  std::mutex mu_;
  std::condition_variable wake_;
  bool raised_ = false;  // guarded by mu_
  std::atomic<bool> ended_{false};
};

// Moved into the sampler thread when it starts.
struct SamplerArgs {
  uint64_t max_depth = 0;
  std::shared_ptr<StopSignal> stop;
  std::shared_ptr<StoreLock> state;
  Interval interval;
};

// The handle of one sampler thread. Dropping a handle detaches the thread,
// never joins it. Raw pthreads rather than std::thread: after a fork the
// thread does not exist in the child, and glibc may already have recycled
// its descriptor for another thread there, so the child must simply forget
// the handle; std::thread can neither forget nor survive a failed detach.
class SamplerThread {
 public:
  SamplerThread() noexcept = default;
  SamplerThread(SamplerThread&& other) noexcept;
  SamplerThread& operator=(SamplerThread&& other) noexcept;
  ~SamplerThread() { let_go(); }

  // Starts run_sampler with `args` and makes `started` its handle. Returns
  // 0, or the system's error number when the thread cannot be created
  // (glibc's pthread_create reports its own lack of memory as EAGAIN).
  // Throws whatever operator new throws when the thread cannot be counted
  // as live: std::bad_alloc, or anything else a replaced one may throw.
  // On failure `started` is left as it was and `args` are freed. The thread
  // counts as live (see stop_every_sampler_and_wait) from before it is
  // created.
  static int start(std::unique_ptr<SamplerArgs> args, SamplerThread& started);

  // False in a process forked after the thread was started: there the
  // thread does not exist and can be neither joined nor detached.
  bool is_in_this_process() const noexcept;

  // Whether the caller runs on this thread: Python code that the sampler
  // runs (a replaced sys._current_frames, an audit hook, a __del__) may
  // call perf_stop, and a thread cannot wait for itself to end.
  bool is_calling_thread() const noexcept;

  // Waits for the thread to end. The caller must not hold the interpreter
  // lock, or the thread could never finish its tick; nor be the thread.
  void join() noexcept;

  // Detaches the thread: it ends on its own, and the system frees its stack
  // then. Dropping the handle does the same.
  void let_go() noexcept;

 private:
  pthread_t thread_{};
  pid_t owner_pid_ = 0;  // the process that created the thread
  bool joinable_ = false;
};

// Raises the stop signal of every live sampler of this process, the
// running one and those let go by perf_reset or still being joined by
// perf_stop, and waits until each has given up its thread state for good.
// The caller must not hold the interpreter lock: a sampler needs it to end
// its tick and to release its thread state. Nor may a sampler be started
// meanwhile: its signal would not be raised.
void stop_every_sampler_and_wait() noexcept;

}  // namespace cv

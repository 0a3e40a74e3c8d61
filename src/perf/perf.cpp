// The eight perf_ functions and the process-wide slot that holds the running
// profiler. At most one profiler runs at a time; the slot goes from empty to
// running in perf_start and back in perf_stop or perf_reset, at once, before
// the sampler thread has ended. A perf_stop that fails to build its result
// leaves the stopped run beside the slot, for the next perf_stop. The thread
// and the store are in sampler.cpp and store.h, which also says who owns what
// and the order of the locks.
#include "perf.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <list>
#include <new>
#include <optional>
#include <vector>

#include "result.h"
#include "sampler.h"
#include "store.h"

namespace cv {
namespace {

// The running profiler. Releasing it gives up its shares of the stop signal
// and the store and detaches the thread; it never joins.
struct Profiler {
  std::shared_ptr<StopSignal> stop;         // the sampler holds the other share
  std::shared_ptr<StoreLock> state;         // the store behind its own lock
  SamplerThread handle;
  // When perf_stop stopped the sampler: the run's duration ends there, also
  // when a failed stop leaves the run waiting for the next one.
  std::optional<MonotonicTime> stopped_at;
};

struct ProfilerSlot {
  // The running profiler, if any, as a list of at most one: a run moves
  // from here to perf_stop, and from a failed perf_stop to `unread`, without
  // an allocation, so that a perf_stop can fail only once it has stopped the
  // sampler. perf_start makes the node before it takes the slot lock.
  std::list<Profiler> running;  // guarded by the slot lock
  // Stopped runs whose perf_stop failed, for the next perf_stop, the latest
  // failure first.
  std::list<Profiler> unread;   // guarded by the slot lock
  bool closed = false;          // guarded by the slot lock; set by the exit hook, for good

  Profiler* running_profiler() noexcept { return running.empty() ? nullptr : &running.front(); }
};

using SlotLock = PoisonLock<ProfilerSlot>;

// Releases the interpreter lock for the life of the scope.
class InterpreterLockReleased {
 public:
  InterpreterLockReleased() noexcept : saved_(PyEval_SaveThread()) {}
  ~InterpreterLockReleased() { PyEval_RestoreThread(saved_); }
  InterpreterLockReleased(const InterpreterLockReleased&) = delete;
  InterpreterLockReleased& operator=(const InterpreterLockReleased&) = delete;

 private:
  PyThreadState* saved_;
};

}  // namespace

// Made on first use, by whichever thread gets there first, in static
// storage and never destroyed: a detached sampler may outlive every static
// destructor. Making it allocates nothing, so finding it never fails, also
// in the exit hook of a process that never profiled.
static SlotLock& profiler_slot() noexcept {
  alignas(SlotLock) static unsigned char storage[sizeof(SlotLock)];
  static SlotLock* slot = new (storage) SlotLock("profiler slot");
  return *slot;
}

static Ref none() { return Ref::borrow(Py_None); }

constexpr double MIN_INTERVAL_MS = 0.1;

// Rounds v / 2^shift to the nearest integer, ties to even.
static unsigned __int128 shift_right_to_nearest_even(unsigned __int128 v, int shift) {
  if (shift >= 128) return 0;
  unsigned __int128 quotient = v >> shift;
  unsigned __int128 rest = v - (quotient << shift);
  unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
  if (rest > half || (rest == half && (quotient & 1) != 0)) ++quotient;
  return quotient;
}

// `seconds` (at least 1e-4, below 2^64) to the nearest nanosecond, ties to
// even. seconds = mantissa * 2^exponent with a 53-bit mantissa, so mantissa
// * 10^9 is exact in 128 bits and the shift is the only rounding; a double
// product would round twice.
static Interval interval_from_seconds(double seconds) {
  int exponent = 0;
  double fraction = std::frexp(seconds, &exponent);  // in [0.5, 1)
  auto mantissa = static_cast<unsigned __int128>(std::ldexp(fraction, 53));
  unsigned __int128 scaled = mantissa * 1'000'000'000u;
  int shift = exponent - 53;
  unsigned __int128 nanoseconds = shift >= 0 ? scaled << shift : shift_right_to_nearest_even(scaled, -shift);
  return {static_cast<uint64_t>(nanoseconds / 1'000'000'000u),
          static_cast<uint32_t>(nanoseconds % 1'000'000'000u)};
}

// The sleep between ticks; a NaN, like anything under 0.1 ms, gives 0.1 ms.
// Nothing when the interval is 2^64 seconds or more (plus infinity included).
static std::optional<Interval> interval_from_ms(double interval_ms) {
  double ms = interval_ms >= MIN_INTERVAL_MS ? interval_ms : MIN_INTERVAL_MS;
  double seconds = ms / 1000.0;
  if (!(seconds < 0x1p64)) return std::nullopt;
  return interval_from_seconds(seconds);
}

static Error interval_too_large(double interval_ms) {
  char text[120];
  std::snprintf(text, sizeof text, "interval_ms is too large: %g seconds do not fit a duration", interval_ms / 1000.0);
  return Error::value_error(text);
}

// A bad argument or a thread the system refuses is the caller's error, not a
// broken invariant: everything that can fail is done outside the slot lock,
// or reported as a value from under it, so the lock is never poisoned here.
Result<Ref> perf_start(double interval_ms, uint64_t max_depth) {
  // The sampler walks the main interpreter's threads, and only the main
  // interpreter's exit hook stops it before finalization.
  if (PyInterpreterState_Get() != PyInterpreterState_Main()) {
    return Error::runtime_error("perf_start is only allowed in the main interpreter");
  }
  std::optional<Interval> interval = interval_from_ms(interval_ms);
  if (!interval) return interval_too_large(interval_ms);
  auto state = std::make_shared<StoreLock>("profiler store", monotonic_now());
  auto stop = std::make_shared<StopSignal>();
  auto args = std::make_unique<SamplerArgs>(SamplerArgs{max_depth, stop, state, *interval});
  std::list<Profiler> started(1);
  bool closed = false;
  bool already_running = false;
  int thread_error = 0;
  std::exception_ptr failure;
  {
    SlotLock::Guard slot(profiler_slot());
    closed = slot->closed;
    already_running = !slot->running.empty();
    SamplerThread handle;
    if (!closed && !already_running) {
      // A start that throws has changed nothing: it fails this call alone,
      // once the slot lock is let go, which it must not poison.
      try {
        thread_error = SamplerThread::start(std::move(args), handle);
      } catch (...) {
        failure = std::current_exception();
      }
    }
    if (!closed && !already_running && !failure && thread_error == 0) {
      started.front() = Profiler{std::move(stop), std::move(state), std::move(handle), std::nullopt};
      slot->running.splice(slot->running.end(), started);
    }
  }
  if (closed) return Error::runtime_error("interpreter is exiting");
  if (already_running) return Error::runtime_error("profiler already running");
  if (failure) std::rethrow_exception(failure);  // MemoryError for bad_alloc, else InternalFailure
  if (thread_error != 0) {
    return Error::os_error(std::string("failed to start the sampler thread: ") + std::strerror(thread_error));
  }
  return none();
}

// The run that perf_stop reads, in its own list node: the latest run that a
// failed perf_stop left, else the running profiler, else none.
static std::list<Profiler> take_run_to_stop() {
  std::list<Profiler> run;
  SlotLock::Guard slot(profiler_slot());
  std::list<Profiler>& from = slot->unread.empty() ? slot->running : slot->unread;
  if (!from.empty()) run.splice(run.end(), from, from.begin());
  return run;
}

// Hands back a stopped run whose result could not be built, first in line
// for the next perf_stop.
static void keep_for_next_stop(std::list<Profiler>& run) {
  SlotLock::Guard slot(profiler_slot());
  slot->unread.splice(slot->unread.begin(), run);
}

// Wakes the sampler and waits for it to end. It needs the interpreter lock
// to finish a tick, so the wait lets that lock go. Called on the sampler's
// own thread (by Python code that the sampler runs), it cannot wait: the
// thread is let go, finishes the tick it is in and ends at its next stop
// check, and the system frees it then.
static void stop_sampler(Profiler& profiler) {
  profiler.stop->raise();
  if (profiler.handle.is_calling_thread()) {
    profiler.handle.let_go();
  } else {
    InterpreterLockReleased released;
    profiler.handle.join();
  }
  if (!profiler.stopped_at) profiler.stopped_at = monotonic_now();
}

// Nothing is allocated before the sampler is stopped, so a perf_stop that
// fails has always stopped it. A run whose result cannot be built, for lack
// of memory most likely, stays stopped and complete for the next perf_stop:
// starting its sampler again could fail in turn.
Result<Ref> perf_stop() {
  std::list<Profiler> run = take_run_to_stop();
  if (run.empty()) return Error::runtime_error("profiler is not running");
  Profiler& profiler = run.front();
  // In a forked child the thread does not exist, so there is nothing to stop
  // or join, and the store and the stop signal may have been locked by it
  // at the fork: the profiler is dropped unread, as perf_reset would.
  if (!profiler.handle.is_in_this_process()) {
    return Error::runtime_error("profiler was started in the parent process");
  }
  stop_sampler(profiler);
  try {
    Result<Ref> result = build_perf_result(view_store(profiler.state, profiler.stopped_at));
    if (!result) keep_for_next_stop(run);
    return result;
  } catch (const std::bad_alloc&) {
    keep_for_next_stop(run);
    throw;
  }
}

// An exit function of the main interpreter (atexit). Every sampler of the
// process, the running one and those let go by perf_reset or being joined
// by another thread's perf_stop, is stopped and waited for while the
// interpreter is still whole, so that finalization never catches one inside
// a tick or attaching; and no profiler starts after it, from a daemon thread
// or a later exit function. The interpreter's own low-level exit hooks
// (Py_AtExit, PyUnstable_AtExit) run too late for that: by then a thread
// that asks for the interpreter lock waits forever. Daemon threads still
// run meanwhile.
static PyObject* stop_samplers_before_finalizing(PyObject*, PyObject*) noexcept {
  try {
    SlotLock::Guard slot(profiler_slot());
    slot->closed = true;
    slot->running.clear();  // its sampler is stopped below with the others
  } catch (...) {
    // Only a poisoned slot, whose report may itself fail to allocate: it
    // starts no profiler, and its sampler is reached below.
  }
  {
    InterpreterLockReleased released;  // the samplers need it to end
    stop_every_sampler_and_wait();
  }
  return Py_NewRef(Py_None);
}

static PyMethodDef STOP_SAMPLER_DEF = {"_stop_samplers_before_finalizing", stop_samplers_before_finalizing,
                                        METH_NOARGS, nullptr};

Status stop_sampler_at_exit() {
  // The profiler belongs to the process, whose end is the main interpreter's.
  static bool registered = false;  // guarded by the main interpreter's lock
  if (registered || PyInterpreterState_Get() != PyInterpreterState_Main()) return {};
  Ref atexit = Ref::steal(PyImport_ImportModule("atexit"));
  if (!atexit) return Error::raised();
  Ref function = Ref::steal(PyCFunction_New(&STOP_SAMPLER_DEF, nullptr));
  if (!function) return Error::raised();
  Ref done = Ref::steal(PyObject_CallMethod(atexit.get(), "register", "O", function.get()));
  if (!done) return Error::raised();
  registered = true;
  return {};
}

// The running profiler's store, or null; the slot lock is let go before the
// caller takes the store lock (store.h says why). A record call that races
// a perf_stop may then land in a store that was already read: a dropped
// record, as if it had come after the stop.
static std::shared_ptr<StoreLock> running_store() {
  SlotLock::Guard slot(profiler_slot());
  Profiler* running = slot->running_profiler();
  return running ? running->state : nullptr;
}

Result<Ref> perf_snapshot() {
  std::shared_ptr<StoreLock> store = running_store();
  if (!store) return Error::runtime_error("profiler is not running");
  return build_perf_result(view_store(std::move(store)));
}

Result<Ref> perf_running() {
  bool running = false;
  {
    SlotLock::Guard slot(profiler_slot());
    // A sampler that a failure ended samples no more, though its run stays
    // in the slot for perf_stop.
    Profiler* profiler = slot->running_profiler();
    running = profiler && !profiler->stop->has_ended();
  }
  return Ref::borrow(running ? Py_True : Py_False);
}

Result<Ref> perf_now_ms() {
  double now_ms = -1.0;
  if (std::shared_ptr<StoreLock> store = running_store()) {
    StoreLock::Guard state(*store);
    now_ms = elapsed_ms(state->start);
  }
  Ref now = Ref::steal(PyFloat_FromDouble(now_ms));
  if (!now) return Error::raised();
  return now;
}

// Appends `record` unless the list is full. A list that cannot grow, for
// lack of memory or any other failure of its allocation, stays as it was
// (push_back, with records that move without throwing): the failure comes
// back, for the caller to rethrow once it has released its locks, which it
// must not poison. Null when the record was stored or dropped.
template <class Record>
static std::exception_ptr append_record(std::vector<Record>& list, Record&& record) noexcept {
  if (list.size() >= PERF_MAX_RECORDS) return nullptr;
  try {
    list.push_back(std::move(record));
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

// Sits on the host's request path: one append under the store lock, no
// interpreter call while a lock is held.
static std::exception_ptr record_span(Span span) {
  std::shared_ptr<StoreLock> store = running_store();
  if (!store) return nullptr;
  StoreLock::Guard state(*store);
  return append_record(state->spans, std::move(span));
}

// A failed append fails the call (MemoryError for bad_alloc, else
// InternalFailure) and nothing else.
Result<Ref> perf_record_span(std::string method, std::string route, int64_t status, double start_ms,
                             double end_ms) {
  if (std::exception_ptr failure = record_span(Span{std::move(method), std::move(route), status, start_ms, end_ms})) {
    std::rethrow_exception(failure);
  }
  return none();
}

Result<Ref> perf_reset() {
  {
    SlotLock::Guard slot(profiler_slot());
    if (Profiler* running = slot->running_profiler()) {
      // Not in a forked child, where the thread does not exist and may have
      // held the signal's lock at the fork.
      if (running->handle.is_in_this_process()) running->stop->raise();
      slot->running.clear();  // detaches the thread; it ends at its next stop check, without sleeping again
    }
    slot->unread.clear();
  }
  return none();
}

static std::exception_ptr record_query(std::string& sql, double duration_ms, std::string& origin) {
  std::shared_ptr<StoreLock> store = running_store();
  if (!store) return nullptr;
  StoreLock::Guard state(*store);
  // A full list drops the query before the clock is read.
  if (state->queries.size() >= PERF_MAX_RECORDS) return nullptr;
  return append_record(state->queries, Query{std::move(sql), std::move(origin), elapsed_ms(state->start), duration_ms});
}

Result<Ref> perf_record_query(std::string sql, double duration_ms, std::string origin) {
  if (std::exception_ptr failure = record_query(sql, duration_ms, origin)) std::rethrow_exception(failure);
  return none();
}

}  // namespace cv

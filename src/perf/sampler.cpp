// The sampler thread. Each tick it attaches to the interpreter, asks for the
// current frame of every Python thread (sys._current_frames()), walks each
// chain outward into frame keys, and stores one sample per thread; then it
// sleeps one interval, or less if it is told to stop meanwhile.
//
// A tick has two phases. The walk runs with the interpreter lock only and
// gathers the keys into a reused TickBuffer; then the store lock is taken to
// number the keys and append the samples. The walk may run Python code (an
// __index__ of a thread id, attributes of whatever a replaced _current_frames
// returns), and Python code may hand the interpreter lock to another thread;
// if that thread then waited for the store lock while we held it, neither
// could go on. Readers still see all samples of a tick or none of them.
//
// A tick that runs out of memory, in either phase, is lost and the next one
// tries again: a failed allocation breaks nothing, so it neither ends the
// thread nor poisons the store lock. Only a broken invariant ends the thread,
// and its profiler then reports itself as no longer running; its run stays
// readable.
#include "sampler.h"

#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cstdio>
#include <exception>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "../once.h"

namespace cv {
namespace {

// After Py_Finalize (or during it) there is no interpreter to attach to.
bool can_attach() noexcept { return Py_IsInitialized() && !Py_IsFinalizing(); }

// The sampler's own thread state in the main interpreter, made once and
// attached for each tick. A thread state made per tick would need memory
// on every tick, and PyGILState_Ensure ends the process when it gets none.
// Made on the first tick that can allocate it; released when the thread
// ends, which the exit hook waits for, so it is never touched once the
// interpreter finalizes.
class SamplerThreadState {
 public:
  SamplerThreadState() noexcept = default;
  ~SamplerThreadState() { release(); }
  SamplerThreadState(const SamplerThreadState&) = delete;
  SamplerThreadState& operator=(const SamplerThreadState&) = delete;

  // Attaches this thread and takes the interpreter lock; false, holding
  // nothing, when there is no memory for the thread state.
  bool attach() noexcept {
    // Neither needs the interpreter lock; a failure sets no error, as there
    // is no thread state to hold one.
    if (!state_) state_ = PyThreadState_New(PyInterpreterState_Main());
    if (!state_) return false;
    PyEval_RestoreThread(state_);
    return true;
  }
  void detach() noexcept { static_cast<void>(PyEval_SaveThread()); }

 private:
  void release() noexcept {
    // A host that finalized without the exit hook: the interpreter frees
    // the state with its others, and it must not be attached again.
    if (!state_ || !can_attach()) return;
    PyEval_RestoreThread(state_);
    PyThreadState_Clear(state_);
    PyThreadState_DeleteCurrent();  // also releases the interpreter lock
    state_ = nullptr;
  }

  PyThreadState* state_ = nullptr;
};

// Holds the interpreter lock for one tick, if the thread could attach.
class AttachedForTick {
 public:
  explicit AttachedForTick(SamplerThreadState& state) noexcept : state_(state), attached_(state.attach()) {}
  ~AttachedForTick() {
    if (attached_) state_.detach();
  }
  AttachedForTick(const AttachedForTick&) = delete;
  AttachedForTick& operator=(const AttachedForTick&) = delete;

  explicit operator bool() const noexcept { return attached_; }

 private:
  SamplerThreadState& state_;
  bool attached_;
};

// Every sampler thread of this process that may still use the interpreter,
// by its stop signal. A thread enters before it is created and leaves as its
// very last step, once its thread state is released.
class LiveSamplers {
 public:
  // Throws std::bad_alloc, and leaves the list as it was, when there is no
  // memory for the entry.
  void enter(std::shared_ptr<StopSignal> stop) {
    std::lock_guard<std::mutex> held(mu_);
    stops_.push_back(std::move(stop));
  }

  void leave(const StopSignal* stop) noexcept {
    std::lock_guard<std::mutex> held(mu_);
    std::erase_if(stops_, [stop](const std::shared_ptr<StopSignal>& entry) { return entry.get() == stop; });
    if (stops_.empty()) emptied_.notify_all();
  }

  void stop_all_and_wait() noexcept {
    std::unique_lock<std::mutex> held(mu_);
    for (const std::shared_ptr<StopSignal>& stop : stops_) stop->raise();  // its lock is a leaf
    emptied_.wait(held, [this] { return stops_.empty(); });
  }

 private:
  std::mutex mu_;
  std::condition_variable emptied_;
  std::vector<std::shared_ptr<StopSignal>> stops_;  // guarded by mu_
};

// Made on first use, in static storage, and never destroyed: a sampler may
// outlive every static destructor. Making it allocates nothing, so the exit
// hook finds it even in a process that never profiled and has no memory
// left. A forked child has none of its parent's samplers; it makes its list
// anew in place, without destroying the parent's, whose lock may have been
// held at the fork with the list half changed.
LiveSamplers& live_samplers() noexcept {
  alignas(LiveSamplers) static unsigned char storage[sizeof(LiveSamplers)];
  static LiveSamplers* live = [] {
    auto* made = new (storage) LiveSamplers;
    pthread_atfork(nullptr, nullptr, [] { new (live) LiveSamplers; });
    return made;
  }();
  return *live;
}

// The attribute names a walk reads, made on the first tick and kept for the
// process (every later tick, of every profiler, reuses them).
struct FrameAttributeNames {
  Ref f_code = Ref::steal(PyUnicode_InternFromString("f_code"));
  Ref co_filename = Ref::steal(PyUnicode_InternFromString("co_filename"));
  Ref co_name = Ref::steal(PyUnicode_InternFromString("co_name"));
  Ref f_lineno = Ref::steal(PyUnicode_InternFromString("f_lineno"));
  Ref f_back = Ref::steal(PyUnicode_InternFromString("f_back"));

  bool complete() const noexcept { return f_code && co_filename && co_name && f_lineno && f_back; }
};

// Null, with the interpreter's error pending, when a name cannot be made.
const FrameAttributeNames* frame_attribute_names() {
  static std::atomic<FrameAttributeNames*> slot{nullptr};
  return make_once(slot, []() -> std::unique_ptr<FrameAttributeNames> {
    auto names = std::make_unique<FrameAttributeNames>();
    if (!names->complete()) return nullptr;
    return names;
  });
}

// The frame keys of one tick, gathered before the store lock is taken. Kept
// across ticks so that a steady run allocates nothing here.
class TickBuffer {
 public:
  struct Stack {
    uint64_t tid;
    size_t first_key;
    size_t end_key;
    bool complete;  // false: the walk failed here, and the tick ends with it
  };

  void clear() noexcept {
    text_.clear();
    key_ends_.clear();
    stacks_.clear();
  }
  void begin_stack(uint64_t tid) { stacks_.push_back({tid, key_ends_.size(), key_ends_.size(), false}); }
  // Appends the frame_key "{name}\t{file}\t{line}".
  void add_frame(std::string_view name, std::string_view file, int64_t line) {
    char digits[24];
    char* digits_end = std::to_chars(digits, digits + sizeof digits, line).ptr;  // 20 digits and a sign fit
    text_.append(name).append(1, '\t').append(file).append(1, '\t').append(digits, digits_end);
    key_ends_.push_back(text_.size());
    stacks_.back().end_key = key_ends_.size();
  }
  void end_stack(bool complete) noexcept { stacks_.back().complete = complete; }

  const std::vector<Stack>& stacks() const noexcept { return stacks_; }
  size_t key_count() const noexcept { return key_ends_.size(); }
  std::string_view key(size_t i) const noexcept {
    size_t begin = i == 0 ? 0 : key_ends_[i - 1];
    return std::string_view(text_).substr(begin, key_ends_[i] - begin);
  }

 private:
  std::string text_;              // the keys back to back
  std::vector<size_t> key_ends_;  // where each key ends in text_
  std::vector<Stack> stacks_;
};

}  // namespace

// ---------------------------------------------------------------------------
// The walk (interpreter lock held, store lock not held).

// The result of sys._current_frames(), or null when the tick has nothing to
// walk; the interpreter's error is dropped.
static Ref current_frames() {
  // Read from the sys module's own dict: cheaper than an import every tick.
  Ref function = Ref::borrow(PySys_GetObject("_current_frames"));
  if (!function) return Ref();
  Ref frames = Ref::steal(PyObject_CallNoArgs(function.get()));
  if (frames && PyDict_Check(frames.get())) return frames;
  return Ref();
}

// A key that is not an unsigned 64-bit integer still gets sampled, as tid 0.
static uint64_t thread_id_of(PyObject* key) {
  Ref index = Ref::steal(PyNumber_Index(key));
  if (!index) {
    PyErr_Clear();
    return 0;
  }
  unsigned long long tid = PyLong_AsUnsignedLongLong(index.get());
  if (tid == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
    PyErr_Clear();
    return 0;
  }
  return tid;
}

// f_lineno is None for a frame with no line; such a frame counts as line 0.
static int64_t line_number_of(PyObject* lineno) {
  long long line = PyLong_AsLongLong(lineno);
  if (line == -1 && PyErr_Occurred()) {
    PyErr_Clear();
    return 0;
  }
  return line;
}

// The text of a str as bytes, valid while `o` and `escaped` live: its UTF-8,
// or, for a str with lone surrogates, which has none, a copy in `escaped`.
// That copy is made as the interpreter encodes a file name (surrogateescape):
// a name read from bytes that are not UTF-8 gets those bytes back (U+DCFF is
// the byte 0xff), and the result, decoding the same way, gives the same str
// again. A surrogate that stands for no byte (U+D800, say) has the whole name
// written with backslashreplace instead (the six characters \ud800). Nothing
// for what is no str, or when no copy can be made. Both codec and handlers
// are built in: no Python code runs here.
static std::optional<std::string_view> text_of(PyObject* o, Ref& escaped) {
  if (!PyUnicode_Check(o)) return std::nullopt;
  Py_ssize_t size = 0;
  if (const char* utf8 = PyUnicode_AsUTF8AndSize(o, &size)) return std::string_view(utf8, static_cast<size_t>(size));
  PyErr_Clear();
  escaped = Ref::steal(PyUnicode_AsEncodedString(o, "utf-8", "surrogateescape"));
  if (!escaped) {
    PyErr_Clear();
    escaped = Ref::steal(PyUnicode_AsEncodedString(o, "utf-8", "backslashreplace"));
  }
  if (!escaped) return std::nullopt;
  return std::string_view(PyBytes_AS_STRING(escaped.get()), static_cast<size_t>(PyBytes_GET_SIZE(escaped.get())));
}

// Walks one thread's frames, innermost first, over at most `max_depth`
// frames (marker frames count, though they add no key). False when a read
// failed and the rest of the tick has to be abandoned.
static bool walk_frames(PyObject* innermost, uint64_t max_depth, const FrameAttributeNames& names,
                        TickBuffer& tick) {
  Ref frame = Ref::borrow(innermost);
  for (uint64_t visited = 1;; ++visited) {
    Ref code = Ref::steal(PyObject_GetAttr(frame.get(), names.f_code.get()));
    if (!code) return false;
    Ref file = Ref::steal(PyObject_GetAttr(code.get(), names.co_filename.get()));
    if (!file) return false;
    Ref escaped_file;
    std::optional<std::string_view> file_text = text_of(file.get(), escaped_file);
    if (!file_text) return false;
    Ref name = Ref::steal(PyObject_GetAttr(code.get(), names.co_name.get()));
    if (!name) return false;
    Ref escaped_name;
    std::optional<std::string_view> name_text = text_of(name.get(), escaped_name);
    if (!name_text) return false;
    Ref lineno = Ref::steal(PyObject_GetAttr(frame.get(), names.f_lineno.get()));
    if (!lineno) return false;
    if (!name_text->starts_with(PERF_MARKER)) tick.add_frame(*name_text, *file_text, line_number_of(lineno.get()));
    Ref back = Ref::steal(PyObject_GetAttr(frame.get(), names.f_back.get()));
    if (!back) return false;
    if (back.get() == Py_None || visited == max_depth) return true;
    frame = std::move(back);
  }
}

// Gathers every thread's stack from `frames_by_thread`, in the dict's order.
static void collect_tick(PyObject* frames_by_thread, uint64_t max_depth, TickBuffer& tick) {
  const FrameAttributeNames* names = frame_attribute_names();
  if (!names) {
    PyErr_Clear();
    return;  // nothing walked: the tick stores nothing
  }
  Py_ssize_t position = 0;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  while (PyDict_Next(frames_by_thread, &position, &key, &value)) {
    // Python code run by the walk could drop the dict's own references.
    Ref held_key = Ref::borrow(key);
    Ref held_value = Ref::borrow(value);
    tick.begin_stack(thread_id_of(key));
    bool complete = max_depth == 0 || value == Py_None || walk_frames(value, max_depth, *names, tick);
    tick.end_stack(complete);
    if (!complete) {
      PyErr_Clear();
      return;
    }
  }
}

// ---------------------------------------------------------------------------
// The store phase and the loop.

// Numbers the tick's keys into `ids`, ids[k] for key k, and returns how many
// it numbered: fewer than all once the store has no id left.
static size_t number_keys(ProfState& state, const TickBuffer& tick, std::vector<uint32_t>& ids) {
  ids.clear();
  for (size_t k = 0; k < tick.key_count(); ++k) {
    std::optional<uint32_t> id = state.intern_frame(tick.key(k));
    if (!id) break;
    ids.push_back(*id);
  }
  return ids.size();
}

// A stack cut short by a failed read, or one with a key left unnumbered, is
// no sample; the frame entries it made stay.
static bool is_sample(const TickBuffer::Stack& stack, size_t numbered) noexcept {
  return stack.complete && stack.first_key < stack.end_key && stack.end_key <= numbered;
}

// Room for every sample first, so that a failure to allocate adds none.
static void add_samples(ProfState& state, const TickBuffer& tick, std::span<const uint32_t> ids, size_t numbered) {
  size_t samples = 0;
  size_t frame_ids = 0;
  for (const TickBuffer::Stack& stack : tick.stacks()) {
    if (!is_sample(stack, numbered)) continue;
    ++samples;
    frame_ids += stack.end_key - stack.first_key;
  }
  state.reserve_samples(samples, frame_ids);  // from here on nothing allocates
  double t = elapsed_ms(state.start);
  for (const TickBuffer::Stack& stack : tick.stacks()) {
    if (!is_sample(stack, numbered)) continue;
    state.add_sample(ids.subspan(stack.first_key, stack.end_key - stack.first_key), t, stack.tid);
  }
}

// Numbers the tick's keys and appends its samples, all under one holding of
// the store lock, and all of them or none: a tick that runs out of memory
// stores no sample (the frames it numbered stay), and the next one tries
// again. Returns whether the store is full, which only this thread can
// change: the next tick then skips its walk.
//
// Any other failure ends the thread, but it leaves the store just as whole:
// only allocations can fail here, and each change either makes its room
// first or has no effect when it fails. It is rethrown once the store lock
// is let go, so that the lock is not poisoned and the run stays readable.
static bool store_tick(StoreLock& store, const TickBuffer& tick, bool full, std::vector<uint32_t>& ids) {
  std::exception_ptr failure;
  {
    StoreLock::Guard state(store);
    if (full) {
      state->truncated = true;
      return true;
    }
    try {
      size_t numbered = number_keys(*state, tick, ids);
      add_samples(*state, tick, ids, numbered);
    } catch (const std::bad_alloc&) {
    } catch (...) {
      failure = std::current_exception();
    }
    if (!failure) return state->sample_count() >= PERF_MAX_RECORDS;
  }
  std::rethrow_exception(failure);
}

namespace {

// What one sampler keeps from tick to tick.
struct SamplerWork {
  TickBuffer tick;
  std::vector<uint32_t> ids;
  bool full = false;
};

}  // namespace

static void sample_once(const SamplerArgs& args, SamplerWork& work, SamplerThreadState& thread_state) {
  AttachedForTick attached(thread_state);
  // No memory for the thread state: the tick is lost, it stores nothing
  // (the result has no count of such ticks), and the next one tries again.
  if (!attached) return;
  Ref frames_by_thread = current_frames();
  if (!frames_by_thread) {
    PyErr_Clear();
    return;  // the store is not touched this tick
  }
  work.tick.clear();
  try {
    if (!work.full) collect_tick(frames_by_thread.get(), args.max_depth, work.tick);
  } catch (const std::bad_alloc&) {
    return;  // the buffer could not grow: the tick is lost, as one without a thread state
  }
  work.full = store_tick(*args.state, work.tick, work.full, work.ids);
}

// now + interval on the monotonic clock; a huge interval saturates rather
// than wraps into the past.
static std::chrono::steady_clock::time_point deadline_after(const Interval& interval) noexcept {
  using std::chrono::steady_clock;
  steady_clock::time_point now = steady_clock::now();
  auto room = std::chrono::duration_cast<std::chrono::seconds>(steady_clock::time_point::max() - now).count();
  if (interval.seconds >= static_cast<uint64_t>(room)) return steady_clock::time_point::max();
  return now + std::chrono::seconds(interval.seconds) + std::chrono::nanoseconds(interval.nanoseconds);
}

void StopSignal::raise() noexcept {
  std::lock_guard<std::mutex> held(mu_);
  raised_ = true;
  wake_.notify_all();
}

bool StopSignal::raised() noexcept {
  std::lock_guard<std::mutex> held(mu_);
  return raised_;
}

void StopSignal::sleep_until(std::chrono::steady_clock::time_point deadline) noexcept {
  std::unique_lock<std::mutex> held(mu_);
  wake_.wait_until(held, deadline, [this] { return raised_; });  // waits out spurious wake-ups
}

// No caller is left to hear about the failure that ends the thread: its
// text goes to standard error as it stands.
static void report_failure(const char* text) noexcept { std::fprintf(stderr, "%s\n", text); }

// The exit hook stops and waits for every sampler before the interpreter
// finalizes, so a sampler finds it finalizing only in a host that finalized
// without running the hook.
static void run_sampler(SamplerArgs args) noexcept {
  SamplerThreadState thread_state;  // released after a failure is reported too
  try {
    SamplerWork work;
    for (;;) {  // the only ways out: the stop check, or a failure
      if (args.stop->raised()) return;
      if (!can_attach()) {
        report_failure("Cannot attach to the Python interpreter while it is finalizing.");
        return;
      }
      sample_once(args, work, thread_state);
      args.stop->sleep_until(deadline_after(args.interval));
    }
  } catch (const std::exception& failure) {
    report_failure(failure.what());
  } catch (...) {
    report_failure("unexpected C++ exception");
  }
}

static void* sampler_entry(void* raw_args) noexcept {
  std::shared_ptr<StopSignal> stop;
  {
    std::unique_ptr<SamplerArgs> args(static_cast<SamplerArgs*>(raw_args));
    stop = args->stop;
    run_sampler(std::move(*args));
  }
  stop->mark_ended();
  live_samplers().leave(stop.get());  // the last step: the interpreter is not touched after it
  return nullptr;
}

void stop_every_sampler_and_wait() noexcept { live_samplers().stop_all_and_wait(); }

// ---------------------------------------------------------------------------
// The handle.

SamplerThread::SamplerThread(SamplerThread&& other) noexcept
    : thread_(other.thread_), owner_pid_(other.owner_pid_), joinable_(std::exchange(other.joinable_, false)) {}

SamplerThread& SamplerThread::operator=(SamplerThread&& other) noexcept {
  if (this == &other) return *this;
  let_go();
  thread_ = other.thread_;
  owner_pid_ = other.owner_pid_;
  joinable_ = std::exchange(other.joinable_, false);
  return *this;
}

int SamplerThread::start(std::unique_ptr<SamplerArgs> args, SamplerThread& started) {
  const StopSignal* stop = args->stop.get();
  live_samplers().enter(args->stop);  // the only step that can throw
  pthread_t thread{};
  // No attributes: the platform's default stack size, no name.
  int error = pthread_create(&thread, nullptr, sampler_entry, args.get());
  if (error != 0) {
    live_samplers().leave(stop);
    return error;
  }
  static_cast<void>(args.release());  // the thread owns them now
  started.let_go();
  started.thread_ = thread;
  started.owner_pid_ = getpid();
  started.joinable_ = true;
  return 0;
}

bool SamplerThread::is_in_this_process() const noexcept { return getpid() == owner_pid_; }

bool SamplerThread::is_calling_thread() const noexcept {
  return joinable_ && is_in_this_process() && pthread_equal(thread_, pthread_self());
}

void SamplerThread::join() noexcept {
  if (!joinable_) return;
  joinable_ = false;
  if (!is_in_this_process()) return;
  pthread_join(thread_, nullptr);  // how the thread ended is not reported
}

void SamplerThread::let_go() noexcept {
  if (!joinable_) return;
  joinable_ = false;
  if (is_in_this_process()) pthread_detach(thread_);
}

}  // namespace cv

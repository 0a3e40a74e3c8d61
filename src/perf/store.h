// The profiler's shared sample store, the poisoning lock around it and the
// profiler clock. The store is the only state the sampler thread and the
// Python-facing perf_ functions share.
//
// Threads and ownership. Python threads call the perf_ functions and own the
// process-wide slot (perf.cpp). Each running profiler has one sampler thread
// (sampler.cpp); a sampler let go by perf_reset may still be winding down
// beside a newer one, but each writes only to its own store. A store is held
// through shared_ptr by its slot entry and by its sampler, and freed by
// whichever lets go last; it holds no Python object, so freeing it needs no
// interpreter lock.
//
// Lock order: interpreter lock, then the slot lock or the store lock, never
// both: a perf_ function copies the store's pointer out of the slot and lets
// the slot lock go before it takes the store lock, and the sampler never
// takes the slot lock. So a lock is poisoned only by a failure inside its
// own critical section, never by finding another lock poisoned. Nobody
// gives up the interpreter lock, or runs interpreter code (which may give it
// up), while holding the slot or store lock, so whoever waits for one of
// those never waits on a thread that itself waits for the interpreter lock.
// A result is therefore built from a view of the store, after the store lock
// is released (result.h).
#pragma once

#include <time.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "../error.h"

namespace cv {

// Each of spans, queries and stacks stops growing at this many entries.
inline constexpr uint64_t PERF_MAX_RECORDS = 2'000'000;

// A lock that remembers a failure: a C++ exception that leaves a Guard's
// scope marks the lock poisoned, and every later Guard fails with
// InternalFailure. A half-done update is then never read as if it were whole.
// Running out of memory is no such failure: each change made under these
// locks makes its room first or leaves the data as it was when it cannot,
// and catches its std::bad_alloc inside the Guard, so that only a broken
// invariant poisons a lock.
template <class T>
class PoisonLock {
 public:
  template <class... Args>
  explicit PoisonLock(const char* name, Args&&... args)
      : name_(name), data_(std::forward<Args>(args)...) {}
  PoisonLock(const PoisonLock&) = delete;
  PoisonLock& operator=(const PoisonLock&) = delete;

  class Guard {
   public:
    explicit Guard(PoisonLock& lock)
        : lock_(lock), held_(lock.mu_), exceptions_at_entry_(std::uncaught_exceptions()) {
      if (lock_.poisoned_) fail_internal(std::string(lock_.name_) + " lock is poisoned by an earlier failure");
    }
    ~Guard() {
      // Runs before `held_` unlocks, so the mark is made under the lock.
      if (std::uncaught_exceptions() > exceptions_at_entry_) lock_.poisoned_ = true;
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

    T& operator*() const noexcept { return lock_.data_; }
    T* operator->() const noexcept { return &lock_.data_; }

   private:
    PoisonLock& lock_;
    std::unique_lock<std::mutex> held_;
    int exceptions_at_entry_;
  };

 private:
  const char* name_;
  std::mutex mu_;
  bool poisoned_ = false;  // guarded by mu_
  T data_;                 // guarded by mu_
};

// A reading of CLOCK_MONOTONIC.
struct MonotonicTime {
  int64_t seconds = 0;
  uint32_t nanoseconds = 0;
};

MonotonicTime monotonic_now() noexcept;

// The profiler clock: milliseconds from `start` to `end`, 0.0 if `end` is
// earlier than `start`.
double elapsed_ms(const MonotonicTime& start, const MonotonicTime& end) noexcept;
// Milliseconds from `start` to now.
inline double elapsed_ms(const MonotonicTime& start) noexcept { return elapsed_ms(start, monotonic_now()); }

struct Span {
  std::string method;
  std::string route;
  int64_t status = 0;
  double start_ms = 0;
  double end_ms = 0;
};

struct Query {
  std::string sql;
  std::string origin;
  double ts_ms = 0;
  double duration_ms = 0;
};

// Hashes a std::string key by its text, so that a string_view finds it
// without building a string first.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};

// A list that grows in fixed blocks, so that an append never moves the items
// already stored. Whoever takes a Prefix under the store lock can read those
// items after releasing it, while the sampler goes on appending: nothing
// writes them again, and the blocks live as long as the list.
template <class T>
class BlockList {
 public:
  static constexpr size_t BLOCK_SIZE = size_t{1} << 14;

  // The first items of a list, as they were when the prefix was taken.
  class Prefix {
   public:
    Prefix() = default;
    size_t size() const noexcept { return size_; }
    const T& operator[](size_t i) const noexcept { return blocks_[i / BLOCK_SIZE][i % BLOCK_SIZE]; }

   private:
    friend class BlockList;
    std::vector<const T*> blocks_;
    size_t size_ = 0;
  };

  size_t size() const noexcept { return size_; }
  const T& operator[](size_t i) const noexcept { return blocks_[i / BLOCK_SIZE][i % BLOCK_SIZE]; }

  // Makes room for `count` more items, so that that many push_backs
  // allocate nothing. A failure to allocate leaves the items as they were;
  // blocks already added stay, as room.
  void reserve_more(size_t count) {
    size_t needed_blocks = (size_ + count + BLOCK_SIZE - 1) / BLOCK_SIZE;
    if (needed_blocks <= blocks_.size()) return;
    blocks_.reserve(needed_blocks);
    while (blocks_.size() < needed_blocks) blocks_.push_back(std::make_unique_for_overwrite<T[]>(BLOCK_SIZE));
  }

  // A failure to allocate leaves the list as it was.
  void push_back(T value) {
    if (size_ == blocks_.size() * BLOCK_SIZE) reserve_more(1);
    blocks_[size_ / BLOCK_SIZE][size_ % BLOCK_SIZE] = value;
    ++size_;
  }

  Prefix prefix() const {
    Prefix prefix;
    prefix.blocks_.reserve(blocks_.size());
    for (const std::unique_ptr<T[]>& block : blocks_) prefix.blocks_.push_back(block.get());
    prefix.size_ = size_;
    return prefix;
  }

 private:
  std::vector<std::unique_ptr<T[]>> blocks_;
  size_t size_ = 0;
};

// One run's samples, frames, spans and queries. Only the sampler writes the
// frames and samples; only the record functions write spans and queries;
// nothing is ever removed.
struct ProfState {
  explicit ProfState(MonotonicTime start_time) : start(start_time) {}

  // Frame keys in id order. Each points at its key in frame_index, whose
  // nodes stay put when the map rehashes, so every text is stored once; a
  // key is never changed or removed while the store lives.
  std::vector<const std::string*> frames;  // guarded by the store lock
  // The samples' stacks back to back, innermost frame first; sample i ends
  // at stack_ends[i] and begins where sample i - 1 ends. One flat list
  // keeps a million samples from being a million allocations.
  BlockList<uint32_t> stack_frame_ids;    // guarded by the store lock
  BlockList<uint64_t> stack_ends;         // guarded by the store lock
  BlockList<double> ts;                   // guarded by the store lock
  BlockList<uint64_t> tids;               // guarded by the store lock
  std::vector<std::pair<double, int64_t>> rss;  // guarded by the store lock; nothing adds to it
  std::vector<Span> spans;                // guarded by the store lock
  std::vector<Query> queries;             // guarded by the store lock
  MonotonicTime start;                    // guarded by the store lock; set once, at creation
  std::unordered_map<std::string, uint32_t, TextHash, std::equal_to<>> frame_index;  // guarded by the store lock
  bool truncated = false;                 // guarded by the store lock

  size_t sample_count() const noexcept { return stack_ends.size(); }

  // The id of `key`, numbering it first if it is new; none once 2^32 keys
  // have been numbered. A failure to allocate leaves the frames as they were.
  std::optional<uint32_t> intern_frame(std::string_view key);
  // Makes room for `samples` more samples of `frame_ids` ids in all, so that
  // adding them allocates nothing. A failure to allocate changes no sample.
  void reserve_samples(size_t samples, size_t frame_ids);
  void add_sample(std::span<const uint32_t> frame_ids, double t, uint64_t tid);
};

using StoreLock = PoisonLock<ProfState>;

}  // namespace cv

// The dict that perf_stop and perf_snapshot return: a fresh copy of a
// profiler's store as Python objects. It is made in two steps: a plain copy
// of the store, taken under the store lock, and the Python objects, built
// from that copy after the lock is released. Building runs interpreter code
// (an allocation failure is reported through sys.unraisablehook, which may
// let the interpreter lock go); a sampler that took the interpreter lock
// then would wait for the store lock while the builder waited for the
// interpreter lock.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "../error.h"
#include "store.h"

namespace cv {

// What a result needs from a store, in the store's own layout.
struct StoreCopy {
  std::vector<std::string> frames;
  std::vector<uint32_t> stack_frame_ids;
  std::vector<uint64_t> stack_ends;
  std::vector<double> ts;
  std::vector<uint64_t> tids;
  std::vector<std::pair<double, int64_t>> rss;
  std::vector<Span> spans;
  std::vector<Query> queries;
  double duration_ms = 0;  // the profiler clock when the copy was taken
  bool truncated = false;

  size_t sample_count() const noexcept { return stack_ends.size(); }
  std::span<const uint32_t> stack(size_t sample) const noexcept;
};

// Copies `store` under its lock. Only C++ memory is allocated and no
// interpreter code runs while the lock is held; a failure to allocate
// (std::bad_alloc) leaves the store and its lock as they were.
StoreCopy copy_store(StoreLock& store);

// Builds the result dict from `copy`; the caller holds the interpreter lock
// and no profiler lock. A refused list append or dict insertion comes back
// as the interpreter's error; an object the interpreter cannot create at all
// is an InternalFailure.
Result<Ref> build_perf_result(const StoreCopy& copy);

}  // namespace cv

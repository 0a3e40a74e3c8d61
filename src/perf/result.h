// The dict that perf_stop and perf_snapshot return: a fresh copy of a
// profiler's store as Python objects. It is made in two steps: a view of
// the store, taken under the store lock, and the Python objects, built from
// the view after the lock is released. Building runs interpreter code (an
// allocation failure is reported through sys.unraisablehook, which may let
// the interpreter lock go); a sampler or a record call that took the
// interpreter lock then would wait for the store lock while the builder
// waited for the interpreter lock.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "../error.h"
#include "store.h"

namespace cv {

// What a result needs from a store, as it was when the view was taken. The
// samples and frame keys are read in place, without the lock: the store
// only ever appends to them, and the view keeps it alive. Spans and queries
// are copied.
struct StoreView {
  std::shared_ptr<const StoreLock> store;
  std::vector<const std::string*> frames;
  BlockList<uint32_t>::Prefix stack_frame_ids;
  BlockList<uint64_t>::Prefix stack_ends;
  BlockList<double>::Prefix ts;
  BlockList<uint64_t>::Prefix tids;
  std::vector<std::pair<double, int64_t>> rss;
  std::vector<Span> spans;
  std::vector<Query> queries;
  double duration_ms = 0;  // the profiler clock at the view's end
  bool truncated = false;

  size_t sample_count() const noexcept { return stack_ends.size(); }
  // Where sample i's frame ids begin and end in stack_frame_ids.
  uint64_t stack_begin(size_t sample) const noexcept { return sample == 0 ? 0 : stack_ends[sample - 1]; }
  uint64_t stack_end(size_t sample) const noexcept { return stack_ends[sample]; }
};

// Takes a view of `store` under its lock, ending at `end` (when its sampler
// was stopped), or now when none is given. Only C++ memory is allocated and
// no interpreter code runs while the lock is held; a failure to allocate
// (std::bad_alloc) leaves the store and its lock as they were.
StoreView view_store(std::shared_ptr<StoreLock> store, std::optional<MonotonicTime> end = std::nullopt);

// Builds the result dict from `view`; the caller holds the interpreter lock
// and no profiler lock. A refused list append or dict insertion comes back
// as the interpreter's error; an object the interpreter cannot create at all
// is an InternalFailure.
Result<Ref> build_perf_result(const StoreView& view);

}  // namespace cv

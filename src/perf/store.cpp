// The sample store's bookkeeping (frame interning, flat stack storage) and
// the profiler clock.
#include "store.h"

#include <algorithm>

namespace cv {

MonotonicTime monotonic_now() noexcept {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);  // cannot fail for this clock
  return {static_cast<int64_t>(now.tv_sec), static_cast<uint32_t>(now.tv_nsec)};
}

double elapsed_ms(const MonotonicTime& start, const MonotonicTime& end) noexcept {
  if (end.seconds < start.seconds || (end.seconds == start.seconds && end.nanoseconds < start.nanoseconds)) {
    return 0.0;
  }
  int64_t seconds = end.seconds - start.seconds;
  uint32_t nanoseconds = end.nanoseconds;
  if (nanoseconds < start.nanoseconds) {
    --seconds;
    nanoseconds += 1'000'000'000;
  }
  nanoseconds -= start.nanoseconds;
  return (static_cast<double>(seconds) + static_cast<double>(nanoseconds) / 1e9) * 1000.0;
}

std::optional<uint32_t> ProfState::intern_frame(std::string_view key) {
  if (auto found = frame_index.find(key); found != frame_index.end()) return found->second;
  // Ids are 32-bit; a store that has numbered every one of them takes no more.
  if (frames.size() > UINT32_MAX) return std::nullopt;
  auto id = static_cast<uint32_t>(frames.size());
  // Room first, so that a failure below leaves both containers unchanged;
  // doubled, so that a tick of many new frames does not copy the table for each.
  if (frames.size() == frames.capacity()) frames.reserve(std::max<size_t>(64, 2 * frames.capacity()));
  auto inserted = frame_index.emplace(std::string(key), id).first;
  frames.push_back(&inserted->first);
  return id;
}

void ProfState::reserve_samples(size_t samples, size_t frame_ids) {
  stack_frame_ids.reserve_more(frame_ids);
  stack_ends.reserve_more(samples);
  ts.reserve_more(samples);
  tids.reserve_more(samples);
}

void ProfState::add_sample(std::span<const uint32_t> frame_ids, double t, uint64_t tid) {
  for (uint32_t id : frame_ids) stack_frame_ids.push_back(id);
  stack_ends.push_back(stack_frame_ids.size());
  ts.push_back(t);
  tids.push_back(tid);
}

}  // namespace cv

// A last-in, first-out work list for searches through a subtree. Searches
// run for many nodes of every file, so the first entries live inline and an
// ordinary search allocates nothing; deep nesting spills to the heap instead
// of the stack.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

namespace cv {

template <class T, size_t InlineCapacity>
class WorkList {
 public:
  void push(T item) {
    if (inline_count_ < InlineCapacity) {
      inline_items_[inline_count_++] = item;
    } else {
      spilled_.push_back(item);
    }
  }
  bool empty() const noexcept { return inline_count_ == 0 && spilled_.empty(); }
  // Entries spill only while the inline ones are all taken, so they are the
  // newest and come off first.
  T pop() noexcept {
    if (spilled_.empty()) return inline_items_[--inline_count_];
    T item = spilled_.back();
    spilled_.pop_back();
    return item;
  }

 private:
  std::array<T, InlineCapacity> inline_items_{};
  size_t inline_count_ = 0;
  std::vector<T> spilled_;
};

}  // namespace cv

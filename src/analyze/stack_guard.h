// How much of the current thread's stack is left. The converter and the
// walker recurse once per level of nesting, and a source can nest deeper
// than a small thread stack allows; they stop cleanly instead of overflowing.
#pragma once

#include <cstddef>

namespace cv {

// True when less than `margin` bytes of stack remain below the caller.
bool stack_nearly_exhausted(size_t margin = 64 * 1024) noexcept;

}  // namespace cv

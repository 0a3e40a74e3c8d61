// Thread stack bounds, read once per thread from pthread.
#include "stack_guard.h"

#include <pthread.h>

#include <cstdint>

namespace cv {

static uintptr_t read_stack_low() noexcept {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
  void* addr = nullptr;
  size_t size = 0;
  int rc = pthread_attr_getstack(&attr, &addr, &size);
  pthread_attr_destroy(&attr);
  if (rc != 0) return 0;
  return reinterpret_cast<uintptr_t>(addr);  // the stack grows down towards it
}

bool stack_nearly_exhausted(size_t margin) noexcept {
  thread_local const uintptr_t low = read_stack_low();
  if (low == 0) return false;
  auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  return here < low + margin;
}

}  // namespace cv

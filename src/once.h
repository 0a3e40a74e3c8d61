// Process-wide objects made on first use while the interpreter lock is held.
//
// A C++ mutex or std::call_once must not be held across interpreter calls:
// those can run Python code that lets another thread take the interpreter
// lock and then block on the same mutex. Instead each caller that finds the
// slot empty builds a value and publishes it once; a losing builder's value
// is discarded.
#pragma once

#include <atomic>
#include <memory>

namespace cv {

// `make` returns a std::unique_ptr<T>, null on failure (with the Python
// error set). The published value lives for the rest of the process.
template <class T, class Make>
T* make_once(std::atomic<T*>& slot, Make make) {
  if (T* ready = slot.load(std::memory_order_acquire)) return ready;
  std::unique_ptr<T> built = make();
  if (!built) return nullptr;
  T* expected = nullptr;
  if (slot.compare_exchange_strong(expected, built.get(), std::memory_order_acq_rel)) {
    return built.release();
  }
  return expected;  // another thread published first; ours is dropped
}

}  // namespace cv

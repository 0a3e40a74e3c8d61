// Ref: the one owner of a strong reference to a Python object. A raw
// PyObject* anywhere else in the module is borrowed.
#pragma once

#include <Python.h>

#include <utility>

namespace cv {

class Ref {
 public:
  Ref() noexcept = default;
  // `p` is a new reference (or null); the Ref takes it over.
  static Ref steal(PyObject* p) noexcept { return Ref(p); }
  // `p` is borrowed; the Ref takes a reference of its own.
  static Ref borrow(PyObject* p) noexcept {
    Py_XINCREF(p);
    return Ref(p);
  }
  Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  Ref& operator=(Ref&& o) noexcept {
    PyObject* old = std::exchange(p_, std::exchange(o.p_, nullptr));
    Py_XDECREF(old);  // last: a __del__ may run here
    return *this;
  }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  ~Ref() { Py_XDECREF(p_); }

  PyObject* get() const noexcept { return p_; }  // borrowed view
  [[nodiscard]] PyObject* release() noexcept { return std::exchange(p_, nullptr); }
  explicit operator bool() const noexcept { return p_ != nullptr; }

 private:
  explicit Ref(PyObject* p) noexcept : p_(p) {}
  PyObject* p_ = nullptr;
};

}  // namespace cv

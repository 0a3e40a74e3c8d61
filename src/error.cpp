// Raising Error values and internal failures as Python exceptions.
#include "error.h"

#include <memory>

#include "once.h"

namespace cv {

void fail_internal(std::string text) { throw InvariantFailure(std::move(text)); }

Ref expect_object(PyObject* p) {
  if (p) return Ref::steal(p);
  if (PyErr_Occurred()) PyErr_WriteUnraisable(nullptr);
  fail_internal("PyObject pointer is null");
}

// Created on first use and kept for the life of the process; deliberately not
// stored on the module, so it cannot be imported from there.
namespace {
struct FailureType {
  PyObject* type;
};
}  // namespace

static PyObject* internal_failure_type() {
  static std::atomic<FailureType*> slot{nullptr};
  FailureType* made = make_once(slot, []() -> std::unique_ptr<FailureType> {
    PyObject* type = PyErr_NewExceptionWithDoc(
        "coppervantage._core.InternalFailure",
        "Raised when native code called from Python fails.\n\n"
        "Like SystemExit, it derives from BaseException rather than Exception, so that it\n"
        "typically propagates all the way up the stack and ends the interpreter.",
        PyExc_BaseException, nullptr);
    if (!type) return nullptr;
    return std::make_unique<FailureType>(FailureType{type});
  });
  return made ? made->type : nullptr;
}

void raise_internal(const char* text) {
  PyObject* type = internal_failure_type();
  if (!type) return;  // the interpreter's error from creating the type stands
  PyErr_SetString(type, text);
}

void set_python_error(const Error& e) {
  PyObject* type = nullptr;
  switch (e.kind) {
    case ErrorKind::Raised:
      if (!PyErr_Occurred()) raise_internal("PyObject pointer is null");
      return;
    case ErrorKind::TypeError: type = PyExc_TypeError; break;
    case ErrorKind::ValueError: type = PyExc_ValueError; break;
    case ErrorKind::OverflowError: type = PyExc_OverflowError; break;
    case ErrorKind::RuntimeError: type = PyExc_RuntimeError; break;
    case ErrorKind::OSError: type = PyExc_OSError; break;
    case ErrorKind::RecursionError: type = PyExc_RecursionError; break;
  }
  PyErr_SetString(type, e.message.c_str());
}

}  // namespace cv

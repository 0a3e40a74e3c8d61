// Raising Error values and internal failures as Python exceptions.
#include "error.h"

namespace cv {

void fail_internal(std::string text) { throw InvariantFailure(std::move(text)); }

Ref expect_object(PyObject* p) {
  if (p) return Ref::steal(p);
  if (PyErr_Occurred()) PyErr_WriteUnraisable(nullptr);
  // fail_internal is [[noreturn]] and throws, so no return value is needed after it.
  fail_internal("PyObject pointer is null");
}

Result<Ref> new_internal_failure_type() {
  // The new type derives from BaseException and gets no extra attributes, since the last argument
  // is null.
  Ref type = Ref::steal(PyErr_NewExceptionWithDoc(
      "coppervantage._core.InternalFailure",
      "Raised when native code called from Python fails.\n\n"
      "Like SystemExit, it derives from BaseException rather than Exception, so that it\n"
      "typically propagates all the way up the stack and ends the interpreter.",
      PyExc_BaseException, nullptr));
  // Creation failed, so the interpreter already holds the exception.
  if (!type) return Error::raised();
  return type;
}

// Without the type (its creation failed) the text still reaches the caller.
void raise_internal(PyObject* failure_type, const char* text) {
  PyErr_SetString(failure_type ? failure_type : PyExc_SystemError, text);
}

void set_python_error(const Error& e, PyObject* failure_type) {
  PyObject* type = nullptr;
  switch (e.kind) {
    case ErrorKind::Raised:
      // A Raised error with no exception set would let the caller return null with nothing
      // pending, so InternalFailure is raised in its place.
      if (!PyErr_Occurred()) raise_internal(failure_type, "PyObject pointer is null");
      return;
    case ErrorKind::TypeError: type = PyExc_TypeError; break;
    case ErrorKind::ValueError: type = PyExc_ValueError; break;
    case ErrorKind::OverflowError: type = PyExc_OverflowError; break;
    case ErrorKind::RuntimeError: type = PyExc_RuntimeError; break;
    case ErrorKind::OSError: type = PyExc_OSError; break;
    case ErrorKind::RecursionError: type = PyExc_RecursionError; break;
  }
  // Each kind other than Raised picks a type in the switch above, and its message becomes the
  // exception's text.
  PyErr_SetString(type, e.message.c_str());
}

}  // namespace cv

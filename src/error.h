// Errors as values. Input errors travel as `Error` inside `Result<T>` up to the
// trampoline, the only place that raises them; a broken invariant throws
// `InvariantFailure`, which only the trampoline catches.
#pragma once

#include <Python.h>

#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "ref.h"

namespace cv {

enum class ErrorKind : unsigned char {
  Raised,  // the interpreter already holds the exception
  TypeError,
  ValueError,
  OverflowError,
  RuntimeError,
  OSError,
  RecursionError,
};

struct Error {
  ErrorKind kind = ErrorKind::Raised;
  std::string message;

  static Error raised() { return Error{ErrorKind::Raised, {}}; }
  static Error type_error(std::string m) { return {ErrorKind::TypeError, std::move(m)}; }
  static Error value_error(std::string m) { return {ErrorKind::ValueError, std::move(m)}; }
  static Error runtime_error(std::string m) { return {ErrorKind::RuntimeError, std::move(m)}; }
  static Error os_error(std::string m) { return {ErrorKind::OSError, std::move(m)}; }
};

// A T or an Error; test with `if (!r)`.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error e) : v_(std::in_place_index<1>, std::move(e)) {}

  explicit operator bool() const noexcept { return v_.index() == 0; }
  T& operator*() { return std::get<0>(v_); }
  T* operator->() { return &std::get<0>(v_); }
  Error& error() { return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error e) : e_(std::move(e)) {}
  explicit operator bool() const noexcept { return !e_.has_value(); }
  Error& error() { return *e_; }

 private:
  std::optional<Error> e_;
};

using Status = Result<void>;

// Thrown by fail_internal; becomes InternalFailure at the boundary.
class InvariantFailure : public std::exception {
 public:
  explicit InvariantFailure(std::string text) : text_(std::move(text)) {}
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::string text_;
};

[[noreturn]] void fail_internal(std::string text);

// Checks an object the interpreter was asked to create. A null with an
// exception set is reported through the unraisable hook first; either way the
// call ends with "PyObject pointer is null".
Ref expect_object(PyObject* p);

// The InternalFailure type for the calling interpreter. It is kept in the
// module's state, not on the module, so it cannot be imported from there.
Result<Ref> new_internal_failure_type();

// Raises `e` as the current Python exception (the one caller of PyErr_Set*
// for Error values); `failure_type` is the interpreter's InternalFailure.
// Returns nothing; the caller returns null.
void set_python_error(const Error& e, PyObject* failure_type);

// Raises `failure_type` (InternalFailure) with `text` as its single argument.
void raise_internal(PyObject* failure_type, const char* text);

}  // namespace cv

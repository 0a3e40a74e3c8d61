// The binding layer: argument matching, the conversions from Python values
// to native ones, and the trampolines through which every call enters.
#pragma once

#include <Python.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "error.h"

namespace cv {

inline constexpr size_t MAX_PARAMS = 5;

struct Signature {
  const char* name;
  std::span<const char* const> params;
  size_t required;  // leading parameters without a default
};

// Borrowed argument objects by parameter; null for an absent one.
using Slots = std::array<PyObject*, MAX_PARAMS>;

// A list argument, borrowed from the caller for the call.
struct ListArg {
  PyObject* list = nullptr;
};

// The conversions. Each leaves `out` alone on failure.
Status convert_arg(PyObject* o, std::string_view& out);  // borrowed text
Status convert_arg(PyObject* o, std::string& out);       // copied text
Status convert_arg(PyObject* o, double& out);
Status convert_arg(PyObject* o, int64_t& out);
Status convert_arg(PyObject* o, int32_t& out);
Status convert_arg(PyObject* o, uint64_t& out);
Status convert_arg(PyObject* o, ListArg& out);

// "'{}' object is not an instance of '{}'" for `o`'s type.
std::string not_instance_text(PyObject* o, const char* expected);

Status match_arguments(const Signature& signature, PyObject* const* args, Py_ssize_t nargs,
                       PyObject* kwnames, Slots& slots);

// Reads matched arguments in parameter order; a conversion TypeError is
// rewritten as "argument '{}': {}".
class ArgReader {
 public:
  ArgReader(const Signature& signature, const Slots& slots) : signature_(signature), slots_(slots) {}

  // Converts parameter `i` into `out`; an absent optional one keeps `out`.
  template <class T>
  Status read(size_t i, T& out) {
    if (!slots_[i]) return {};
    Status s = convert_arg(slots_[i], out);
    if (!s) return name_argument(i, std::move(s.error()));
    return {};
  }

 private:
  Error name_argument(size_t i, Error e);
  const Signature& signature_;
  const Slots& slots_;
};

struct ModuleState;

// An implementation receives the state of the module it was called on.
using FastImpl = Result<Ref> (*)(const ModuleState&, ArgReader&);
using NoArgsImpl = Result<Ref> (*)();

// Runs `body` inside the failure trap: an Error is raised as its exception,
// an invariant failure as the InternalFailure of `module`'s state. Returns a
// new reference or null.
PyObject* finish_call(PyObject* module, Result<Ref> (*body)(void*), void* ctx) noexcept;

// The state of `module`, whose exec hook has made it.
const ModuleState& module_state(PyObject* module);

template <const Signature& Sig, FastImpl Impl>
PyObject* fast_call(PyObject* module, PyObject* const* args, Py_ssize_t nargs,
                    PyObject* kwnames) noexcept {
  struct Call {
    PyObject* module;
    PyObject* const* args;
    Py_ssize_t nargs;
    PyObject* kwnames;
  } call{module, args, nargs, kwnames};
  return finish_call(
      module,
      [](void* ctx) -> Result<Ref> {
        auto* c = static_cast<Call*>(ctx);
        Slots slots{};
        Status matched = match_arguments(Sig, c->args, c->nargs, c->kwnames, slots);
        if (!matched) return matched.error();
        ArgReader reader(Sig, slots);
        return Impl(module_state(c->module), reader);
      },
      &call);
}

template <NoArgsImpl Impl>
PyObject* no_args_call(PyObject* module, PyObject*) noexcept {
  return finish_call(module, [](void*) -> Result<Ref> { return Impl(); }, nullptr);
}

}  // namespace cv

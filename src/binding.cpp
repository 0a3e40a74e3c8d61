// Argument matching and conversions for the module's functions, and the
// failure trap every call runs inside.
#include "binding.h"

#include <climits>
#include <cstring>
#include <new>
#include <vector>

#include "module_state.h"

namespace cv {

// ---------------------------------------------------------------------------
// Conversions.

std::string not_instance_text(PyObject* o, const char* expected) {
  // None gets its own wording, with no type name looked up.
  if (o == Py_None) return std::string("'None' is not an instance of '") + expected + "'";
  // This fallback text stays if the qualified name cannot be fetched or turned into UTF-8.
  std::string type_name = "<failed to extract type name>";
  Ref qualname = Ref::steal(PyType_GetQualName(Py_TYPE(o)));
  Py_ssize_t size = 0;
  const char* utf8 = qualname ? PyUnicode_AsUTF8AndSize(qualname.get(), &size) : nullptr;
  if (utf8) {
    type_name.assign(utf8, static_cast<size_t>(size));
  } else {
    // Clears the lookup's exception so that building a message never leaves one pending beside the
    // error it describes.
    PyErr_Clear();
  }
  return "'" + type_name + "' object is not an instance of '" + expected + "'";
}

Status convert_arg(PyObject* o, std::string_view& out) {
  // A non-str gives a native TypeError, which the caller can reword. A failed UTF-8 conversion (a
  // str with lone surrogates, say) has already set its exception, so it is reported as Raised.
  if (!PyUnicode_Check(o)) return Error::type_error(not_instance_text(o, "str"));
  Py_ssize_t size = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(o, &size);  // cached on the str object
  if (!utf8) return Error::raised();
  // The view borrows the str's buffer and is valid only while the argument object lives, which is
  // the length of the call.
  out = std::string_view(utf8, static_cast<size_t>(size));
  return {};
}

Status convert_arg(PyObject* o, std::string& out) {
  std::string_view view;
  Status s = convert_arg(o, view);
  if (!s) return s;
  // Copying lets the text outlive the borrowed argument.
  out.assign(view);
  return {};
}

Status convert_arg(PyObject* o, double& out) {
  // An exact float needs no conversion and cannot fail. Subclasses and other objects go through
  // PyFloat_AsDouble, which may call into Python.
  if (PyFloat_CheckExact(o)) {
    out = PyFloat_AS_DOUBLE(o);
    return {};
  }
  double v = PyFloat_AsDouble(o);
  // -1.0 is also a real result, so only a pending exception marks failure.
  if (v == -1.0 && PyErr_Occurred()) return Error::raised();
  out = v;
  return {};
}

Status convert_arg(PyObject* o, int64_t& out) {
  long v = PyLong_AsLong(o);
  // As with the float, -1 is ambiguous, and only a pending exception tells a failure apart.
  if (v == -1 && PyErr_Occurred()) return Error::raised();
  out = v;
  return {};
}

Status convert_arg(PyObject* o, int32_t& out) {
  int64_t wide = 0;
  Status s = convert_arg(o, wide);
  if (!s) return s;
  // Checked after the 64-bit conversion. For example, 2**31 converts to int64 and is then rejected
  // here. OverflowError is not a TypeError, so name_argument leaves it unprefixed.
  if (wide < INT32_MIN || wide > INT32_MAX) {
    return Error{ErrorKind::OverflowError, "out of range integral type conversion attempted"};
  }
  out = static_cast<int32_t>(wide);
  return {};
}

Status convert_arg(PyObject* o, uint64_t& out) {
  Ref index;
  // PyLong_AsUnsignedLongLong takes only ints, so other objects go through __index__ first.
  // `index` owns the result until the conversion is done.
  if (!PyLong_Check(o)) {
    index = Ref::steal(PyNumber_Index(o));
    if (!index) return Error::raised();
    o = index.get();
  }
  unsigned long long v = PyLong_AsUnsignedLongLong(o);
  if (PyErr_Occurred()) return Error::raised();  // 2**64 - 1 is a valid value
  out = v;
  return {};
}

Status convert_arg(PyObject* o, ListArg& out) {
  // A list or a list subclass is accepted. No reference is taken, since the caller keeps the list
  // alive for the call.
  if (!PyList_Check(o)) return Error::type_error(not_instance_text(o, "list"));
  out.list = o;
  return {};
}

// Only a TypeError of exactly that class is reworded; its cause carries over.
Error ArgReader::name_argument(size_t i, Error e) {
  // For example, "argument 'pid': " is put before the original message.
  std::string prefix = std::string("argument '") + signature_.params[i] + "': ";
  if (e.kind == ErrorKind::TypeError) return Error::type_error(prefix + e.message);
  if (e.kind != ErrorKind::Raised) return e;
  PyObject* raised = PyErr_GetRaisedException();
  // Only the exact TypeError class is reworded. Any other raised exception, or none, is put back
  // untouched.
  if (!raised || Py_TYPE(raised) != reinterpret_cast<PyTypeObject*>(PyExc_TypeError)) {
    PyErr_SetRaisedException(raised);
    return e;
  }
  Ref old = Ref::steal(raised);
  // %S inserts str() of the old exception after the prefix.
  Ref text = Ref::steal(PyUnicode_FromFormat("%s%S", prefix.c_str(), old.get()));
  if (!text) return Error::raised();
  Ref fresh = Ref::steal(PyObject_CallOneArg(PyExc_TypeError, text.get()));
  if (!fresh) return Error::raised();
  // The old exception's cause moves to the new one. The traceback and context do not.
  if (PyObject* cause = PyException_GetCause(old.get())) PyException_SetCause(fresh.get(), cause);
  PyErr_SetRaisedException(fresh.release());
  return Error::raised();
}

// ---------------------------------------------------------------------------
// Argument matching. The message builders only run on failure.

[[gnu::cold]] static Error too_many_positional(const Signature& signature, Py_ssize_t given) {
  std::string text = std::string(signature.name) + "() takes ";
  // Gives "f() takes 2 positional arguments" when nothing has a default, else "f() takes from 1 to
  // 3 positional arguments".
  if (signature.required == signature.params.size()) {
    text += std::to_string(signature.params.size());
  } else {
    text += "from " + std::to_string(signature.required) + " to " + std::to_string(signature.params.size());
  }
  text += " positional arguments but " + std::to_string(given) + (given == 1 ? " was" : " were") +
          " given";
  return Error::type_error(std::move(text));
}

[[gnu::cold]] static Error keyword_error(const Signature& signature, const char* what,
                                         std::string_view keyword) {
  return Error::type_error(std::string(signature.name) + "() " + what + " '" + std::string(keyword) +
                           "'");
}

[[gnu::cold]] static Error missing_arguments(const Signature& signature, const Slots& slots) {
  std::vector<const char*> missing;
  for (size_t i = 0; i < signature.required; ++i) {
    if (!slots[i]) missing.push_back(signature.params[i]);
  }
  std::string names;
  for (size_t i = 0; i < missing.size(); ++i) {
    // Two names give "'a' and 'b'". Three give "'a', 'b', and 'c'".
    if (i > 0) names += missing.size() == 2 ? " and " : (i + 1 == missing.size() ? ", and " : ", ");
    names += "'" + std::string(missing[i]) + "'";
  }
  return Error::type_error(std::string(signature.name) + "() missing " + std::to_string(missing.size()) +
                           " required positional " +
                           (missing.size() == 1 ? "argument" : "arguments") + ": " + names);
}

Status match_arguments(const Signature& signature, PyObject* const* args, Py_ssize_t nargs,
                       PyObject* kwnames, Slots& slots) {
  const size_t count = signature.params.size();
  // This check comes before the copy, so positional arguments fill only declared parameters. The
  // params must number at most MAX_PARAMS to fit in slots.
  if (static_cast<size_t>(nargs) > count) return too_many_positional(signature, nargs);
  for (Py_ssize_t i = 0; i < nargs; ++i) slots[i] = args[i];

  // In vectorcall form, the keyword values follow the positional ones in `args`, one per name in
  // `kwnames`.
  const Py_ssize_t nkw = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
  for (Py_ssize_t k = 0; k < nkw; ++k) {
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(PyTuple_GET_ITEM(kwnames, k), &size);
    if (!utf8) return Error::raised();
    std::string_view keyword(utf8, static_cast<size_t>(size));
    size_t p = 0;
    while (p < count && keyword != signature.params[p]) ++p;
    if (p == count) return keyword_error(signature, "got an unexpected keyword argument", keyword);
    // This catches a keyword naming a parameter that was already filled positionally or by an
    // earlier keyword.
    if (slots[p]) return keyword_error(signature, "got multiple values for argument", keyword);
    slots[p] = args[nargs + k];
  }

  // Only the leading required parameters must be present. Absent optional ones stay null, and
  // ArgReader::read leaves their outputs unchanged.
  for (size_t i = 0; i < signature.required; ++i) {
    if (!slots[i]) return missing_arguments(signature, slots);
  }
  return {};
}

// ---------------------------------------------------------------------------
// The failure trap.

const ModuleState& module_state(PyObject* module) {
  const ModuleState* state = find_module_state(module);
  if (!state) fail_internal("the module's state is missing");
  return *state;
}

// The InternalFailure of `module`'s interpreter; null while the exec hook has
// not made it yet.
static PyObject* failure_type_of(PyObject* module) noexcept {
  const ModuleState* state = find_module_state(module);
  return state ? state->internal_failure.get() : nullptr;
}

PyObject* finish_call(PyObject* module, Result<Ref> (*body)(void*), void* ctx) noexcept {
  try {
    Result<Ref> out = body(ctx);
    if (out) {
      // A success that carries a null reference is turned into an internal failure, so the return
      // value is never null without an exception set.
      if (*out) return out->release();
      raise_internal(failure_type_of(module), "PyObject pointer is null");
      return nullptr;
    }
    set_python_error(out.error(), failure_type_of(module));
  } catch (const InvariantFailure& f) {
    // Any exception left pending by the body is dropped so that the internal failure replaces it.
    PyErr_Clear();
    raise_internal(failure_type_of(module), f.what());
  } catch (const std::bad_alloc&) {
    // Allocation failure becomes MemoryError.
    PyErr_NoMemory();
  } catch (...) {
    raise_internal(failure_type_of(module), "unexpected C++ exception");
  }
  // Every failure path reaches this point with an exception set.
  return nullptr;
}

}  // namespace cv

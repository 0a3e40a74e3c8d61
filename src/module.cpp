// The module `_core`: its definition, the exec hook that adds the sixteen
// functions in order, and the adapters from matched arguments to each
// function's implementation.
#include <Python.h>

#include "analyze_code.h"
#include "apply_fixes.h"
#include "attach/attach.h"
#include "binding.h"
#include "module_state.h"
#include "perf/perf.h"

namespace cv {
namespace {

// Parameter descriptions.
constexpr const char* ANALYZE_PARAMS[] = {"source"};
// Each array lists a function's parameters by position; an adapter's `in.read(i, ...)` index is a
// position in this array.
constexpr const char* APPLY_PARAMS[] = {"source", "fixes"};
constexpr const char* START_PARAMS[] = {"interval_ms", "max_depth"};
constexpr const char* SPAN_PARAMS[] = {"method", "route", "status", "start_ms", "end_ms"};
constexpr const char* QUERY_PARAMS[] = {"sql", "duration_ms", "origin"};
constexpr const char* READ_MEM_PARAMS[] = {"pid", "addr", "len"};
constexpr const char* PID_PARAMS[] = {"pid"};
// The leading underscore is part of the parameter name as shown in the `attach_*` docstrings
// below.
constexpr const char* UNUSED_PID_PARAMS[] = {"_pid"};

// The third number matches how many leading parameters the docstrings show without a default: 0 of
// 2 for perf_start, 2 of 3 for perf_record_query, all of them elsewhere.
constexpr Signature ANALYZE_SIGNATURE{"analyze_code", ANALYZE_PARAMS, 1};
constexpr Signature APPLY_SIGNATURE{"apply_fixes", APPLY_PARAMS, 2};
constexpr Signature START_SIGNATURE{"perf_start", START_PARAMS, 0};
constexpr Signature SPAN_SIGNATURE{"perf_record_span", SPAN_PARAMS, 5};
constexpr Signature QUERY_SIGNATURE{"perf_record_query", QUERY_PARAMS, 2};
constexpr Signature READ_MEM_SIGNATURE{"attach_read_mem", READ_MEM_PARAMS, 3};
constexpr Signature MAPS_SIGNATURE{"attach_maps", PID_PARAMS, 1};
constexpr Signature PYINFO_SIGNATURE{"attach_python_info", PID_PARAMS, 1};
constexpr Signature INTERP_SIGNATURE{"attach_interpreter_info", UNUSED_PID_PARAMS, 1};
constexpr Signature SAMPLE_SIGNATURE{"attach_sample", UNUSED_PID_PARAMS, 1};
constexpr Signature FORGET_SIGNATURE{"attach_forget", UNUSED_PID_PARAMS, 1};

// Adapters: read the parameters in order, then call the implementation.

Result<Ref> call_analyze_code(const ModuleState& state, ArgReader& in) {
  std::string_view source;
  if (Status s = in.read(0, source); !s) return s.error();
  // `state.parse` is a unique_ptr that make_module_state fills before any function is added to the
  // module, so the dereference finds a parse state.
  return analyze_code(*state.parse, state.keys, source);
}

Result<Ref> call_apply_fixes(const ModuleState& state, ArgReader& in) {
  std::string_view source;
  ListArg fixes;
  if (Status s = in.read(0, source); !s) return s.error();
  if (Status s = in.read(1, fixes); !s) return s.error();
  // `fixes.list` is passed on as a borrowed list; apply_fixes reads it with the same `state.keys`
  // that analysis uses.
  return apply_fixes(state.keys, source, fixes.list);
}

Result<Ref> call_perf_start(const ModuleState&, ArgReader& in) {
  // These initial values are the defaults named in the perf_start docstring (5.0 and 256), so
  // change both together.
  double interval_ms = 5.0;
  uint64_t max_depth = 256;
  if (Status s = in.read(0, interval_ms); !s) return s.error();
  if (Status s = in.read(1, max_depth); !s) return s.error();
  return perf_start(interval_ms, max_depth);
}

Result<Ref> call_perf_record_span(const ModuleState&, ArgReader& in) {
  std::string method, route;
  int64_t status = 0;
  double start_ms = 0, end_ms = 0;
  if (Status s = in.read(0, method); !s) return s.error();
  if (Status s = in.read(1, route); !s) return s.error();
  if (Status s = in.read(2, status); !s) return s.error();
  if (Status s = in.read(3, start_ms); !s) return s.error();
  if (Status s = in.read(4, end_ms); !s) return s.error();
  // The strings are moved, not copied, because record calls sit on the host's request path.
  return perf_record_span(std::move(method), std::move(route), status, start_ms, end_ms);
}

Result<Ref> call_perf_record_query(const ModuleState&, ArgReader& in) {
  std::string sql, origin;
  double duration_ms = 0;
  if (Status s = in.read(0, sql); !s) return s.error();
  if (Status s = in.read(1, duration_ms); !s) return s.error();
  // `origin` is read last because its index is 2, after `duration_ms`; its initial empty string is
  // what is passed on when nothing replaces it.
  if (Status s = in.read(2, origin); !s) return s.error();
  return perf_record_query(std::move(sql), duration_ms, std::move(origin));
}

Result<Ref> call_attach_read_mem(const ModuleState&, ArgReader& in) {
  int32_t pid = 0;
  uint64_t addr = 0, len = 0;
  if (Status s = in.read(0, pid); !s) return s.error();
  if (Status s = in.read(1, addr); !s) return s.error();
  if (Status s = in.read(2, len); !s) return s.error();
  return attach_read_mem(pid, addr, len);
}

// One adapter serves the five attach functions that take a single pid; `Impl` is fixed at compile
// time, so each use is a separate function.
template <Result<Ref> (*Impl)(int32_t)>
Result<Ref> call_with_pid(const ModuleState&, ArgReader& in) {
  int32_t pid = 0;
  if (Status s = in.read(0, pid); !s) return s.error();
  return Impl(pid);
}

// Each function receives its module: the state it reuses is the module's.
constexpr int FAST = METH_FASTCALL | METH_KEYWORDS;
constexpr int NOARGS = METH_NOARGS;

// A METH_FASTCALL | METH_KEYWORDS function does not have the PyCFunction type, so its pointer is
// cast through a plain function pointer type; the flags tell the interpreter which signature it
// really has.
template <const Signature& Sig, FastImpl Impl>
PyMethodDef fast_def(const char* doc) {
  return {Sig.name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&fast_call<Sig, Impl>)),
          FAST, doc};
}

// No cast is needed here: `no_args_call<Impl>` already has the PyCFunction shape that METH_NOARGS
// expects.
template <NoArgsImpl Impl>
PyMethodDef no_args_def(const char* name, const char* doc) {
  return {name, &no_args_call<Impl>, NOARGS, doc};
}

// The sixteen entries are added, and listed in `__all__`, in this order. The array has no sentinel
// entry because it is only walked by a range loop and is never given to PyModuleDef.
PyMethodDef METHODS[] = {
    fast_def<ANALYZE_SIGNATURE, call_analyze_code>("analyze_code(source)\n--\n\n"),
    fast_def<APPLY_SIGNATURE, call_apply_fixes>("apply_fixes(source, fixes)\n--\n\n"),
    fast_def<START_SIGNATURE, call_perf_start>(
        "perf_start(interval_ms=5.0, max_depth=256)\n--\n\n"
        "Start the background sampler. `interval_ms` is the gap between snapshots;\n"
        "`max_depth` caps stack-walk depth."),
    no_args_def<perf_stop>(
        "perf_stop",
        "perf_stop()\n--\n\n"
        "Stop the sampler and return the collected data as a dict:\n"
        "`{frames, stacks, ts, tids, rss, duration_ms, sample_count, truncated}`."),
    no_args_def<perf_snapshot>(
        "perf_snapshot",
        "perf_snapshot()\n--\n\n"
        "Snapshot the current samples WITHOUT stopping the profiler. Lets a long-running\n"
        "process dump a report on demand (e.g. from a signal handler) and keep sampling."),
    no_args_def<perf_running>("perf_running",
                              "perf_running()\n--\n\nWhether a sampler is currently running."),
    no_args_def<perf_now_ms>(
        "perf_now_ms",
        "perf_now_ms()\n--\n\n"
        "Milliseconds elapsed since the current run started, or `-1.0` if not running.\n"
        "Web middleware uses this so request spans share the sampler's clock."),
    fast_def<SPAN_SIGNATURE, call_perf_record_span>(
        "perf_record_span(method, route, status, start_ms, end_ms)\n--\n\n"
        "Record an HTTP request span. No-op when the profiler is not running."),
    no_args_def<perf_reset>(
        "perf_reset",
        "perf_reset()\n--\n\n"
        "Drop the current sampler WITHOUT joining its thread. Intended for use in a\n"
        "forked child, where the inherited sampler thread no longer exists (joining\n"
        "would hang). Dropping the sampler thread's handle detaches the thread instead "
        "of joining it."),
    fast_def<QUERY_SIGNATURE, call_perf_record_query>(
        "perf_record_query(sql, duration_ms, origin=...)\n--\n\n"
        "Record a database query with its duration. No-op when not running. The\n"
        "timestamp is taken from the sampler clock so queries align with spans."),
    fast_def<READ_MEM_SIGNATURE, call_attach_read_mem>("attach_read_mem(pid, addr, len)\n--\n\n"),
    fast_def<MAPS_SIGNATURE, call_with_pid<attach_maps>>("attach_maps(pid)\n--\n\n"),
    fast_def<PYINFO_SIGNATURE, call_with_pid<attach_python_info>>("attach_python_info(pid)\n--\n\n"),
    fast_def<INTERP_SIGNATURE, call_with_pid<attach_interpreter_info>>(
        "attach_interpreter_info(_pid)\n--\n\n"),
    fast_def<SAMPLE_SIGNATURE, call_with_pid<attach_sample>>("attach_sample(_pid)\n--\n\n"),
    fast_def<FORGET_SIGNATURE, call_with_pid<attach_forget>>("attach_forget(_pid)\n--\n\n"),
};

// The module's `__all__`, created on first use.
Result<Ref> all_list(PyObject* module) {
  Ref all = Ref::steal(PyObject_GetAttrString(module, "__all__"));
  // A missing `__all__` shows up as an AttributeError, which is cleared and replaced with a new
  // empty list. Any other lookup error is passed back unchanged.
  if (!all) {
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return Error::raised();
    PyErr_Clear();
    all = Ref::steal(PyList_New(0));
    if (!all) return Error::raised();
    if (PyObject_SetAttrString(module, "__all__", all.get()) < 0) return Error::raised();
  }
  // A `__all__` that exists but is not a list, such as a tuple, is refused rather than appended
  // to.
  if (!PyList_Check(all.get())) return Error::type_error(not_instance_text(all.get(), "list"));
  return all;
}

[[gnu::cold]] std::string describe_pending_error() {
  // PyErr_GetRaisedException also clears the error indicator. If repr or the UTF-8 conversion then
  // fails, the text falls back to "unknown error", and the final PyErr_Clear drops that new error.
  Ref exc = Ref::steal(PyErr_GetRaisedException());
  Ref text = Ref::steal(exc ? PyObject_Repr(exc.get()) : nullptr);
  const char* utf8 = text ? PyUnicode_AsUTF8(text.get()) : nullptr;
  std::string out = utf8 ? utf8 : "unknown error";
  PyErr_Clear();
  return out;
}

Status add_function(PyObject* module, PyObject* module_name, PyMethodDef* def) {
  // The function is bound with the module as its self and `module_name` as its `__module__`.
  Ref func = Ref::steal(PyCMethod_New(def, module, module_name, nullptr));
  if (!func) return Error::raised();
  // The exported name is read back from the function's `__name__`, so `__all__` and the attribute
  // use the same string as the definition.
  Ref name = Ref::steal(PyObject_GetAttrString(func.get(), "__name__"));
  if (!name) return Error::raised();
  if (!PyUnicode_Check(name.get())) return Error::type_error(not_instance_text(name.get(), "str"));
  Result<Ref> all = all_list(module);
  if (!all) return all.error();
  if (PyList_Append(all->get(), name.get()) < 0) {
    // fail_internal does not return; the repr of the pending exception is folded into its message.
    fail_internal("could not append __name__ to __all__: " + describe_pending_error());
  }
  if (PyObject_SetAttr(module, name.get(), func.get()) < 0) return Error::raised();
  return {};
}

// The state is made first so that later failures can be raised as InternalFailure. The exit hook
// is registered before the functions are added; it is a no-op outside the main interpreter and
// after its first registration.
Result<Ref> exec_module(void* module) {
  auto* m = static_cast<PyObject*>(module);
  if (Status s = make_module_state(m); !s) return s.error();
  if (Status s = stop_sampler_at_exit(); !s) return s.error();
  Ref module_name = Ref::steal(PyModule_GetNameObject(m));
  if (!module_name) return Error::raised();
  for (PyMethodDef& def : METHODS) {
    Status s = add_function(m, module_name.get(), &def);
    if (!s) return s.error();
  }
  // The borrowed None only signals success; finish_call turns it into the reference that
  // module_exec releases.
  return Ref::borrow(Py_None);
}

int module_exec(PyObject* module) {
  // finish_call returns either a new reference or null with a Python error set, which matches the
  // -1 or 0 that a Py_mod_exec slot must return.
  PyObject* none = finish_call(module, &exec_module, module);
  if (!none) return -1;
  Py_DECREF(none);
  return 0;
}

PyModuleDef_Slot SLOTS[] = {
    {Py_mod_exec, reinterpret_cast<void*>(&module_exec)},
    {Py_mod_gil, Py_MOD_GIL_NOT_USED},
    {0, nullptr},
};

// The methods field is null because exec_module adds the functions itself. The state size is one
// pointer, and the state behind it is released by the free hook and visited by the traverse hook.
PyModuleDef MODULE = {
    PyModuleDef_HEAD_INIT,
    "_core",
    "",
    MODULE_STATE_SIZE,
    nullptr,
    SLOTS,
    &traverse_module_state,
    nullptr,
    &free_module_state,
};

}  // namespace
}  // namespace cv

// Multi-phase init: PyModuleDef_Init only returns the definition. Each interpreter that imports
// `_core` creates its own module and runs module_exec on it, so each one gets its own state.
PyMODINIT_FUNC PyInit__core() { return PyModuleDef_Init(&cv::MODULE); }

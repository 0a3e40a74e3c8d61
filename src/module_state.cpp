// Making, finding and releasing the module's per-interpreter state.
#include "module_state.h"

#include <utility>

namespace cv {

static ModuleState** state_slot(PyObject* module) {
  return static_cast<ModuleState**>(PyModule_GetState(module));
}

Status make_module_state(PyObject* module) {
  ModuleState** slot = state_slot(module);
  if (!slot) return Error::raised();
  if (*slot) fail_internal("the module state was made twice");
  // Stored at once: a state left half made is released by the free hook.
  auto* state = new ModuleState();
  *slot = state;
  Result<Ref> failure_type = new_internal_failure_type();
  if (!failure_type) return failure_type.error();
  state->internal_failure = std::move(*failure_type);
  if (Status s = make_dict_keys(state->keys); !s) return s;
  Result<std::unique_ptr<ParseState>> parse = make_parse_state();
  if (!parse) return parse.error();
  state->parse = std::move(*parse);
  return {};
}

const ModuleState* find_module_state(PyObject* module) {
  ModuleState** slot = state_slot(module);  // sets no error for a module
  return slot ? *slot : nullptr;
}

// The interned keys are not tracked by the collector; the types and the
// parse state's objects are.
int traverse_module_state(PyObject* module, visitproc visit, void* arg) {
  ModuleState** slot = state_slot(module);
  if (!slot || !*slot) return 0;
  const ModuleState& state = **slot;
  Py_VISIT(state.internal_failure.get());
  if (state.parse) return traverse_parse_state(*state.parse, visit, arg);
  return 0;
}

void free_module_state(void* module) {
  ModuleState** slot = state_slot(static_cast<PyObject*>(module));
  if (!slot) return;
  delete std::exchange(*slot, nullptr);
}

}  // namespace cv

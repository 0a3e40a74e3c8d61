// What the module keeps for one interpreter. Objects belong to the
// interpreter that made them (the `ast` node types above all: each
// interpreter has its own, and a node of one never matches a type of
// another), so every module object an interpreter executes makes its own
// set; the functions find it through the module they are called on. Only
// the profiler's slot is process-wide, by its design.
#pragma once

#include <Python.h>

#include <memory>

#include "analyze/convert.h"
#include "dict_keys.h"
#include "error.h"

namespace cv {

struct ModuleState {
  Ref internal_failure;  // the InternalFailure type
  DictKeys keys;
  std::unique_ptr<ParseState> parse;
};

// The size of the state block a module definition asks for: the block holds
// one pointer to the ModuleState, null until the exec hook makes it.
inline constexpr Py_ssize_t MODULE_STATE_SIZE = sizeof(ModuleState*);

// Makes the state of `module` (the InternalFailure type first, so that a
// later failure can be raised as one). Everything analysis needs is made
// here, while the module is executed: no analysis imports anything.
Status make_module_state(PyObject* module);

// The state of `module`, or null before make_module_state has stored it.
const ModuleState* find_module_state(PyObject* module);

// The module definition's traverse and free hooks.
int traverse_module_state(PyObject* module, visitproc visit, void* arg);
void free_module_state(void* module);

}  // namespace cv

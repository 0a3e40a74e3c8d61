// Placeholder
#include <Python.h>
static PyModuleDef MODULE = {PyModuleDef_HEAD_INIT, "_probe", "", 0, nullptr, nullptr, nullptr, nullptr, nullptr};
PyMODINIT_FUNC PyInit__probe() { return PyModuleDef_Init(&MODULE); }

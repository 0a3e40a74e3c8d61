// apply_fixes as Python calls it: the fix dicts are read and checked first,
// then spliced into the source (fix/splice.h).
#pragma once

#include <Python.h>

#include <string_view>

#include "dict_keys.h"
#include "error.h"

namespace cv {

// `fixes` is a borrowed list of fix dicts, read with the fix keys of `keys`.
// A bad entry anywhere refuses the whole call before any text is made.
Result<Ref> apply_fixes(const DictKeys& keys, std::string_view source, PyObject* fixes);

}  // namespace cv

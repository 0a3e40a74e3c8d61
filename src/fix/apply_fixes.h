// apply_fixes: splice text edits into a source in one forward pass.
#pragma once

#include <Python.h>

#include <string_view>

#include "../dict_keys.h"
#include "../error.h"

namespace cv {

// `fixes` is a borrowed list of fix dicts, read with the fix keys of `keys`.
Result<Ref> apply_fixes(const DictKeys& keys, std::string_view source, PyObject* fixes);

}  // namespace cv

// apply_fixes: splice text edits into a source in one forward pass.
#pragma once

#include <Python.h>

#include <string_view>

#include "../error.h"

namespace cv {

// `fixes` is a borrowed list of fix dicts.
Result<Ref> apply_fixes(std::string_view source, PyObject* fixes);

}  // namespace cv

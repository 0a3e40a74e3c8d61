// The keys of the finding and fix dicts, interned once per interpreter:
// analyze_code writes them, apply_fixes reads the fix keys back.
#pragma once

#include <Python.h>

#include "error.h"

namespace cv {

struct DictKeys {
  Ref line, col, end_line, end_col, code, message, fix;  // a finding
  Ref start, end, replacement;                            // a fix
};

Status make_dict_keys(DictKeys& keys);

}  // namespace cv

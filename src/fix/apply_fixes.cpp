// Placeholder
#include "apply_fixes.h"
namespace cv {
Result<Ref> apply_fixes(std::string_view s, PyObject*) { return Ref::steal(PyUnicode_FromStringAndSize(s.data(), s.size())); }
}

// Placeholder
#include "driver.h"
namespace cv {
Result<Ref> analyze_code(std::string_view) { return Ref::steal(PyList_New(0)); }
}

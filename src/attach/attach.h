// Process inspection's Python-facing operations; arguments arrive converted.
#pragma once

#include <cstdint>

#include "../error.h"

namespace cv {

Result<Ref> attach_read_mem(int32_t pid, uint64_t addr, uint64_t len);
Result<Ref> attach_maps(int32_t pid);
Result<Ref> attach_python_info(int32_t pid);
Result<Ref> attach_interpreter_info(int32_t pid);
Result<Ref> attach_sample(int32_t pid);
Result<Ref> attach_forget(int32_t pid);

}  // namespace cv

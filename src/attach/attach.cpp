// Placeholder until process inspection lands.
#include "attach.h"

namespace cv {

static Result<Ref> not_yet() { return Error::os_error("not built"); }
Result<Ref> attach_read_mem(int32_t, uint64_t, uint64_t) { return not_yet(); }
Result<Ref> attach_maps(int32_t) { return not_yet(); }
Result<Ref> attach_python_info(int32_t) { return not_yet(); }
Result<Ref> attach_interpreter_info(int32_t) { return not_yet(); }
Result<Ref> attach_sample(int32_t) { return not_yet(); }
Result<Ref> attach_forget(int32_t) { return not_yet(); }

}  // namespace cv

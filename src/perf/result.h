// The dict that perf_stop and perf_snapshot return: a fresh copy of a
// profiler's store as Python objects.
#pragma once

#include "../error.h"
#include "store.h"

namespace cv {

// Copies `state` into the result dict; the store is only read. The caller
// holds the interpreter lock and the store lock. A refused list append or
// dict insertion comes back as the interpreter's error; an object the
// interpreter cannot create at all is an InternalFailure.
Result<Ref> build_perf_result(const ProfState& state);

}  // namespace cv

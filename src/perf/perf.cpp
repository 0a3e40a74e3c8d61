// Placeholder until the profiler lands.
#include "perf.h"

namespace cv {

static Result<Ref> not_yet() { return Error::runtime_error("profiler not built"); }
Result<Ref> perf_start(double, uint64_t) { return not_yet(); }
Result<Ref> perf_stop() { return not_yet(); }
Result<Ref> perf_snapshot() { return not_yet(); }
Result<Ref> perf_running() { return not_yet(); }
Result<Ref> perf_now_ms() { return not_yet(); }
Result<Ref> perf_record_span(std::string, std::string, int64_t, double, double) { return not_yet(); }
Result<Ref> perf_reset() { return not_yet(); }
Result<Ref> perf_record_query(std::string, double, std::string) { return not_yet(); }

}  // namespace cv

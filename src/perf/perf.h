// The profiler's Python-facing operations; arguments arrive converted.
#pragma once

#include <cstdint>
#include <string>

#include "../error.h"

namespace cv {

Result<Ref> perf_start(double interval_ms, uint64_t max_depth);
Result<Ref> perf_stop();
Result<Ref> perf_snapshot();
Result<Ref> perf_running();
Result<Ref> perf_now_ms();
Result<Ref> perf_record_span(std::string method, std::string route, int64_t status,
                             double start_ms, double end_ms);
Result<Ref> perf_reset();
Result<Ref> perf_record_query(std::string sql, double duration_ms, std::string origin);

// Has the main interpreter stop every sampler when it exits, before it
// finalizes, and refuse perf_start from then on. Called by the module's exec
// hook; does nothing in another interpreter or after the first call.
Status stop_sampler_at_exit();

}  // namespace cv

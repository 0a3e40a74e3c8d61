// Process inspection's Python-facing operations; arguments arrive converted.
// Two read the target's memory-map file (maps.h); the other four only check
// their arguments, which the binding layer has already done.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "../error.h"
#include "maps.h"

namespace cv {

Result<Ref> attach_read_mem(int32_t pid, uint64_t addr, uint64_t len);
Result<Ref> attach_maps(int32_t pid);
Result<Ref> attach_python_info(int32_t pid);
Result<Ref> attach_interpreter_info(int32_t pid);
Result<Ref> attach_sample(int32_t pid);
Result<Ref> attach_forget(int32_t pid);

// The list of dicts `attach_maps` returns, one per entry, in order.
Result<Ref> make_mapping_list(std::span<const MapEntry> entries);

// The dict `attach_python_info` returns for these entries.
Result<Ref> make_python_info(std::span<const MapEntry> entries);

// Whether `text` holds the bytes "libpython" (case matters).
bool contains_interpreter_library_name(std::string_view text);

}  // namespace cv

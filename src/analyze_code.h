// analyze_code as Python calls it: parse, run the whole catalogue, and hand
// the findings back as a list of dicts.
#pragma once

#include <string_view>

#include "analyze/convert.h"
#include "analyze/rule.h"
#include "dict_keys.h"
#include "error.h"

namespace cv {

Result<Ref> analyze_code(const ParseState& parse_state, const DictKeys& keys, std::string_view source);

// The finding dicts of analyze_code's result, consuming `findings`.
Result<Ref> findings_to_list(Findings findings, const DictKeys& keys);

}  // namespace cv

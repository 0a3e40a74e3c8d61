// analyze_code: parse, walk every registered rule over the tree, order the
// findings and hand them back as a list of dicts.
#pragma once

#include <span>
#include <string_view>

#include "../dict_keys.h"
#include "../error.h"
#include "convert.h"
#include "rule.h"
#include "tree.h"

namespace cv {

Result<Ref> analyze_code(const ParseState& parse_state, const DictKeys& keys, std::string_view source);

// The findings of `rules` over the parsed `module` of `source`, sorted.
// Shared by analyze_code and the test probes.
Result<Findings> run_rules(const Module& module, std::string_view source,
                           std::span<Rule* const> rules);

// The finding dicts of analyze_code's result, consuming `findings`.
Result<Ref> findings_to_list(Findings findings, const DictKeys& keys);

}  // namespace cv

// Running a set of rules over a parsed module, as analyze_code and the test
// probes do.
#pragma once

#include <span>
#include <string_view>

#include "../error.h"
#include "dispatch.h"
#include "rule.h"
#include "tree.h"

namespace cv {

// The findings of `rules` over the parsed `module` of `source`, sorted; each
// node reaches the rules that `dispatch` lists for its kind.
Result<Findings> run_rules(const Module& module, std::string_view source,
                           std::span<Rule* const> rules, const KindDispatch& dispatch);
// The same, each rule reading every node of the kinds its RuleKind names
// (for the test probes).
Result<Findings> run_rules(const Module& module, std::string_view source,
                           std::span<Rule* const> rules);

}  // namespace cv

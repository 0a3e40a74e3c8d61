// The rule catalogue as the driver sees it: a fresh set of rule objects per
// call, in catalogue order.
#pragma once

#include <cstddef>
#include <memory>
#include <span>

#include "../analyze/dispatch.h"
#include "../analyze/rule.h"

namespace cv {

class RuleSet {
 public:
  virtual ~RuleSet() = default;
  // Borrowed: the set owns the rule objects.
  virtual std::span<Rule* const> rules() noexcept = 0;
};

// Every registered rule, created afresh with its initial state, in catalogue
// order. One allocation for the whole set.
std::unique_ptr<RuleSet> make_rule_set();

// For each node kind, the catalogue's rules that read it (the kinds each rule
// declares), in catalogue order. Made once, kept for the process.
const KindDispatch& catalogue_dispatch();

}  // namespace cv

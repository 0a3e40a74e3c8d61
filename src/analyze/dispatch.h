// Which rules a node reaches: each rule reads only some statement and
// expression kinds, and the walker offers a node only to the rules that read
// its kind, in registry order, so that order of findings is kept.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "rule.h"

namespace cv {

// For each node kind, indexes into the rule array, ascending.
struct KindDispatch {
  std::array<std::span<const uint8_t>, STMT_KIND_COUNT> stmt_rules;
  std::array<std::span<const uint8_t>, EXPR_KIND_COUNT> expr_rules;
};

// The per-kind lists of a set of rules, built from each rule's kind sets (one
// entry per rule, in rule order).
class KindLists {
 public:
  KindLists(std::span<const StmtKinds> stmt_kinds, std::span<const ExprKinds> expr_kinds);
  // Each rule reads every kind of the nodes its RuleKind names.
  static KindLists by_rule_kind(std::span<Rule* const> rules);

  KindLists(const KindLists&) = delete;
  KindLists& operator=(const KindLists&) = delete;

  const KindDispatch& dispatch() const noexcept { return dispatch_; }

 private:
  std::vector<uint8_t> storage_;  // every list, one after the other
  KindDispatch dispatch_;         // views into storage_
};

}  // namespace cv

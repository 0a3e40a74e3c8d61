// Building the per-kind rule lists: one pass per kind over the rules keeps
// each list in rule order.
#include "dispatch.h"

#include "../error.h"

namespace cv {

// Appends to `storage` the indexes of the rules whose set holds each kind,
// and points each kind's list at its run. `storage` never reallocates: its
// capacity was reserved for every entry.
template <class Kind, size_t Count, class Set>
static void fill_lists(std::span<const Set> sets, std::vector<uint8_t>& storage,
                       std::array<std::span<const uint8_t>, Count>& lists) {
  for (size_t k = 0; k < Count; ++k) {
    const size_t first = storage.size();
    for (size_t i = 0; i < sets.size(); ++i) {
      if (sets[i].contains(static_cast<Kind>(k))) storage.push_back(static_cast<uint8_t>(i));
    }
    lists[k] = std::span<const uint8_t>(storage.data() + first, storage.size() - first);
  }
}

KindLists::KindLists(std::span<const StmtKinds> stmt_kinds, std::span<const ExprKinds> expr_kinds) {
  if (stmt_kinds.size() != expr_kinds.size() || stmt_kinds.size() > 256) {
    fail_internal("rule kind sets do not match the rules");
  }
  storage_.reserve(stmt_kinds.size() * (STMT_KIND_COUNT + EXPR_KIND_COUNT));
  fill_lists<StmtKind>(stmt_kinds, storage_, dispatch_.stmt_rules);
  fill_lists<ExprKind>(expr_kinds, storage_, dispatch_.expr_rules);
}

KindLists KindLists::by_rule_kind(std::span<Rule* const> rules) {
  std::vector<StmtKinds> stmt_kinds;
  std::vector<ExprKinds> expr_kinds;
  for (Rule* rule : rules) {
    const RuleKind kind = rule->kind();
    stmt_kinds.push_back(kind == RuleKind::EXPRESSION ? StmtKinds{} : ALL_STMT_KINDS);
    expr_kinds.push_back(kind == RuleKind::STATEMENT ? ExprKinds{} : ALL_EXPR_KINDS);
  }
  return KindLists(stmt_kinds, expr_kinds);
}

}  // namespace cv

// Running rules over a parsed module: line table, the walk between the
// module's scope hooks, the token guard on every fix, a stable sort by
// position.
#include "driver.h"

#include <algorithm>
#include <vector>

#include "walker.h"

namespace cv {
namespace {

// Stable on (line, col): findings at one position keep the order in which
// rules appended them.
void sort_findings(Findings& findings) {
  if (findings.size() < 2) return;
  std::stable_sort(findings.begin(), findings.end(), [](const Finding& a, const Finding& b) {
    return a.line != b.line ? a.line < b.line : a.col < b.col;
  });
}

}  // namespace

Result<Findings> run_rules(const Module& module, std::string_view source,
                           std::span<Rule* const> rules) {
  if (rules.size() > RULE_COUNT) fail_internal("more rules than the catalogue holds");
  const LineStarts line_starts = build_line_starts(source);
  Findings findings;

  std::vector<uint8_t> stmt_rules, expr_rules;
  stmt_rules.reserve(RULE_COUNT);
  expr_rules.reserve(RULE_COUNT);
  for (size_t i = 0; i < rules.size(); ++i) {
    RuleKind kind = rules[i]->kind();
    if (kind != RuleKind::EXPRESSION) stmt_rules.push_back(static_cast<uint8_t>(i));
    if (kind != RuleKind::STATEMENT) expr_rules.push_back(static_cast<uint8_t>(i));
  }

  for (Rule* r : rules) r->enter_scope();
  try {
    walk_stmts(module.body, WalkContext{source, line_starts, rules, stmt_rules, expr_rules, findings});
  } catch (const StackExhausted&) {
    return Error{ErrorKind::RecursionError, "maximum recursion depth exceeded during analysis"};
  }
  for (Rule* r : rules) r->leave_scope(findings);
  for (Finding& f : findings) {
    if (f.fix) keep_tokens_apart(*f.fix, source);
  }

  sort_findings(findings);
  return findings;
}

}  // namespace cv

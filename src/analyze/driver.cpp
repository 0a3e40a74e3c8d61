// Running rules over a parsed module: line table, the walk between the
// module's scope hooks, the guards on every fix (no edit of a text an f-string
// copies, no comment deleted, no glued tokens or line breaks), a stable sort
// by position.
#include "driver.h"

#include <algorithm>
#include <vector>

#include "../text/python_source.h"
#include "file_facts.h"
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

// Whether `fix` changes part of a text that an f-string field copies into its
// string; a fix that replaces the whole field, from its `{` on, may rewrite it.
bool edits_echoed_text(const Fix& fix, std::span<const SourceRange> echoed) {
  return std::ranges::any_of(echoed, [&fix](SourceRange text) {
    const bool overlaps = fix.start < text.end && (fix.end > text.start || fix.start >= text.start);
    return overlaps && !(fix.start < text.start && fix.end > text.end);
  });
}

// Whether `fix` deletes a comment: one lies in the text it replaces and the
// replacement holds fewer comments equal to it than that text, so two equal
// comments are not served by one copy, nor `# keep` by `# keep this too`. The
// user wrote them; no fix may drop one.
bool drops_comment(const Fix& fix, std::string_view source) {
  const std::string_view replaced = source.substr(fix.start, fix.end - fix.start);
  if (replaced.find('#') == std::string_view::npos) return false;
  const std::vector<std::string_view> comments = comments_in(replaced);
  if (comments.empty()) return false;
  const std::vector<std::string_view> carried = comments_in(fix.replacement);
  return std::ranges::any_of(comments, [&](std::string_view comment) {
    return std::ranges::count(carried, comment) < std::ranges::count(comments, comment);
  });
}

}  // namespace

// Whether every index of every list names one of `count` rules; the lists are
// ascending, so their last entries tell.
static bool indexes_within(const KindDispatch& dispatch, size_t count) {
  auto within = [count](std::span<const uint8_t> list) { return list.empty() || list.back() < count; };
  return std::ranges::all_of(dispatch.stmt_rules, within) &&
         std::ranges::all_of(dispatch.expr_rules, within);
}

Result<Findings> run_rules(const Module& module, std::string_view source,
                           std::span<Rule* const> rules) {
  const KindLists lists = KindLists::by_rule_kind(rules);
  return run_rules(module, source, rules, lists.dispatch());
}

Result<Findings> run_rules(const Module& module, std::string_view source,
                           std::span<Rule* const> rules, const KindDispatch& dispatch) {
  if (rules.size() > RULE_COUNT) fail_internal("more rules than the catalogue holds");
  if (!indexes_within(dispatch, rules.size())) fail_internal("rule index out of range");
  const LineStarts line_starts = build_line_starts(source);
  Findings findings;

  for (Rule* r : rules) r->enter_scope();
  try {
    walk_stmts(module.body, WalkContext{source, line_starts, rules, dispatch, findings});
  } catch (const StackExhausted&) {
    return Error{ErrorKind::RecursionError, "maximum recursion depth exceeded during analysis"};
  }
  for (Rule* r : rules) r->leave_scope(findings);
  // A fix is also withheld where the file contradicts what it takes for
  // granted: a built-in the file rebinds, a name bound otherwise than the
  // fix assumes, the keys of a class that iterates something else.
  FileFacts facts(module, source);
  for (Finding& f : findings) {
    if (f.fix && (!facts.confirm(*f.fix) || edits_echoed_text(*f.fix, module.echoed_texts) ||
                  drops_comment(*f.fix, source))) {
      f.fix.reset();
    }
    if (f.fix) {
      keep_tokens_apart(*f.fix, source);
      keep_line_breaks_apart(*f.fix, source);
    }
  }

  sort_findings(findings);
  return findings;
}

}  // namespace cv

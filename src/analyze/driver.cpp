// analyze_code: parse, line table, a fresh rule set, the walk between the
// module's scope hooks, a stable sort by position, then the finding dicts.
#include "driver.h"

#include <algorithm>
#include <vector>

#include "../checks/registry.h"
#include "../checks/report.h"
#include "convert.h"
#include "walker.h"

namespace cv {
namespace {

Ref new_int(uint64_t v) { return expect_object(PyLong_FromUnsignedLongLong(v)); }

Ref new_str(std::string_view text) {
  return expect_object(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
}

Status set_item(PyObject* dict, PyObject* key, Ref value) {
  if (PyDict_SetItem(dict, key, value.get()) < 0) return Error::raised();
  return {};
}

Result<Ref> make_fix_dict(const Fix& fix, const DictKeys& k) {
  Ref dict = expect_object(PyDict_New());
  if (Status s = set_item(dict.get(), k.start.get(), new_int(fix.start)); !s) return s.error();
  if (Status s = set_item(dict.get(), k.end.get(), new_int(fix.end)); !s) return s.error();
  if (Status s = set_item(dict.get(), k.replacement.get(), new_str(fix.replacement)); !s) return s.error();
  return dict;
}

Result<Ref> make_finding_dict(const Finding& f, const DictKeys& k) {
  Ref dict = expect_object(PyDict_New());
  PyObject* d = dict.get();
  if (Status s = set_item(d, k.line.get(), new_int(f.line)); !s) return s.error();
  if (Status s = set_item(d, k.col.get(), new_int(f.col)); !s) return s.error();
  if (Status s = set_item(d, k.end_line.get(), new_int(f.end_line)); !s) return s.error();
  if (Status s = set_item(d, k.end_col.get(), new_int(f.end_col)); !s) return s.error();
  if (Status s = set_item(d, k.code.get(), new_str(f.code)); !s) return s.error();
  if (Status s = set_item(d, k.message.get(), new_str(f.message)); !s) return s.error();
  if (f.fix) {
    Result<Ref> fix = make_fix_dict(*f.fix, k);
    if (!fix) return fix.error();
    if (Status s = set_item(d, k.fix.get(), std::move(*fix)); !s) return s.error();
  }
  return dict;
}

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

Result<Ref> findings_to_list(Findings findings, const DictKeys& keys) {
  std::vector<Ref> dicts;
  dicts.reserve(findings.size());
  for (Finding& f : findings) {
    Result<Ref> dict = make_finding_dict(f, keys);
    if (!dict) return dict.error();
    dicts.push_back(std::move(*dict));
    f = Finding{};  // its texts are no longer needed
  }
  Ref list = expect_object(PyList_New(static_cast<Py_ssize_t>(dicts.size())));
  for (size_t i = 0; i < dicts.size(); ++i) {
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), dicts[i].release());
  }
  return list;
}

Result<Ref> analyze_code(const ParseState& parse_state, const DictKeys& keys, std::string_view source) {
  Result<std::unique_ptr<Tree>> tree = parse_module(parse_state, source);
  if (!tree) return tree.error();
  if (!*tree) return expect_object(PyList_New(0));  // does not parse: no rule runs
  Result<Findings> findings = [&]() -> Result<Findings> {
    std::unique_ptr<RuleSet> rule_set = make_rule_set();
    return run_rules((*tree)->module, source, rule_set->rules());
  }();
  tree->reset();
  if (!findings) return findings.error();
  return findings_to_list(std::move(*findings), keys);
}

}  // namespace cv

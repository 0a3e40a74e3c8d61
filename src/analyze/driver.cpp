// analyze_code: parse, line table, a fresh rule set, the walk between the
// module's scope hooks, a stable sort by position, then the finding dicts.
#include "driver.h"

#include <algorithm>
#include <vector>

#include "../checks/registry.h"
#include "../checks/report.h"
#include "../once.h"
#include "convert.h"
#include "walker.h"

namespace cv {
namespace {

// Interned dict keys, made once for the process.
struct FindingKeys {
  PyObject* line;
  PyObject* col;
  PyObject* end_line;
  PyObject* end_col;
  PyObject* code;
  PyObject* message;
  PyObject* fix;
  PyObject* start;
  PyObject* end;
  PyObject* replacement;
};

const FindingKeys& finding_keys() {
  static std::atomic<FindingKeys*> slot{nullptr};
  FindingKeys* keys = make_once(slot, []() -> std::unique_ptr<FindingKeys> {
    auto k = std::make_unique<FindingKeys>(FindingKeys{
        PyUnicode_InternFromString("line"),     PyUnicode_InternFromString("col"),
        PyUnicode_InternFromString("end_line"), PyUnicode_InternFromString("end_col"),
        PyUnicode_InternFromString("code"),     PyUnicode_InternFromString("message"),
        PyUnicode_InternFromString("fix"),      PyUnicode_InternFromString("start"),
        PyUnicode_InternFromString("end"),      PyUnicode_InternFromString("replacement"),
    });
    if (!k->line || !k->col || !k->end_line || !k->end_col || !k->code || !k->message ||
        !k->fix || !k->start || !k->end || !k->replacement) {
      return nullptr;
    }
    return k;
  });
  if (!keys) fail_internal("PyObject pointer is null");
  return *keys;
}

Ref new_int(uint64_t v) { return expect_object(PyLong_FromUnsignedLongLong(v)); }

Ref new_str(std::string_view text) {
  return expect_object(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
}

Status set_item(PyObject* dict, PyObject* key, Ref value) {
  if (PyDict_SetItem(dict, key, value.get()) < 0) return Error::raised();
  return {};
}

Result<Ref> make_fix_dict(const Fix& fix, const FindingKeys& k) {
  Ref dict = expect_object(PyDict_New());
  if (Status s = set_item(dict.get(), k.start, new_int(fix.start)); !s) return s.error();
  if (Status s = set_item(dict.get(), k.end, new_int(fix.end)); !s) return s.error();
  if (Status s = set_item(dict.get(), k.replacement, new_str(fix.replacement)); !s) return s.error();
  return dict;
}

Result<Ref> make_finding_dict(const Finding& f, const FindingKeys& k) {
  Ref dict = expect_object(PyDict_New());
  PyObject* d = dict.get();
  if (Status s = set_item(d, k.line, new_int(f.line)); !s) return s.error();
  if (Status s = set_item(d, k.col, new_int(f.col)); !s) return s.error();
  if (Status s = set_item(d, k.end_line, new_int(f.end_line)); !s) return s.error();
  if (Status s = set_item(d, k.end_col, new_int(f.end_col)); !s) return s.error();
  if (Status s = set_item(d, k.code, new_str(f.code)); !s) return s.error();
  if (Status s = set_item(d, k.message, new_str(f.message)); !s) return s.error();
  if (f.fix) {
    Result<Ref> fix = make_fix_dict(*f.fix, k);
    if (!fix) return fix.error();
    if (Status s = set_item(d, k.fix, std::move(*fix)); !s) return s.error();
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

Result<Ref> findings_to_list(Findings findings) {
  const FindingKeys& keys = finding_keys();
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

Result<Ref> analyze_code(std::string_view source) {
  Result<std::unique_ptr<Tree>> tree = parse_module(source);
  if (!tree) return tree.error();
  if (!*tree) return expect_object(PyList_New(0));  // does not parse: no rule runs
  Result<Findings> findings = [&]() -> Result<Findings> {
    std::unique_ptr<RuleSet> rule_set = make_rule_set();
    return run_rules((*tree)->module, source, rule_set->rules());
  }();
  tree->reset();
  if (!findings) return findings.error();
  return findings_to_list(std::move(*findings));
}

}  // namespace cv

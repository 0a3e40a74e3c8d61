// analyze_code: a source that does not parse gives no findings; one that does
// gets a fresh rule set, and the tree is released before the dicts are made.
#include "analyze_code.h"

#include <initializer_list>
#include <memory>
#include <vector>

#include "analyze/driver.h"
#include "checks/registry.h"

namespace cv {
namespace {

Ref new_int(uint64_t v) { return expect_object(PyLong_FromUnsignedLongLong(v)); }

// A text that quotes a string constant may hold a lone surrogate (made by an
// escape), which the tree keeps in its three-byte form: it comes back as
// that character.
Ref new_str(std::string_view text) {
  return expect_object(
      PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "surrogatepass"));
}

// One key of a result dict and its value.
struct Item {
  const Ref& key;
  Ref value;
};

// Sets the items in the order given, which is the order the dict shows.
Status set_items(PyObject* dict, std::initializer_list<Item> items) {
  for (const Item& item : items) {
    if (PyDict_SetItem(dict, item.key.get(), item.value.get()) < 0) return Error::raised();
  }
  return {};
}

Result<Ref> make_fix_dict(const Fix& fix, const DictKeys& k) {
  Ref dict = expect_object(PyDict_New());
  Status s = set_items(dict.get(), {{k.start, new_int(fix.start)},
                                    {k.end, new_int(fix.end)},
                                    {k.replacement, new_str(fix.replacement)}});
  if (!s) return s.error();
  return dict;
}

Result<Ref> make_finding_dict(const Finding& f, const DictKeys& k) {
  Ref dict = expect_object(PyDict_New());
  Status s = set_items(dict.get(), {{k.line, new_int(f.line)},
                                    {k.col, new_int(f.col)},
                                    {k.end_line, new_int(f.end_line)},
                                    {k.end_col, new_int(f.end_col)},
                                    {k.code, new_str(f.code)},
                                    {k.message, new_str(f.message)}});
  if (!s) return s.error();
  if (f.fix) {
    Result<Ref> fix = make_fix_dict(*f.fix, k);
    if (!fix) return fix.error();
    s = set_items(dict.get(), {{k.fix, std::move(*fix)}});
    if (!s) return s.error();
  }
  return dict;
}

}  // namespace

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
    return run_rules((*tree)->module, source, rule_set->rules(), catalogue_dispatch());
  }();
  tree->reset();
  if (!findings) return findings.error();
  return findings_to_list(std::move(*findings), keys);
}

}  // namespace cv

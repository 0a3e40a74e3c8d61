// analyze_code: a source that does not parse gives no findings; one that does
// gets a fresh rule set, and the tree is released before the dicts are made.
#include "analyze_code.h"

#include <initializer_list>
#include <memory>
#include <variant>
#include <vector>

#include "analyze/driver.h"
#include "checks/registry.h"

namespace cv {
namespace {

// Null, with the interpreter's error set, when it cannot be made.
Ref new_int(uint64_t v) { return Ref::steal(PyLong_FromUnsignedLongLong(v)); }

// A text that quotes a string constant may hold a lone surrogate (made by an
// escape), which the tree keeps in its three-byte form: it comes back as
// that character. Null, with the interpreter's error set, when it cannot be
// made.
Ref new_str(std::string_view text) {
  return Ref::steal(
      PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "surrogatepass"));
}

// One key of a result dict and the number or text it gets. The Python value
// is made as it is set: once one cannot be made, no more are tried.
struct Item {
  const Ref& key;
  std::variant<uint64_t, std::string_view> value;
};

Ref new_value(const std::variant<uint64_t, std::string_view>& value) {
  if (const uint64_t* number = std::get_if<uint64_t>(&value)) return new_int(*number);
  return new_str(std::get<std::string_view>(value));
}

// Sets the items in the order given, which is the order the dict shows.
Status set_items(PyObject* dict, std::initializer_list<Item> items) {
  for (const Item& item : items) {
    Ref value = new_value(item.value);
    if (!value) return Error::raised();
    if (PyDict_SetItem(dict, item.key.get(), value.get()) < 0) return Error::raised();
  }
  return {};
}

Result<Ref> make_fix_dict(const Fix& fix, const DictKeys& k) {
  Ref dict = Ref::steal(PyDict_New());
  if (!dict) return Error::raised();
  Status s = set_items(dict.get(),
                       {{k.start, fix.start}, {k.end, fix.end}, {k.replacement, fix.replacement}});
  if (!s) return s.error();
  return dict;
}

Result<Ref> make_finding_dict(const Finding& f, const DictKeys& k) {
  Ref dict = Ref::steal(PyDict_New());
  if (!dict) return Error::raised();
  Status s = set_items(dict.get(), {{k.line, f.line},
                                    {k.col, f.col},
                                    {k.end_line, f.end_line},
                                    {k.end_col, f.end_col},
                                    {k.code, f.code},
                                    {k.message, f.message}});
  if (!s) return s.error();
  if (f.fix) {
    Result<Ref> fix = make_fix_dict(*f.fix, k);
    if (!fix) return fix.error();
    if (PyDict_SetItem(dict.get(), k.fix.get(), fix->get()) < 0) return Error::raised();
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
  Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(dicts.size())));
  if (!list) return Error::raised();
  for (size_t i = 0; i < dicts.size(); ++i) {
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), dicts[i].release());
  }
  return list;
}

Result<Ref> analyze_code(const ParseState& parse_state, const DictKeys& keys, std::string_view source) {
  Result<std::unique_ptr<Tree>> tree = parse_module(parse_state, source);
  if (!tree) return tree.error();
  if (!*tree) {  // does not parse: no rule runs
    Ref empty = Ref::steal(PyList_New(0));
    if (!empty) return Error::raised();
    return empty;
  }
  Result<Findings> findings = [&]() -> Result<Findings> {
    std::unique_ptr<RuleSet> rule_set = make_rule_set();
    return run_rules((*tree)->module, source, rule_set->rules(), catalogue_dispatch());
  }();
  tree->reset();
  if (!findings) return findings.error();
  return findings_to_list(std::move(*findings), keys);
}

}  // namespace cv

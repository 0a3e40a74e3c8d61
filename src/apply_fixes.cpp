// apply_fixes: read every entry first (so a bad one anywhere yields no
// text), then hand the edits to the splice.
#include "apply_fixes.h"

#include <string>
#include <vector>

#include "analyze/rule.h"
#include "binding.h"
#include "fix/splice.h"

namespace cv {
namespace {

// Looks `key` up in the dict's own storage (a subclass's __getitem__ or
// __missing__ is not consulted) and converts the value.
template <class T>
Status read_key(PyObject* entry, PyObject* key, const char* missing, T& out) {
  PyObject* raw = nullptr;
  int found = PyDict_GetItemRef(entry, key, &raw);
  if (found < 0) return Error::raised();
  if (found == 0) return Error::value_error(missing);
  Ref value = Ref::steal(raw);
  return convert_arg(value.get(), out);
}

Result<std::vector<Fix>> read_fixes(PyObject* list, const DictKeys& keys) {
  std::vector<Fix> fixes;
  const Py_ssize_t initial = PyList_GET_SIZE(list);
  fixes.reserve(static_cast<size_t>(initial));
  // A conversion can run Python code that shrinks the list: re-read its length.
  for (Py_ssize_t i = 0; i < initial && i < PyList_GET_SIZE(list); ++i) {
    Ref entry = Ref::borrow(PyList_GET_ITEM(list, i));
    if (!PyDict_Check(entry.get())) return Error::type_error(not_instance_text(entry.get(), "dict"));
    Fix fix;
    if (Status s = read_key(entry.get(), keys.start.get(), "missing 'start' in fix", fix.start); !s) {
      return s.error();
    }
    if (Status s = read_key(entry.get(), keys.end.get(), "missing 'end' in fix", fix.end); !s) {
      return s.error();
    }
    if (Status s = read_key(entry.get(), keys.replacement.get(), "missing 'replacement' in fix",
                            fix.replacement);
        !s) {
      return s.error();
    }
    // Splicing such an edit would copy the bytes between the two offsets
    // twice; refuse it before anything is edited.
    if (fix.end < fix.start) {
      return Error::value_error("fix end " + std::to_string(fix.end) + " is before its start " +
                                std::to_string(fix.start));
    }
    fixes.push_back(std::move(fix));
  }
  return fixes;
}

// The result, a str of `text`.
Result<Ref> new_text(std::string_view text) {
  Ref str = Ref::steal(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
  if (!str) return Error::raised();
  return str;
}

}  // namespace

Result<Ref> apply_fixes(const DictKeys& keys, std::string_view source, PyObject* list) {
  Result<std::vector<Fix>> fixes = read_fixes(list, keys);
  if (!fixes) return fixes.error();
  if (fixes->empty()) return new_text(source);
  return new_text(splice_fixes(source, *fixes));
}

}  // namespace cv

// apply_fixes: read every entry first (so a bad one anywhere yields no
// text), order the edits by start (longer first on a tie), then splice them
// into a buffer sized to the source in one forward pass. An edit that starts
// inside an edit already applied is skipped: it was written against text
// that no longer exists.
#include "apply_fixes.h"

#include <algorithm>
#include <string>
#include <vector>

#include "../analyze/rule.h"
#include "../binding.h"
#include "../text/utf8.h"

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

// The source as shown at the end of a failure text: whole up to 256 bytes,
// else cut at a character boundary with a marker.
[[gnu::cold]] std::string shown_source(std::string_view source) {
  if (source.size() <= 256) return std::string(source);
  size_t cut = 256;
  while (!is_char_boundary(source, cut)) --cut;
  return std::string(source.substr(0, cut)) + "[...]";
}

[[gnu::cold]] [[noreturn]] void fail_beyond(const char* which, uint64_t offset,
                                            std::string_view source) {
  fail_internal(std::string(which) + " offset " + std::to_string(offset) +
                " lies beyond the end of the text (" + std::to_string(source.size()) +
                " bytes): " + shown_source(source));
}

[[gnu::cold]] [[noreturn]] void fail_inside(const char* which, uint64_t offset,
                                            std::string_view source) {
  size_t first = offset;
  while (first > 0 && !is_char_boundary(source, first)) --first;
  size_t last = offset;
  while (!is_char_boundary(source, last)) ++last;
  fail_internal(std::string(which) + " offset " + std::to_string(offset) +
                " lies inside the character '" + std::string(source.substr(first, last - first)) +
                "' (bytes " + std::to_string(first) + ".." + std::to_string(last) +
                ") of the text: " + shown_source(source));
}

// Appends source[from, to) after checking both offsets, in the order:
// start beyond, end beyond, start inside a character, end inside one.
void append_span(std::string& out, std::string_view source, uint64_t from, uint64_t to) {
  if (from > source.size()) fail_beyond("start", from, source);
  if (to > source.size()) fail_beyond("end", to, source);
  if (!is_char_boundary(source, from)) fail_inside("start", from, source);
  if (!is_char_boundary(source, to)) fail_inside("end", to, source);
  if (to > from) out.append(source.substr(from, to - from));
}

}  // namespace

Result<Ref> apply_fixes(const DictKeys& keys, std::string_view source, PyObject* list) {
  Result<std::vector<Fix>> fixes = read_fixes(list, keys);
  if (!fixes) return fixes.error();
  if (fixes->empty()) {
    return expect_object(PyUnicode_FromStringAndSize(source.data(), static_cast<Py_ssize_t>(source.size())));
  }

  std::vector<const Fix*> order;
  order.reserve(fixes->size());
  for (const Fix& f : *fixes) order.push_back(&f);
  std::stable_sort(order.begin(), order.end(), [](const Fix* a, const Fix* b) {
    return a->start != b->start ? a->start < b->start : a->end > b->end;
  });

  std::string out;
  out.reserve(source.size());
  uint64_t copied = 0;  // the source is complete in `out` up to here
  for (const Fix* f : order) {
    if (f->start < copied) continue;  // overlaps an edit already applied
    append_span(out, source, copied, f->start);
    out += f->replacement;
    copied = f->end;
  }
  append_span(out, source, copied, source.size());
  return expect_object(PyUnicode_FromStringAndSize(out.data(), static_cast<Py_ssize_t>(out.size())));
}

}  // namespace cv

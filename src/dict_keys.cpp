// Interning the keys of the finding and fix dicts.
#include "dict_keys.h"

namespace cv {

// Ref::steal takes the new reference even when it is null, so on failure `out` is left empty and
// the exception the interpreter set is passed up as Error::raised.
static Status intern(Ref& out, const char* text) {
  out = Ref::steal(PyUnicode_InternFromString(text));
  if (!out) return Error::raised();
  return {};
}

Status make_dict_keys(DictKeys& keys) {
  struct Entry {
    Ref* key;
    const char* text;
  };
  const Entry entries[] = {
      {&keys.line, "line"},       {&keys.col, "col"},       {&keys.end_line, "end_line"},
      {&keys.end_col, "end_col"}, {&keys.code, "code"},     {&keys.message, "message"},
      {&keys.fix, "fix"},         {&keys.start, "start"},   {&keys.end, "end"},
      {&keys.replacement, "replacement"},
  };
  // Stops at the first key that fails; the keys interned before it stay set in `keys`.
  for (const Entry& e : entries) {
    if (Status s = intern(*e.key, e.text); !s) return s;
  }
  return {};
}

}  // namespace cv

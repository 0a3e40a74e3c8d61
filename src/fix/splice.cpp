// Splicing: sort, then copy the untouched slice up to each edit and append its
// replacement, into a buffer sized to the source once. Every slice goes
// through one checked helper.
#include "splice.h"

#include <algorithm>
#include <vector>

#include "../error.h"
#include "../text/utf8.h"

namespace cv {
namespace {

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

std::string splice_fixes(std::string_view source, std::span<const Fix> fixes) {
  std::vector<const Fix*> order;
  order.reserve(fixes.size());
  for (const Fix& f : fixes) order.push_back(&f);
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
  return out;
}

}  // namespace cv

// Line table, offset lookup and finding construction.
#include "rule.h"

#include <algorithm>

#include "../text/chars.h"

namespace cv {

LineStarts build_line_starts(std::string_view source) {
  LineStarts starts;
  starts.reserve(source.size() / 32 + 4);
  starts.push_back(0);
  for (size_t i = source.find('\n'); i != std::string_view::npos; i = source.find('\n', i + 1)) {
    starts.push_back(i + 1);
  }
  return starts;
}

LineCol line_col(uint64_t offset, const LineStarts& line_starts) noexcept {
  // The last entry not after offset (the first is 0): a binary search whose
  // steps are conditional moves, not branches that positions would mispredict.
  const uint64_t* base = line_starts.data();
  size_t count = line_starts.size();
  while (count > 1) {
    const size_t half = count / 2;
    base = base[half] <= offset ? base + half : base;
    count -= half;
  }
  const auto line = static_cast<uint64_t>(base - line_starts.data());
  // Never underflows: the first entry is 0, and base only moves onto entries not after offset.
  return {line, offset - *base};
}

Finding make_finding(std::string_view code, std::string message, uint64_t start, uint64_t end,
                     const LineStarts& line_starts) {
  return make_finding_at(code, std::move(message), line_col(start, line_starts),
                         line_col(end, line_starts));
}

Finding make_finding_at(std::string_view code, std::string message, LineCol start, LineCol end) {
  Finding f;
  f.code = code;
  f.message = std::move(message);
  f.line = start.line;
  f.col = start.col;
  f.end_line = end.line;
  f.end_col = end.col;
  return f;
}

void keep_tokens_apart(Fix& fix, std::string_view source) {
  // An inverted or out-of-text range is left untouched here.
  if (fix.start > fix.end || fix.end > source.size()) return;  // apply_fixes reports those
  const bool word_before = fix.start > 0 && is_identifier_byte(source[fix.start - 1]);
  const bool word_after = fix.end < source.size() && is_identifier_byte(source[fix.end]);
  std::string& text = fix.replacement;
  if (text.empty()) {
    // A pure deletion between two word bytes (`a` + `b`) would glue them, so it becomes a single
    // blank.
    if (word_before && word_after) text.push_back(' ');
    return;
  }
  // `{` straight after the `{` that opens an f-string field would read as an
  // escaped brace.
  const bool space_before = (word_before && is_identifier_byte(text.front())) ||
                            (fix.start > 0 && source[fix.start - 1] == '{' && text.front() == '{');
  // The end side only checks the replacement's last byte against the source byte at fix.end.
  const bool space_after = word_after && is_identifier_byte(text.back());
  if (!space_before && !space_after) return;
  std::string spaced;
  spaced.reserve(text.size() + 2);
  if (space_before) spaced += ' ';
  spaced += text;
  if (space_after) spaced += ' ';
  text = std::move(spaced);
}

void keep_line_breaks_apart(Fix& fix, std::string_view source) {
  if (fix.start == 0 || fix.start > fix.end || fix.end > source.size()) return;
  if (source[fix.start - 1] != '\r') return;
  // For a deletion the byte that lands after the '\r' is the source byte at fix.end; otherwise it
  // is the replacement's first byte.
  const std::string_view after = fix.replacement.empty() ? source.substr(fix.end) : fix.replacement;
  if (!after.starts_with('\n')) return;
  fix.replacement.insert(0, 1, '\r');
}

}  // namespace cv

// Source slices for rules, checked against the text they slice.
#include "source_text.h"

#include "../error.h"
#include "../text/utf8.h"

namespace cv {

// Returns the bytes from start up to end, so a range such as {3, 3} gives an empty view and end
// may equal source.size().
std::string_view source_slice(SourceRange range, std::string_view source) {
  // Rejects a reversed or overlong range, or one that cuts a UTF-8 character in two.
  if (range.start > range.end || range.end > source.size() ||
      !is_char_boundary(source, range.start) || !is_char_boundary(source, range.end)) {
    fail_internal("node range " + std::to_string(range.start) + ".." + std::to_string(range.end) +
                  " does not lie on character boundaries of a text of " +
                  std::to_string(source.size()) + " bytes");
  }
  return source.substr(range.start, range.end - range.start);
}

// Copies the slice into a string of its own, so it does not depend on source staying alive.
std::string expr_source_text(const Expr& expr, std::string_view source) {
  return std::string(source_slice(expr.range, source));
}

}  // namespace cv

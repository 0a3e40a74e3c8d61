// The source text under a node, as rules show it in messages and fixes.
#pragma once

#include <string>
#include <string_view>

#include "../analyze/tree.h"

namespace cv {

// The bytes of `source` covered by `range`, exactly as written. The range must
// lie within the text on character boundaries; anything else is an internal
// failure.
std::string_view source_slice(SourceRange range, std::string_view source);

// An owned copy of the text under `expr`.
std::string expr_source_text(const Expr& expr, std::string_view source);

// True when `offset` lies on a UTF-8 character boundary of `text`
// (the end of the text counts as one).
inline bool is_char_boundary(std::string_view text, size_t offset) noexcept {
  if (offset >= text.size()) return offset == text.size();
  return (static_cast<unsigned char>(text[offset]) & 0xC0) != 0x80;
}

}  // namespace cv

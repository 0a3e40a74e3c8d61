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

}  // namespace cv

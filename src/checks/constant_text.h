// Text renderings of literal values, for rules that name a constant in a
// message or compare constants by the value they write down.
#pragma once

#include <optional>
#include <string>

#include "../analyze/tree.h"

namespace cv {

// The shortest decimal digits that read back as `value`, written positionally
// (never with an exponent) and without a point when the value is integral:
// 1.0 gives "1", 1e3 "1000", 2.50 "2.5", 1e-7 "0.0000001", infinity "inf".
std::string float_text(double value);

// The text of a constant expression: None, True/False, a string's value in
// single quotes (as held, nothing escaped), an integer in decimal, a float as
// `float_text`. Bytes, tuples, complex numbers, the ellipsis and anything that
// is not a constant have no text.
std::optional<std::string> constant_text(const Expr& expr);

}  // namespace cv

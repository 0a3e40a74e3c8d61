// Texts that fixes build when they rewrite a condition: the negation of an
// operand, an operand moved to a place where the brackets that used to hold
// it are gone, and where an operand written in parentheses really ends. A fix
// that drops a needed pair of parentheses changes what the code means, so
// these helpers add a pair whenever in doubt; a surplus pair is harmless.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "../analyze/tree.h"

namespace cv {

// A text a fix writes, and how tightly it binds as written.
struct PlacedText {
  std::string text;
  Binding binding;
};

// The negation of `operand` as a person writes it: `x is not None` for
// `x is None`, `x not in y` for `x in y`, `x` for `not x`, and where only the
// truth of the result is read (`truth_only`), `a != b` for `a == b`. Else
// "not T" for the text T of `operand`, or "not (T)" when the operand binds
// more loosely than `not` takes bare (`a or b`, a lambda, `:=`, `yield`) or
// breaks a line outside its own brackets; decided from the tree, so the
// letters of a name (`self.order`) never group it. An order (`a < b`) and a
// chain keep their `not`. None for `not x` whose value is read and may be no
// bool, where only `not not x` would do.
std::optional<PlacedText> negated_text(const Expr& operand, std::string_view source,
                                       bool truth_only);

// Whether only the truth of `expr`'s value is read where it stands.
inline bool is_truth_tested(const Expr& expr) noexcept {
  return expr.use == ValueUse::Truth || expr.use == ValueUse::NegatedTruth;
}

// Whether `expr` always gives a bool, whatever its operands: a `not`, an
// identity or membership test, a bool literal. (`==` and `<` call methods
// that may give anything.)
bool gives_bool(const Expr& expr) noexcept;

// Where an operand's text lands in a fix, which decides how tightly it must
// bind to keep its meaning there.
enum class OperandSlot : uint8_t {
  Condition,   // replaces a whole comparison or `not` test
  Comparison,  // an operand of a comparison operator
  Receiver,    // the object before `.method`
  Element,     // an argument or tuple element, inside brackets the fix writes
};

// The source text of `expr`, in parentheses when it binds more loosely than
// `slot` needs, or (outside the Element slot) when it spans lines and would
// lose the brackets that allowed the line break.
std::string operand_text(const Expr& expr, std::string_view source, OperandSlot slot);

// The source text of `expr` moved to a place that demands the binding
// `place`: in parentheses when it binds more loosely, or when it spans lines.
std::string operand_text(const Expr& expr, std::string_view source, Binding place);

// `text`, which binds as `binding`, as it replaces the whole of `replaced`:
// in parentheses when the place of `replaced` in the tree demands a tighter
// binding; a pair written directly around `replaced` already serves.
std::string placed_text(std::string_view text, Binding binding, const Expr& replaced,
                        std::string_view source);

// The text of `operand` replacing the whole of `replaced`, such as `x` for
// `len(x) > 0`; in parentheses also when it breaks a line outside its own
// brackets.
std::string condition_text(const Expr& operand, const Expr& replaced, std::string_view source);

// `condition_text` where it keeps what the code computes: where only the
// truth of `replaced` is read, or `operand` is a bool anyway. Elsewhere the
// operand's own value would take the place of a bool, and there is none.
std::optional<std::string> truth_text(const Expr& operand, const Expr& replaced,
                                      std::string_view source);

// `negated_text` of `operand` replacing the whole of `replaced`; none where
// `replaced` is itself the operand of a `not`, which would read `not not x`,
// or where `negated_text` gives none.
std::optional<std::string> negation_text(const Expr& operand, const Expr& replaced,
                                         std::string_view source);

// Whether a pair of grouping parentheses is written directly around `range`,
// blanks aside; the brackets of `f(x)` or `class C(x)` are no group.
bool is_parenthesized(SourceRange range, std::string_view source) noexcept;

// Whether `expr` stands as the one argument of a call, so that a generator
// put in its place needs no brackets of its own: no other argument and no
// trailing comma follow it.
bool is_sole_argument(const Expr& expr, std::string_view source) noexcept;

// The offset just past the closing parentheses written around `expr`, or its
// own end when there are none. Only valid where the next token after the
// operand belongs to the same enclosing node (an operator, a `.`), so every
// `)` met first closes a group around `expr`.
uint32_t end_past_parentheses(const Expr& expr, std::string_view source);

}  // namespace cv

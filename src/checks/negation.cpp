// Negated and operand texts for fixes that rewrite conditions. Whether a text
// needs parentheses is decided from the tree: how tightly its node binds
// against how tightly its place demands (precedence.h). The text itself stays
// as written, apart from the operator of a comparison that a negation turns
// around and the `not` that it drops.
#include "negation.h"

#include <algorithm>
#include <optional>

#include "../analyze/precedence.h"
#include "../text/chars.h"
#include "../text/python_source.h"
#include "predicates.h"
#include "report.h"
#include "source_text.h"

namespace cv {

bool gives_bool(const Expr& expr) noexcept {
  if (const UnaryOp* unary = expr.as<UnaryOp>()) return unary->op == UnaryOpKind::Not;
  if (constant_of_kind(expr, ConstantKind::Bool)) return true;
  const Compare* compare = expr.as<Compare>();
  return compare && std::ranges::all_of(compare->ops, [](CmpOp op) {
           return op == CmpOp::Is || op == CmpOp::IsNot || op == CmpOp::In || op == CmpOp::NotIn;
         });
}

static Binding binding_needed(OperandSlot slot) noexcept {
  switch (slot) {
    case OperandSlot::Condition:
      return Binding::Not;
    case OperandSlot::Comparison:
      return Binding::BitOr;
    case OperandSlot::Receiver:
      return Binding::Primary;
    case OperandSlot::Element:
      return Binding::Lambda;
  }
  return Binding::Primary;
}

std::string operand_text(const Expr& expr, std::string_view source, OperandSlot slot) {
  const std::string_view text = source_slice(expr.range, source);
  if (slot == OperandSlot::Element) {
    // A starred item only stands bare among the elements the fix writes,
    // and those brackets hold any line break.
    if (expr.kind == ExprKind::Starred) return std::string(text);
    return parenthesized_if(text, binding_of(expr) < Binding::Lambda);
  }
  return operand_text(expr, source, binding_needed(slot));
}

// A line break outside the text's own brackets relied on brackets around it,
// which the fix may remove.
static bool breaks_line_openly(std::string_view text) noexcept {
  return text_shape(text).open_line_break;
}

std::string operand_text(const Expr& expr, std::string_view source, Binding place) {
  const std::string_view text = source_slice(expr.range, source);
  return parenthesized_if(text, binding_of(expr) < place || breaks_line_openly(text));
}

// The operator that says the opposite of `op` exactly, or none. `is not`
// and `not in` are defined as the negations of `is` and `in`. `!=` serves
// only where just the truth is read: its value is whatever `__ne__` returns,
// which by default answers the opposite of `__eq__`. An order has no
// opposite: `a >= b` is not `not a < b` for NaN or sets.
static std::optional<std::string_view> opposite_operator(CmpOp op, bool truth_only) noexcept {
  switch (op) {
    case CmpOp::Is:
      return "is not";
    case CmpOp::IsNot:
      return "is";
    case CmpOp::In:
      return "not in";
    case CmpOp::NotIn:
      return "in";
    case CmpOp::Eq:
      if (truth_only) return "!=";
      return std::nullopt;
    case CmpOp::NotEq:
      if (truth_only) return "==";
      return std::nullopt;
    case CmpOp::Lt:
    case CmpOp::LtE:
    case CmpOp::Gt:
    case CmpOp::GtE:
      return std::nullopt;
  }
  return std::nullopt;
}

std::optional<PlacedText> negated_text(const Expr& operand, std::string_view source,
                                       bool truth_only) {
  if (const UnaryOp* unary = operand.as<UnaryOp>(); unary && unary->op == UnaryOpKind::Not) {
    const Expr& inner = *unary->operand;
    if (!truth_only && !gives_bool(inner)) return std::nullopt;
    const std::string_view text = source_slice(inner.range, source);
    // The brackets that let it span lines may be gone.
    return PlacedText{std::string(text),
                      breaks_line_openly(text) ? Binding::Loosest : binding_of(inner)};
  }
  // A chain (`a is b is c`) is no single test to turn around.
  if (const Compare* compare = single_comparison(operand)) {
    if (const std::optional<std::string_view> opposite =
            opposite_operator(compare->ops[0], truth_only)) {
      return PlacedText{
          fill("{} {} {}", {operand_text(*compare->left, source, OperandSlot::Comparison),
                            *opposite,
                            operand_text(*compare->comparators[0], source,
                                         OperandSlot::Comparison)}),
          Binding::Comparison};
    }
  }
  return PlacedText{"not " + operand_text(operand, source, Binding::Not), Binding::Not};
}

// Whether the `(` at `open` is the bracket of a call or class statement: it
// follows a name that is no keyword, a closing bracket or a string.
static bool opens_arguments(std::string_view source, size_t open) noexcept {
  static constexpr std::string_view KEYWORDS[] = {
      "and", "assert", "await", "del", "elif", "else", "except", "for", "from", "if", "in",
      "is", "lambda", "not", "or", "raise", "return", "while", "with", "yield"};
  size_t end = open;
  while (end > 0 && is_blank(source[end - 1])) --end;
  if (end == 0) return false;
  const char last = source[end - 1];
  if (last == ')' || last == ']' || last == '}' || last == '\'' || last == '"') return true;
  if (!is_identifier_byte(last)) return false;
  size_t start = end;
  while (start > 0 && is_identifier_byte(source[start - 1])) --start;
  const std::string_view word = source.substr(start, end - start);
  for (std::string_view keyword : KEYWORDS) {
    if (word == keyword) return false;
  }
  return true;
}

// Whether a pair of grouping parentheses is written directly around `range`:
// the text between them is one balanced expression, so they enclose exactly
// it. The brackets of `f(x)` or `class C(x)` are no group: they take only
// what an argument may be.
bool is_parenthesized(SourceRange range, std::string_view source) noexcept {
  size_t before = range.start;
  while (before > 0 && is_blank(source[before - 1])) --before;
  size_t after = range.end;
  while (after < source.size() && is_blank(source[after])) ++after;
  return before > 0 && source[before - 1] == '(' && after < source.size() &&
         source[after] == ')' && !opens_arguments(source, before - 1);
}

std::string placed_text(std::string_view text, Binding binding, const Expr& replaced,
                        std::string_view source) {
  return parenthesized_if(text,
                          binding < replaced.place && !is_parenthesized(replaced.range, source));
}

std::string condition_text(const Expr& operand, const Expr& replaced, std::string_view source) {
  const std::string_view text = source_slice(operand.range, source);
  // The brackets that let the operand span lines may be gone.
  const Binding binding = breaks_line_openly(text) ? Binding::Loosest : binding_of(operand);
  return placed_text(text, binding, replaced, source);
}

std::optional<std::string> truth_text(const Expr& operand, const Expr& replaced,
                                      std::string_view source) {
  if (!is_truth_tested(replaced) && !gives_bool(operand)) return std::nullopt;
  return condition_text(operand, replaced, source);
}

std::optional<std::string> negation_text(const Expr& operand, const Expr& replaced,
                                         std::string_view source) {
  if (replaced.use == ValueUse::NegatedTruth) return std::nullopt;
  const std::optional<PlacedText> negated =
      negated_text(operand, source, is_truth_tested(replaced));
  if (!negated) return std::nullopt;
  return placed_text(negated->text, negated->binding, replaced, source);
}

bool is_sole_argument(const Expr& expr, std::string_view source) noexcept {
  if (expr.use != ValueUse::SoleArgument) return false;
  const size_t next = next_code(source, expr.range.end);
  return next < source.size() && source[next] == ')';
}

// Between an operand and the next token of its node only blanks, line
// continuations, comments and the `)` of groups around the operand can stand.
uint32_t end_past_parentheses(const Expr& expr, std::string_view source) {
  uint32_t end = expr.range.end;
  for (size_t at = next_code(source, end); at < source.size() && source[at] == ')';
       at = next_code(source, at)) {
    end = static_cast<uint32_t>(++at);
  }
  return end;
}

}  // namespace cv

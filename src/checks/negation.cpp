// Negated and operand texts for fixes that rewrite conditions. Which operand
// needs parentheses is decided by how tightly its node binds in Python's
// grammar, never by re-rendering the tree: the text stays as written.
#include "negation.h"

#include <initializer_list>

#include "source_text.h"

namespace cv {

static bool contains_any(std::string_view text,
                         std::initializer_list<std::string_view> needles) noexcept {
  for (std::string_view needle : needles) {
    if (text.find(needle) != std::string_view::npos) return true;
  }
  return false;
}

static bool has_line_break(std::string_view text) noexcept {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

std::string negated_text(std::string_view text) {
  // A line break is only legal inside brackets; the fix may remove the ones
  // that held it. ":=", "lambda" and "yield" cannot follow `not` bare.
  const bool wrap = text.find(' ') != std::string_view::npos || has_line_break(text) ||
                    contains_any(text, {"and", "or", "if", "for", ":=", "lambda", "yield"});
  std::string out;
  out.reserve(text.size() + 6);
  out.append(wrap ? "not (" : "not ").append(text);
  if (wrap) out += ')';
  return out;
}

// How tightly an expression binds, loosest first, as the grammar nests them.
enum class Binding : uint8_t {
  Yield,
  Named,
  Lambda,
  Conditional,
  Or,
  And,
  Not,
  Comparison,
  Arithmetic,
  Primary
};

static Binding binding_of(const Expr& expr) noexcept {
  switch (expr.kind) {
    case ExprKind::Yield:
    case ExprKind::YieldFrom:
      return Binding::Yield;
    case ExprKind::NamedExpr:
    case ExprKind::Starred:  // only ever met as an argument or element
      return Binding::Named;
    case ExprKind::Lambda:
      return Binding::Lambda;
    case ExprKind::IfExp:
      return Binding::Conditional;
    case ExprKind::BoolOp:
      return expr.as<BoolOp>()->op == BoolOpKind::Or ? Binding::Or : Binding::And;
    case ExprKind::UnaryOp:
      return expr.as<UnaryOp>()->op == UnaryOpKind::Not ? Binding::Not : Binding::Arithmetic;
    case ExprKind::Compare:
      return Binding::Comparison;
    case ExprKind::BinOp:
    case ExprKind::Await:
      return Binding::Arithmetic;
    case ExprKind::Constant:
      // `1.real` reads as a float literal followed by a name.
      return expr.as<Constant>()->value_kind == ConstantKind::Int ? Binding::Arithmetic
                                                                  : Binding::Primary;
    case ExprKind::Dict:
    case ExprKind::Set:
    case ExprKind::ListComp:
    case ExprKind::SetComp:
    case ExprKind::DictComp:
    case ExprKind::GeneratorExp:
    case ExprKind::Call:
    case ExprKind::FormattedValue:
    case ExprKind::JoinedStr:
    case ExprKind::Attribute:
    case ExprKind::Subscript:
    case ExprKind::Name:
    case ExprKind::List:
    case ExprKind::Tuple:
    case ExprKind::Slice:
      return Binding::Primary;
  }
  return Binding::Primary;
}

static Binding binding_needed(OperandSlot slot) noexcept {
  switch (slot) {
    case OperandSlot::Condition:
      return Binding::Not;
    case OperandSlot::Comparison:
      return Binding::Arithmetic;
    case OperandSlot::Receiver:
      return Binding::Primary;
    case OperandSlot::Element:
      return Binding::Named;
  }
  return Binding::Primary;
}

std::string operand_text(const Expr& expr, std::string_view source, OperandSlot slot) {
  const std::string_view text = source_slice(expr.range, source);
  const bool wrap = binding_of(expr) < binding_needed(slot) ||
                    (slot != OperandSlot::Element && has_line_break(text));
  std::string out;
  out.reserve(text.size() + 2);
  if (wrap) out += '(';
  out.append(text);
  if (wrap) out += ')';
  return out;
}

static bool is_blank(char c) noexcept { return c == ' ' || c == '\t' || c == '\f'; }

static bool is_word_char(char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

static bool is_keyword_before_expression(std::string_view word) noexcept {
  for (std::string_view keyword : {"if", "elif", "while", "return", "assert", "yield", "else"}) {
    if (word == keyword) return true;
  }
  return false;
}

static bool is_operator_keyword(std::string_view word) noexcept {
  for (std::string_view keyword : {"and", "or", "not", "is", "in", "lambda", "await"}) {
    if (word == keyword) return true;
  }
  return false;
}

// Whether the token before `start` lets an expression stand on its own: the
// start of a statement, an opening bracket, a separator, an assignment, or a
// keyword that takes a whole expression. Earlier lines are read back to their
// last token; a comment there stops the search (no guessing).
static bool opens_standalone(std::string_view source, size_t start) noexcept {
  size_t at = start;
  bool crossed_line = false;
  for (;;) {
    while (at > 0 && (is_blank(source[at - 1]) || source[at - 1] == '\\')) --at;
    if (at == 0 || (source[at - 1] != '\n' && source[at - 1] != '\r')) break;
    crossed_line = true;
    size_t line_start = at - 1;
    while (line_start > 0 && source[line_start - 1] != '\n' && source[line_start - 1] != '\r') {
      --line_start;
    }
    if (source.substr(line_start, at - line_start).find('#') != std::string_view::npos) return false;
    at -= 1;
  }
  if (at == 0) return true;
  const char c = source[at - 1];
  if (c == '(' || c == '[' || c == '{' || c == ',' || c == ':' || c == ';') return true;
  if (c == '=') return at < 2 || std::string_view("=!<>").find(source[at - 2]) == std::string_view::npos;
  if (is_word_char(c)) {
    size_t word_start = at - 1;
    while (word_start > 0 && is_word_char(source[word_start - 1])) --word_start;
    const std::string_view word = source.substr(word_start, at - word_start);
    if (is_keyword_before_expression(word)) return true;
    // A name or number that ends an earlier line ends its statement there.
    return crossed_line && !is_operator_keyword(word);
  }
  // A closing bracket or quote that ends an earlier line ends its statement.
  return crossed_line && std::string_view(")]}'\"").find(c) != std::string_view::npos;
}

// Whether the token after `end` closes the expression off: the end of the
// line or file, a closing bracket, a separator, a comment, or a keyword that
// cannot take part of it (`if`, `else`, `for`).
static bool closes_standalone(std::string_view source, size_t end) noexcept {
  size_t at = end;
  while (at < source.size() && is_blank(source[at])) ++at;
  if (at == source.size()) return true;
  const char c = source[at];
  if (c == '\n' || c == '\r' || c == '#' || c == ')' || c == ']' || c == '}' || c == ',' ||
      c == ';') {
    return true;
  }
  if (c == ':') return at + 1 >= source.size() || source[at + 1] != '=';
  size_t word_end = at;
  while (word_end < source.size() && is_word_char(source[word_end])) ++word_end;
  const std::string_view word = source.substr(at, word_end - at);
  return word == "if" || word == "else" || word == "for";
}

std::string condition_text(const Expr& operand, SourceRange replaced, std::string_view source) {
  const bool alone = opens_standalone(source, replaced.start) && closes_standalone(source, replaced.end);
  const std::string_view text = source_slice(operand.range, source);
  // Standing alone, anything from a conditional expression up reads the same
  // bare; a lambda or `:=` would still take in what follows or be refused.
  const bool wrap = (alone ? binding_of(operand) < Binding::Or
                           : binding_of(operand) < binding_needed(OperandSlot::Condition)) ||
                    has_line_break(text);
  std::string out;
  out.reserve(text.size() + 2);
  if (wrap) out += '(';
  out.append(text);
  if (wrap) out += ')';
  return out;
}

// Between an operand and the next token of its node only blanks, line
// continuations, comments and the `)` of groups around the operand can stand.
uint32_t end_past_parentheses(const Expr& expr, std::string_view source) {
  uint32_t end = expr.range.end;
  size_t at = end;
  while (at < source.size()) {
    const char c = source[at];
    if (c == ')') {
      end = static_cast<uint32_t>(++at);
    } else if (c == ' ' || c == '\t' || c == '\f' || c == '\r' || c == '\n' || c == '\\') {
      ++at;
    } else if (c == '#') {
      at = source.find('\n', at);
      if (at == std::string_view::npos) break;
    } else {
      break;
    }
  }
  return end;
}

}  // namespace cv

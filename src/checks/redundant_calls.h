// Redundant and indirect calls: an explicit `.call()`, `bool()` or `str()` of
// something that needs no conversion, `.format()`, `setdefault(k, []).append`,
// an empty collection built by calling its type, `list(d.keys())`,
// `copy.copy` of a display, and front insertion or removal on a list.
#pragma once

#include <string_view>
#include <vector>

#include "../analyze/rule.h"

namespace cv {

// Used verbatim, with no placeholder; RedundantCallMethod reports it through make_finding alone,
// so its finding never carries a fix.
inline constexpr std::string_view REDUNDANT_CALL_METHOD_MESSAGE =
    "Redundant '.call()' call, call the object directly";

// Matches any method named `call` with no positional arguments, whatever the receiver; keyword
// arguments do not stop the match.
struct RedundantCallMethod final : ExpressionRule {
  static constexpr std::string_view CODE = "CPV023";
  static constexpr ExprKinds EXPR_KINDS = expr_kinds_of<Call>();
  void check_expr(const Expr& expr, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

// Also used verbatim; the bool() rule attaches a fix only when truth_text yields a replacement
// text.
inline constexpr std::string_view REDUNDANT_BOOL_CALL_MESSAGE =
    "Unnecessary 'bool()' call, use the value directly";

// check_stmt refills discarded for each expression statement, and check_expr looks for the call's
// own node there: a bool() whose value is thrown away, or whose argument is starred, is reported
// without a fix.
struct RedundantBoolCall final : StatementAndExpressionRule {
  static constexpr std::string_view CODE = "CPV032";
  // Expression statements are read for the values they throw away.
  static constexpr StmtKinds STMT_KINDS = stmt_kinds_of<ExprStmt>();
  static constexpr ExprKinds EXPR_KINDS = expr_kinds_of<Call>();
  void check_stmt(const Stmt& stmt, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
  void check_expr(const Expr& expr, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;

  // The parts of the expression statement being walked whose value nothing
  // reads: the statement's value and, handed on from it, the last operand
  // of `and` or `or` and both branches of a conditional expression.
  std::vector<const Expr*> discarded;
};

inline constexpr std::string_view FORMAT_METHOD_CALL_MESSAGE =
    "Use f-string instead of '.format()' for better readability and performance";

// Needs at least one positional argument, so `t.format(name=x)` is not flagged; the receiver may
// be any expression, not only a string literal.
struct FormatMethodCall final : ExpressionRule {
  static constexpr std::string_view CODE = "CPV016";
  static constexpr ExprKinds EXPR_KINDS = expr_kinds_of<Call>();
  void check_expr(const Expr& expr, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

inline constexpr std::string_view SETDEFAULT_APPEND_MESSAGE =
    "Use 'collections.defaultdict(list)' instead of 'setdefault(..., []).append()'";

// Matches `.append` or `.add` on a `.setdefault` call with exactly two positional arguments whose
// second is `[]`, `list()` or `set()`; the message names list even for the set case.
struct SetdefaultAppend final : ExpressionRule {
  static constexpr std::string_view CODE = "CPV051";
  static constexpr ExprKinds EXPR_KINDS = expr_kinds_of<Call>();
  void check_expr(const Expr& expr, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

// Filled with the literal, then the type name: list() gives "Use '[]' instead of 'list()' for
// empty collection".
inline constexpr std::string_view EMPTY_COLLECTION_CALL_MESSAGE =
    "Use '{}' instead of '{}()' for empty collection";

// Only list, dict and tuple called with no arguments at all are matched; set() is left alone.
struct EmptyCollectionCall final : ExpressionRule {
  static constexpr std::string_view CODE = "CPV069";
  static constexpr ExprKinds EXPR_KINDS = expr_kinds_of<Call>();
  void check_expr(const Expr& expr, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

// The placeholder takes the argument's source text, so `str(s.join(xs))` shows 's.join(xs)'.
inline constexpr std::string_view REDUNDANT_STR_CALL_MESSAGE =
    "Redundant 'str()' call on value that is already a string, use '{}' directly";

struct RedundantStrCall final : ExpressionRule {
  static constexpr std::string_view CODE = "CPV076";
  static constexpr ExprKinds EXPR_KINDS = expr_kinds_of<Call>();
  void check_expr(const Expr& expr, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

// Filled with the dict's source text, then LIST_OF_DICT_VIEW_METHOD: `list(cfg.keys())` gives "Use
// 'list(cfg)' instead of 'list(d.keys())'".
inline constexpr std::string_view LIST_OF_DICT_VIEW_MESSAGE = "Use 'list({})' instead of 'list(d.{})'";
// The method as the message shows it, called.
inline constexpr std::string_view LIST_OF_DICT_VIEW_METHOD = "keys()";
// The fix, filled with the dict as an element operand, so a receiver that binds loosely keeps
// parentheses.
inline constexpr std::string_view LIST_OF_DICT_VIEW_REPLACEMENT = "list({})";

struct ListOfDictView final : ExpressionRule {
  static constexpr std::string_view CODE = "CPV080";
  static constexpr ExprKinds EXPR_KINDS = expr_kinds_of<Call>();
  void check_expr(const Expr& expr, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

// Both placeholders take the same display text: `copy.copy([1])` gives "Use '[1].copy()' instead
// of 'copy.copy([1])'".
inline constexpr std::string_view COPY_COPY_OF_LITERAL_MESSAGE =
    "Use '{}.copy()' instead of 'copy.copy({})'";
inline constexpr std::string_view COPY_COPY_OF_LITERAL_REPLACEMENT = "{}.copy()";

struct CopyCopyOfLiteral final : ExpressionRule {
  static constexpr std::string_view CODE = "CPV089";
  static constexpr ExprKinds EXPR_KINDS = expr_kinds_of<Call>();
  void check_expr(const Expr& expr, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

// The placeholder takes one of the two labels below, chosen by the method name.
inline constexpr std::string_view LIST_FRONT_OPERATION_MESSAGE =
    "'{}' on a list is O(n); use 'collections.deque' (popleft/appendleft) for O(1)";
inline constexpr std::string_view LIST_FRONT_POP_LABEL = "pop(0)";
inline constexpr std::string_view LIST_FRONT_INSERT_LABEL = "insert(0, ...)";

// `pop` must have exactly one argument, the literal 0; `insert` only needs a literal 0 first. The
// receiver is not checked, so these methods match on any object.
struct ListFrontOperation final : ExpressionRule {
  static constexpr std::string_view CODE = "CPV133";
  static constexpr ExprKinds EXPR_KINDS = expr_kinds_of<Call>();
  void check_expr(const Expr& expr, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

}  // namespace cv

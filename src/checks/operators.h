// Operator and literal idioms: a full slice taken to copy a list, percent
// formatting of a string, a conditional expression nested in another, a
// square or cube written as a power, and a constant written twice in a set
// display or as a dict display's key.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "../analyze/rule.h"

namespace cv {

inline constexpr std::string_view FULL_SLICE_COPY_MESSAGE = "Use '{}.copy()' instead of '{}[:]'";

struct FullSliceCopy final : StatementAndExpressionRule {
  static constexpr std::string_view CODE = "CPV035";
  static constexpr StmtKinds STMT_KINDS = stmt_kinds_of<FunctionDef>();
  static constexpr ExprKinds EXPR_KINDS = expr_kinds_of<Subscript, Lambda>();

  // A function or lambda met so far: the range of its body and its
  // parameters.
  struct Function {
    uint32_t body_start = 0;
    uint32_t end = 0;
    const Arguments* parameters = nullptr;
  };
  // The functions that may still hold the nodes to come, outermost first; one
  // that ends before the node being checked is dropped then. The innermost
  // that holds a slice and has the sliced name as a parameter tells whether
  // the name is its `*args` tuple, which has no copy().
  std::vector<Function> functions;

  void check_stmt(const Stmt& stmt, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
  void check_expr(const Expr& expr, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

inline constexpr std::string_view PERCENT_FORMAT_STRING_MESSAGE =
    "Use an f-string instead of old-style '%' string formatting";

struct PercentFormatString final : ExpressionRule {
  static constexpr std::string_view CODE = "CPV073";
  static constexpr ExprKinds EXPR_KINDS = expr_kinds_of<BinOp>();
  void check_expr(const Expr& expr, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

inline constexpr std::string_view NESTED_TERNARY_MESSAGE =
    "Nested ternary expression harms readability, use if/elif/else instead";

struct NestedTernary final : ExpressionRule {
  static constexpr std::string_view CODE = "CPV083";
  static constexpr ExprKinds EXPR_KINDS = expr_kinds_of<IfExp>();
  void check_expr(const Expr& expr, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

inline constexpr std::string_view SMALL_INTEGER_POWER_MESSAGE =
    "Use '{}' instead of '{} ** {}' for performance";
inline constexpr std::string_view SMALL_INTEGER_POWER_SQUARE_MESSAGE =
    "Use '{} * {}' instead of 'math.pow()' for squaring";
inline constexpr std::string_view SMALL_INTEGER_POWER_CUBE_MESSAGE =
    "Use '{} * {} * {}' instead of 'math.pow()' for cubing";

struct SmallIntegerPower final : ExpressionRule {
  static constexpr std::string_view CODE = "CPV036";
  static constexpr ExprKinds EXPR_KINDS = expr_kinds_of<BinOp, Call>();
  void check_expr(const Expr& expr, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

inline constexpr std::string_view DUPLICATE_LITERAL_ENTRY_SET_MESSAGE =
    "Duplicate element '{}' in set literal";
inline constexpr std::string_view DUPLICATE_LITERAL_ENTRY_DICT_MESSAGE =
    "Duplicate key '{}' in dict literal";

struct DuplicateLiteralEntry final : ExpressionRule {
  static constexpr std::string_view CODE = "CPV099";
  static constexpr ExprKinds EXPR_KINDS = expr_kinds_of<Set, Dict>();
  void check_expr(const Expr& expr, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

}  // namespace cv

// Comparisons written the roundabout or suspicious way: equality with None or
// a boolean, identity with a boolean or a literal, len() against 0 or 1,
// equality with an empty literal, negated `is None` and `in` tests, and an
// operand compared with itself.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "../analyze/rule.h"

namespace cv {

inline constexpr std::string_view NONE_EQUALITY_COMPARISON_MESSAGE =
    "Use '{}' instead of '{}' for None comparison";
// The edit starts right after the left operand, past any parentheses, so the text needs its
// leading space: in `x == None` the span ` == None` becomes ` is None`.
inline constexpr std::string_view NONE_EQUALITY_COMPARISON_REPLACEMENT = " {} None";

// Each `==` or `!=` link of a chain against None is reported on its own, so one Compare can give
// several findings, each editing only its link.
struct NoneEqualityComparison final : ExpressionRule {
  static constexpr std::string_view CODE = "CPV002";
  static constexpr ExprKinds EXPR_KINDS = expr_kinds_of<Compare>();
  void check_expr(const Expr& expr, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

// One recognised `len(x) <op> <n>`: `is_empty_test` tells whether the fix
// negates the collection or keeps it.
struct LenComparisonForm {
  // The form matches only when this equals the single comparison's operator and `value` equals the
  // integer constant on the right.
  CmpOp op;
  uint64_t value;
  // True sends the subject through negation_text and false through truth_text; `len(x) < 1` is
  // true, so its fix is `not x`.
  bool is_empty_test;
  std::string_view message;
};

// No two entries share an operator and value, so at most one form matches and the rule returns on
// it. Other pairs, such as `len(x) == 1`, are not reported.
inline constexpr std::array<LenComparisonForm, 6> LEN_COMPARISON_FORMS{{
    {CmpOp::Eq, 0, true, "Use 'not x' instead of 'len(x) == 0' for emptiness check"},
    {CmpOp::NotEq, 0, false, "Use 'x' instead of 'len(x) != 0' for non-emptiness check"},
    {CmpOp::Lt, 1, true, "Use 'not x' instead of 'len(x) < 1' for emptiness check"},
    {CmpOp::LtE, 0, true, "Use 'not x' instead of 'len(x) <= 0' for emptiness check"},
    {CmpOp::Gt, 0, false, "Use 'x' instead of 'len(x) > 0' for non-emptiness check"},
    {CmpOp::GtE, 1, false, "Use 'x' instead of 'len(x) >= 1' for non-emptiness check"},
}};

// Only a single comparison with the `len` call on the left and an int on the right is matched, so
// `0 == len(x)` goes unreported. A starred argument gets the finding without a fix.
struct LenComparisonToZero final : ExpressionRule {
  static constexpr std::string_view CODE = "CPV003";
  static constexpr ExprKinds EXPR_KINDS = expr_kinds_of<Compare>();
  void check_expr(const Expr& expr, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

// The operand is kept when the operator is `==` and the constant is True, or `!=` and False. The
// other two pairs negate it, as the messages below say.
inline constexpr std::string_view BOOL_EQUALITY_TRUE_MESSAGE = "Redundant equality with True";
inline constexpr std::string_view BOOL_EQUALITY_FALSE_MESSAGE =
    "Use 'not x' instead of 'x == False'";
inline constexpr std::string_view BOOL_INEQUALITY_TRUE_MESSAGE =
    "Use 'not x' instead of 'x != True'";
inline constexpr std::string_view BOOL_INEQUALITY_FALSE_MESSAGE = "Redundant inequality with False";

struct BoolEqualityComparison final : ExpressionRule {
  static constexpr std::string_view CODE = "CPV029";
  static constexpr ExprKinds EXPR_KINDS = expr_kinds_of<Compare>();
  void check_expr(const Expr& expr, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

inline constexpr std::string_view NEGATED_IS_NONE_TEST_MESSAGE =
    "Use 'x is not None' instead of 'not x is None' (PEP 8)";
// The subject goes through operand_text for a comparison slot, and the text replaces the whole
// `not` expression, not only the Compare.
inline constexpr std::string_view NEGATED_IS_NONE_TEST_REPLACEMENT = "{} is not None";

struct NegatedIsNoneTest final : ExpressionRule {
  static constexpr std::string_view CODE = "CPV048";
  static constexpr ExprKinds EXPR_KINDS = expr_kinds_of<UnaryOp>();
  void check_expr(const Expr& expr, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

inline constexpr std::string_view BOOL_IDENTITY_TRUE_MESSAGE =
    "Use 'x' instead of 'x is True' for boolean check";
inline constexpr std::string_view BOOL_IDENTITY_FALSE_MESSAGE =
    "Use 'not x' instead of 'x is False' for boolean check";

// Only `is` is matched, so `x is not True` is not reported.
struct BoolIdentityComparison final : ExpressionRule {
  static constexpr std::string_view CODE = "CPV053";
  static constexpr ExprKinds EXPR_KINDS = expr_kinds_of<Compare>();
  void check_expr(const Expr& expr, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

// Filled with the subject exactly as written, without the parentheses the fix may add.
inline constexpr std::string_view COMPARE_TO_EMPTY_LITERAL_MESSAGE =
    "Use 'not {}' instead of equality with empty literal";

struct CompareToEmptyLiteral final : ExpressionRule {
  static constexpr std::string_view CODE = "CPV070";
  static constexpr ExprKinds EXPR_KINDS = expr_kinds_of<Compare>();
  void check_expr(const Expr& expr, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

// Filled with the raw left and right source slices, each used twice.
inline constexpr std::string_view LITERAL_IS_MESSAGE =
    "Use '{} == {}' instead of '{} is {}' (identity check with literal)";
inline constexpr std::string_view LITERAL_IS_NOT_MESSAGE =
    "Use '{} != {}' instead of '{} is not {}' (identity check with literal)";
// Filled with both operands, parenthesised by operand_text, and `==` for `is` or `!=` for `is
// not`.
inline constexpr std::string_view LITERAL_IDENTITY_COMPARISON_REPLACEMENT = "{} {} {}";

// Only a string, bytes, int or float constant on the right counts. `'a' is x` and `x is None` are
// not reported here.
struct LiteralIdentityComparison final : ExpressionRule {
  static constexpr std::string_view CODE = "CPV063";
  static constexpr ExprKinds EXPR_KINDS = expr_kinds_of<Compare>();
  void check_expr(const Expr& expr, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

inline constexpr std::string_view NEGATED_MEMBERSHIP_TEST_MESSAGE =
    "Use 'x not in y' instead of 'not x in y' (PEP 8)";
inline constexpr std::string_view NEGATED_MEMBERSHIP_TEST_REPLACEMENT = "{} not in {}";

// Only `in` is matched, so `not x not in y` is left alone.
struct NegatedMembershipTest final : ExpressionRule {
  static constexpr std::string_view CODE = "CPV128";
  static constexpr ExprKinds EXPR_KINDS = expr_kinds_of<UnaryOp>();
  void check_expr(const Expr& expr, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

inline constexpr std::string_view SELF_COMPARISON_MESSAGE =
    "Self-comparison always evaluates to True/False, check the logic";

// Every comparator must be the same name or constant as the left operand: `a == a == b` is not
// reported. `1 == 1.0` is not reported either, since the constants differ in kind.
struct SelfComparison final : ExpressionRule {
  static constexpr std::string_view CODE = "CPV103";
  static constexpr ExprKinds EXPR_KINDS = expr_kinds_of<Compare>();
  void check_expr(const Expr& expr, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

}  // namespace cv

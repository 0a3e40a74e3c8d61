// Type tests and membership tests written the long way: type() compared with
// a type, or-chains of such comparisons, of equality tests or of
// startswith/endswith calls on one subject, a single type wrapped in a tuple
// for isinstance/issubclass, and membership in d.keys() or in a list display.
#pragma once

#include <string_view>

#include "../analyze/rule.h"

namespace cv {

// The two slots take the source text of the type() argument and of the comparand; the same message
// serves both `==` and `is`.
inline constexpr std::string_view TYPE_EQUALITY_COMPARISON_MESSAGE =
    "Use 'isinstance({}, {})' instead of 'type(...) == ...'";
// Filled only when the comparand is `bool`, `type(None)` or `types.NoneType`, the classes with no
// subclasses; any other comparand gets the message without a fix.
inline constexpr std::string_view TYPE_EQUALITY_COMPARISON_REPLACEMENT = "isinstance({}, {})";

struct TypeEqualityComparison final : ExpressionRule {
  static constexpr std::string_view CODE = "CPV006";
  static constexpr ExprKinds EXPR_KINDS = expr_kinds_of<Compare>();
  void check_expr(const Expr& expr, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

// Has no slots. The fix deletes from past the receiver's closing parentheses to the end of the
// `.keys()` call.
inline constexpr std::string_view DICT_KEYS_MEMBERSHIP_TEST_MESSAGE =
    "Use 'k in d' instead of 'k in d.keys()'";

struct DictKeysMembershipTest final : ExpressionRule {
  static constexpr std::string_view CODE = "CPV015";
  static constexpr ExprKinds EXPR_KINDS = expr_kinds_of<Compare>();
  void check_expr(const Expr& expr, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

// The slots take the subject text, the type names joined by ", ", and a comma that is added only
// when there is a single name.
inline constexpr std::string_view REPEATED_TYPE_COMPARISON_MESSAGE =
    "Use 'isinstance({}, ({}{}))' instead of multiple 'type()' checks";
inline constexpr std::string_view REPEATED_TYPE_COMPARISON_REPLACEMENT = "isinstance({}, ({}))";

struct RepeatedTypeComparison final : ExpressionRule {
  static constexpr std::string_view CODE = "CPV052";
  static constexpr ExprKinds EXPR_KINDS = expr_kinds_of<BoolOp>();
  void check_expr(const Expr& expr, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

inline constexpr std::string_view REPEATED_STARTSWITH_ENDSWITH_MESSAGE =
    "Use '{}.{}((...))' instead of repeated '{}' calls";
// The inner parentheses build the one tuple of affixes. For example, `s.startswith("a") or
// s.startswith(("b", "c"))` becomes `s.startswith(("a", "b", "c"))`, because tuple displays are
// flattened into it.
inline constexpr std::string_view REPEATED_STARTSWITH_ENDSWITH_REPLACEMENT = "{}.{}(({}))";

struct RepeatedStartswithEndswith final : ExpressionRule {
  static constexpr std::string_view CODE = "CPV057";
  static constexpr ExprKinds EXPR_KINDS = expr_kinds_of<BoolOp>();
  void check_expr(const Expr& expr, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

// The slots take `isinstance` or `issubclass`, then the subject text and the lone type.
inline constexpr std::string_view SINGLE_TYPE_TUPLE_MESSAGE =
    "Use '{}({}, {})' instead of wrapping a single type in a tuple";
inline constexpr std::string_view SINGLE_TYPE_TUPLE_REPLACEMENT = "{}({}, {})";

struct SingleTypeTuple final : ExpressionRule {
  static constexpr std::string_view CODE = "CPV075";
  static constexpr ExprKinds EXPR_KINDS = expr_kinds_of<Call>();
  void check_expr(const Expr& expr, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

inline constexpr std::string_view LIST_LITERAL_MEMBERSHIP_TEST_MESSAGE =
    "Use '{} {} {...}' instead of '{} {} [...]' for O(1) membership test";

// No replacement template is used: the fix swaps the display's outer brackets for braces, so `[1,
// 2]` becomes `{1, 2}`. An empty display, or one inside a comparison chain, is reported without a
// fix.
struct ListLiteralMembershipTest final : ExpressionRule {
  static constexpr std::string_view CODE = "CPV038";
  static constexpr ExprKinds EXPR_KINDS = expr_kinds_of<Compare>();
  void check_expr(const Expr& expr, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

inline constexpr std::string_view REPEATED_EQUALITY_COMPARISON_MESSAGE =
    "Use '{} in (...)' instead of repeated '==' with 'or'";
// For example, `x == 1 or x == 2` becomes `x in (1, 2)`. This is given only when every candidate
// is a name, a constant, or a tuple of those.
inline constexpr std::string_view REPEATED_EQUALITY_COMPARISON_REPLACEMENT = "{} in ({})";

struct RepeatedEqualityComparison final : ExpressionRule {
  static constexpr std::string_view CODE = "CPV086";
  static constexpr ExprKinds EXPR_KINDS = expr_kinds_of<BoolOp>();
  void check_expr(const Expr& expr, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

}  // namespace cv

// Redundant and indirect calls: an explicit `.call()`, `bool()` or `str()` of
// something that needs no conversion, `.format()`, `setdefault(k, []).append`,
// an empty collection built by calling its type, `list(d.keys())`,
// `copy.copy` of a display, and front insertion or removal on a list.
#pragma once

#include <string_view>

#include "../analyze/rule.h"

namespace cv {

inline constexpr std::string_view REDUNDANT_CALL_METHOD_CODE = "CPV023";
inline constexpr std::string_view REDUNDANT_CALL_METHOD_MESSAGE =
    "Redundant '.call()' call, call the object directly";

struct RedundantCallMethod final : Rule {
  RuleKind kind() const noexcept override { return RuleKind::EXPRESSION; }
  void check_expr(const Expr& expr, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

inline constexpr std::string_view REDUNDANT_BOOL_CALL_CODE = "CPV032";
inline constexpr std::string_view REDUNDANT_BOOL_CALL_MESSAGE =
    "Unnecessary 'bool()' call, use the value directly";

struct RedundantBoolCall final : Rule {
  RuleKind kind() const noexcept override { return RuleKind::EXPRESSION; }
  void check_expr(const Expr& expr, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

inline constexpr std::string_view FORMAT_METHOD_CALL_CODE = "CPV016";
inline constexpr std::string_view FORMAT_METHOD_CALL_MESSAGE =
    "Use f-string instead of '.format()' for better readability and performance";

struct FormatMethodCall final : Rule {
  RuleKind kind() const noexcept override { return RuleKind::EXPRESSION; }
  void check_expr(const Expr& expr, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

inline constexpr std::string_view SETDEFAULT_APPEND_CODE = "CPV051";
inline constexpr std::string_view SETDEFAULT_APPEND_MESSAGE =
    "Use 'collections.defaultdict(list)' instead of 'setdefault(..., []).append()'";

struct SetdefaultAppend final : Rule {
  RuleKind kind() const noexcept override { return RuleKind::EXPRESSION; }
  void check_expr(const Expr& expr, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

inline constexpr std::string_view EMPTY_COLLECTION_CALL_CODE = "CPV069";
inline constexpr std::string_view EMPTY_COLLECTION_CALL_MESSAGE =
    "Use '{}' instead of '{}()' for empty collection";

struct EmptyCollectionCall final : Rule {
  RuleKind kind() const noexcept override { return RuleKind::EXPRESSION; }
  void check_expr(const Expr& expr, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

inline constexpr std::string_view REDUNDANT_STR_CALL_CODE = "CPV076";
inline constexpr std::string_view REDUNDANT_STR_CALL_MESSAGE =
    "Redundant 'str()' call on value that is already a string, use '{}' directly";

struct RedundantStrCall final : Rule {
  RuleKind kind() const noexcept override { return RuleKind::EXPRESSION; }
  void check_expr(const Expr& expr, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

inline constexpr std::string_view LIST_OF_DICT_VIEW_CODE = "CPV080";
inline constexpr std::string_view LIST_OF_DICT_VIEW_MESSAGE = "Use 'list({})' instead of 'list(d.{})'";
// The method as the message shows it, called.
inline constexpr std::string_view LIST_OF_DICT_VIEW_METHOD = "keys()";
inline constexpr std::string_view LIST_OF_DICT_VIEW_REPLACEMENT = "list({})";

struct ListOfDictView final : Rule {
  RuleKind kind() const noexcept override { return RuleKind::EXPRESSION; }
  void check_expr(const Expr& expr, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

inline constexpr std::string_view COPY_COPY_OF_LITERAL_CODE = "CPV089";
inline constexpr std::string_view COPY_COPY_OF_LITERAL_MESSAGE =
    "Use '{}.copy()' instead of 'copy.copy({})'";
inline constexpr std::string_view COPY_COPY_OF_LITERAL_REPLACEMENT = "{}.copy()";

struct CopyCopyOfLiteral final : Rule {
  RuleKind kind() const noexcept override { return RuleKind::EXPRESSION; }
  void check_expr(const Expr& expr, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

inline constexpr std::string_view LIST_FRONT_OPERATION_CODE = "CPV133";
inline constexpr std::string_view LIST_FRONT_OPERATION_MESSAGE =
    "'{}' on a list is O(n); use 'collections.deque' (popleft/appendleft) for O(1)";
inline constexpr std::string_view LIST_FRONT_POP_LABEL = "pop(0)";
inline constexpr std::string_view LIST_FRONT_INSERT_LABEL = "insert(0, ...)";

struct ListFrontOperation final : Rule {
  RuleKind kind() const noexcept override { return RuleKind::EXPRESSION; }
  void check_expr(const Expr& expr, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

}  // namespace cv

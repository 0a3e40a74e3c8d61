// Comprehensions and the calls that consume them: a list comprehension built
// only to be aggregated, joined, counted or converted (a generator would do),
// a list() inside set(), comprehensions three for-clauses deep, a dict
// comprehension that only rebuilds zip() pairs, map()/filter() over a lambda,
// and a generator that passes every element through unchanged.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "../analyze/rule.h"

namespace cv {

// The name a call's func ends in: the id of a Name, the attr of an Attribute
// (so `np.sum` gives "sum"), none for anything else. A view into the tree.
std::optional<std::string_view> callee_name(const Expr& func) noexcept;

// The one '{}' slot takes the name of the called function, written before the '()' the message
// already supplies.
inline constexpr std::string_view LIST_COMPREHENSION_IN_AGGREGATE_CALL_MESSAGE =
    "Use a generator expression instead of a list comprehension in '{}()'";
// The array's size is part of its type, so adding a sixth name here also means raising the 5, or
// the initializer no longer compiles.
inline constexpr std::array<std::string_view, 5> AGGREGATE_CALLEES{"any", "all", "sum", "min",
                                                                   "max"};

// Each rule struct here follows one pattern: a CODE, an EXPR_KINDS mask built with expr_kinds_of,
// and a check_expr override that appends its results to findings.
struct ListComprehensionInAggregateCall final : ExpressionRule {
  static constexpr std::string_view CODE = "CPV004";
  // Only Call is listed, because the list comprehension matters only as a call's argument; the
  // comprehension node itself is reached through the call.
  static constexpr ExprKinds EXPR_KINDS = expr_kinds_of<Call>();
  // The source and line_starts come with the node so that findings can be placed by line, and fix
  // text can be cut from the source.
  void check_expr(const Expr& expr, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

inline constexpr std::string_view LIST_CALL_INSIDE_SET_MESSAGE =
    "Unnecessary 'list()' call inside 'set()', use 'set(...)' directly";

struct ListCallInsideSet final : ExpressionRule {
  static constexpr std::string_view CODE = "CPV010";
  static constexpr ExprKinds EXPR_KINDS = expr_kinds_of<Call>();
  void check_expr(const Expr& expr, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

inline constexpr std::string_view DEEP_COMPREHENSION_MESSAGE =
    "Deep comprehension with {} nested 'for' clauses, consider refactoring with helper loops";
// Held as size_t so that a count of for-clauses can be compared with it directly; the message's
// '{}' reports that count.
inline constexpr size_t DEEP_COMPREHENSION_CLAUSES = 3;

struct DeepComprehension final : ExpressionRule {
  static constexpr std::string_view CODE = "CPV024";
  // DictComp is listed beside ComprehensionExpr because a dict comprehension has for-clauses too,
  // and its depth is measured in the same way.
  static constexpr ExprKinds EXPR_KINDS = expr_kinds_of<ComprehensionExpr, DictComp>();
  void check_expr(const Expr& expr, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

inline constexpr std::string_view LIST_COMPREHENSION_IN_STR_JOIN_MESSAGE =
    "Use a generator expression instead of a list comprehension inside 'str.join()'";

struct ListComprehensionInStrJoin final : ExpressionRule {
  static constexpr std::string_view CODE = "CPV071";
  static constexpr ExprKinds EXPR_KINDS = expr_kinds_of<Call>();
  void check_expr(const Expr& expr, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

inline constexpr std::string_view DICT_COMPREHENSION_OVER_ZIP_MESSAGE =
    "Use 'dict(zip(...))' instead of a dict comprehension";

struct DictComprehensionOverZip final : ExpressionRule {
  static constexpr std::string_view CODE = "CPV087";
  // Only dict comprehensions are examined, since only they can be rebuilt as dict(zip(...)).
  static constexpr ExprKinds EXPR_KINDS = expr_kinds_of<DictComp>();
  void check_expr(const Expr& expr, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

inline constexpr std::string_view MAP_FILTER_LAMBDA_MESSAGE =
    "Use a generator expression instead of '{}()' with a lambda";
// The slots follow Python's generator grammar: element, target, iterable. For example, "v * 2",
// "v" and "xs" give `v * 2 for v in xs`.
inline constexpr std::string_view MAP_GENERATOR = "{} for {} in {}";
// Like MAP_GENERATOR, with a fourth slot after `if` for the filtering condition.
inline constexpr std::string_view FILTER_GENERATOR = "{} for {} in {} if {}";

struct MapFilterLambda final : ExpressionRule {
  static constexpr std::string_view CODE = "CPV037";
  static constexpr ExprKinds EXPR_KINDS = expr_kinds_of<Call>();
  void check_expr(const Expr& expr, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

// Four slots, in the order callee, iterable, callee, iterable. For example, "set", "xs", "set",
// "xs" gives "Use 'set(xs)' instead of 'set(x for x in xs)'".
inline constexpr std::string_view IDENTITY_GENERATOR_MESSAGE =
    "Use '{}({})' instead of '{}(x for x in {})'";
// Each of these builds its collection directly from any iterable, so passing the iterable itself
// gives the same result as the identity generator.
inline constexpr std::array<std::string_view, 4> IDENTITY_GENERATOR_CALLEES{"set", "list", "tuple",
                                                                            "frozenset"};

struct IdentityGenerator final : ExpressionRule {
  static constexpr std::string_view CODE = "CPV104";
  static constexpr ExprKinds EXPR_KINDS = expr_kinds_of<Call>();
  void check_expr(const Expr& expr, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

inline constexpr std::string_view LEN_OF_LIST_COMPREHENSION_MESSAGE =
    "Use 'sum(1 for ...)' instead of 'len([... for ...])' to avoid building a throwaway list";
// The slot receives the text that follows the counted element, leading blank included. For
// example, " for x in xs if x" gives "sum(1 for x in xs if x)".
inline constexpr std::string_view LEN_OF_LIST_COMPREHENSION_REPLACEMENT = "sum(1{})";

struct LenOfListComprehension final : ExpressionRule {
  static constexpr std::string_view CODE = "CPV130";
  static constexpr ExprKinds EXPR_KINDS = expr_kinds_of<Call>();
  void check_expr(const Expr& expr, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

inline constexpr std::string_view LIST_COMPREHENSION_IN_COLLECTION_CALL_MESSAGE =
    "Pass a generator to {}() instead of a list comprehension to skip the intermediate list";
// Three of these names also appear in IDENTITY_GENERATOR_CALLEES. That rule looks at a generator
// argument, while this one looks at a list comprehension, so a single call's argument matches at
// most one of the two.
inline constexpr std::array<std::string_view, 5> COLLECTION_CALLEES{"set", "dict", "tuple",
                                                                    "sorted", "frozenset"};

struct ListComprehensionInCollectionCall final : ExpressionRule {
  static constexpr std::string_view CODE = "CPV131";
  static constexpr ExprKinds EXPR_KINDS = expr_kinds_of<Call>();
  void check_expr(const Expr& expr, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

}  // namespace cv

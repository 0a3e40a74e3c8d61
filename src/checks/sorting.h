// Sorting idioms: the built-ins `sorted` and `reversed` used the long way
// round. A list or tuple made only to be sorted or reversed, a full sort to
// take one end, a sorted copy sorted again in place, a reversed sort, and a
// full sort that is sliced.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "../analyze/rule.h"

namespace cv {

// True when one of the keywords is named `reverse`, whatever its value; a
// `**` mapping never counts.
bool has_reverse_keyword(std::span<const Keyword> keywords) noexcept;

// `text` with its first "sorted" replaced by `name`; later ones stay, and a
// text without one comes back unchanged.
std::string replace_sorted(std::string_view text, std::string_view name);

// One text per keyword, in source order: `name=value`, or `**value` for a
// mapping unpacked into the call.
std::vector<std::string> render_keyword_args(std::span<const Keyword> keywords,
                                             std::string_view source);

inline constexpr std::string_view REDUNDANT_SEQUENCE_CONVERSION_MESSAGE =
    "Remove redundant {}() call: use '{}({})' instead";

struct RedundantSequenceConversion final : ExpressionRule {
  static constexpr std::string_view CODE = "CPV026";
  static constexpr ExprKinds EXPR_KINDS = expr_kinds_of<Call>();
  void check_expr(const Expr& expr, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

inline constexpr std::string_view SORTED_FOR_MIN_MESSAGE =
    "Use 'min(...)' instead of 'sorted(...)[0]' for O(n) minimum";

struct SortedForMin final : ExpressionRule {
  static constexpr std::string_view CODE = "CPV046";
  static constexpr ExprKinds EXPR_KINDS = expr_kinds_of<Subscript>();
  void check_expr(const Expr& expr, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

inline constexpr std::string_view SORTED_FOR_MAX_MESSAGE =
    "Use 'max(...)' instead of 'sorted(...)[-1]' for O(n) maximum";

struct SortedForMax final : ExpressionRule {
  static constexpr std::string_view CODE = "CPV047";
  static constexpr ExprKinds EXPR_KINDS = expr_kinds_of<Subscript>();
  void check_expr(const Expr& expr, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

inline constexpr std::string_view SORTED_THEN_SORT_MESSAGE =
    "Use '{}' instead of 'sorted(...).sort()'";

struct SortedThenSort final : ExpressionRule {
  static constexpr std::string_view CODE = "CPV060";
  static constexpr ExprKinds EXPR_KINDS = expr_kinds_of<Call>();
  void check_expr(const Expr& expr, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

inline constexpr std::string_view REVERSED_SORTED_MESSAGE =
    "Use 'sorted(x, reverse=True)' instead of 'reversed(sorted(x))'";

struct ReversedSorted final : ExpressionRule {
  static constexpr std::string_view CODE = "CPV085";
  static constexpr ExprKinds EXPR_KINDS = expr_kinds_of<Call>();
  void check_expr(const Expr& expr, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

inline constexpr std::string_view SORTED_SLICE_MESSAGE =
    "Slicing a full sort is O(n log n); use '{}' for an O(n log k) partial sort";
inline constexpr std::string_view SORTED_SLICE_SMALLEST = "heapq.nsmallest(k, x)";
inline constexpr std::string_view SORTED_SLICE_LARGEST = "heapq.nlargest(k, x)";

struct SortedSlice final : ExpressionRule {
  static constexpr std::string_view CODE = "CPV134";
  static constexpr ExprKinds EXPR_KINDS = expr_kinds_of<Subscript>();
  void check_expr(const Expr& expr, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

}  // namespace cv

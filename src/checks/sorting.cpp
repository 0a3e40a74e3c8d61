// Sorting rules. Only calls of the bare built-in names count: `builtins.sorted`
// or `self.sorted` may be anything. The fixes move argument texts into a new
// call, so a text that cannot stand bare in its new place (a `yield`, a `:=`
// in a keyword) is bracketed; nothing that decides the order (a `key=`) is
// dropped, and a `**mapping`, which may hold `reverse`, gets no fix.
#include "sorting.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "negation.h"
#include "predicates.h"
#include "report.h"
#include "source_text.h"

namespace cv {

// A keyword's value as the keyword needs it written: the range of
// `key=(k := f)` or `key=(yield)` leaves out brackets the value cannot lose.
static std::string keyword_value_text(const Expr& value, std::string_view source) {
  const std::string_view text = source_slice(value.range, source);
  const bool wrap = value.kind == ExprKind::NamedExpr || value.kind == ExprKind::Yield ||
                    value.kind == ExprKind::YieldFrom;
  return wrap ? fill("({})", {text}) : std::string(text);
}

static bool has_keyword(std::span<const Keyword> keywords, std::string_view name) noexcept {
  return std::ranges::any_of(keywords,
                             [name](const Keyword& keyword) { return keyword.arg == name; });
}

bool has_reverse_keyword(std::span<const Keyword> keywords) noexcept {
  return has_keyword(keywords, "reverse");
}

// With a key, items whose keys are equal tie, and sorted() keeps them in
// their first order: a rewrite that takes or lists them the other way round
// gives another item.
static bool has_key_keyword(std::span<const Keyword> keywords) noexcept {
  return has_keyword(keywords, "key");
}

std::string replace_sorted(std::string_view text, std::string_view name) {
  std::string out(text);
  constexpr std::string_view sorted = "sorted";
  const size_t at = out.find(sorted);
  if (at != std::string::npos) out.replace(at, sorted.size(), name);
  return out;
}

std::vector<std::string> render_keyword_args(std::span<const Keyword> keywords,
                                             std::string_view source) {
  std::vector<std::string> out;
  out.reserve(keywords.size());
  for (const Keyword& keyword : keywords) {
    const std::string value = keyword_value_text(*keyword.value, source);
    out.push_back(keyword.arg ? fill("{}={}", {*keyword.arg, value}) : "**" + value);
  }
  return out;
}

// Whether a call passes `**mapping`, which may hold any keyword, `reverse` too.
static bool has_double_star(const Call& call) noexcept {
  return std::ranges::any_of(call.keywords, [](const Keyword& keyword) { return !keyword.arg; });
}

// The `sorted(...)` call that `sorted(...)[i]` reads, when it sorts ascending.
static const Call* ascending_sort(const Subscript& subscript) noexcept {
  const Call* call = call_of_name(*subscript.value, "sorted");
  return call && !has_reverse_keyword(call->keywords) ? call : nullptr;
}

// Whether the subscript may become a min() or max() call: not where it is an
// assignment or `del` target, which a call cannot be, and only when the
// callee is spelled "sorted" in the text too, since the fix renames that text
// (Python also reads compatibility spellings such as a full-width s as the
// same name). A `**mapping` holding `reverse` sorts the other way, and
// min() and max() take no such keyword. sorted() takes one iterable where
// min() and max() compare several arguments: `sorted(a, b)` raises, and
// `sorted(*xs)` does unless `xs` holds one item, where `min(...)` would not
// (with no argument at all, both raise the same TypeError).
static bool can_become_call(const Subscript& subscript, const Call& call,
                            std::string_view source) {
  const bool one_plain_iterable =
      call.args.empty() || (call.args.size() == 1 && call.args[0]->kind != ExprKind::Starred);
  return subscript.ctx == ExprContext::Load && !has_double_star(call) && one_plain_iterable &&
         source_slice(call.func->range, source) == "sorted";
}

// The call with `name` for its callee. Brackets before the callee, as in
// `(sorted)(xs)`, stay as written and are not searched.
static std::string renamed_call(const Call& call, std::string_view name, std::string_view source) {
  const uint32_t callee = call.func->range.start;
  std::string text(source_slice({call.range.start, callee}, source));
  text += replace_sorted(source_slice({callee, call.range.end}, source), name);
  return text;
}

// Reports `sorted(...)[i]` with the fix renaming the call to `name`, or
// without a fix where the rename is not possible or would pick another of
// tied items.
static void report_sort_read(Findings& findings, std::string_view code, std::string_view message,
                             const Subscript& subscript, const Call& call, std::string_view name,
                             bool same_of_ties, std::string_view source,
                             const LineStarts& line_starts) {
  if (!same_of_ties || !can_become_call(subscript, call, source)) {
    findings.push_back(make_finding(code, std::string(message), subscript.range, line_starts));
    return;
  }
  report_replacing(findings, code, std::string(message), subscript.range, line_starts,
                   renamed_call(call, name, source),
                   BuiltinSet::of({"sorted"}) | BuiltinSet::named(name));
}

// `sorted(x)` for `sorted(list(x), ...)`. Further arguments of the outer call
// are kept as written, since a `key=` or `reverse=` decides the order.
static std::string without_conversion(const Call& outer, const Call& inner,
                                      std::string_view argument, std::string_view source) {
  std::string text = fill("{}({}", {bare_callee(outer), argument});
  if (outer.args.size() == 1 && outer.keywords.empty()) return text + ')';
  text += source_slice({end_past_parentheses(inner, source), outer.range.end}, source);
  return text;
}

// ---------------------------------------------------------------------------
// Flags sorted(list(x)) and reversed(tuple(x)): the copy is made only to be
// copied or walked again. Only sorted() gets a fix: reversed() needs a
// sequence, and without the list a generator or set argument would raise.

void RedundantSequenceConversion::check_expr(const Expr& expr, std::string_view source,
                                             const LineStarts& line_starts, Findings& findings) {
  const Call* outer = expr.as<Call>();
  if (!outer || outer->args.empty()) return;
  const std::string_view outer_name = bare_callee(*outer);
  if (outer_name != "sorted" && outer_name != "reversed") return;
  const Call* inner = outer->args[0]->as<Call>();
  if (!inner || inner->args.size() != 1) return;
  const std::string_view inner_name = bare_callee(*inner);
  if (inner_name != "list" && inner_name != "tuple") return;
  const std::string argument = operand_text(*inner->args[0], source, OperandSlot::Element);
  std::string message =
      fill(REDUNDANT_SEQUENCE_CONVERSION_MESSAGE, {inner_name, outer_name, argument});
  if (outer_name == "reversed") {
    findings.push_back(make_finding(CODE, std::move(message), outer->range, line_starts));
    return;
  }
  report_replacing(findings, CODE, std::move(message), outer->range, line_starts,
                   without_conversion(*outer, *inner, argument, source),
                   BuiltinSet::named(outer_name) | BuiltinSet::named(inner_name));
}

// ---------------------------------------------------------------------------
// Flags sorted(...)[0]: the whole sequence is sorted in O(n log n) to take
// its smallest element, which min() finds in one pass.

void SortedForMin::check_expr(const Expr& expr, std::string_view source,
                              const LineStarts& line_starts, Findings& findings) {
  const Subscript* subscript = expr.as<Subscript>();
  if (!subscript || !is_int_constant(*subscript->slice, 0)) return;
  const Call* call = ascending_sort(*subscript);
  if (!call) return;
  // min() returns the first of tied smallest items, as [0] does.
  report_sort_read(findings, CODE, SORTED_FOR_MIN_MESSAGE, *subscript, *call, "min", true, source,
                   line_starts);
}

// ---------------------------------------------------------------------------
// Flags sorted(...)[-1]: the whole sequence is sorted in O(n log n) to take
// its largest element, which max() finds in one pass.

void SortedForMax::check_expr(const Expr& expr, std::string_view source,
                              const LineStarts& line_starts, Findings& findings) {
  const Subscript* subscript = expr.as<Subscript>();
  if (!subscript) return;
  const UnaryOp* minus = subscript->slice->as<UnaryOp>();
  if (!minus || minus->op != UnaryOpKind::USub || !is_int_constant(*minus->operand, 1)) return;
  const Call* call = ascending_sort(*subscript);
  if (!call) return;
  // [-1] takes the last of tied largest items, max() the first.
  report_sort_read(findings, CODE, SORTED_FOR_MAX_MESSAGE, *subscript, *call, "max",
                   !has_key_keyword(call->keywords), source, line_starts);
}

// ---------------------------------------------------------------------------
// Flags sorted(x).sort(): the sorted copy is sorted again and thrown away, so
// the statement does nothing; x.sort() is what was meant.

void SortedThenSort::check_expr(const Expr& expr, std::string_view source,
                                const LineStarts& line_starts, Findings& findings) {
  const Call* outer = expr.as<Call>();
  if (!outer) return;
  const Attribute* method = outer->func->as<Attribute>();
  if (!method || method->attr != "sort") return;
  const Call* inner = call_of_name(*method->value, "sorted");
  if (!inner || inner->args.empty() || has_reverse_keyword(inner->keywords)) return;
  std::string replacement =
      fill("{}.sort({})", {operand_text(*inner->args[0], source, OperandSlot::Receiver),
                           joined(render_keyword_args(inner->keywords, source), ", ")});
  std::string message = fill(SORTED_THEN_SORT_MESSAGE, {replacement});
  // Only `sorted(xs).sort()` says which list was meant sorted and how: the
  // fix would drop the outer call's arguments and further positional ones,
  // and a copy, an expression or `*xs` names no list of the caller's.
  const bool plain = inner->args.size() == 1 && inner->keywords.empty() &&
                     inner->args[0]->kind == ExprKind::Name && outer->args.empty() &&
                     outer->keywords.empty();
  if (!plain) {
    findings.push_back(make_finding(CODE, std::move(message), outer->range, line_starts));
    return;
  }
  report_replacing(findings, CODE, std::move(message), outer->range, line_starts,
                   std::move(replacement), BuiltinSet::of({"sorted"}));
  // A tuple, a str or a set has no sort(), and another class's may sort otherwise.
  note_type(findings, *inner->args[0], TypeSet::LIST);
}

// ---------------------------------------------------------------------------
// Flags reversed(sorted(x)): sorted() sorts in either direction itself, so
// the extra reversing pass and iterator are not needed.

void ReversedSorted::check_expr(const Expr& expr, std::string_view source,
                                const LineStarts& line_starts, Findings& findings) {
  const Call* outer = call_of_name(expr, "reversed");
  if (!outer || outer->args.size() != 1) return;
  const Call* inner = call_of_name(*outer->args[0], "sorted");
  if (!inner || has_reverse_keyword(inner->keywords) || inner->args.empty()) return;
  std::string message(REVERSED_SORTED_MESSAGE);
  // A `reverse` inside `**mapping` would clash with the one the fix writes,
  // and the fix drops keywords given to reversed(), which makes it raise.
  // reversed() turns tied items round, `reverse=True` keeps their order.
  if (has_double_star(*inner) || !outer->keywords.empty() || has_key_keyword(inner->keywords)) {
    findings.push_back(make_finding(CODE, std::move(message), outer->range, line_starts));
    return;
  }
  std::string tail = joined(render_keyword_args(inner->keywords, source), ", ");
  tail += tail.empty() ? "reverse=True" : ", reverse=True";
  report_replacing(
      findings, CODE, std::move(message), outer->range, line_starts,
      fill("sorted({}, {})", {operand_text(*inner->args[0], source, OperandSlot::Element), tail}),
      BuiltinSet::of({"reversed", "sorted"}));
}

// ---------------------------------------------------------------------------
// Flags sorted(x)[:k] and sorted(x)[k:]: the whole sequence is sorted to keep
// one end of it, which a heap selects in O(n log k).

void SortedSlice::check_expr(const Expr& expr, std::string_view /*source*/,
                             const LineStarts& line_starts, Findings& findings) {
  const Subscript* subscript = expr.as<Subscript>();
  if (!subscript || !call_of_name(*subscript->value, "sorted")) return;
  const Slice* slice = subscript->slice->as<Slice>();
  if (!slice || slice->step || (slice->lower == nullptr) == (slice->upper == nullptr)) return;
  const std::string_view suggestion = slice->upper ? SORTED_SLICE_SMALLEST : SORTED_SLICE_LARGEST;
  findings.push_back(
      make_finding(CODE, fill(SORTED_SLICE_MESSAGE, {suggestion}), subscript->range, line_starts));
}

}  // namespace cv

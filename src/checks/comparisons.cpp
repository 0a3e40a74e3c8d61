// Comparison rules. Each looks at one Compare, or at a `not` around one, and
// rewrites it in place. A fix must keep what the code means wherever the
// comparison stands, so operands moved out of their old place go through
// operand_text, truth_text and negation_text, which add parentheses where
// the place in the tree binds tighter, and an edit that starts or ends next to an operand steps over the
// parentheses written around it instead of cutting through them. A rewrite
// to the operand itself is given only where its truth alone is read.
#include "comparisons.h"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>

#include "negation.h"
#include "predicates.h"
#include "report.h"
#include "source_text.h"

namespace cv {

// The single argument of `len(x)`; a starred argument counts as one.
static const Expr* len_argument(const Expr& expr) noexcept {
  const Call* call = expr.as<Call>();
  if (!call || call->args.size() != 1) return nullptr;
  const Name* func = call->func->as<Name>();
  if (!func || func->id != "len") return nullptr;
  return call->args[0];
}

// [], {} (also a display made only of `**` entries) and an empty string.
static bool is_empty_literal(const Expr& expr) noexcept {
  if (const List* list = expr.as<List>()) return list->elts.empty();
  if (const Dict* dict = expr.as<Dict>()) {
    return std::ranges::all_of(dict->keys, [](const Expr* key) { return key == nullptr; });
  }
  const Constant* text = constant_of_kind(expr, ConstantKind::Str);
  return text && text->text.empty();
}

// The type of an empty literal as is_empty_literal accepts it.
static TypeSet literal_type(const Expr& literal) noexcept {
  if (literal.as<List>()) return TypeSet::LIST;
  if (literal.as<Dict>()) return TypeSet::DICT;
  return TypeSet::STR;
}

static bool is_literal_for_identity(const Expr& expr) noexcept {
  const Constant* constant = expr.as<Constant>();
  if (!constant) return false;
  const ConstantKind kind = constant->value_kind;
  return kind == ConstantKind::Str || kind == ConstantKind::Bytes || kind == ConstantKind::Int ||
         kind == ConstantKind::Float;
}

// Same kind and same value: 0x10 is 16, 'a' is "a", 1 is neither 1.0 nor True.
static bool same_constant(const Constant& a, const Constant& b) noexcept {
  if (a.value_kind != b.value_kind) return false;
  switch (a.value_kind) {
    case ConstantKind::None:
    case ConstantKind::Ellipsis:
      return true;
    case ConstantKind::Bool:
      return a.bool_value == b.bool_value;
    case ConstantKind::Str:
    case ConstantKind::Bytes:
      return a.text == b.text;
    case ConstantKind::Int:
      return std::ranges::equal(a.int_value.limbs, b.int_value.limbs);
    case ConstantKind::Float:
      return a.float_value == b.float_value;
    case ConstantKind::Complex:
      return a.float_value == b.float_value && a.imag_value == b.imag_value;
    case ConstantKind::Tuple:
      return std::ranges::equal(a.elts, b.elts, [](const Expr* x, const Expr* y) {
        return same_constant(*x->as<Constant>(), *y->as<Constant>());
      });
  }
  return false;
}

// Only names and constants are surely the same value twice; `f() == f()`
// may differ between the calls.
static bool is_same_operand(const Expr& left, const Expr& other) noexcept {
  if (const Name* name = left.as<Name>()) {
    const Name* other_name = other.as<Name>();
    return other_name && other_name->id == name->id;
  }
  if (const Constant* constant = left.as<Constant>()) {
    const Constant* other_constant = other.as<Constant>();
    return other_constant && same_constant(*constant, *other_constant);
  }
  return false;
}

// ---------------------------------------------------------------------------
// Flags `x == None` and `x != None`: `==` calls a user-defined __eq__, which
// may say anything, while `is` asks the one question meant. That __eq__ may
// be the point (a query column builds `IS NULL`, an array compares item by
// item), so the fix is given only where the other operand is of a built-in
// type, which equals None exactly when it is None.

void NoneEqualityComparison::check_expr(const Expr& expr, std::string_view source,
                                        const LineStarts& line_starts, Findings& findings) {
  const Compare* compare = expr.as<Compare>();
  if (!compare) return;
  const size_t count = compare->ops.size();
  for (size_t i = 0; i < count; ++i) {
    const CmpOp op = compare->ops[i];
    if (op != CmpOp::Eq && op != CmpOp::NotEq) continue;
    if (!constant_of_kind(*compare->comparators[i], ConstantKind::None)) continue;
    const std::string_view is_text = op == CmpOp::Eq ? "is" : "is not";
    const std::string_view equality_text = op == CmpOp::Eq ? "==" : "!=";
    // The edit covers this link of a chain only, so `a == b == None` keeps
    // comparing a with b.
    const Expr& before = i == 0 ? *compare->left : *compare->comparators[i - 1];
    const uint32_t start = end_past_parentheses(before, source);
    const uint32_t end = i + 1 == count ? compare->range.end
                                        : end_past_parentheses(*compare->comparators[i], source);
    report_with_fix(findings, CODE,
                    fill(NONE_EQUALITY_COMPARISON_MESSAGE, {is_text, equality_text}),
                    compare->range, line_starts,
                    fill(NONE_EQUALITY_COMPARISON_REPLACEMENT, {is_text}), start, end);
    note_type(findings, before, BUILTIN_TYPES);
  }
}

// ---------------------------------------------------------------------------
// Flags `len(x) == 0`, `len(x) > 0` and their four siblings: a collection's
// truth value already says whether it is empty, without computing a length.

void LenComparisonToZero::check_expr(const Expr& expr, std::string_view source,
                                     const LineStarts& line_starts, Findings& findings) {
  const Compare* compare = single_comparison(expr);
  if (!compare) return;
  const Expr* subject = len_argument(*compare->left);
  if (!subject) return;
  const Constant* number = constant_of_kind(*compare->comparators[0], ConstantKind::Int);
  if (!number) return;
  for (const LenComparisonForm& form : LEN_COMPARISON_FORMS) {
    if (form.op != compare->ops[0] || !number->int_value.equals(form.value)) continue;
    // `*a` is not a collection the fix could test by itself.
    if (subject->kind == ExprKind::Starred) {
      findings.push_back(make_finding(CODE, std::string(form.message),
                                      compare->range, line_starts));
      return;
    }
    std::optional<std::string> replacement = form.is_empty_test
                                                 ? negation_text(*subject, *compare, source)
                                                 : truth_text(*subject, *compare, source);
    report_replacing_if(findings, CODE, std::string(form.message), compare->range, line_starts,
                        std::move(replacement), BuiltinSet::of({"len"}));
    // Only a built-in collection is surely true exactly when it has a length.
    note_type(findings, *subject, SIZED_TYPES);
    return;
  }
}

// ---------------------------------------------------------------------------
// Flags `x == True`, `x != False` and their negating twins: the comparison
// only restates the operand's truth, and misses truthy values that are not True.

void BoolEqualityComparison::check_expr(const Expr& expr, std::string_view source,
                                        const LineStarts& line_starts, Findings& findings) {
  const Compare* compare = single_comparison(expr);
  if (!compare) return;
  const CmpOp op = compare->ops[0];
  if (op != CmpOp::Eq && op != CmpOp::NotEq) return;
  const Constant* flag = constant_of_kind(*compare->comparators[0], ConstantKind::Bool);
  if (!flag) return;
  const bool is_equality = op == CmpOp::Eq;
  const bool keeps_operand = is_equality == flag->bool_value;
  std::string_view message =
      is_equality
          ? (flag->bool_value ? BOOL_EQUALITY_TRUE_MESSAGE : BOOL_EQUALITY_FALSE_MESSAGE)
          : (flag->bool_value ? BOOL_INEQUALITY_TRUE_MESSAGE : BOOL_INEQUALITY_FALSE_MESSAGE);
  std::optional<std::string> replacement = keeps_operand
                                               ? truth_text(*compare->left, *compare, source)
                                               : negation_text(*compare->left, *compare, source);
  report_replacing_if(findings, CODE, std::string(message), compare->range, line_starts,
                      std::move(replacement));
  // Only a bool equals True exactly when it is true.
  note_type(findings, *compare->left, TypeSet::BOOL);
}

// ---------------------------------------------------------------------------
// Flags `not x is None`: it reads as `(not x) is None`, and PEP 8 asks for
// the one operator `is not` that says what is meant.

void NegatedIsNoneTest::check_expr(const Expr& expr, std::string_view source,
                                   const LineStarts& line_starts, Findings& findings) {
  const UnaryOp* negation = expr.as<UnaryOp>();
  if (!negation || negation->op != UnaryOpKind::Not) return;
  const Compare* compare = single_comparison(*negation->operand);
  if (!compare || compare->ops[0] != CmpOp::Is) return;
  if (!constant_of_kind(*compare->comparators[0], ConstantKind::None)) return;
  const std::string subject = operand_text(*compare->left, source, OperandSlot::Comparison);
  report_replacing(findings, CODE, std::string(NEGATED_IS_NONE_TEST_MESSAGE), negation->range,
                   line_starts, fill(NEGATED_IS_NONE_TEST_REPLACEMENT, {subject}));
}

// ---------------------------------------------------------------------------
// Flags `x is True` and `x is False`: it fails for every truthy or falsy value
// that is not the bool singleton itself, which is rarely what is meant.

void BoolIdentityComparison::check_expr(const Expr& expr, std::string_view source,
                                        const LineStarts& line_starts, Findings& findings) {
  const Compare* compare = single_comparison(expr);
  if (!compare || compare->ops[0] != CmpOp::Is) return;
  const Constant* flag = constant_of_kind(*compare->comparators[0], ConstantKind::Bool);
  if (!flag) return;
  std::optional<std::string> replacement =
      flag->bool_value ? truth_text(*compare->left, *compare, source)
                       : negation_text(*compare->left, *compare, source);
  const std::string_view message =
      flag->bool_value ? BOOL_IDENTITY_TRUE_MESSAGE : BOOL_IDENTITY_FALSE_MESSAGE;
  report_replacing_if(findings, CODE, std::string(message), compare->range, line_starts,
                      std::move(replacement));
  // Only a bool is True exactly when it is true (None and 1 are not False).
  note_type(findings, *compare->left, TypeSet::BOOL);
}

// ---------------------------------------------------------------------------
// Flags `x == []`, `x == {}` and `x == ''`: it builds a throwaway object and
// ties the test to one type, where the truth value works for every collection.

void CompareToEmptyLiteral::check_expr(const Expr& expr, std::string_view source,
                                       const LineStarts& line_starts, Findings& findings) {
  const Compare* compare = single_comparison(expr);
  if (!compare) return;
  const CmpOp op = compare->ops[0];
  if (op != CmpOp::Eq && op != CmpOp::NotEq) return;
  const bool left_is_empty = is_empty_literal(*compare->left);
  if (!left_is_empty && !is_empty_literal(*compare->comparators[0])) return;
  const Expr& subject = left_is_empty ? *compare->comparators[0] : *compare->left;
  const std::string_view subject_text = source_slice(subject.range, source);
  std::optional<std::string> replacement = op == CmpOp::Eq
                                               ? negation_text(subject, *compare, source)
                                               : truth_text(subject, *compare, source);
  report_replacing_if(findings, CODE, fill(COMPARE_TO_EMPTY_LITERAL_MESSAGE, {subject_text}),
                      compare->range, line_starts, std::move(replacement));
  // An empty value of another type (a tuple, bytes) is false, yet not equal.
  const Expr& literal = left_is_empty ? *compare->left : *compare->comparators[0];
  note_type(findings, subject, literal_type(literal));
}

// ---------------------------------------------------------------------------
// Flags `x is 'a'`, `x is 1` and the like: whether two equal literals are one
// object is an accident of the interpreter, and Python warns about it.

void LiteralIdentityComparison::check_expr(const Expr& expr, std::string_view source,
                                           const LineStarts& line_starts, Findings& findings) {
  const Compare* compare = single_comparison(expr);
  if (!compare) return;
  const CmpOp op = compare->ops[0];
  if (op != CmpOp::Is && op != CmpOp::IsNot) return;
  if (!is_literal_for_identity(*compare->comparators[0])) return;
  const std::string_view left = source_slice(compare->left->range, source);
  const std::string_view right = source_slice(compare->comparators[0]->range, source);
  const bool is_identity = op == CmpOp::Is;
  std::string replacement = fill(
      LITERAL_IDENTITY_COMPARISON_REPLACEMENT,
      {operand_text(*compare->left, source, OperandSlot::Comparison), is_identity ? "==" : "!=",
       operand_text(*compare->comparators[0], source, OperandSlot::Comparison)});
  report_replacing(
      findings, CODE,
      fill(is_identity ? LITERAL_IS_MESSAGE : LITERAL_IS_NOT_MESSAGE, {left, right, left, right}),
      compare->range, line_starts, std::move(replacement));
}

// ---------------------------------------------------------------------------
// Flags `not x in y`: it reads as `(not x) in y`, and PEP 8 asks for the one
// operator `not in` that says what is meant.

void NegatedMembershipTest::check_expr(const Expr& expr, std::string_view source,
                                       const LineStarts& line_starts, Findings& findings) {
  const UnaryOp* negation = expr.as<UnaryOp>();
  if (!negation || negation->op != UnaryOpKind::Not) return;
  const Compare* compare = single_comparison(*negation->operand);
  if (!compare || compare->ops[0] != CmpOp::In) return;
  const std::string element = operand_text(*compare->left, source, OperandSlot::Comparison);
  const std::string container =
      operand_text(*compare->comparators[0], source, OperandSlot::Comparison);
  report_replacing(findings, CODE, std::string(NEGATED_MEMBERSHIP_TEST_MESSAGE), negation->range,
                   line_starts, fill(NEGATED_MEMBERSHIP_TEST_REPLACEMENT, {element, container}));
}

// ---------------------------------------------------------------------------
// Flags `x == x`, `x < x` and chains of one name or constant: the result is
// fixed in advance, so the code most likely compares the wrong operand.

void SelfComparison::check_expr(const Expr& expr, std::string_view /*source*/,
                                const LineStarts& line_starts, Findings& findings) {
  const Compare* compare = expr.as<Compare>();
  if (!compare || compare->comparators.empty()) return;
  const Expr& left = *compare->left;
  if (!std::ranges::all_of(compare->comparators,
                           [&left](const Expr* other) { return is_same_operand(left, *other); })) {
    return;
  }
  findings.push_back(
      make_finding(CODE, std::string(SELF_COMPARISON_MESSAGE), compare->range, line_starts));
}

}  // namespace cv

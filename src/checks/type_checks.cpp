// Type-check and membership rules. The or-chain rules look at a whole `or`
// and require every operand to have one shape on one subject, compared as
// source text; the walker then visits each operand by itself, so the
// single-comparison rules report on the operands too. Operands moved into a
// new place go through operand_text so that the fix keeps their meaning.
#include "type_checks.h"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>

#include "negation.h"
#include "predicates.h"
#include "report.h"
#include "search.h"
#include "source_text.h"

namespace cv {

constexpr std::string_view LIST_SEPARATOR = ", ";

// The operands of `a or b or ...`, else an empty list.
static ExprList or_operands(const Expr& expr) noexcept {
  const BoolOp* chain = expr.as<BoolOp>();
  if (!chain || chain->op != BoolOpKind::Or || chain->values.size() < 2) return {};
  return chain->values;
}

// `type(X) == Name`: the X, else null.
static const Expr* type_equals_name_subject(const Expr& value) noexcept {
  const Compare* compare = single_comparison(value);
  if (!compare || compare->ops[0] != CmpOp::Eq) return nullptr;
  if (!compare->comparators[0]->as<Name>()) return nullptr;
  return single_argument_of(*compare->left, "type");
}

// `receiver.startswith(arg)` or `receiver.endswith(arg)`: the call, else null.
static const Call* affix_test(const Expr& value) noexcept {
  const Call* call = value.as<Call>();
  if (!call || call->args.size() != 1) return nullptr;
  const Attribute* method = call->func->as<Attribute>();
  if (!method || (method->attr != "startswith" && method->attr != "endswith")) return nullptr;
  return call;
}

static const Attribute& method_of(const Call& call) noexcept { return *call.func->as<Attribute>(); }

static void append_item(std::string& list, std::string_view item) {
  if (!list.empty()) list.append(LIST_SEPARATOR);
  list.append(item);
}

// The affixes that one startswith/endswith argument contributes. The methods
// take a tuple of strings but no tuple inside it, so a tuple display gives
// its elements rather than becoming a nested tuple.
static void append_affixes(std::string& affixes, const Expr& argument, std::string_view source) {
  const Tuple* tuple = argument.as<Tuple>();
  if (!tuple) {
    append_item(affixes, operand_text(argument, source, OperandSlot::Element));
    return;
  }
  for (const Expr* element : tuple->elts) {
    append_item(affixes, operand_text(*element, source, OperandSlot::Element));
  }
}

// Whether a startswith/endswith argument is a string or bytes literal, or a
// tuple display of them. The methods try a tuple's affixes in order and stop
// at the first match, as the `or` chain did; a literal computes nothing.
static bool holds_affix_literals(const Expr& argument) noexcept {
  const auto is_literal = [](const Expr* e) {
    return constant_of_kind(e, ConstantKind::Str) || constant_of_kind(e, ConstantKind::Bytes);
  };
  if (const Tuple* tuple = argument.as<Tuple>()) return std::ranges::all_of(tuple->elts, is_literal);
  return is_literal(&argument);
}

// `subject == value` with a plain name, attribute or subscript as subject.
static const Compare* equality_on_reference(const Expr& value) noexcept {
  const Compare* compare = single_comparison(value);
  if (!compare || compare->ops[0] != CmpOp::Eq) return nullptr;
  const ExprKind kind = compare->left->kind;
  const bool is_reference =
      kind == ExprKind::Name || kind == ExprKind::Attribute || kind == ExprKind::Subscript;
  return is_reference ? compare : nullptr;
}

static bool is_constant_display(const Expr& expr) noexcept {
  if (expr.kind != ExprKind::List && expr.kind != ExprKind::Tuple) return false;
  return std::ranges::all_of(display_elements(expr),
                             [](const Expr* e) { return e->kind == ExprKind::Constant; });
}

// What `isinstance(x, type)` relies on besides the built-ins type and
// isinstance when `type` is a class that no class can subclass (`bool`,
// `type(None)`, `types.NoneType`): only for such a class does it answer as
// the exact test does. Nothing for any other comparand.
static std::optional<BuiltinSet> final_class_builtins(const Expr& type) noexcept {
  if (is_name(type, "bool")) return BuiltinSet::of({"bool"});
  if (const Expr* value = single_argument_of(type, "type")) {
    if (constant_of_kind(*value, ConstantKind::None)) return BuiltinSet{};
  }
  const Attribute* attribute = type.as<Attribute>();
  if (attribute && attribute->attr == "NoneType" && is_name(attribute->value, "types")) {
    return BuiltinSet{};
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// Flags `type(x) == T` and `type(x) is T`: it rejects subclasses of T, which
// isinstance accepts as the object-oriented code around it expects. The
// exact test is often deliberate (`type(self) == Fraction`, `type(n) is int`
// refusing True), and a comparand that is no class changes the answer or
// raises, so the fix is given only for a class without subclasses.

void TypeEqualityComparison::check_expr(const Expr& expr, std::string_view source,
                                        const LineStarts& line_starts, Findings& findings) {
  const Compare* compare = single_comparison(expr);
  if (!compare) return;
  if (compare->ops[0] != CmpOp::Eq && compare->ops[0] != CmpOp::Is) return;
  const Expr* subject = single_argument_of(*compare->left, "type");
  if (!subject) return;
  const Expr& type = *compare->comparators[0];
  std::string message =
      fill(TYPE_EQUALITY_COMPARISON_MESSAGE,
           {source_slice(subject->range, source), source_slice(type.range, source)});
  const std::optional<BuiltinSet> relied = final_class_builtins(type);
  if (!relied) {
    findings.push_back(make_finding(CODE, std::move(message), compare->range, line_starts));
    return;
  }
  std::string replacement = fill(TYPE_EQUALITY_COMPARISON_REPLACEMENT,
                                 {operand_text(*subject, source, OperandSlot::Element),
                                  operand_text(type, source, OperandSlot::Element)});
  report_replacing(findings, CODE, std::move(message), compare->range, line_starts,
                   std::move(replacement), *relied | BuiltinSet::of({"type", "isinstance"}));
}

// ---------------------------------------------------------------------------
// Flags `k in d.keys()`: `in` on the dict itself asks the same question
// without building a keys view first.

void DictKeysMembershipTest::check_expr(const Expr& expr, std::string_view source,
                                        const LineStarts& line_starts, Findings& findings) {
  const Compare* compare = single_comparison(expr);
  if (!compare) return;
  if (compare->ops[0] != CmpOp::In && compare->ops[0] != CmpOp::NotIn) return;
  const Call* call = compare->comparators[0]->as<Call>();
  if (!call || !call->args.empty()) return;
  const Attribute* method = call->func->as<Attribute>();
  if (!method || method->attr != "keys") return;
  // Deleting from the receiver's own end would cut `(a or b).keys()` open.
  const uint32_t start = end_past_parentheses(*method->value, source);
  report_with_fix(findings, CODE, std::string(DICT_KEYS_MEMBERSHIP_TEST_MESSAGE), compare->range,
                  line_starts, std::string(), start, call->range.end);
  note_keys_receiver(findings.back(), *method->value);
}

// ---------------------------------------------------------------------------
// Flags `type(x) == A or type(x) == B`: one isinstance with a tuple of types
// says it once, calls type() once and also accepts subclasses. As for a
// single test, the fix is given only where no class can be subclassed
// (`type(True) == int` is false, `isinstance(True, int)` true).

void RepeatedTypeComparison::check_expr(const Expr& expr, std::string_view source,
                                        const LineStarts& line_starts, Findings& findings) {
  const ExprList values = or_operands(expr);
  if (values.empty()) return;
  const Expr* first_subject = type_equals_name_subject(*values[0]);
  if (!first_subject) return;
  const std::string_view subject = source_slice(first_subject->range, source);
  for (const Expr* value : values) {
    const Expr* other = type_equals_name_subject(*value);
    if (!other || source_slice(other->range, source) != subject) return;
  }
  std::string names;
  bool all_final = true;
  for (const Expr* value : values) {
    const Expr& type = *value->as<Compare>()->comparators[0];
    append_item(names, type.as<Name>()->id);
    all_final = all_final && final_class_builtins(type).has_value();
  }
  const std::string_view single_comma = values.size() == 1 ? "," : "";
  std::string message = fill(REPEATED_TYPE_COMPARISON_MESSAGE, {subject, names, single_comma});
  if (!all_final) {
    findings.push_back(make_finding(CODE, std::move(message), expr.range, line_starts));
    return;
  }
  report_replacing(findings, CODE, std::move(message), expr.range, line_starts,
                   fill(REPEATED_TYPE_COMPARISON_REPLACEMENT,
                        {operand_text(*first_subject, source, OperandSlot::Element), names}),
                   BuiltinSet::of({"type", "isinstance", "bool"}));
}

// ---------------------------------------------------------------------------
// Flags `s.startswith(a) or s.startswith(b)`: both methods take a tuple of
// affixes, so one call does the work of the chain.

void RepeatedStartswithEndswith::check_expr(const Expr& expr, std::string_view source,
                                            const LineStarts& line_starts, Findings& findings) {
  const ExprList values = or_operands(expr);
  if (values.empty()) return;
  const Call* first = affix_test(*values[0]);
  if (!first) return;
  const Attribute& first_method = method_of(*first);
  const std::string_view receiver = source_slice(first_method.value->range, source);
  for (const Expr* value : values) {
    const Call* call = affix_test(*value);
    if (!call || source_slice(method_of(*call).value->range, source) != receiver) return;
    if (method_of(*call).attr != first_method.attr) return;
  }
  const std::string_view method = first_method.attr;
  std::string message = fill(REPEATED_STARTSWITH_ENDSWITH_MESSAGE, {receiver, method, method});
  // A name may hold a tuple, which the merged tuple would nest, and the chain
  // stopped at the first match where the merged call computes every affix.
  // A receiver with an effect (`next(it)`) ran once per test of the chain.
  if (any_expr_below(*first_method.value, has_effect) ||
      !std::ranges::all_of(values, [](const Expr* value) {
        return holds_affix_literals(*value->as<Call>()->args[0]);
      })) {
    findings.push_back(make_finding(CODE, std::move(message), expr.range, line_starts));
    return;
  }
  std::string affixes;
  for (const Expr* value : values) append_affixes(affixes, *value->as<Call>()->args[0], source);
  report_replacing(
      findings, CODE, std::move(message), expr.range, line_starts,
      fill(REPEATED_STARTSWITH_ENDSWITH_REPLACEMENT,
           {operand_text(*first_method.value, source, OperandSlot::Receiver), method, affixes}));
  // Another class's startswith may take no tuple.
  note_type(findings, *first_method.value, TypeSet::STR | TypeSet::BYTES);
}

// ---------------------------------------------------------------------------
// Flags `isinstance(x, (int,))`: the one-element tuple is noise that reads
// like a forgotten second type.

void SingleTypeTuple::check_expr(const Expr& expr, std::string_view source,
                                 const LineStarts& line_starts, Findings& findings) {
  const Call* call = expr.as<Call>();
  if (!call || call->args.size() != 2) return;
  const Name* func = call->func->as<Name>();
  if (!func || (func->id != "isinstance" && func->id != "issubclass")) return;
  const Tuple* types = call->args[1]->as<Tuple>();
  if (!types || types->elts.size() != 1) return;
  const Expr& type = *types->elts[0];
  const Expr& subject = *call->args[0];
  std::string message =
      fill(SINGLE_TYPE_TUPLE_MESSAGE,
           {func->id, source_slice(subject.range, source), source_slice(type.range, source)});
  // `(*types,)` holds any number of types; unwrapping it would spread them.
  if (type.kind == ExprKind::Starred) {
    findings.push_back(
        make_finding(CODE, std::move(message), call->range, line_starts));
    return;
  }
  std::string replacement = fill(SINGLE_TYPE_TUPLE_REPLACEMENT,
                                 {func->id, operand_text(subject, source, OperandSlot::Element),
                                  operand_text(type, source, OperandSlot::Element)});
  report_replacing(findings, CODE, std::move(message), call->range, line_starts,
                   std::move(replacement), BuiltinSet::named(func->id));
}

// ---------------------------------------------------------------------------
// Flags `x in [1, 2, 3]`: a list or tuple is searched element by element,
// while a set display of the same constants answers in one hash lookup.

void ListLiteralMembershipTest::check_expr(const Expr& expr, std::string_view source,
                                           const LineStarts& line_starts, Findings& findings) {
  const Compare* compare = expr.as<Compare>();
  if (!compare) return;
  for (size_t i = 0; i < compare->ops.size(); ++i) {
    const CmpOp op = compare->ops[i];
    if (op != CmpOp::In && op != CmpOp::NotIn) continue;
    const Expr& display = *compare->comparators[i];
    if (!is_constant_display(display)) continue;
    const std::string_view element = source_slice(compare->left->range, source);
    const std::string_view op_text = op == CmpOp::In ? "in" : "not in";
    std::string message =
        fill(LIST_LITERAL_MEMBERSHIP_TEST_MESSAGE, {element, op_text, element, op_text});
    // `{}` is an empty dict, not an empty set. The link of a chain compares
    // the display itself again (`x in [1] == y`).
    if (display_elements(display).empty() || compare->ops.size() > 1) {
      findings.push_back(make_finding(CODE, std::move(message), display.range, line_starts));
      continue;
    }
    // A display's range starts at its opening and ends at its closing bracket.
    const std::string_view inner = source_slice(display.range, source).substr(1);
    std::string replacement;
    replacement.reserve(inner.size() + 1);
    replacement.append("{").append(inner.substr(0, inner.size() - 1)).append("}");
    report_replacing(findings, CODE, std::move(message), display.range, line_starts,
                     std::move(replacement));
    // A set needs a hashable needle, and finds by hash what a list found by ==.
    note_type(findings, *compare->left, SCALAR_TYPES);
  }
}

// ---------------------------------------------------------------------------
// Flags `x == a or x == b`: one membership test in a tuple names the subject
// once and reads as the question being asked.

// Whether reading `value` early does nothing: a name, a constant, or a
// tuple of such values. An attribute may be a property that runs code.
static bool is_inert(const Expr& value) noexcept {
  if (const Tuple* tuple = value.as<Tuple>()) {
    return std::ranges::all_of(tuple->elts, [](const Expr* item) { return is_inert(*item); });
  }
  return value.kind == ExprKind::Name || value.kind == ExprKind::Constant;
}

// Whether a candidate is or holds a name.
static bool holds_name(const Expr& value) noexcept {
  if (const Tuple* tuple = value.as<Tuple>()) {
    return std::ranges::any_of(tuple->elts, [](const Expr* item) { return holds_name(*item); });
  }
  return value.kind == ExprKind::Name;
}

void RepeatedEqualityComparison::check_expr(const Expr& expr, std::string_view source,
                                            const LineStarts& line_starts, Findings& findings) {
  const ExprList values = or_operands(expr);
  if (values.empty()) return;
  const Compare* first = equality_on_reference(*values[0]);
  if (!first) return;
  const std::string_view subject = source_slice(first->left->range, source);
  for (const Expr* value : values) {
    const Compare* compare = equality_on_reference(*value);
    if (!compare || source_slice(compare->left->range, source) != subject) return;
  }
  std::string message = fill(REPEATED_EQUALITY_COMPARISON_MESSAGE, {subject});
  // The tuple computes every value before the test, where `or` stopped at
  // the first match: only values that do nothing when read may move there.
  const bool all_inert = std::ranges::all_of(values, [](const Expr* value) {
    return is_inert(*value->as<Compare>()->comparators[0]);
  });
  if (!all_inert) {
    findings.push_back(make_finding(CODE, std::move(message), expr.range, line_starts));
    return;
  }
  std::string candidates;
  for (const Expr* value : values) {
    append_item(candidates,
                operand_text(*value->as<Compare>()->comparators[0], source, OperandSlot::Element));
  }
  report_replacing(findings, CODE, std::move(message), expr.range, line_starts,
                   fill(REPEATED_EQUALITY_COMPARISON_REPLACEMENT,
                        {operand_text(*first->left, source, OperandSlot::Comparison), candidates}));
  // `in` gives a bool and takes an identical value as equal, where `==` gave
  // whatever the subject's __eq__ returns: the same only for a plain scalar,
  // or where just the truth of the result is read. A name among the
  // candidates may be the subject itself, which a nan does not equal: then
  // only a scalar whose `==` finds every value equal to itself will do.
  TypeSet types;
  if (expr.use != ValueUse::Truth && expr.use != ValueUse::NegatedTruth) types = SCALAR_TYPES;
  const auto candidate_holds_name = [](const Expr* value) {
    return holds_name(*value->as<Compare>()->comparators[0]);
  };
  if (std::ranges::any_of(values, candidate_holds_name)) types = REFLEXIVE_SCALAR_TYPES;
  // The `or` never read a candidate after the one that matched.
  if (std::ranges::any_of(values.subspan(1), candidate_holds_name)) {
    note_premise(findings, Premise::EARLY_READS, expr, types);
  } else if (!types.empty()) {
    note_type(findings, *first->left, types);
  }
}

}  // namespace cv

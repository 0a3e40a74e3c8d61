// Typing and annotation rules. The signature rules read a def's positional-
// only, regular and keyword-only parameters in that order and never `*args`
// or `**kwargs`. The rewrites to the `|` form keep what the annotation means
// when it is evaluated: an operand is parenthesized where `|` would bind part
// of it, and no fix is offered where no `|` form exists (a starred item, a
// slice, an empty union) or where it would raise at run time (a string
// forward reference, None | None); the finding itself still stands.
#include "annotations.h"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <unordered_set>
#include <utility>

#include "negation.h"
#include "predicates.h"
#include "report.h"
#include "source_text.h"

namespace cv {

std::vector<std::string> expr_source_texts(ExprList exprs, std::string_view source) {
  std::vector<std::string> texts;
  texts.reserve(exprs.size());
  for (const Expr* expr : exprs) texts.push_back(expr_source_text(*expr, source));
  return texts;
}

static std::array<std::span<const Parameter>, 3> parameter_lists(const FunctionDef& def) noexcept {
  return {def.args->posonlyargs, def.args->args, def.args->kwonlyargs};
}

static bool is_private(std::string_view name) noexcept { return name.starts_with('_'); }

// The id of the bare name a subscript applies to (`List` in List[int]), else empty.
static std::string_view subscripted_name(const Expr& expr) noexcept {
  const Subscript* subscript = expr.as<Subscript>();
  if (!subscript) return {};
  const Name* name = subscript->value->as<Name>();
  return name ? name->id : std::string_view{};
}

static bool is_none(const Expr& expr) noexcept {
  return constant_of_kind(expr, ConstantKind::None) != nullptr;
}

static bool is_mutable_display(const Expr& expr) noexcept {
  return expr.kind == ExprKind::List || expr.kind == ExprKind::Set || expr.kind == ExprKind::Dict;
}

// The target of `name = value` with one target, when the name is public.
static const Name* single_public_target(const Stmt& stmt) noexcept {
  const Assign* assign = stmt.as<Assign>();
  if (!assign || assign->targets.size() != 1) return nullptr;
  const Name* target = assign->targets[0]->as<Name>();
  return target && !is_private(target->id) ? target : nullptr;
}

// Enum members are plain assignments by design, so an enum body is exempt.
static bool is_enum_base(const Expr& expr) noexcept {
  static constexpr std::array<std::string_view, 6> ENUM_CLASSES{"Enum",    "Flag",    "IntEnum",
                                                                "StrEnum", "IntFlag", "ReprEnum"};
  if (const Name* name = expr.as<Name>()) {
    return std::ranges::find(ENUM_CLASSES, name->id) != ENUM_CLASSES.end();
  }
  if (expr.kind != ExprKind::Attribute) return false;
  const Expr* root = &expr;
  while (const Attribute* attribute = root->as<Attribute>()) root = attribute->value;
  return is_name(root, "enum");
}

// Django-style inner classes (Meta, Options) configure their owner with
// plain assignments, so their bodies are exempt.
static bool is_configuration_class(std::string_view name) noexcept {
  const auto lowered_equal = [](char c, char lower) {
    return (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) == lower;
  };
  return std::ranges::equal(name, std::string_view("meta"), lowered_equal) ||
         std::ranges::equal(name, std::string_view("options"), lowered_equal);
}

// --- Rewriting Optional[...] and Union[...] to the `|` form.

// An operand with no `|` form: a starred item or a slice does not parse beside
// `|`, and a string (a forward reference) has no `|` at run time.
static bool lacks_union_form(const Expr& expr) noexcept {
  if (expr.kind == ExprKind::Starred || expr.kind == ExprKind::Slice ||
      expr.kind == ExprKind::JoinedStr) {
    return true;
  }
  const Constant* constant = expr.as<Constant>();
  return constant && constant->value_kind == ConstantKind::Str;
}

// `|` binds more loosely than any other arithmetic operator and more tightly
// than a comparison, so an operand needs the parentheses it would need beside
// a comparison operator, and also where it spans lines, since the subscript's
// brackets that allowed the line break go away.
static std::string union_operand_text(const Expr& expr, std::string_view source) {
  return operand_text(expr, source, OperandSlot::Comparison);
}

// The fix for Optional[X]: X | None. A tuple X (already an error for
// Optional) has no `|` either.
static std::optional<std::string> optional_replacement(const Expr& slice, std::string_view source) {
  if (lacks_union_form(slice) || is_none(slice)) return std::nullopt;  // None | None raises
  if (slice.kind == ExprKind::Tuple) return std::nullopt;
  return fill(OPTIONAL_ANNOTATION_REPLACEMENT, {union_operand_text(slice, source)});
}

// The fix for Union[A, B, ...]: A | B | ...; none for an empty union, which
// has no such form, nor for a union made only of None, since None | None raises.
static std::optional<std::string> union_replacement(const Expr& slice, std::string_view source) {
  const Tuple* tuple = slice.as<Tuple>();
  if (!tuple) {
    if (lacks_union_form(slice)) return std::nullopt;
    return union_operand_text(slice, source);
  }
  const ExprList elements = tuple->elts;
  if (elements.empty()) return std::nullopt;
  if (std::ranges::any_of(elements, [](const Expr* e) { return lacks_union_form(*e); })) {
    return std::nullopt;
  }
  if (elements.size() > 1 &&
      std::ranges::all_of(elements, [](const Expr* e) { return is_none(*e); })) {
    return std::nullopt;
  }
  std::string out;
  for (const Expr* element : elements) {
    if (!out.empty()) out.append(" | ");
    out.append(union_operand_text(*element, source));
  }
  return out;
}

static void report_pep604(Findings& findings, std::string message, const Expr& annotation,
                          const LineStarts& line_starts, std::optional<std::string> replacement) {
  if (!replacement) {
    findings.push_back(make_finding(OptionalUnionAnnotation::CODE, std::move(message),
                                    annotation.range, line_starts));
    return;
  }
  report_replacing(findings, OptionalUnionAnnotation::CODE, std::move(message), annotation.range,
                   line_starts, std::move(*replacement));
  // Annotations are evaluated (by dataclasses, attrs, get_type_hints, also
  // under `from __future__ import annotations`), and `|` raises where a
  // member is no type: `class IAddress(Interface)` makes an interface object.
  note_premise(findings, Premise::UNIONABLE, annotation);
}

// Pushes at most one CPV044 finding for `annotation` itself; annotations
// nested inside it are not examined.
static void check_pep604_annotation(const Expr& annotation, std::string_view source,
                                    const LineStarts& line_starts, Findings& findings) {
  const std::string_view generic = subscripted_name(annotation);
  if (generic != "Optional" && generic != "Union") return;
  const Expr& slice = *annotation.as<Subscript>()->slice;
  if (generic == "Optional") {
    const std::string_view inner = source_slice(slice.range, source);
    report_pep604(findings, fill(OPTIONAL_ANNOTATION_MESSAGE, {inner, inner}), annotation,
                  line_starts, optional_replacement(slice, source));
    return;
  }
  const Tuple* tuple = slice.as<Tuple>();
  const std::vector<std::string> texts =
      tuple ? expr_source_texts(tuple->elts, source)
            : std::vector<std::string>{expr_source_text(slice, source)};
  const std::string shown = fill(UNION_SHOWN_FORM, {joined(texts, ", ")});
  report_pep604(findings, fill(UNION_ANNOTATION_MESSAGE, {joined(texts, " | "), shown}), annotation,
                line_starts, union_replacement(slice, source));
}

// --- Whether an annotation lets None through.

// A part that admits None by itself: None, Optional, Optional[...].
static bool admits_none_alone(const Expr& expr) noexcept {
  return is_none(expr) || is_name(&expr, "Optional") || subscripted_name(expr) == "Optional";
}

// A part whose own parts decide: `a | b`, or Union[...] over a tuple (a
// Union over anything else never admits None).
static bool is_union_of_parts(const Expr& expr) noexcept {
  if (const BinOp* either = expr.as<BinOp>()) return either->op == Operator::BitOr;
  return subscripted_name(expr) == "Union" && expr.as<Subscript>()->slice->kind == ExprKind::Tuple;
}

static bool annotation_admits_none(const Expr& annotation) {
  // Unions nest as deep as they are long: the parts still to look at wait
  // in a work list, not on the call stack.
  std::vector<const Expr*> unions;
  const auto admits_or_defer = [&unions](const Expr& part) {
    if (!is_union_of_parts(part)) return admits_none_alone(part);
    unions.push_back(&part);
    return false;
  };
  if (admits_or_defer(annotation)) return true;
  while (!unions.empty()) {
    const Expr& next = *unions.back();
    unions.pop_back();
    if (const BinOp* either = next.as<BinOp>()) {
      if (admits_or_defer(*either->left) || admits_or_defer(*either->right)) return true;
      continue;
    }
    for (const Expr* element : next.as<Subscript>()->slice->as<Tuple>()->elts) {
      if (admits_or_defer(*element)) return true;
    }
  }
  return false;
}

// Any, Optional, Union[...] and Optional[...] say nothing a default could
// contradict; a subscript of an attribute (typing.List[int]) is not judged.
static bool is_exempt_annotation(const Expr& annotation) noexcept {
  if (is_name(&annotation, "Any") || is_name(&annotation, "Optional")) return true;
  const Subscript* subscript = annotation.as<Subscript>();
  if (!subscript) return false;
  const Name* generic = subscript->value->as<Name>();
  return !generic || generic->id == "Union" || generic->id == "Optional";
}

// ---------------------------------------------------------------------------
// Flags a list, set or dict display as a parameter default: it is built once
// at definition time and shared, so changes leak from one call to the next.

void MutableDefaultArgument::check_stmt(const Stmt& stmt, std::string_view /*source*/,
                                        const LineStarts& line_starts, Findings& findings) {
  const FunctionDef* def = stmt.as<FunctionDef>();
  if (!def) return;
  for (std::span<const Parameter> parameters : parameter_lists(*def)) {
    for (const Parameter& parameter : parameters) {
      if (!parameter.default_value || !is_mutable_display(*parameter.default_value)) continue;
      findings.push_back(make_finding(CODE, std::string(MUTABLE_DEFAULT_ARGUMENT_MESSAGE),
                                      parameter.default_value->range, line_starts));
    }
  }
}

// ---------------------------------------------------------------------------
// Flags a def with more than six named parameters: callers can no longer keep
// the arguments apart, and the function likely does more than one thing.

void TooManyParameters::check_stmt(const Stmt& stmt, std::string_view /*source*/,
                                   const LineStarts& line_starts, Findings& findings) {
  const FunctionDef* def = stmt.as<FunctionDef>();
  if (!def) return;
  size_t count = 0;
  for (std::span<const Parameter> parameters : parameter_lists(*def)) count += parameters.size();
  if (count <= MAX_FUNCTION_PARAMETERS) return;
  findings.push_back(
      make_finding(CODE, fill(TOO_MANY_PARAMETERS_MESSAGE, {def->name, std::to_string(count)}),
                   def->range.start, def->range.start, line_starts));
}

// ---------------------------------------------------------------------------
// Flags a public def without a return annotation: callers and type checkers
// cannot tell what it gives back.

void MissingReturnTypeHint::check_stmt(const Stmt& stmt, std::string_view /*source*/,
                                       const LineStarts& line_starts, Findings& findings) {
  const FunctionDef* def = stmt.as<FunctionDef>();
  if (!def || is_private(def->name) || def->returns) return;
  findings.push_back(make_finding(CODE, fill(MISSING_RETURN_TYPE_HINT_MESSAGE, {def->name}),
                                  def->range, line_starts));
}

// ---------------------------------------------------------------------------
// Flags typing's List[...], Dict[...] and kin: the built-in types have taken
// subscripts since Python 3.9, and the typing aliases are deprecated.

// typing's aliases of built-in generics, with the built-in's name.
static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> LEGACY_GENERICS{{
    {"List", "list"},
    {"Dict", "dict"},
    {"Set", "set"},
    {"Tuple", "tuple"},
    {"Type", "type"},
    {"FrozenSet", "frozenset"},
}};

// The row of `expr` when it subscripts one of those aliases by its bare name.
static const std::pair<std::string_view, std::string_view>* legacy_generic_of(
    const Expr& expr) noexcept {
  const std::string_view alias = subscripted_name(expr);
  if (alias.empty()) return nullptr;
  const auto* entry =
      std::ranges::find(LEGACY_GENERICS, alias, [](const auto& row) { return row.first; });
  return entry == LEGACY_GENERICS.end() ? nullptr : entry;
}

// The `|` chain whose top is `top`: its links are met later and are no tops
// themselves, and each of its members that the rule may rewrite is noted.
void LegacyTypingGeneric::note_union_chain(const BinOp& top) {
  std::vector<const Expr*> pending{top.left, top.right};
  while (!pending.empty()) {
    const Expr* member = pending.back();
    pending.pop_back();
    if (const BinOp* link = member->as<BinOp>(); link && link->op == Operator::BitOr) {
      chain_links.insert(member);
      pending.push_back(link->left);
      pending.push_back(link->right);
    } else if (legacy_generic_of(*member)) {
      chain_members.emplace_back(member, &top);
    }
  }
}

void LegacyTypingGeneric::check_expr(const Expr& expr, std::string_view /*source*/,
                                     const LineStarts& line_starts, Findings& findings) {
  if (const BinOp* either = expr.as<BinOp>()) {
    if (either->op == Operator::BitOr && !chain_links.erase(&expr)) note_union_chain(*either);
    return;
  }
  const auto* entry = legacy_generic_of(expr);
  if (!entry) return;
  const Name* name = expr.as<Subscript>()->value->as<Name>();
  report_replacing(findings, CODE, fill(LEGACY_TYPING_GENERIC_MESSAGE, {entry->second, name->id}),
                   name->range, line_starts, std::string(entry->second),
                   BuiltinSet::named(entry->second));
  const auto chain =
      std::ranges::find(chain_members, &expr, [](const auto& row) { return row.first; });
  if (chain == chain_members.end()) {
    // `class List` or `from collections import deque as List` is no alias
    // of the built-in.
    note_premise(findings, Premise::TYPING, *name);
    return;
  }
  // typing's List[int] | X takes any X, the built-in's list[int] | X only a
  // type; that test of the chain also asks List to be typing's.
  note_premise(findings, Premise::UNIONABLE, *chain->second);
  chain_members.erase(chain);
}

// ---------------------------------------------------------------------------
// Flags Optional[X] and Union[A, B] as the annotation of a def or an annotated
// assignment: since Python 3.10, X | None and A | B say it without typing.

void OptionalUnionAnnotation::check_stmt(const Stmt& stmt, std::string_view source,
                                         const LineStarts& line_starts, Findings& findings) {
  if (const AnnAssign* assign = stmt.as<AnnAssign>()) {
    check_pep604_annotation(*assign->annotation, source, line_starts, findings);
    return;
  }
  const FunctionDef* def = stmt.as<FunctionDef>();
  if (!def) return;
  if (def->returns) check_pep604_annotation(*def->returns, source, line_starts, findings);
  for (std::span<const Parameter> parameters : parameter_lists(*def)) {
    for (const Parameter& parameter : parameters) {
      if (!parameter.arg.annotation) continue;
      check_pep604_annotation(*parameter.arg.annotation, source, line_starts, findings);
    }
  }
}

// ---------------------------------------------------------------------------
// Flags a public def's unannotated parameters and a private def's missing
// return annotation: unannotated signatures leave type checkers guessing.

void MissingFunctionAnnotations::check_stmt(const Stmt& stmt, std::string_view /*source*/,
                                            const LineStarts& line_starts, Findings& findings) {
  const FunctionDef* def = stmt.as<FunctionDef>();
  if (!def) return;
  if (is_private(def->name)) {
    if (def->returns) return;
    findings.push_back(make_finding(PRIVATE_RETURN_CODE,
                                    fill(MISSING_PRIVATE_RETURN_ANNOTATION_MESSAGE, {def->name}),
                                    def->range, line_starts));
    return;
  }
  for (std::span<const Parameter> parameters : parameter_lists(*def)) {
    for (const Parameter& parameter : parameters) {
      const Arg& arg = parameter.arg;
      if (arg.annotation || arg.arg == "self" || arg.arg == "cls") continue;
      findings.push_back(
          make_finding(CODE, fill(MISSING_PARAMETER_ANNOTATION_MESSAGE, {arg.arg, def->name}),
                       arg.range, line_starts));
    }
  }
}

// ---------------------------------------------------------------------------
// Flags `name = value` in a class body without an annotation: the attribute's
// type is left to inference. Enum bodies and Meta/Options classes are exempt.

void MissingClassAttributeAnnotation::enter_scope() {
  class_flags.push_back(std::exchange(pending_is_class, 0));
  enum_flags.push_back(std::exchange(pending_is_enum, 0));
  scope_names.push_back(std::exchange(pending_name, {}));
}

void MissingClassAttributeAnnotation::leave_scope(Findings& /*findings*/) {
  if (!class_flags.empty()) class_flags.pop_back();
  if (!enum_flags.empty()) enum_flags.pop_back();
  if (!scope_names.empty()) scope_names.pop_back();
}

void MissingClassAttributeAnnotation::check_stmt(const Stmt& stmt, std::string_view /*source*/,
                                                 const LineStarts& line_starts,
                                                 Findings& findings) {
  if (const ClassDef* class_def = stmt.as<ClassDef>()) {
    const bool enum_base =
        std::ranges::any_of(class_def->bases, [](const Expr* base) { return is_enum_base(*base); });
    const bool enum_metaclass = std::ranges::any_of(class_def->keywords, [](const Keyword& k) {
      return k.arg == "metaclass" && is_enum_base(*k.value);
    });
    pending_is_class = 1;
    pending_is_enum = enum_base || enum_metaclass ? 1 : 0;
    pending_name = class_def->name;
    return;
  }
  if (class_flags.empty() || class_flags.back() != 1) return;
  if (enum_flags.back() != 0 || is_configuration_class(scope_names.back())) return;
  const Name* target = single_public_target(stmt);
  if (!target) return;
  findings.push_back(make_finding(CODE,
                                  fill(MISSING_CLASS_ATTRIBUTE_ANNOTATION_MESSAGE, {target->id}),
                                  target->range, line_starts));
}

// ---------------------------------------------------------------------------
// Flags a module-level `name = value` whose value's type is not evident from
// a call, a constant or a name: readers of the module API must infer it.

void MissingModuleVariableAnnotation::enter_scope() { scopes.increment_scope_depth(); }

void MissingModuleVariableAnnotation::leave_scope(Findings& /*findings*/) {
  scopes.decrement_scope_depth();
}

void MissingModuleVariableAnnotation::check_stmt(const Stmt& stmt, std::string_view /*source*/,
                                                 const LineStarts& line_starts,
                                                 Findings& findings) {
  if (scopes.depth != 1) return;
  const Name* target = single_public_target(stmt);
  if (!target) return;
  const ExprKind value = stmt.as<Assign>()->value->kind;
  if (value == ExprKind::Call || value == ExprKind::Constant || value == ExprKind::Name) return;
  findings.push_back(make_finding(CODE,
                                  fill(MISSING_MODULE_VARIABLE_ANNOTATION_MESSAGE, {target->id}),
                                  target->range, line_starts));
}

// ---------------------------------------------------------------------------
// Flags Any and Any[...] wherever the walk meets them: Any switches type
// checking off for everything the value touches.

void AnyTypeAnnotation::check_expr(const Expr& expr, std::string_view /*source*/,
                                   const LineStarts& line_starts, Findings& findings) {
  const Expr* any = &expr;
  if (const Subscript* subscript = expr.as<Subscript>()) any = subscript->value;
  if (!is_name(any, "Any")) return;
  findings.push_back(
      make_finding(CODE, std::string(ANY_TYPE_ANNOTATION_MESSAGE), any->range, line_starts));
}

// ---------------------------------------------------------------------------
// Flags an annotated parameter whose default does not fit the annotation: a
// mutable display, or None where the annotation does not admit None.

void DefaultAnnotationMismatch::check_stmt(const Stmt& stmt, std::string_view source,
                                           const LineStarts& line_starts, Findings& findings) {
  const FunctionDef* def = stmt.as<FunctionDef>();
  if (!def) return;
  for (std::span<const Parameter> parameters : parameter_lists(*def)) {
    for (const Parameter& parameter : parameters) {
      const Expr* annotation = parameter.arg.annotation;
      const Expr* value = parameter.default_value;
      if (!annotation || !value || is_exempt_annotation(*annotation)) continue;
      const bool mismatch =
          is_mutable_display(*value) || (is_none(*value) && !annotation_admits_none(*annotation));
      if (!mismatch) continue;
      findings.push_back(make_finding(
          CODE,
          fill(DEFAULT_ANNOTATION_MISMATCH_MESSAGE,
               {source_slice(value->range, source), source_slice(annotation->range, source)}),
          value->range, line_starts));
    }
  }
}

}  // namespace cv

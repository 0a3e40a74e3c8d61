// Shape tests that rules of several families share.
#pragma once

#include <cstdint>
#include <string_view>

#include "../analyze/tree.h"

namespace cv {

// A plain name `id` (exact bytes).
inline bool is_name(const Expr& expr, std::string_view id) noexcept {
  const Name* name = expr.as<Name>();
  return name && name->id == id;
}

// As above; an absent expression is no name.
inline bool is_name(const Expr* expr, std::string_view id) noexcept {
  return expr && is_name(*expr, id);
}

// The elements of a list or tuple display; none for any other expression.
inline ExprList display_elements(const Expr& expr) noexcept {
  if (const List* list = expr.as<List>()) return list->elts;
  if (const Tuple* tuple = expr.as<Tuple>()) return tuple->elts;
  return {};
}

// The call when `expr` calls the plain name `function`, else null.
inline const Call* call_of_name(const Expr& expr, std::string_view function) noexcept {
  const Call* call = expr.as<Call>();
  return call && is_name(*call->func, function) ? call : nullptr;
}

// The one positional argument of a call of the plain name `function`, else null.
inline const Expr* single_argument_of(const Expr& expr, std::string_view function) noexcept {
  const Call* call = call_of_name(expr, function);
  return call && call->args.size() == 1 ? call->args[0] : nullptr;
}

// The callee's name when the call's callee is a plain name, else empty.
inline std::string_view bare_callee(const Call& call) noexcept {
  const Name* func = call.func->as<Name>();
  return func ? func->id : std::string_view();
}

// A Compare with exactly one operator, such as `a == b` (not `a == b == c`).
inline const Compare* single_comparison(const Expr& expr) noexcept {
  const Compare* compare = expr.as<Compare>();
  return compare && compare->ops.size() == 1 && compare->comparators.size() == 1 ? compare
                                                                                 : nullptr;
}

// The target of an assignment with exactly one `=` target that is a plain name.
inline const Name* single_name_target(const Assign& assign) noexcept {
  return assign.targets.size() == 1 ? assign.targets[0]->as<Name>() : nullptr;
}

// The parser starts the If of an elif at its `elif` keyword.
inline bool is_elif(const Stmt& branch, std::string_view source) noexcept {
  return source.substr(branch.range.start, 4) == "elif";
}

// The constant when `expr` is a constant of the given kind, else null.
inline const Constant* constant_of_kind(const Expr& expr, ConstantKind kind) noexcept {
  const Constant* constant = expr.as<Constant>();
  return constant && constant->value_kind == kind ? constant : nullptr;
}

// As above; an absent expression is no constant.
inline const Constant* constant_of_kind(const Expr* expr, ConstantKind kind) noexcept {
  return expr ? constant_of_kind(*expr, kind) : nullptr;
}

// An integer literal of the given value, whatever its spelling (0, 00, 0x0);
// never a float, a bool or a negated literal.
inline bool is_int_constant(const Expr& expr, uint64_t value) noexcept {
  const Constant* constant = constant_of_kind(expr, ConstantKind::Int);
  return constant && constant->int_value.equals(value);
}

// A node that does something beyond computing a value: a call, an await, a
// yield, or a `:=` binding a name. A rewrite that runs it another number of
// times, or not at all, changes what the program does.
inline bool has_effect(const Expr& expr) noexcept {
  const ExprKind kind = expr.kind;
  return kind == ExprKind::Call || kind == ExprKind::Await || kind == ExprKind::Yield ||
         kind == ExprKind::YieldFrom || kind == ExprKind::NamedExpr;
}

// Whether `expr` may be written twice: reading a name, an attribute chain of
// names or a constant again does what reading it once did, where a call, an
// `await` or a `yield` would run twice.
inline bool is_repeatable(const Expr& expr) noexcept {
  if (expr.kind == ExprKind::Constant) return true;
  const Expr* at = &expr;
  while (const Attribute* attribute = at->as<Attribute>()) at = attribute->value;
  return at->kind == ExprKind::Name;
}

}  // namespace cv

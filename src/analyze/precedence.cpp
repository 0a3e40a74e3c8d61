// Precedence of expressions and the places of their parts, after Python's
// grammar: which level of the grammar each operator's operands come from.
#include "precedence.h"

#include <vector>

namespace cv {

Binding binding_of(Operator op) noexcept {
  switch (op) {
    case Operator::BitOr:
      return Binding::BitOr;
    case Operator::BitXor:
      return Binding::BitXor;
    case Operator::BitAnd:
      return Binding::BitAnd;
    case Operator::LShift:
    case Operator::RShift:
      return Binding::Shift;
    case Operator::Add:
    case Operator::Sub:
      return Binding::Sum;
    case Operator::Mult:
    case Operator::MatMult:
    case Operator::Div:
    case Operator::Mod:
    case Operator::FloorDiv:
      return Binding::Term;
    case Operator::Pow:
      return Binding::Power;
  }
  return Binding::Loosest;
}

Binding binding_of(const Expr& expr) noexcept {
  switch (expr.kind) {
    case ExprKind::Yield:
    case ExprKind::YieldFrom:
    case ExprKind::NamedExpr:
    case ExprKind::Starred:
      return Binding::Loosest;
    case ExprKind::Tuple:  // a tuple written in its own parentheses is an atom
      return expr.as<Tuple>()->parenthesized ? Binding::Primary : Binding::Loosest;
    case ExprKind::Lambda:
      return Binding::Lambda;
    case ExprKind::IfExp:
      return Binding::Conditional;
    case ExprKind::BoolOp:
      return expr.as<BoolOp>()->op == BoolOpKind::Or ? Binding::Or : Binding::And;
    case ExprKind::UnaryOp:
      return expr.as<UnaryOp>()->op == UnaryOpKind::Not ? Binding::Not : Binding::Unary;
    case ExprKind::Compare:
      return Binding::Comparison;
    case ExprKind::BinOp:
      return binding_of(expr.as<BinOp>()->op);
    case ExprKind::Await:
      return Binding::Await;
    case ExprKind::Constant:
      // `1.real` reads as a float literal followed by a name.
      return expr.as<Constant>()->value_kind == ConstantKind::Int ? Binding::Power
                                                                  : Binding::Primary;
    case ExprKind::Dict:
    case ExprKind::Set:
    case ExprKind::ListComp:
    case ExprKind::SetComp:
    case ExprKind::DictComp:
    case ExprKind::GeneratorExp:
    case ExprKind::Call:
    case ExprKind::FormattedValue:
    case ExprKind::JoinedStr:
    case ExprKind::Attribute:
    case ExprKind::Subscript:
    case ExprKind::Name:
    case ExprKind::List:
    case ExprKind::Slice:
      return Binding::Primary;
  }
  return Binding::Primary;
}

static Binding tighter(Binding b) noexcept {
  return b == Binding::Primary ? b : static_cast<Binding>(static_cast<uint8_t>(b) + 1);
}

Binding operand_place(Binding op, Side side) noexcept {
  if (op == Binding::Power) return side == Side::Left ? Binding::Await : Binding::Unary;
  return side == Side::Left ? op : tighter(op);
}

namespace {

// The tree is read-only once built; while the converter builds it, the
// parts it has just made are still its own to mark.
void set_place(const Expr* part, Binding place) noexcept {
  if (part) const_cast<Expr*>(part)->place = place;
}

void set_places(ExprList parts, Binding place) noexcept {
  for (const Expr* part : parts) set_place(part, place);
}

void set_use(const Expr* part, ValueUse use) noexcept {
  if (part) const_cast<Expr*>(part)->use = use;
}

void mark_generators(std::span<const Comprehension> generators) {
  // `in` and `if` of a comprehension take an `or` test: a bare conditional
  // would read its `if` as a filter.
  for (const Comprehension& g : generators) {
    set_place(g.iter, Binding::Or);
    set_places(g.ifs, Binding::Or);
    for (const Expr* filter : g.ifs) mark_truth_test(filter);
  }
}

// The parts whose value `expr` hands on as its own: the operands of `and`
// and `or`, the branches of a conditional expression.
template <class Visit>
void for_each_handed_on_part(const Expr& expr, Visit visit) {
  if (const BoolOp* e = expr.as<BoolOp>()) {
    for (const Expr* value : e->values) visit(value);
  } else if (const IfExp* e = expr.as<IfExp>()) {
    visit(e->body);
    visit(e->orelse);
  }
}

bool hands_on_parts(const Expr& expr) noexcept {
  return expr.kind == ExprKind::BoolOp || expr.kind == ExprKind::IfExp;
}

}  // namespace

void mark_truth_test(const Expr* test, ValueUse use) {
  if (!test) return;
  set_use(test, use);
  if (!hands_on_parts(*test)) return;
  // The parts were built, and marked as values, before their parent was;
  // a work list reaches the nested ones without recursion.
  std::vector<const Expr*> pending{test};
  while (!pending.empty()) {
    const Expr* at = pending.back();
    pending.pop_back();
    for_each_handed_on_part(*at, [&pending](const Expr* part) {
      set_use(part, ValueUse::Truth);
      if (hands_on_parts(*part)) pending.push_back(part);
    });
  }
}

void mark_part_places(const Expr& parent) {
  switch (parent.kind) {
    case ExprKind::BoolOp: {
      const auto& e = static_cast<const BoolOp&>(parent);
      set_places(e.values, e.op == BoolOpKind::Or ? Binding::And : Binding::Not);
      return;
    }
    case ExprKind::NamedExpr:
      set_place(static_cast<const NamedExpr&>(parent).value, Binding::Lambda);
      return;
    case ExprKind::BinOp: {
      const auto& e = static_cast<const BinOp&>(parent);
      set_place(e.left, operand_place(binding_of(e.op), Side::Left));
      set_place(e.right, operand_place(binding_of(e.op), Side::Right));
      return;
    }
    case ExprKind::UnaryOp: {
      const auto& e = static_cast<const UnaryOp&>(parent);
      set_place(e.operand, e.op == UnaryOpKind::Not ? Binding::Not : Binding::Unary);
      if (e.op == UnaryOpKind::Not) mark_truth_test(e.operand, ValueUse::NegatedTruth);
      return;
    }
    case ExprKind::Lambda:
      set_place(static_cast<const Lambda&>(parent).body, Binding::Lambda);
      return;
    case ExprKind::IfExp: {
      const auto& e = static_cast<const IfExp&>(parent);
      set_place(e.body, Binding::Or);
      set_place(e.test, Binding::Or);
      set_place(e.orelse, Binding::Lambda);
      mark_truth_test(e.test);
      return;
    }
    case ExprKind::Dict: {
      const auto& e = static_cast<const Dict&>(parent);
      set_places(e.keys, Binding::Conditional);  // a bare lambda would take the `:`
      // A `**` entry (no key) takes a `|` operand, as `*` in a display does.
      for (size_t i = 0; i < e.values.size(); ++i) {
        set_place(e.values[i],
                  i < e.keys.size() && !e.keys[i] ? Binding::BitOr : Binding::Lambda);
      }
      return;
    }
    case ExprKind::Set:
      set_places(static_cast<const Set&>(parent).elts, Binding::Lambda);
      return;
    case ExprKind::ListComp:
    case ExprKind::SetComp:
    case ExprKind::GeneratorExp: {
      const auto& e = static_cast<const ComprehensionExpr&>(parent);
      set_place(e.elt, Binding::Lambda);
      mark_generators(e.generators);
      return;
    }
    case ExprKind::DictComp: {
      const auto& e = static_cast<const DictComp&>(parent);
      set_place(e.key, Binding::Conditional);
      set_place(e.value, Binding::Lambda);
      mark_generators(e.generators);
      return;
    }
    case ExprKind::Await:
      set_place(static_cast<const Await&>(parent).value, Binding::Primary);
      return;
    case ExprKind::Yield:
      set_place(static_cast<const Yield&>(parent).value, Binding::Lambda);
      return;
    case ExprKind::YieldFrom:
      set_place(static_cast<const YieldFrom&>(parent).value, Binding::Lambda);
      return;
    case ExprKind::Compare: {
      // Comparisons chain: a comparison as an operand needs parentheses.
      const auto& e = static_cast<const Compare&>(parent);
      set_place(e.left, Binding::BitOr);
      set_places(e.comparators, Binding::BitOr);
      return;
    }
    case ExprKind::Call: {
      const auto& e = static_cast<const Call&>(parent);
      set_place(e.func, Binding::Primary);
      set_places(e.args, Binding::Lambda);
      for (const Keyword& k : e.keywords) set_place(k.value, Binding::Lambda);
      if (e.args.size() == 1 && e.keywords.empty() && e.args[0]->kind != ExprKind::Starred) {
        set_use(e.args[0], ValueUse::SoleArgument);
      }
      return;
    }
    case ExprKind::FormattedValue:
      // In a replacement field a bare lambda or `:=` would end at the `:`.
      set_place(static_cast<const FormattedValue&>(parent).value, Binding::Conditional);
      return;
    case ExprKind::Attribute:
      set_place(static_cast<const Attribute&>(parent).value, Binding::Primary);
      return;
    case ExprKind::Subscript: {
      const auto& e = static_cast<const Subscript&>(parent);
      set_place(e.value, Binding::Primary);
      set_place(e.slice, Binding::Lambda);
      return;
    }
    case ExprKind::Starred:
      set_place(static_cast<const Starred&>(parent).value, Binding::BitOr);
      return;
    case ExprKind::List:
      set_places(static_cast<const List&>(parent).elts, Binding::Lambda);
      return;
    case ExprKind::Tuple:
      set_places(static_cast<const Tuple&>(parent).elts, Binding::Lambda);
      return;
    case ExprKind::Slice: {
      const auto& e = static_cast<const Slice&>(parent);
      set_place(e.lower, Binding::Conditional);
      set_place(e.upper, Binding::Conditional);
      set_place(e.step, Binding::Conditional);
      return;
    }
    case ExprKind::JoinedStr:
    case ExprKind::Constant:
    case ExprKind::Name:
      return;
  }
}

}  // namespace cv

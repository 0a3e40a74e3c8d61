// Visiting order: a node's checks run before its parts; function and class
// bodies get scope hooks, loop/if/with/case/try bodies block hooks, handler
// bodies handler hooks. Parameters, patterns, guards, handler types, type
// parameters and keyword names are never visited.
#include "walker.h"

#include "stack_guard.h"

namespace cv {
namespace {

// Runs only the rules the dispatch table lists for this statement's kind, in the table's order; a
// kind with an empty list costs one lookup and no rule calls. Each entry is a uint8_t index into
// ctx.rules.
void check_stmt(const Stmt& s, const WalkContext& ctx) {
  for (uint8_t i : ctx.dispatch.stmt_rules[static_cast<uint8_t>(s.kind)]) {
    ctx.rules[i]->check_stmt(s, ctx.source, ctx.line_starts, ctx.findings);
  }
}

// Same lookup as check_stmt but keyed by the expression's kind, so a rule reaches only the
// expression kinds it is registered for.
void check_expr(const Expr& e, const WalkContext& ctx) {
  for (uint8_t i : ctx.dispatch.expr_rules[static_cast<uint8_t>(e.kind)]) {
    ctx.rules[i]->check_expr(e, ctx.source, ctx.line_starts, ctx.findings);
  }
}

// Calls one argument-free hook on every rule in registry order, whatever the dispatch table says;
// the member pointer is a template argument, so each hook gets its own instantiation.
template <void (Rule::*Hook)()>
void broadcast(const WalkContext& ctx) {
  for (Rule* r : ctx.rules) (r->*Hook)();
}

// Kept apart from broadcast because this is the one hook that takes findings, letting a rule
// report once a scope's whole body has been seen.
void leave_scope(const WalkContext& ctx) {
  for (Rule* r : ctx.rules) r->leave_scope(ctx.findings);
}

// Optional children, such as an absent return annotation or slice bound, arrive as null and are
// skipped here.
void walk_optional(const Expr* e, const WalkContext& ctx) {
  if (e) walk_expr(*e, ctx);
}

void walk_exprs(ExprList exprs, const WalkContext& ctx) {
  for (const Expr* e : exprs) walk_expr(*e, ctx);
}

// enter_block and leave_block bracket the statements, so a rule keeping per-block state sees
// blocks nested exactly as they are in the tree.
void walk_block(StmtList body, const WalkContext& ctx) {
  broadcast<&Rule::enter_block>(ctx);
  walk_stmts(body, ctx);
  broadcast<&Rule::leave_block>(ctx);
}

void walk_scope(StmtList body, const WalkContext& ctx) {
  broadcast<&Rule::enter_scope>(ctx);
  walk_stmts(body, ctx);
  leave_scope(ctx);
}

// Each generator is walked as target, then iterable, then its filters, with generators in list
// order; comprehensions get no scope or block hooks.
void walk_comprehensions(std::span<const Comprehension> generators, const WalkContext& ctx) {
  for (const Comprehension& g : generators) {
    walk_expr(*g.target, ctx);
    walk_expr(*g.iter, ctx);
    walk_exprs(g.ifs, ctx);
  }
}

// Each cast relies on kind naming the node's concrete type; a kind that disagreed with the object
// would read the wrong fields.
void walk_stmt_parts(const Stmt& s, const WalkContext& ctx) {
  switch (s.kind) {
    case StmtKind::FunctionDef:
    case StmtKind::AsyncFunctionDef: {
      const auto& f = static_cast<const FunctionDef&>(s);
      // Decorators and the return annotation are walked before enter_scope, so rules see them
      // inside the enclosing scope, not the function's own.
      walk_exprs(f.decorator_list, ctx);
      walk_optional(f.returns, ctx);
      walk_scope(f.body, ctx);
      return;
    }
    case StmtKind::ClassDef: {
      const auto& c = static_cast<const ClassDef&>(s);
      walk_exprs(c.decorator_list, ctx);
      walk_exprs(c.bases, ctx);
      // Only keyword values are walked: for example, metaclass=M visits M and never the keyword's
      // name.
      for (const Keyword& k : c.keywords) walk_expr(*k.value, ctx);
      walk_scope(c.body, ctx);
      return;
    }
    case StmtKind::Return:
      walk_optional(static_cast<const Return&>(s).value, ctx);
      return;
    case StmtKind::Delete:
      walk_exprs(static_cast<const Delete&>(s).targets, ctx);
      return;
    case StmtKind::Assign: {
      const auto& a = static_cast<const Assign&>(s);
      walk_exprs(a.targets, ctx);
      walk_expr(*a.value, ctx);
      return;
    }
    // Nothing under a type alias is visited, neither its name nor its value.
    case StmtKind::TypeAlias:
      return;
    case StmtKind::AugAssign: {
      const auto& a = static_cast<const AugAssign&>(s);
      walk_expr(*a.target, ctx);
      walk_expr(*a.value, ctx);
      return;
    }
    case StmtKind::AnnAssign: {
      const auto& a = static_cast<const AnnAssign&>(s);
      walk_expr(*a.target, ctx);
      walk_expr(*a.annotation, ctx);
      walk_optional(a.value, ctx);
      return;
    }
    case StmtKind::For:
    case StmtKind::AsyncFor: {
      const auto& f = static_cast<const For&>(s);
      walk_expr(*f.target, ctx);
      walk_expr(*f.iter, ctx);
      walk_block(f.body, ctx);
      // The else clause is walked with no block hooks, so its statements count as part of the
      // enclosing block.
      walk_stmts(f.orelse, ctx);
      return;
    }
    case StmtKind::While: {
      const auto& w = static_cast<const While&>(s);
      walk_expr(*w.test, ctx);
      walk_block(w.body, ctx);
      walk_stmts(w.orelse, ctx);
      return;
    }
    case StmtKind::If: {
      const auto& i = static_cast<const If&>(s);
      walk_expr(*i.test, ctx);
      walk_block(i.body, ctx);
      // An If found in orelse is checked by walk_stmts like any statement, so its body gets its
      // own pair of block hooks.
      walk_stmts(i.orelse, ctx);
      return;
    }
    case StmtKind::With:
    case StmtKind::AsyncWith: {
      const auto& w = static_cast<const With&>(s);
      // Items go in order, each context expression before its target, and all items before the
      // body.
      for (const WithItem& item : w.items) {
        walk_expr(*item.context_expr, ctx);
        walk_optional(item.optional_vars, ctx);
      }
      walk_block(w.body, ctx);
      return;
    }
    case StmtKind::Match: {
      const auto& m = static_cast<const Match&>(s);
      walk_expr(*m.subject, ctx);
      // Each case body is a separate block; the subject is the only expression of the match
      // statement that rules see.
      for (const MatchCase& c : m.cases) walk_block(c.body, ctx);
      return;
    }
    case StmtKind::Raise: {
      const auto& r = static_cast<const Raise&>(s);
      walk_optional(r.exc, ctx);
      walk_optional(r.cause, ctx);
      return;
    }
    case StmtKind::Try:
    case StmtKind::TryStar: {
      const auto& t = static_cast<const Try&>(s);
      walk_block(t.body, ctx);
      // Every handler gets its own enter/leave pair, and its body gets no block hooks; the else
      // and finally bodies get neither kind of hook.
      for (const ExceptHandler& h : t.handlers) {
        broadcast<&Rule::enter_handler>(ctx);
        walk_stmts(h.body, ctx);
        broadcast<&Rule::leave_handler>(ctx);
      }
      walk_stmts(t.orelse, ctx);
      walk_stmts(t.finalbody, ctx);
      return;
    }
    case StmtKind::Assert: {
      const auto& a = static_cast<const Assert&>(s);
      walk_expr(*a.test, ctx);
      walk_optional(a.msg, ctx);
      return;
    }
    case StmtKind::Expr:
      walk_expr(*static_cast<const ExprStmt&>(s).value, ctx);
      return;
    case StmtKind::Import:
    case StmtKind::ImportFrom:
    case StmtKind::Global:
    case StmtKind::Nonlocal:
    case StmtKind::Pass:
    case StmtKind::Break:
    case StmtKind::Continue:
      return;
  }
}

void walk_expr_parts(const Expr& e, const WalkContext& ctx) {
  switch (e.kind) {
    case ExprKind::BoolOp:
      walk_exprs(static_cast<const BoolOp&>(e).values, ctx);
      return;
    case ExprKind::NamedExpr: {
      const auto& n = static_cast<const NamedExpr&>(e);
      walk_expr(*n.target, ctx);
      walk_expr(*n.value, ctx);
      return;
    }
    case ExprKind::BinOp: {
      const auto& b = static_cast<const BinOp&>(e);
      walk_expr(*b.left, ctx);
      walk_expr(*b.right, ctx);
      return;
    }
    case ExprKind::UnaryOp:
      walk_expr(*static_cast<const UnaryOp&>(e).operand, ctx);
      return;
    case ExprKind::Lambda:
      walk_expr(*static_cast<const Lambda&>(e).body, ctx);
      return;
    case ExprKind::IfExp: {
      const auto& i = static_cast<const IfExp&>(e);
      walk_expr(*i.test, ctx);
      walk_expr(*i.body, ctx);
      walk_expr(*i.orelse, ctx);
      return;
    }
    case ExprKind::Dict: {
      const auto& d = static_cast<const Dict&>(e);
      // All keys are walked first, then all values, not pair by pair: {a: 1, **d} visits a, then
      // 1, then d, with the null key of **d skipped.
      for (const Expr* key : d.keys) walk_optional(key, ctx);  // null for `**`
      walk_exprs(d.values, ctx);
      return;
    }
    case ExprKind::Set:
      walk_exprs(static_cast<const Set&>(e).elts, ctx);
      return;
    case ExprKind::ListComp:
    case ExprKind::SetComp:
    case ExprKind::GeneratorExp: {
      const auto& c = static_cast<const ComprehensionExpr&>(e);
      // The element is visited before the generators it draws from, even though it depends on
      // their targets.
      walk_expr(*c.elt, ctx);
      walk_comprehensions(c.generators, ctx);
      return;
    }
    case ExprKind::DictComp: {
      const auto& c = static_cast<const DictComp&>(e);
      walk_expr(*c.key, ctx);
      walk_expr(*c.value, ctx);
      walk_comprehensions(c.generators, ctx);
      return;
    }
    case ExprKind::Await:
      walk_expr(*static_cast<const Await&>(e).value, ctx);
      return;
    case ExprKind::Yield:
      walk_optional(static_cast<const Yield&>(e).value, ctx);
      return;
    case ExprKind::YieldFrom:
      walk_expr(*static_cast<const YieldFrom&>(e).value, ctx);
      return;
    case ExprKind::Compare: {
      const auto& c = static_cast<const Compare&>(e);
      walk_expr(*c.left, ctx);
      walk_exprs(c.comparators, ctx);
      return;
    }
    case ExprKind::Call: {
      const auto& c = static_cast<const Call&>(e);
      walk_expr(*c.func, ctx);
      walk_exprs(c.args, ctx);
      // The function first, then positional arguments, then keyword values; keyword names are
      // never visited.
      for (const Keyword& k : c.keywords) walk_expr(*k.value, ctx);
      return;
    }
    case ExprKind::FormattedValue: {
      const auto& f = static_cast<const FormattedValue&>(e);
      walk_expr(*f.value, ctx);
      walk_optional(f.format_spec, ctx);
      return;
    }
    case ExprKind::JoinedStr:
      walk_exprs(static_cast<const JoinedStr&>(e).values, ctx);
      return;
    case ExprKind::Attribute:
      walk_expr(*static_cast<const Attribute&>(e).value, ctx);
      return;
    case ExprKind::Subscript: {
      const auto& s = static_cast<const Subscript&>(e);
      walk_expr(*s.value, ctx);
      walk_expr(*s.slice, ctx);
      return;
    }
    case ExprKind::Starred:
      walk_expr(*static_cast<const Starred&>(e).value, ctx);
      return;
    case ExprKind::List:
      walk_exprs(static_cast<const List&>(e).elts, ctx);
      return;
    case ExprKind::Tuple:
      walk_exprs(static_cast<const Tuple&>(e).elts, ctx);
      return;
    case ExprKind::Slice: {
      const auto& s = static_cast<const Slice&>(e);
      walk_optional(s.lower, ctx);
      walk_optional(s.upper, ctx);
      walk_optional(s.step, ctx);
      return;
    }
    case ExprKind::Constant:
    case ExprKind::Name:
      return;
  }
}

// The tree is no deeper than the converter could go on this thread, but rules
// run on top of each level; stop cleanly rather than overflow.
void guard_stack() {
  // The 32 KiB margin leaves room for the rule checks and hooks that run on top of the deepest
  // walker frame.
  if (stack_nearly_exhausted(32 * 1024)) throw StackExhausted{};
}

}  // namespace

void walk_stmts(StmtList stmts, const WalkContext& ctx) {
  // One guard per statement list, not per statement; every nested statement list and every
  // expression below checks again on entry.
  guard_stack();
  for (const Stmt* s : stmts) {
    check_stmt(*s, ctx);
    walk_stmt_parts(*s, ctx);
  }
}

// Checked again at every expression, since expressions can nest deeply, as in a long BinOp chain,
// with no statement list in between.
void walk_expr(const Expr& expr, const WalkContext& ctx) {
  guard_stack();
  check_expr(expr, ctx);
  walk_expr_parts(expr, ctx);
}

}  // namespace cv

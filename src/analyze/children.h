// The one listing of a node's direct children, for searches through a subtree.
// The walker keeps its own switches because it also decides the visiting order
// and the hooks around bodies; every other search lists children here, so a
// new node kind breaks this switch and the walker's, and no others.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "../text/chars.h"
#include "../text/unicode.h"
#include "tree.h"

namespace cv {

// What a child is to its parent, for searches that leave some parts out.
enum class ChildRole : uint8_t {
  Part,
  LoopTarget,  // the target of a `for` statement or of a comprehension clause
};

namespace detail {

template <class OnExpr>
void each_expr(ExprList exprs, OnExpr& on_expr) {
  for (const Expr* e : exprs) {
    if (e) on_expr(*e, ChildRole::Part);  // a `**` entry of a dict has no key
  }
}

template <class OnExpr>
void optional_expr(const Expr* e, OnExpr& on_expr) {
  if (e) on_expr(*e, ChildRole::Part);
}

template <class OnStmt>
void each_stmt(StmtList stmts, OnStmt& on_stmt) {
  for (const Stmt* s : stmts) on_stmt(*s);
}

template <class OnExpr>
void keyword_values(std::span<const Keyword> keywords, OnExpr& on_expr) {
  for (const Keyword& k : keywords) on_expr(*k.value, ChildRole::Part);
}

// Defaults and annotations of every parameter: they run where the function or
// lambda is defined.
template <class OnExpr>
void parameters(const Arguments* args, OnExpr& on_expr) {
  if (!args) return;
  for (std::span<const Parameter> list : {args->posonlyargs, args->args, args->kwonlyargs}) {
    for (const Parameter& p : list) {
      optional_expr(p.default_value, on_expr);
      optional_expr(p.arg.annotation, on_expr);
    }
  }
  for (const Arg* extra : {args->vararg, args->kwarg}) {
    if (extra) optional_expr(extra->annotation, on_expr);
  }
}

template <class OnExpr>
void clauses(std::span<const Comprehension> generators, OnExpr& on_expr) {
  for (const Comprehension& g : generators) {
    on_expr(*g.target, ChildRole::LoopTarget);
    on_expr(*g.iter, ChildRole::Part);
    each_expr(g.ifs, on_expr);
  }
}

}  // namespace detail

// Calls on_expr(const Expr&, ChildRole) for every expression directly under
// `expr`. Absent optional parts are skipped.
template <class OnExpr>
void for_each_child(const Expr& expr, OnExpr&& on_expr) {
  using namespace detail;
  auto one = [&on_expr](const Expr* e) { optional_expr(e, on_expr); };
  switch (expr.kind) {
    case ExprKind::BoolOp: return each_expr(expr.as<BoolOp>()->values, on_expr);
    case ExprKind::NamedExpr:
      one(expr.as<NamedExpr>()->target);
      return one(expr.as<NamedExpr>()->value);
    case ExprKind::BinOp:
      one(expr.as<BinOp>()->left);
      return one(expr.as<BinOp>()->right);
    case ExprKind::UnaryOp: return one(expr.as<UnaryOp>()->operand);
    case ExprKind::Lambda:
      parameters(expr.as<Lambda>()->args, on_expr);
      return one(expr.as<Lambda>()->body);
    case ExprKind::IfExp:
      one(expr.as<IfExp>()->test);
      one(expr.as<IfExp>()->body);
      return one(expr.as<IfExp>()->orelse);
    case ExprKind::Dict:
      each_expr(expr.as<Dict>()->keys, on_expr);
      return each_expr(expr.as<Dict>()->values, on_expr);
    case ExprKind::Set: return each_expr(expr.as<Set>()->elts, on_expr);
    case ExprKind::ListComp:
    case ExprKind::SetComp:
    case ExprKind::GeneratorExp:
      one(expr.as<ComprehensionExpr>()->elt);
      return clauses(expr.as<ComprehensionExpr>()->generators, on_expr);
    case ExprKind::DictComp:
      one(expr.as<DictComp>()->key);
      one(expr.as<DictComp>()->value);
      return clauses(expr.as<DictComp>()->generators, on_expr);
    case ExprKind::Await: return one(expr.as<Await>()->value);
    case ExprKind::Yield: return one(expr.as<Yield>()->value);
    case ExprKind::YieldFrom: return one(expr.as<YieldFrom>()->value);
    case ExprKind::Compare:
      one(expr.as<Compare>()->left);
      return each_expr(expr.as<Compare>()->comparators, on_expr);
    case ExprKind::Call:
      one(expr.as<Call>()->func);
      each_expr(expr.as<Call>()->args, on_expr);
      return keyword_values(expr.as<Call>()->keywords, on_expr);
    case ExprKind::FormattedValue:
      one(expr.as<FormattedValue>()->value);
      return one(expr.as<FormattedValue>()->format_spec);
    case ExprKind::JoinedStr: return each_expr(expr.as<JoinedStr>()->values, on_expr);
    case ExprKind::Attribute: return one(expr.as<Attribute>()->value);
    case ExprKind::Subscript:
      one(expr.as<Subscript>()->value);
      return one(expr.as<Subscript>()->slice);
    case ExprKind::Starred: return one(expr.as<Starred>()->value);
    case ExprKind::List: return each_expr(expr.as<List>()->elts, on_expr);
    case ExprKind::Tuple: return each_expr(expr.as<Tuple>()->elts, on_expr);
    case ExprKind::Slice:
      one(expr.as<Slice>()->lower);
      one(expr.as<Slice>()->upper);
      return one(expr.as<Slice>()->step);
    case ExprKind::Constant:
    case ExprKind::Name:
      return;
  }
}

// As for_each_child below, with on_body(StmtList) called once per block of
// statements instead of once per statement, so that a search can skip a
// block or look into it by position.
template <class OnBody, class OnExpr>
void for_each_part(const Stmt& stmt, OnBody&& body, OnExpr&& on_expr) {
  using namespace detail;
  auto one = [&on_expr](const Expr* e) { optional_expr(e, on_expr); };
  switch (stmt.kind) {
    case StmtKind::FunctionDef:
    case StmtKind::AsyncFunctionDef: {
      const FunctionDef& def = *stmt.as<FunctionDef>();
      each_expr(def.decorator_list, on_expr);
      parameters(def.args, on_expr);
      one(def.returns);
      return body(def.body);
    }
    case StmtKind::ClassDef: {
      const ClassDef& def = *stmt.as<ClassDef>();
      each_expr(def.decorator_list, on_expr);
      each_expr(def.bases, on_expr);
      keyword_values(def.keywords, on_expr);
      return body(def.body);
    }
    case StmtKind::Return: return one(stmt.as<Return>()->value);
    case StmtKind::Delete: return each_expr(stmt.as<Delete>()->targets, on_expr);
    case StmtKind::Assign:
      each_expr(stmt.as<Assign>()->targets, on_expr);
      return one(stmt.as<Assign>()->value);
    case StmtKind::TypeAlias:
      one(stmt.as<TypeAlias>()->name);
      return one(stmt.as<TypeAlias>()->value);
    case StmtKind::AugAssign:
      one(stmt.as<AugAssign>()->target);
      return one(stmt.as<AugAssign>()->value);
    case StmtKind::AnnAssign:
      one(stmt.as<AnnAssign>()->target);
      one(stmt.as<AnnAssign>()->annotation);
      return one(stmt.as<AnnAssign>()->value);
    case StmtKind::For:
    case StmtKind::AsyncFor: {
      const For& loop = *stmt.as<For>();
      on_expr(*loop.target, ChildRole::LoopTarget);
      one(loop.iter);
      body(loop.body);
      return body(loop.orelse);
    }
    case StmtKind::While:
      one(stmt.as<While>()->test);
      body(stmt.as<While>()->body);
      return body(stmt.as<While>()->orelse);
    case StmtKind::If:
      one(stmt.as<If>()->test);
      body(stmt.as<If>()->body);
      return body(stmt.as<If>()->orelse);
    case StmtKind::With:
    case StmtKind::AsyncWith:
      for (const WithItem& item : stmt.as<With>()->items) {
        one(item.context_expr);
        one(item.optional_vars);
      }
      return body(stmt.as<With>()->body);
    case StmtKind::Match:
      one(stmt.as<Match>()->subject);
      for (const MatchCase& match_case : stmt.as<Match>()->cases) {
        one(match_case.guard);
        body(match_case.body);
      }
      return;
    case StmtKind::Raise:
      one(stmt.as<Raise>()->exc);
      return one(stmt.as<Raise>()->cause);
    case StmtKind::Try:
    case StmtKind::TryStar: {
      const Try& attempt = *stmt.as<Try>();
      body(attempt.body);
      for (const ExceptHandler& handler : attempt.handlers) {
        one(handler.type);
        body(handler.body);
      }
      body(attempt.orelse);
      return body(attempt.finalbody);
    }
    case StmtKind::Assert:
      one(stmt.as<Assert>()->test);
      return one(stmt.as<Assert>()->msg);
    case StmtKind::Expr: return one(stmt.as<ExprStmt>()->value);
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

// Calls on_stmt(const Stmt&) for every statement and on_expr(const Expr&,
// ChildRole) for every expression directly under `stmt`: decorators,
// parameter defaults and annotations, handler types and match guards
// included. The expressions kept from match patterns and type parameters are
// not listed: searches read a pattern by its text (a_pattern_holds_word).
// Import names and global names are not nodes of the tree.
template <class OnStmt, class OnExpr>
void for_each_child(const Stmt& stmt, OnStmt&& on_stmt, OnExpr&& on_expr) {
  for_each_part(
      stmt, [&on_stmt](StmtList stmts) { detail::each_stmt(stmts, on_stmt); }, on_expr);
}

// The tree keeps no patterns, yet a value or class pattern such as
// `case kind.RED:` reads a name and a capture binds one. A pattern's text lies
// between the subject or the previous case body and the guard or the case
// body: whether `holds(text)` for the text of some pattern of `match`.
template <class Predicate>
bool some_pattern_text(const Match& match, std::string_view source, Predicate&& holds) {
  uint32_t pattern_start = match.subject->range.end;
  for (const MatchCase& match_case : match.cases) {
    const uint32_t pattern_end =
        match_case.guard ? match_case.guard->range.start : match_case.body.front()->range.start;
    if (holds(source.substr(pattern_start, pattern_end - pattern_start))) return true;
    pattern_start = match_case.body.back()->range.end;
  }
  return false;
}

// Whether some pattern of `match` holds `word` as a word, compared as the
// interpreter compares names.
inline bool a_pattern_holds_word(const Match& match, std::string_view source,
                                 std::string_view word) {
  return some_pattern_text(match, source,
                           [word](std::string_view text) { return contains_name(text, word); });
}

}  // namespace cv

// The one search through a subtree that rules use to ask whether something
// occurs below a node. It lists children with for_each_child and keeps its
// pending nodes on a work list, so deeply nested input cannot exhaust the
// stack; each rule's special cases are its visitor's answers.
#pragma once

#include <cstdint>
#include <utility>

#include "../analyze/children.h"
#include "../analyze/tree.h"
#include "work_list.h"

namespace cv {

// A visitor's answer for one node.
enum class SearchStep : uint8_t {
  Found,    // stop: the search succeeds
  Skip,     // leave the node's children out
  Descend,  // go on into its children
};

// Holds the nodes still to visit. A visitor provides
//   SearchStep visit(const Stmt&)
//   SearchStep visit(const Expr&, ChildRole)
// (the first only when statements are searched). Nodes come off in no
// promised order: a search answers whether, not where.
class TreeSearch {
 public:
  void add(const Stmt* stmt) {
    if (stmt) pending_.push({stmt, nullptr, ChildRole::Part});
  }
  void add(const Expr* expr, ChildRole role = ChildRole::Part) {
    if (expr) pending_.push({nullptr, expr, role});
  }
  void add(StmtList stmts) {
    for (const Stmt* stmt : stmts) add(stmt);
  }
  void add(ExprList exprs) {
    for (const Expr* expr : exprs) add(expr);
  }

  // Visits until the visitor answers Found (true) or nothing is left (false).
  template <class Visitor>
  bool found(Visitor&& visitor) {
    auto on_stmt = [this](const Stmt& child) { add(&child); };
    auto on_expr = [this](const Expr& child, ChildRole role) { add(&child, role); };
    while (!pending_.empty()) {
      const Item item = pending_.pop();
      if (item.stmt) {
        const SearchStep step = visit_stmt(visitor, *item.stmt);
        if (step == SearchStep::Found) return true;
        if (step == SearchStep::Descend) for_each_child(*item.stmt, on_stmt, on_expr);
      } else {
        const SearchStep step = visitor.visit(*item.expr, item.role);
        if (step == SearchStep::Found) return true;
        if (step == SearchStep::Descend) for_each_child(*item.expr, on_expr);
      }
    }
    return false;
  }

 private:
  // A visitor of expressions alone never meets a statement: none is added.
  template <class Visitor>
  static SearchStep visit_stmt(Visitor& visitor, const Stmt& stmt) {
    if constexpr (requires { visitor.visit(stmt); }) {
      return visitor.visit(stmt);
    } else {
      return SearchStep::Skip;
    }
  }

  struct Item {
    const Stmt* stmt;
    const Expr* expr;
    ChildRole role;
  };
  WorkList<Item, 48> pending_;
};

// Whether `matches` holds for an expression added to `roots` or below one.
template <class Predicate>
bool any_expr_below(TreeSearch roots, Predicate matches) {
  struct Visitor {
    Predicate& matches;
    SearchStep visit(const Expr& expr, ChildRole /*role*/) {
      return matches(expr) ? SearchStep::Found : SearchStep::Descend;
    }
  };
  return roots.found(Visitor{matches});
}

template <class Predicate>
bool any_expr_below(const Expr& root, Predicate matches) {
  TreeSearch roots;
  roots.add(&root);
  return any_expr_below(std::move(roots), matches);
}

}  // namespace cv

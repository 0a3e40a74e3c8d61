// The name search behind the loop rules: an explicit work list over the
// parts of statements and expressions, so deeply nested input cannot exhaust
// the stack.
#include "mentions.h"

#include <algorithm>
#include <initializer_list>
#include <span>

#include "source_text.h"
#include "work_list.h"

namespace cv {

static bool is_identifier_byte(char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

bool contains_word(std::string_view text, std::string_view word) noexcept {
  for (size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
    const size_t end = at + word.size();
    if ((at == 0 || !is_identifier_byte(text[at - 1])) &&
        (end == text.size() || !is_identifier_byte(text[end]))) {
      return true;
    }
  }
  return false;
}

namespace {

// One search for a name through statements and the expressions under them.
// Besides what a loop body obviously reads, it looks at decorators, parameter
// defaults and annotations, raise causes, augmented and annotated targets,
// handler types and match guards and patterns: a read there is still a read,
// and the rename that the unused-variable fix offers would break it. Loop and
// comprehension targets, parameter, attribute and handler names only bind or
// select, and are not compared.
class MentionSearch {
 public:
  MentionSearch(std::string_view name, std::string_view source) : name_(name), source_(source) {}

  // Queues statements, expressions, their lists and the auxiliary nodes that
  // hold expressions. An absent part (null) is skipped, as is the missing key
  // of a `**` entry.
  template <class... Parts>
  void add(const Parts&... parts) {
    (add_part(parts), ...);
  }

  bool found() {
    while (!pending_.empty()) {
      const Item item = pending_.pop();
      if (item.stmt ? visit(*item.stmt) : visit(*item.expr)) return true;
    }
    return false;
  }

 private:
  struct Item {
    const Stmt* stmt;
    const Expr* expr;
  };

  void add_part(const Stmt* stmt) {
    if (stmt) pending_.push({stmt, nullptr});
  }
  void add_part(const Expr* expr) {
    if (expr) pending_.push({nullptr, expr});
  }
  void add_part(StmtList stmts) {
    for (const Stmt* stmt : stmts) add_part(stmt);
  }
  void add_part(ExprList exprs) {
    for (const Expr* expr : exprs) add_part(expr);
  }
  void add_part(std::span<const Keyword> keywords) {
    for (const Keyword& keyword : keywords) add_part(keyword.value);
  }
  void add_part(std::span<const WithItem> items) {
    for (const WithItem& item : items) add(item.context_expr, item.optional_vars);
  }
  void add_part(std::span<const ExceptHandler> handlers) {
    for (const ExceptHandler& handler : handlers) add(handler.type, handler.body);
  }
  void add_part(std::span<const Comprehension> generators) {
    for (const Comprehension& generator : generators) add(generator.iter, generator.ifs);
  }
  void add_part(const Arguments* args);

  // The parts of nodes with several, in the order they are searched.
  void add_node(const FunctionDef& n) { add(n.decorator_list, n.args, n.returns, n.body); }
  void add_node(const ClassDef& n) { add(n.decorator_list, n.bases, n.keywords, n.body); }
  void add_node(const TypeAlias& n) { add(n.name, n.value); }
  void add_node(const AugAssign& n) { add(n.target, n.value); }  // `x += 1` reads x
  void add_node(const AnnAssign& n) { add(n.target, n.annotation, n.value); }
  void add_node(const For& n) { add(n.iter, n.body, n.orelse); }
  void add_node(const While& n) { add(n.test, n.body, n.orelse); }
  void add_node(const If& n) { add(n.test, n.body, n.orelse); }
  void add_node(const Try& n) { add(n.body, n.handlers, n.orelse, n.finalbody); }
  void add_node(const NamedExpr& n) { add(n.value, n.target); }
  void add_node(const IfExp& n) { add(n.test, n.body, n.orelse); }
  void add_node(const ComprehensionExpr& n) { add(n.generators, n.elt); }
  void add_node(const DictComp& n) { add(n.generators, n.key, n.value); }
  void add_node(const Compare& n) { add(n.left, n.comparators); }
  void add_node(const Call& n) { add(n.func, n.args, n.keywords); }
  void add_node(const FormattedValue& n) { add(n.value, n.format_spec); }
  void add_node(const Subscript& n) { add(n.value, n.slice); }
  void add_node(const Slice& n) { add(n.lower, n.upper, n.step); }

  bool visit(const Stmt& stmt);
  bool visit(const Expr& expr);
  bool add_match(const Match& match);
  bool binds_name(std::span<const Alias> names) const noexcept;

  std::string_view name_;
  std::string_view source_;
  WorkList<Item, 48> pending_;
};

}  // namespace


// Queues the parts of `stmt`; true when the statement itself mentions the
// name.
bool MentionSearch::visit(const Stmt& stmt) {
  switch (stmt.kind) {
    case StmtKind::FunctionDef:
    case StmtKind::AsyncFunctionDef: add_node(*stmt.as<FunctionDef>()); break;
    case StmtKind::ClassDef: add_node(*stmt.as<ClassDef>()); break;
    case StmtKind::Return: add(stmt.as<Return>()->value); break;
    case StmtKind::Delete: add(stmt.as<Delete>()->targets); break;
    case StmtKind::Assign: add(stmt.as<Assign>()->targets, stmt.as<Assign>()->value); break;
    case StmtKind::TypeAlias: add_node(*stmt.as<TypeAlias>()); break;
    case StmtKind::AugAssign: add_node(*stmt.as<AugAssign>()); break;
    case StmtKind::AnnAssign: add_node(*stmt.as<AnnAssign>()); break;
    case StmtKind::For:
    case StmtKind::AsyncFor: add_node(*stmt.as<For>()); break;  // the target only binds
    case StmtKind::While: add_node(*stmt.as<While>()); break;
    case StmtKind::If: add_node(*stmt.as<If>()); break;
    case StmtKind::With:
    case StmtKind::AsyncWith: add(stmt.as<With>()->items, stmt.as<With>()->body); break;
    case StmtKind::Match: return add_match(*stmt.as<Match>());
    case StmtKind::Raise: add(stmt.as<Raise>()->exc, stmt.as<Raise>()->cause); break;
    case StmtKind::Try:
    case StmtKind::TryStar: add_node(*stmt.as<Try>()); break;
    case StmtKind::Assert: add(stmt.as<Assert>()->test, stmt.as<Assert>()->msg); break;
    case StmtKind::Import: return binds_name(stmt.as<Import>()->names);
    case StmtKind::ImportFrom: return binds_name(stmt.as<ImportFrom>()->names);
    case StmtKind::Expr: add(stmt.as<ExprStmt>()->value); break;
    case StmtKind::Global: case StmtKind::Nonlocal: case StmtKind::Pass:
    case StmtKind::Break: case StmtKind::Continue:
      break;
  }
  return false;
}

// Queues the parts of `expr`; true when it is the name itself.
bool MentionSearch::visit(const Expr& expr) {
  switch (expr.kind) {
    case ExprKind::Name: return expr.as<Name>()->id == name_;
    case ExprKind::Constant: break;
    case ExprKind::BoolOp: add(expr.as<BoolOp>()->values); break;
    case ExprKind::NamedExpr: add_node(*expr.as<NamedExpr>()); break;
    case ExprKind::BinOp: add(expr.as<BinOp>()->left, expr.as<BinOp>()->right); break;
    case ExprKind::UnaryOp: add(expr.as<UnaryOp>()->operand); break;
    case ExprKind::Lambda: add(expr.as<Lambda>()->args, expr.as<Lambda>()->body); break;
    case ExprKind::IfExp: add_node(*expr.as<IfExp>()); break;
    case ExprKind::Dict: add(expr.as<Dict>()->keys, expr.as<Dict>()->values); break;
    case ExprKind::Set: add(expr.as<Set>()->elts); break;
    case ExprKind::ListComp:
    case ExprKind::SetComp:
    case ExprKind::GeneratorExp: add_node(*expr.as<ComprehensionExpr>()); break;
    case ExprKind::DictComp: add_node(*expr.as<DictComp>()); break;
    case ExprKind::Await: add(expr.as<Await>()->value); break;
    case ExprKind::Yield: add(expr.as<Yield>()->value); break;
    case ExprKind::YieldFrom: add(expr.as<YieldFrom>()->value); break;
    case ExprKind::Compare: add_node(*expr.as<Compare>()); break;
    case ExprKind::Call: add_node(*expr.as<Call>()); break;
    case ExprKind::FormattedValue: add_node(*expr.as<FormattedValue>()); break;
    case ExprKind::JoinedStr: add(expr.as<JoinedStr>()->values); break;
    case ExprKind::Attribute: add(expr.as<Attribute>()->value); break;
    case ExprKind::Subscript: add_node(*expr.as<Subscript>()); break;
    case ExprKind::Starred: add(expr.as<Starred>()->value); break;
    case ExprKind::List: add(expr.as<List>()->elts); break;
    case ExprKind::Tuple: add(expr.as<Tuple>()->elts); break;
    case ExprKind::Slice: add_node(*expr.as<Slice>()); break;
  }
  return false;
}

void MentionSearch::add_part(const Arguments* args) {
  if (!args) return;
  for (std::span<const Parameter> parameters : {args->posonlyargs, args->args, args->kwonlyargs}) {
    for (const Parameter& parameter : parameters) {
      add(parameter.default_value, parameter.arg.annotation);
    }
  }
  for (const Arg* extra : {args->vararg, args->kwarg}) {
    if (extra) add(extra->annotation);
  }
}

// The tree keeps no patterns, yet a value or class pattern such as
// `case kind.RED:` reads a name. A pattern's text lies between the subject or
// the previous case body and the guard or the case body; it counts when it
// holds the name as a word.
bool MentionSearch::add_match(const Match& match) {
  add(match.subject);
  uint32_t pattern_start = match.subject->range.end;
  for (const MatchCase& match_case : match.cases) {
    const uint32_t pattern_end =
        match_case.guard ? match_case.guard->range.start : match_case.body.front()->range.start;
    if (contains_word(source_slice({pattern_start, pattern_end}, source_), name_)) return true;
    add(match_case.guard, match_case.body);
    pattern_start = match_case.body.back()->range.end;
  }
  return false;
}

// `import os.path` is compared as os.path, the name as written.
bool MentionSearch::binds_name(std::span<const Alias> names) const noexcept {
  return std::ranges::any_of(
      names, [this](const Alias& alias) { return alias.asname.value_or(alias.name) == name_; });
}

bool stmt_mentions_name(const Stmt& stmt, std::string_view name, std::string_view source) {
  MentionSearch search(name, source);
  search.add(&stmt);
  return search.found();
}

// An expression holds no statement, so no match pattern text is ever read.
bool expr_mentions_name(const Expr& expr, std::string_view name) {
  MentionSearch search(name, std::string_view());
  search.add(&expr);
  return search.found();
}

}  // namespace cv

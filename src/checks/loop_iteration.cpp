// Loop iteration rules. Each reacts to one for or while statement and looks
// at its head or at the statements below it. The searches below a loop (for a
// break, for a use of a name) walk explicit work lists whose first entries
// live on the stack: they run for loops of every file, so an ordinary body
// must cost no allocation, and a deeply nested one must not exhaust the stack.
#include "loop_iteration.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "negation.h"
#include "predicates.h"
#include "report.h"
#include "source_text.h"

namespace cv {

namespace {

// A last-in, first-out list of work whose first entries live inline.
template <class T, size_t InlineCapacity>
class WorkList {
 public:
  void push(T item) {
    if (inline_count_ < InlineCapacity) {
      inline_items_[inline_count_++] = item;
    } else {
      spilled_.push_back(item);
    }
  }
  bool empty() const noexcept { return inline_count_ == 0 && spilled_.empty(); }
  // Entries spill only while the inline ones are all taken, so they are the
  // newest and come off first.
  T pop() noexcept {
    if (spilled_.empty()) return inline_items_[--inline_count_];
    T item = spilled_.back();
    spilled_.pop_back();
    return item;
  }

 private:
  std::array<T, InlineCapacity> inline_items_{};
  size_t inline_count_ = 0;
  std::vector<T> spilled_;
};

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

// ---------------------------------------------------------------------------
// Shared predicates of the family.

// The one positional argument of a call of `function`, else null.
static const Expr* single_argument_of(const Expr& expr, std::string_view function) noexcept {
  const Call* call = call_of_name(expr, function);
  return call && call->args.size() == 1 ? call->args[0] : nullptr;
}

// The receiver of `receiver.method()` called without positional arguments.
static const Expr* receiver_of_method_call(const Expr& expr, std::string_view method) noexcept {
  const Call* call = expr.as<Call>();
  if (!call || !call->args.empty()) return nullptr;
  const Attribute* attribute = call->func->as<Attribute>();
  return attribute && attribute->attr == method ? attribute->value : nullptr;
}

// The argument of len in `range(len(x))`.
static const Expr* range_len_argument(const Expr& iter) noexcept {
  const Expr* length = single_argument_of(iter, "range");
  return length ? single_argument_of(*length, "len") : nullptr;
}

// 0, 00 or 0x0; not 0.0, False or -0.
static bool is_integer_zero(const Expr& expr) noexcept {
  const Constant* constant = expr.as<Constant>();
  return constant && constant->value_kind == ConstantKind::Int && constant->int_value.equals(0);
}

static bool is_identifier_byte(char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// Whether `text` holds `word` with no identifier character on either side.
static bool contains_word(std::string_view text, std::string_view word) noexcept {
  for (size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
    const size_t end = at + word.size();
    if ((at == 0 || !is_identifier_byte(text[at - 1])) &&
        (end == text.size() || !is_identifier_byte(text[end]))) {
      return true;
    }
  }
  return false;
}

// Appends a finding whose fix removes `.keys()` or `.readlines()`: from the
// receiver, with the parentheses written around it, to the end of the call.
static void report_dropping_method(Findings& findings, std::string_view code,
                                   std::string_view message, SourceRange at,
                                   const Expr& receiver, const Expr& call,
                                   std::string_view source, const LineStarts& line_starts) {
  report_with_fix(findings, code, std::string(message), at, line_starts, std::string(),
                  end_past_parentheses(receiver, source), call.range.end);
}

// ---------------------------------------------------------------------------
// Break searches.

using StmtWorkList = WorkList<const Stmt*, 32>;

template <class... Lists>
static void push_all(StmtWorkList& pending, const Lists&... lists) {
  for (StmtList stmts : {StmtList(lists)...}) {
    for (const Stmt* stmt : stmts) pending.push(stmt);
  }
}

// Whether a statement of `stmts` is or holds a break. Nested loops are entered
// only when `enter_loops` is set; definitions never are, as no break leaves
// them. Every form of with, try and match is entered, with all its bodies: a
// break in any of them leaves the loop around it.
static bool holds_break(StmtList stmts, bool enter_loops) {
  StmtWorkList pending;
  push_all(pending, stmts);
  while (!pending.empty()) {
    const Stmt& stmt = *pending.pop();
    switch (stmt.kind) {
      case StmtKind::Break:
        return true;
      case StmtKind::For:
      case StmtKind::AsyncFor:
        if (enter_loops) push_all(pending, stmt.as<For>()->body, stmt.as<For>()->orelse);
        break;
      case StmtKind::While:
        if (enter_loops) push_all(pending, stmt.as<While>()->body, stmt.as<While>()->orelse);
        break;
      case StmtKind::If:
        push_all(pending, stmt.as<If>()->body, stmt.as<If>()->orelse);
        break;
      case StmtKind::With:
      case StmtKind::AsyncWith:
        push_all(pending, stmt.as<With>()->body);
        break;
      case StmtKind::Match:
        for (const MatchCase& match_case : stmt.as<Match>()->cases) {
          push_all(pending, match_case.body);
        }
        break;
      case StmtKind::Try:
      case StmtKind::TryStar: {
        const Try& try_stmt = *stmt.as<Try>();
        push_all(pending, try_stmt.body, try_stmt.orelse, try_stmt.finalbody);
        for (const ExceptHandler& handler : try_stmt.handlers) push_all(pending, handler.body);
        break;
      }
      case StmtKind::FunctionDef: case StmtKind::AsyncFunctionDef: case StmtKind::ClassDef:
      case StmtKind::Return: case StmtKind::Delete: case StmtKind::Assign:
      case StmtKind::TypeAlias: case StmtKind::AugAssign: case StmtKind::AnnAssign:
      case StmtKind::Raise: case StmtKind::Assert: case StmtKind::Import:
      case StmtKind::ImportFrom: case StmtKind::Global: case StmtKind::Nonlocal:
      case StmtKind::Expr: case StmtKind::Pass: case StmtKind::Continue:
        break;
    }
  }
  return false;
}

// A break anywhere below, also one that leaves only an inner loop.
static bool contains_break(StmtList stmts) { return holds_break(stmts, true); }

// A break that leaves the loop whose body `stmts` is.
static bool loop_body_breaks(StmtList stmts) { return holds_break(stmts, false); }

// ---------------------------------------------------------------------------
// Mention search.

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

static bool loop_mentions_name(const For& loop, std::string_view name, std::string_view source) {
  MentionSearch search(name, source);
  search.add(loop.body, loop.orelse);
  return search.found();
}

// ---------------------------------------------------------------------------
// Flags `for k in d.keys():`: iterating a dict already yields its keys, and
// the extra call builds a view for nothing.

void ForOverDictKeys::check_stmt(const Stmt& stmt, std::string_view source,
                                 const LineStarts& line_starts, Findings& findings) {
  const For* loop = stmt.as<For>();
  if (!loop) return;
  const Expr* receiver = receiver_of_method_call(*loop->iter, "keys");
  if (!receiver) return;
  report_dropping_method(findings, FOR_OVER_DICT_KEYS_CODE, FOR_OVER_DICT_KEYS_MESSAGE,
                         loop->iter->range, *receiver, *loop->iter, source, line_starts);
}

// ---------------------------------------------------------------------------
// Flags `for i in range(len(xs)):`: enumerate() gives index and item together
// and works on any iterable, not only on sequences.

void RangeLenEnumerate::check_stmt(const Stmt& stmt, std::string_view /*source*/,
                                   const LineStarts& line_starts, Findings& findings) {
  const For* loop = stmt.as<For>();
  if (!loop || !range_len_argument(*loop->iter)) return;
  findings.push_back(make_finding(RANGE_LEN_ENUMERATE_CODE,
                                  std::string(RANGE_LEN_ENUMERATE_MESSAGE), loop->iter->range,
                                  line_starts));
}

// ---------------------------------------------------------------------------
// Flags a for loop over range(len(xs)): when the index only serves to fetch
// xs[i], iterating over xs itself is shorter and cannot go out of range.

void RangeLenDirectIteration::check_stmt(const Stmt& stmt, std::string_view source,
                                         const LineStarts& line_starts, Findings& findings) {
  if (stmt.kind != StmtKind::For) return;
  const Expr* sequence = range_len_argument(*stmt.as<For>()->iter);
  if (!sequence) return;
  findings.push_back(make_finding(
      RANGE_LEN_DIRECT_ITERATION_CODE,
      fill(RANGE_LEN_DIRECT_ITERATION_MESSAGE, {source_slice(sequence->range, source)}),
      stmt.range, line_starts));
}

// ---------------------------------------------------------------------------
// Flags a loop variable that neither the body nor the else branch reads: `_`
// tells the reader that only the repetition matters.

void UnusedLoopVariable::check_stmt(const Stmt& stmt, std::string_view source,
                                    const LineStarts& line_starts, Findings& findings) {
  const For* loop = stmt.as<For>();
  if (!loop) return;
  const Name* target = loop->target->as<Name>();
  if (!target || target->id == "_") return;
  if (loop_mentions_name(*loop, target->id, source)) return;
  std::string message = fill(UNUSED_LOOP_VARIABLE_MESSAGE, {target->id});
  // The variable outlives the loop: code after it, or around it in an outer
  // loop, may read the last value. Renaming is offered only when the name
  // appears nowhere else in the text.
  const bool read_elsewhere = contains_word(source.substr(0, stmt.range.start), target->id) ||
                              contains_word(source.substr(stmt.range.end), target->id);
  if (read_elsewhere) {
    findings.push_back(
        make_finding(UNUSED_LOOP_VARIABLE_CODE, std::move(message), target->range, line_starts));
    return;
  }
  report_replacing(findings, UNUSED_LOOP_VARIABLE_CODE, std::move(message), target->range,
                   line_starts, "_");
}

// ---------------------------------------------------------------------------
// Flags `while True:` whose body holds no break: only an exception or the end
// of the process can stop it, which is rarely what was meant.

void WhileTrueWithoutBreak::check_stmt(const Stmt& stmt, std::string_view /*source*/,
                                       const LineStarts& line_starts, Findings& findings) {
  const While* loop = stmt.as<While>();
  if (!loop) return;
  const Constant* test = loop->test->as<Constant>();
  if (!test || test->value_kind != ConstantKind::Bool || !test->bool_value) return;
  if (contains_break(loop->body)) return;
  findings.push_back(make_finding(WHILE_TRUE_WITHOUT_BREAK_CODE,
                                  std::string(WHILE_TRUE_WITHOUT_BREAK_MESSAGE), stmt.range,
                                  line_starts));
}

// ---------------------------------------------------------------------------
// Flags `while len(q) > 0:` and its three siblings: the collection's own
// truth value says whether it is empty, without computing a length each turn.

// The argument of len in `len(x) > 0`, `len(x) != 0`, `0 < len(x)` or
// `0 != len(x)`.
static const Expr* nonempty_len_argument(const Expr& test) noexcept {
  const Compare* compare = test.as<Compare>();
  if (!compare || compare->ops.size() != 1 || compare->comparators.size() != 1) return nullptr;
  const CmpOp op = compare->ops[0];
  const Expr& right = *compare->comparators[0];
  if (is_integer_zero(*compare->left)) {
    return op == CmpOp::Lt || op == CmpOp::NotEq ? single_argument_of(right, "len") : nullptr;
  }
  if (!is_integer_zero(right) || (op != CmpOp::Gt && op != CmpOp::NotEq)) return nullptr;
  return single_argument_of(*compare->left, "len");
}

void WhileLenComparison::check_stmt(const Stmt& stmt, std::string_view source,
                                    const LineStarts& line_starts, Findings& findings) {
  const While* loop = stmt.as<While>();
  if (!loop) return;
  const Expr* subject = nonempty_len_argument(*loop->test);
  if (!subject) return;
  const std::string_view text = source_slice(subject->range, source);
  std::string message = fill(WHILE_LEN_COMPARISON_MESSAGE, {text, text});
  // `while *xs:` does not parse, so a starred argument gets no fix.
  if (subject->kind == ExprKind::Starred) {
    findings.push_back(make_finding(WHILE_LEN_COMPARISON_CODE, std::move(message),
                                    loop->test->range, line_starts));
    return;
  }
  // A subject such as `x := f()` or one spanning lines keeps parentheses.
  report_replacing(findings, WHILE_LEN_COMPARISON_CODE, std::move(message), loop->test->range,
                   line_starts, condition_text(*subject, loop->test->range, source));
}

// ---------------------------------------------------------------------------
// Flags `for line in f.readlines():`: the file object yields its lines one by
// one, while readlines() first loads the whole file into a list.

void ForOverReadlines::check_stmt(const Stmt& stmt, std::string_view source,
                                  const LineStarts& line_starts, Findings& findings) {
  if (stmt.kind != StmtKind::For) return;
  const Expr& iter = *stmt.as<For>()->iter;
  const Expr* receiver = receiver_of_method_call(iter, "readlines");
  if (!receiver) return;
  report_dropping_method(findings, FOR_OVER_READLINES_CODE, FOR_OVER_READLINES_MESSAGE,
                         stmt.range, *receiver, iter, source, line_starts);
}

// ---------------------------------------------------------------------------
// Flags a statement of a for loop's body that deletes from, adds to or empties
// the collection the loop runs over: the iteration then skips or repeats items.

static constexpr std::array<std::string_view, 7> MUTATING_METHODS{
    "pop", "clear", "remove", "append", "insert", "__delitem__", "__setitem__"};

// The call when `stmt` is an expression statement such as `xs.remove(x)`.
static const Call* mutating_call_on(const Stmt& stmt, std::string_view collection) noexcept {
  const ExprStmt* expr_stmt = stmt.as<ExprStmt>();
  if (!expr_stmt) return nullptr;
  const Call* call = expr_stmt->value->as<Call>();
  if (!call) return nullptr;
  const Attribute* method = call->func->as<Attribute>();
  if (!method || !is_name(*method->value, collection)) return nullptr;
  return std::ranges::find(MUTATING_METHODS, method->attr) != MUTATING_METHODS.end() ? call
                                                                                      : nullptr;
}

// The number of `collection[...]` targets of a del statement.
static size_t item_deletions(const Delete& del, std::string_view collection) noexcept {
  return std::ranges::count_if(del.targets, [collection](const Expr* target) {
    const Subscript* item = target->as<Subscript>();
    return item && is_name(*item->value, collection);
  });
}

static void report_mutation(Findings& findings, std::string_view collection, SourceRange at,
                            const LineStarts& line_starts) {
  findings.push_back(make_finding(MUTATION_WHILE_ITERATING_CODE,
                                  fill(MUTATION_WHILE_ITERATING_MESSAGE, {collection}), at,
                                  line_starts));
}

void MutationWhileIterating::check_stmt(const Stmt& stmt, std::string_view /*source*/,
                                        const LineStarts& line_starts, Findings& findings) {
  const For* loop = stmt.as<For>();
  if (!loop) return;
  const Name* collection = loop->iter->as<Name>();
  if (!collection) return;
  for (const Stmt* inner : loop->body) {
    if (const Delete* del = inner->as<Delete>()) {
      const size_t deletions = item_deletions(*del, collection->id);
      for (size_t i = 0; i < deletions; ++i) {
        report_mutation(findings, collection->id, del->range, line_starts);
      }
    } else if (const Call* call = mutating_call_on(*inner, collection->id)) {
      report_mutation(findings, collection->id, call->range, line_starts);
    }
  }
}

// ---------------------------------------------------------------------------
// Flags a loop with an else branch and a break that leaves it: the else body
// runs only when no break happened, which readers often get wrong.

void LoopElseWithBreak::check_stmt(const Stmt& stmt, std::string_view /*source*/,
                                   const LineStarts& line_starts, Findings& findings) {
  StmtList body;
  StmtList orelse;
  if (const For* loop = stmt.as<For>()) {
    body = loop->body;
    orelse = loop->orelse;
  } else if (const While* loop = stmt.as<While>()) {
    body = loop->body;
    orelse = loop->orelse;
  }
  if (orelse.empty() || !loop_body_breaks(body)) return;
  findings.push_back(make_finding(LOOP_ELSE_WITH_BREAK_CODE,
                                  std::string(LOOP_ELSE_WITH_BREAK_MESSAGE), stmt.range,
                                  line_starts));
}

// ---------------------------------------------------------------------------
// Flags `for i in list(range(n)):`: a range is already iterable, and the list
// only costs memory proportional to n.

void ListRangeIteration::check_stmt(const Stmt& stmt, std::string_view source,
                                    const LineStarts& line_starts, Findings& findings) {
  const For* loop = stmt.as<For>();
  if (!loop) return;
  const Expr* range = single_argument_of(*loop->iter, "list");
  if (!range || !call_of_name(*range, "range")) return;
  report_replacing(findings, LIST_RANGE_ITERATION_CODE, std::string(LIST_RANGE_ITERATION_MESSAGE),
                   loop->iter->range, line_starts, std::string(source_slice(range->range, source)));
}

}  // namespace cv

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

#include "mentions.h"
#include "negation.h"
#include "predicates.h"
#include "report.h"
#include "search.h"
#include "source_text.h"

namespace cv {

// ---------------------------------------------------------------------------
// Shared predicates of the family.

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

// Whether a statement of `stmts` is or holds a break. Nested loops are entered
// only when `enter_loops` is set; definitions never are, as no break leaves
// them. Every form of with, try and match is entered, with all its bodies: a
// break in any of them leaves the loop around it.
static bool holds_break(StmtList stmts, bool enter_loops) {
  struct Visitor {
    bool enter_loops;
    SearchStep visit(const Stmt& stmt) const {
      if (stmt.kind == StmtKind::Break) return SearchStep::Found;
      if (stmt.as<FunctionDef>() || stmt.as<ClassDef>()) return SearchStep::Skip;
      const bool is_loop = stmt.as<For>() || stmt.as<While>();
      return is_loop && !enter_loops ? SearchStep::Skip : SearchStep::Descend;
    }
    SearchStep visit(const Expr& /*expr*/, ChildRole /*role*/) const { return SearchStep::Skip; }
  };
  TreeSearch search;
  search.add(stmts);
  return search.found(Visitor{enter_loops});
}

// A break anywhere below, also one that leaves only an inner loop.
static bool contains_break(StmtList stmts) { return holds_break(stmts, true); }

// A break that leaves the loop whose body `stmts` is.
static bool loop_body_breaks(StmtList stmts) { return holds_break(stmts, false); }

// ---------------------------------------------------------------------------
// Flags `for k in d.keys():`: iterating a dict already yields its keys, and
// the extra call builds a view for nothing.

void ForOverDictKeys::check_stmt(const Stmt& stmt, std::string_view source,
                                 const LineStarts& line_starts, Findings& findings) {
  const For* loop = stmt.as<For>();
  if (!loop) return;
  const Expr* receiver = receiver_of_method_call(*loop->iter, "keys");
  if (!receiver) return;
  report_dropping_method(findings, CODE, FOR_OVER_DICT_KEYS_MESSAGE, loop->iter->range, *receiver,
                         *loop->iter, source, line_starts);
  note_keys_receiver(findings.back(), *receiver);
}

// ---------------------------------------------------------------------------
// Flags `for i in range(len(xs)):`: enumerate() gives index and item together
// and works on any iterable, not only on sequences.

void RangeLenEnumerate::check_stmt(const Stmt& stmt, std::string_view /*source*/,
                                   const LineStarts& line_starts, Findings& findings) {
  const For* loop = stmt.as<For>();
  if (!loop || !range_len_argument(*loop->iter)) return;
  findings.push_back(
      make_finding(CODE, std::string(RANGE_LEN_ENUMERATE_MESSAGE), loop->iter->range, line_starts));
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
      CODE, fill(RANGE_LEN_DIRECT_ITERATION_MESSAGE, {source_slice(sequence->range, source)}),
      stmt.range, line_starts));
}

// Whether any statement of `body` mentions `name`, nested scopes included.
static bool body_mentions(StmtList body, std::string_view name, std::string_view source) {
  return std::ranges::any_of(
      body, [&](const Stmt* stmt) { return stmt_mentions_name(*stmt, name, source); });
}

// Whether the text names a function that reads a module's or class's names
// by their text: locals(), vars(), globals(), eval or exec.
static bool text_reads_names_at_run_time(const WordSpans& words) {
  constexpr std::array<std::string_view, 5> READERS{"locals", "vars", "globals", "eval", "exec"};
  return std::ranges::any_of(READERS,
                             [&words](std::string_view word) { return words.contains(word); });
}

// Whether renaming the variable of `loop` to `_` keeps what the code does.
// The variable outlives the loop, so nothing that can see it may read it: in
// a function that is the function's body with the scopes nested in it (a
// `global` or `nonlocal` there hands the variable to a wider scope); at
// module or class level, where any code of the file can reach it, the whole
// text. Nor may anything read it by its text (`'%(item)s' % locals()`). And
// `_` itself must not be in use there, since the rename would shadow it (a
// translation function `_()`, for one). What a function's body mentions and
// where the file's words stand are gathered once: a question per loop costs
// a lookup, not a search.
bool UnusedLoopVariable::can_become_underscore(const For& loop, std::string_view source) {
  const std::string_view name = loop.target->as<Name>()->id;
  const Stmt* owner = scopes.owner();
  if (owner && owner->as<FunctionDef>()) {
    const BodyMentions& mentions = scopes.mentions(source);
    if (!mentions.declares_wider) {
      return !mentions.anywhere.contains(name, source) &&
             !mentions.anywhere.contains("_", source) && !mentions.reads_names_at_run_time;
    }
  }
  if (!words) words = std::make_unique<WordSpans>(source);
  if (text_reads_names_at_run_time(*words)) return false;
  // The loop's own body and else branch were searched above.
  return !words->contains_outside(name, loop.range) && !words->contains("_");
}

// ---------------------------------------------------------------------------
// Flags a loop variable that neither the body nor the else branch reads: `_`
// tells the reader that only the repetition matters.

void UnusedLoopVariable::enter_scope() { scopes.enter(); }

void UnusedLoopVariable::leave_scope(Findings& /*findings*/) { scopes.leave(); }

void UnusedLoopVariable::check_stmt(const Stmt& stmt, std::string_view source,
                                    const LineStarts& line_starts, Findings& findings) {
  if (stmt.as<FunctionDef>() || stmt.as<ClassDef>()) {
    scopes.open(stmt);
    return;
  }
  const For* loop = stmt.as<For>();
  if (!loop) return;
  const Name* target = loop->target->as<Name>();
  if (!target || target->id == "_") return;
  for (StmtList stmts : {loop->body, loop->orelse}) {
    for (const Stmt* inner : stmts) {
      if (stmt_mentions_name(*inner, target->id, source)) return;
    }
  }
  std::string message = fill(UNUSED_LOOP_VARIABLE_MESSAGE, {target->id});
  if (!can_become_underscore(*loop, source)) {
    findings.push_back(make_finding(CODE, std::move(message), target->range, line_starts));
    return;
  }
  report_replacing(findings, CODE, std::move(message), target->range, line_starts, "_");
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
  findings.push_back(
      make_finding(CODE, std::string(WHILE_TRUE_WITHOUT_BREAK_MESSAGE), stmt.range, line_starts));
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
  if (is_int_constant(*compare->left, 0)) {
    return op == CmpOp::Lt || op == CmpOp::NotEq ? single_argument_of(right, "len") : nullptr;
  }
  if (!is_int_constant(right, 0) || (op != CmpOp::Gt && op != CmpOp::NotEq)) return nullptr;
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
    findings.push_back(make_finding(CODE, std::move(message), loop->test->range, line_starts));
    return;
  }
  // A subject such as `x := f()` or one spanning lines keeps parentheses.
  report_replacing(findings, CODE, std::move(message), loop->test->range,
                   line_starts, condition_text(*subject, *loop->test, source),
                   BuiltinSet::of({"len"}));
  // Only a built-in collection is surely true exactly when it has a length.
  note_type(findings, *subject, SIZED_TYPES);
}

// ---------------------------------------------------------------------------
// Flags `for line in f.readlines():`: the file object yields its lines one by
// one, while readlines() first loads the whole file into a list. A body that
// uses the file itself (`f.readline()`, `f.seek(0)`, `f.close()`) would then
// meet a file that the loop is still reading, so it keeps readlines(); so
// does a body that calls code that may read it: any function, where the
// file is a module's name, or a def, lambda or generator of its own scope
// that mentions it.

// Whether `body` uses the object `receiver` reads: a name by any mention, any
// other receiver (`self.fp`) where the same text stands as an expression.
static bool body_uses(StmtList body, const Expr& receiver, std::string_view source) {
  if (const Name* name = receiver.as<Name>()) return body_mentions(body, name->id, source);
  struct Visitor {
    std::string_view text;
    std::string_view source;
    SearchStep visit(const Stmt& /*stmt*/) const { return SearchStep::Descend; }
    SearchStep visit(const Expr& expr, ChildRole /*role*/) const {
      return source_slice(expr.range, source) == text ? SearchStep::Found : SearchStep::Descend;
    }
  };
  TreeSearch search;
  search.add(body);
  return search.found(Visitor{source_slice(receiver.range, source), source});
}

// Whether code other than the loop's body may read the file named `name`
// while the loop runs: the scope's own is the module, or declares it
// `global` or `nonlocal`, or a def, class, lambda or generator within the
// scope mentions it.
bool ForOverReadlines::is_shared(std::string_view name, std::string_view source) {
  if (!scopes.owner()) return true;
  const BodyMentions& mentions = scopes.mentions(source);
  return mentions.declared.contains(name) || mentions.in_nested_scopes.contains(name, source);
}

void ForOverReadlines::enter_scope() { scopes.enter(); }

void ForOverReadlines::leave_scope(Findings& /*findings*/) { scopes.leave(); }

void ForOverReadlines::check_stmt(const Stmt& stmt, std::string_view source,
                                  const LineStarts& line_starts, Findings& findings) {
  if (stmt.as<FunctionDef>() || stmt.as<ClassDef>()) {
    scopes.open(stmt);
    return;
  }
  if (stmt.kind != StmtKind::For) return;
  const For& loop = *stmt.as<For>();
  const Expr* receiver = receiver_of_method_call(*loop.iter, "readlines");
  if (!receiver) return;
  const Name* file = receiver->as<Name>();
  if (body_uses(loop.body, *receiver, source) || (file && is_shared(file->id, source))) {
    findings.push_back(make_finding(CODE, std::string(FOR_OVER_READLINES_MESSAGE), stmt.range,
                                    line_starts));
    return;
  }
  report_dropping_method(findings, CODE, FOR_OVER_READLINES_MESSAGE, stmt.range, *receiver,
                         *loop.iter, source, line_starts);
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
  findings.push_back(make_finding(MutationWhileIterating::CODE,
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
  findings.push_back(
      make_finding(CODE, std::string(LOOP_ELSE_WITH_BREAK_MESSAGE), stmt.range, line_starts));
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
  report_replacing(findings, CODE, std::string(LIST_RANGE_ITERATION_MESSAGE), loop->iter->range,
                   line_starts, std::string(source_slice(range->range, source)),
                   BuiltinSet::of({"list", "range"}));
}

}  // namespace cv

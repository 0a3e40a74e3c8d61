// Rules on loop bodies and assignments. Two of them search a loop's body for
// what it holds (function definitions, list concatenations) through the
// statements that only group code (if, with, try, match) and stop at nested
// loops, whose own check reports what they hold; the search keeps a work list
// instead of recursing, so deep nesting costs memory, not stack. The fixes
// move operands into new places (after `or`, after `+=`, into a call), so an
// operand that would bind differently or break its line there is wrapped in
// parentheses; everywhere else its text stays as written.
#include "loop_bodies.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>

#include "../analyze/precedence.h"
#include "../text/chars.h"
#include "../text/python_source.h"
#include "negation.h"
#include "predicates.h"
#include "report.h"
#include "source_text.h"
#include "work_list.h"

namespace cv {

namespace {

// The statement lists still to search, the innermost last; a list gives up
// its statements in source order.
class PendingStatements {
 public:
  explicit PendingStatements(StmtList statements) { push(statements); }

  void push(StmtList statements) {
    if (!statements.empty()) lists_.push(statements);
  }

  // The next statement in search order, or null when the search is done.
  const Stmt* next() {
    if (lists_.empty()) return nullptr;
    StmtList top = lists_.pop();
    if (top.size() > 1) lists_.push(top.subspan(1));
    return top.front();
  }

 private:
  WorkList<StmtList, 16> lists_;
};

// The bodies of a for, async for or while loop.
struct LoopParts {
  StmtList body;
  StmtList orelse;
};

}  // namespace

static std::optional<LoopParts> loop_parts(const Stmt& stmt) noexcept {
  if (const For* loop = stmt.as<For>()) return LoopParts{loop->body, loop->orelse};
  if (const While* loop = stmt.as<While>()) return LoopParts{loop->body, loop->orelse};
  return std::nullopt;
}

// Queues the bodies a loop search enters, last first so the first comes out
// first: an if's body and else body, a with's body, a try's body, handler
// bodies, else and finally bodies, and each match case. Loops, definitions
// and simple statements add nothing.
static void push_nested_bodies(const Stmt& stmt, PendingStatements& pending) {
  if (const If* branch = stmt.as<If>()) {
    pending.push(branch->orelse);
    pending.push(branch->body);
  } else if (const With* with = stmt.as<With>()) {
    pending.push(with->body);
  } else if (const Try* attempt = stmt.as<Try>()) {
    pending.push(attempt->finalbody);
    pending.push(attempt->orelse);
    const auto& handlers = attempt->handlers;
    for (auto handler = handlers.rbegin(); handler != handlers.rend(); ++handler) {
      pending.push(handler->body);
    }
    pending.push(attempt->body);
  } else if (const Match* match = stmt.as<Match>()) {
    for (auto arm = match->cases.rbegin(); arm != match->cases.rend(); ++arm) {
      pending.push(arm->body);
    }
  }
}

// The value a lone `return v` or `... = v` in an if body produces.
static const Expr* returned_or_assigned_value(const Stmt& stmt) noexcept {
  if (const Return* ret = stmt.as<Return>()) return ret->value;
  if (const Assign* assign = stmt.as<Assign>()) return assign->value;
  return nullptr;
}

// N for a statement `N.append(...)` or `N.extend(...)`, else empty.
static std::string_view grown_list_name(const Stmt& stmt) noexcept {
  const ExprStmt* statement = stmt.as<ExprStmt>();
  const Call* call = statement ? statement->value->as<Call>() : nullptr;
  const Attribute* method = call ? call->func->as<Attribute>() : nullptr;
  if (!method || (method->attr != "append" && method->attr != "extend")) return {};
  const Name* receiver = method->value->as<Name>();
  return receiver ? receiver->id : std::string_view{};
}

// The one name every statement of `body` appends to or extends, else empty.
static std::string_view list_grown_by(StmtList body) noexcept {
  std::string_view grown;
  for (const Stmt* stmt : body) {
    const std::string_view name = grown_list_name(*stmt);
    if (name.empty() || (!grown.empty() && name != grown)) return {};
    grown = name;
  }
  return grown;
}

static std::string_view augmented_operator_text(Operator op) noexcept {
  switch (op) {
    case Operator::Add: return "+";
    case Operator::Sub: return "-";
    case Operator::Mult: return "*";
    case Operator::MatMult: return {};  // `@=` is left alone
    case Operator::Div: return "/";
    case Operator::Mod: return "%";
    case Operator::Pow: return "**";
    case Operator::LShift: return "<<";
    case Operator::RShift: return ">>";
    case Operator::BitOr: return "|";
    case Operator::BitXor: return "^";
    case Operator::BitAnd: return "&";
    case Operator::FloorDiv: return "//";
  }
  return {};
}

// The fixes below lift texts out of the parentheses that may have held their
// line breaks.
static std::string lifted_text(const Expr& expr, std::string_view source, bool needs_brackets) {
  const std::string_view text = source_slice(expr.range, source);
  return parenthesized_if(text, needs_brackets || text_shape(text).open_line_break);
}

// The right side of `x op= v`, which takes anything but a bare `:=`.
static std::string augmented_value_text(const Expr& value, std::string_view source) {
  return lifted_text(value, source, value.kind == ExprKind::NamedExpr);
}

// The operand after `or`: what binds more loosely than `and` (a conditional
// expression would take `x or` into its own branch; lambda, `:=`, yield, a
// tuple without its own parentheses) is wrapped.
static std::string or_operand_text(const Expr& operand, std::string_view source) {
  return lifted_text(operand, source, binding_of(operand) < Binding::And);
}

static void report_def_in_loop(std::string_view name, const FunctionDef& def,
                               const LineStarts& line_starts, Findings& findings) {
  findings.push_back(make_finding(FunctionDefinedInLoop::CODE,
                                  fill(FUNCTION_DEFINED_IN_LOOP_MESSAGE, {name}), def.range,
                                  line_starts));
}

// Reports each function defined in `statements` outside nested loops and
// classes; a definition's own body is not searched.
static void find_defs_in_loop(StmtList statements, const LineStarts& line_starts,
                              Findings& findings) {
  PendingStatements pending(statements);
  while (const Stmt* stmt = pending.next()) {
    if (const FunctionDef* def = stmt->as<FunctionDef>()) {
      report_def_in_loop(def->name, *def, line_starts, findings);
      continue;
    }
    push_nested_bodies(*stmt, pending);
  }
}

// `T = T + [...]`: `T.append(e)` for one plain element, else `T.extend([...])`
// (a starred element may add any number of items).
static void report_list_concat(const Assign& assign, std::string_view source,
                               const LineStarts& line_starts, Findings& findings) {
  const Name* target = single_name_target(assign);
  if (!target) return;
  const BinOp* concat = assign.value->as<BinOp>();
  if (!concat || concat->op != Operator::Add || !is_name(*concat->left, target->id)) return;
  const List* added = concat->right->as<List>();
  if (!added) return;
  const std::string_view name = target->id;
  const bool appends = added->elts.size() == 1 && added->elts[0]->kind != ExprKind::Starred;
  std::string replacement =
      appends ? fill(LIST_CONCATENATION_APPEND_REPLACEMENT,
                     {name, operand_text(*added->elts[0], source, OperandSlot::Element)})
              : fill(LIST_CONCATENATION_EXTEND_REPLACEMENT,
                     {name, source_slice(added->range, source)});
  report_replacing(findings, ListConcatenationInLoop::CODE,
                   fill(LIST_CONCATENATION_IN_LOOP_MESSAGE, {name, name, name, name}), assign.range,
                   line_starts, std::move(replacement));
  // The list grows in place, which a caller, another module or the instances
  // of a class sharing it see; in a class body it grew nothing the class had.
  note_premise(findings, Premise::UNSHARED, *target, IMMUTABLE_TYPES);
}

// Reports each matching assignment of `statements` outside nested loops and
// definitions, in the order the search meets them.
static void find_list_concat_in_loop(StmtList statements, std::string_view source,
                                     const LineStarts& line_starts, Findings& findings) {
  PendingStatements pending(statements);
  while (const Stmt* stmt = pending.next()) {
    if (const Assign* assign = stmt->as<Assign>()) {
      report_list_concat(*assign, source, line_starts, findings);
      continue;
    }
    push_nested_bodies(*stmt, pending);
  }
}

// ---------------------------------------------------------------------------
// Flags `s += name` and `s += str(x)`: built up piece by piece, a string is
// copied whole on every step, where `"".join(parts)` copies each piece once.

void AugmentedStringConcatenation::check_stmt(const Stmt& stmt, std::string_view /*source*/,
                                              const LineStarts& line_starts, Findings& findings) {
  const AugAssign* augmented = stmt.as<AugAssign>();
  if (!augmented || augmented->op != Operator::Add) return;
  if (!augmented->value->as<Name>() && !call_of_name(*augmented->value, "str")) return;
  findings.push_back(make_finding(CODE, std::string(AUGMENTED_STRING_CONCATENATION_MESSAGE),
                                  augmented->range, line_starts));
}

// ---------------------------------------------------------------------------
// Flags `if k in d: return d[k]`: the key is hashed and looked up twice where
// `d.get(k)` looks it up once.

void DoubleDictLookup::check_stmt(const Stmt& stmt, std::string_view source,
                                  const LineStarts& line_starts, Findings& findings) {
  const If* branch = stmt.as<If>();
  if (!branch || !branch->orelse.empty() || branch->body.size() != 1) return;
  const Compare* test = branch->test->as<Compare>();
  if (!test || test->ops.size() != 1 || test->ops[0] != CmpOp::In) return;
  const Name* dict = test->comparators[0]->as<Name>();
  if (!dict) return;
  const Expr* value = returned_or_assigned_value(*branch->body[0]);
  const Subscript* lookup = value ? value->as<Subscript>() : nullptr;
  if (!lookup || !is_name(*lookup->value, dict->id)) return;
  const std::string_view key = source_slice(test->left->range, source);
  if (source_slice(lookup->slice->range, source) != key) return;
  const std::string argument = operand_text(*lookup->slice, source, OperandSlot::Element);
  report_replacing(findings, CODE, fill(DOUBLE_DICT_LOOKUP_MESSAGE, {dict->id, key, dict->id, key}),
                   lookup->range, line_starts,
                   fill(DOUBLE_DICT_LOOKUP_REPLACEMENT, {dict->id, argument}));
  // Any other mapping may lack get() or look up through its own __getitem__.
  note_type(findings, *dict, TypeSet::DICT);
}

// ---------------------------------------------------------------------------
// Flags a for loop that only appends to a list just set to `[]`: a
// comprehension says the same in one expression and runs faster.

void ManualAppendLoop::enter_scope() { empty_list_names.clear(); }

void ManualAppendLoop::check_stmt(const Stmt& stmt, std::string_view /*source*/,
                                  const LineStarts& line_starts, Findings& findings) {
  if (const Assign* assign = stmt.as<Assign>()) {
    const Name* target = single_name_target(*assign);
    const List* value = assign->value->as<List>();
    if (target && value && value->elts.empty()) empty_list_names.insert(target->id);
    return;
  }
  if (stmt.kind != StmtKind::For) return;
  const For* loop = stmt.as<For>();
  if (!loop->orelse.empty()) return;
  const std::string_view grown = list_grown_by(loop->body);
  if (grown.empty() || !empty_list_names.contains(grown)) return;
  findings.push_back(
      make_finding(CODE, std::string(MANUAL_APPEND_LOOP_MESSAGE), loop->range, line_starts));
}

// ---------------------------------------------------------------------------
// Flags `f = open(p)` and a bare `open(p)`: the file stays open until the
// object is collected, or for good if an exception skips the close.

void OpenWithoutWith::check_stmt(const Stmt& stmt, std::string_view /*source*/,
                                 const LineStarts& line_starts, Findings& findings) {
  const Expr* value = nullptr;
  if (const Assign* assign = stmt.as<Assign>()) {
    value = assign->value;
  } else if (const ExprStmt* statement = stmt.as<ExprStmt>()) {
    value = statement->value;
  }
  const Call* call = value ? call_of_name(*value, "open") : nullptr;
  if (!call) return;
  findings.push_back(
      make_finding(CODE, std::string(OPEN_WITHOUT_WITH_MESSAGE), call->range, line_starts));
}

// ---------------------------------------------------------------------------
// Flags `x = x + y` and its siblings: `x += y` names the target once and lets
// mutable values update in place.

void NonAugmentedAssignment::check_stmt(const Stmt& stmt, std::string_view source,
                                        const LineStarts& line_starts, Findings& findings) {
  const Assign* assign = stmt.as<Assign>();
  const Name* target = assign ? single_name_target(*assign) : nullptr;
  if (!target) return;
  const BinOp* operation = assign->value->as<BinOp>();
  if (!operation || !is_name(*operation->left, target->id)) return;
  const std::string_view op = augmented_operator_text(operation->op);
  if (op.empty()) return;
  const std::string_view name = target->id;
  report_replacing(findings, CODE, fill(NON_AUGMENTED_ASSIGNMENT_MESSAGE, {name, name, name}),
                   assign->range, line_starts,
                   fill(NON_AUGMENTED_ASSIGNMENT_REPLACEMENT,
                        {name, op, augmented_value_text(*operation->right, source)}));
  // `x op= y` changes a list, dict, set or bytearray in place where `x = x
  // op y` made a new one: a caller, another module or the instances of a
  // class sharing the object would see it. Whatever the right side, only a
  // value that cannot change is safe there.
  note_premise(findings, Premise::UNSHARED, *target, IMMUTABLE_TYPES);
}

// ---------------------------------------------------------------------------
// Flags `if not x: x = default`: `x = x or default` says the same in one
// statement without a branch.

void IfNotAssignDefault::enter_scope() { in_class_body.enter(std::exchange(opening_class, false)); }

void IfNotAssignDefault::leave_scope(Findings& /*findings*/) { in_class_body.leave(); }

void IfNotAssignDefault::check_stmt(const Stmt& stmt, std::string_view source,
                                    const LineStarts& line_starts, Findings& findings) {
  if (stmt.as<FunctionDef>() || stmt.as<ClassDef>()) {
    opening_class = stmt.kind == StmtKind::ClassDef;
    return;
  }
  const If* branch = stmt.as<If>();
  if (!branch || !branch->orelse.empty() || branch->body.size() != 1) return;
  const Assign* assign = branch->body[0]->as<Assign>();
  if (!assign || assign->targets.size() != 1) return;
  const UnaryOp* negation = branch->test->as<UnaryOp>();
  if (!negation || negation->op != UnaryOpKind::Not) return;
  const std::string_view subject = source_slice(negation->operand->range, source);
  if (source_slice(assign->targets[0]->range, source) != subject) return;
  const std::string_view fallback = source_slice(assign->value->range, source);
  std::string message =
      fill(IF_NOT_ASSIGN_DEFAULT_MESSAGE, {subject, subject, fallback, subject, subject, fallback});
  // `x = x or d` stores on every pass, where the branch stored only when the
  // value was unset: into an attribute or item that runs a setter, or raises
  // for a read-only property or a frozen dataclass. A plain name just binds,
  // but in a class body the test may read the module's name where the
  // assignment always binds a class attribute.
  if (assign->targets[0]->kind != ExprKind::Name || in_class_body.current) {
    findings.push_back(make_finding(CODE, std::move(message), branch->range, line_starts));
    return;
  }
  std::string replacement = fill(IF_NOT_ASSIGN_DEFAULT_REPLACEMENT,
                                 {subject, subject, or_operand_text(*assign->value, source)});
  if (is_elif(*branch, source)) replacement = elif_as_else(*branch, replacement, source);
  report_replacing(findings, CODE, std::move(message), branch->range, line_starts,
                   std::move(replacement));
}

// ---------------------------------------------------------------------------
// Flags a with statement whose whole body is another with: one statement can
// hold both context managers, one indentation level less.

void NestedWith::check_stmt(const Stmt& stmt, std::string_view /*source*/,
                            const LineStarts& line_starts, Findings& findings) {
  if (stmt.kind != StmtKind::With) return;
  const With* outer = stmt.as<With>();
  if (outer->body.size() != 1 || outer->body[0]->kind != StmtKind::With) return;
  findings.push_back(
      make_finding(CODE, std::string(NESTED_WITH_MESSAGE), outer->range, line_starts));
}

// ---------------------------------------------------------------------------
// Flags a def inside a loop's bodies: the function object is rebuilt on every
// pass, and a closure over the loop variable sees only its last value.

void FunctionDefinedInLoop::check_stmt(const Stmt& stmt, std::string_view /*source*/,
                                       const LineStarts& line_starts, Findings& findings) {
  const std::optional<LoopParts> loop = loop_parts(stmt);
  if (!loop) return;
  find_defs_in_loop(loop->body, line_starts, findings);
  find_defs_in_loop(loop->orelse, line_starts, findings);
}

// ---------------------------------------------------------------------------
// Flags `items = items + [x]` in a loop body: each pass copies the whole list,
// quadratic in total, where append or extend grows it in place.

void ListConcatenationInLoop::check_stmt(const Stmt& stmt, std::string_view source,
                                         const LineStarts& line_starts, Findings& findings) {
  const std::optional<LoopParts> loop = loop_parts(stmt);
  if (!loop) return;
  find_list_concat_in_loop(loop->body, source, line_starts, findings);
}

}  // namespace cv

// Exception handling rules. The handler rules report every handler of a try
// statement when the walk reaches the statement, before its bodies, one finding
// per matching handler in handler order. The raise and del rules follow the
// handler bodies through the handler hooks; entering a function or class body
// starts their count afresh, since its code runs outside any handler around it.
// Known limit: leaving that body does not restore the count, so the rest of a
// handler after a nested definition is treated as outside any handler.
#include "exceptions.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>

#include "predicates.h"
#include "report.h"
#include "search.h"

namespace cv {

// A try with `except` clauses; `except*` clauses always name a type and are
// left to the rules that say so.
static const Try* try_with_except(const Stmt& stmt) noexcept {
  return stmt.kind == StmtKind::Try ? stmt.as<Try>() : nullptr;
}

static bool is_bare_raise(const Stmt& stmt) noexcept {
  const Raise* raise = stmt.as<Raise>();
  return raise && !raise->exc;
}

static bool is_only_pass(StmtList body) noexcept {
  return body.size() == 1 && body[0]->kind == StmtKind::Pass;
}

static bool is_only_bare_raise(StmtList body) noexcept {
  return body.size() == 1 && is_bare_raise(*body[0]);
}

// The keyword of a statement that leaves a `finally` body early, else empty.
static std::string_view flow_keyword(const Stmt& stmt) noexcept {
  if (stmt.kind == StmtKind::Return) return "return";
  if (stmt.kind == StmtKind::Break) return "break";
  if (stmt.kind == StmtKind::Continue) return "continue";
  return {};
}

// ---------------------------------------------------------------------------
// Flags `except:` without a type: it also catches SystemExit and
// KeyboardInterrupt, so the program can no longer be stopped or exit cleanly.

void BareExcept::check_stmt(const Stmt& stmt, std::string_view /*source*/,
                            const LineStarts& line_starts, Findings& findings) {
  const Try* try_stmt = try_with_except(stmt);
  if (!try_stmt) return;
  for (const ExceptHandler& handler : try_stmt->handlers) {
    if (handler.type) continue;
    findings.push_back(
        make_finding(CODE, std::string(BARE_EXCEPT_MESSAGE), handler.range, line_starts));
  }
}

// ---------------------------------------------------------------------------
// Flags `except: pass`: every error, interrupts included, vanishes without a
// trace, which makes failures impossible to diagnose.

void BareExceptPass::check_stmt(const Stmt& stmt, std::string_view /*source*/,
                                const LineStarts& line_starts, Findings& findings) {
  const Try* try_stmt = try_with_except(stmt);
  if (!try_stmt) return;
  for (const ExceptHandler& handler : try_stmt->handlers) {
    if (handler.type || handler.name || !is_only_pass(handler.body)) continue;
    findings.push_back(
        make_finding(CODE, std::string(BARE_EXCEPT_PASS_MESSAGE), handler.range, line_starts));
  }
}

// ---------------------------------------------------------------------------
// Flags handlers whose whole body is a bare `raise`: the clause adds nothing
// but noise around the try statement.

void ReraiseOnlyExceptHandler::check_stmt(const Stmt& stmt, std::string_view /*source*/,
                                          const LineStarts& line_starts, Findings& findings) {
  const Try* try_stmt = try_with_except(stmt);
  if (!try_stmt) return;
  for (const ExceptHandler& handler : try_stmt->handlers) {
    if (!is_only_bare_raise(handler.body)) continue;
    findings.push_back(make_finding(CODE, std::string(RERAISE_ONLY_EXCEPT_HANDLER_MESSAGE),
                                    handler.range, line_starts));
  }
}

// ---------------------------------------------------------------------------
// Flags handlers whose whole body is `pass`: the exception is dropped without
// a log line or a comment saying why that is safe.

void PassOnlyExceptHandler::check_stmt(const Stmt& stmt, std::string_view /*source*/,
                                       const LineStarts& line_starts, Findings& findings) {
  const Try* try_stmt = try_with_except(stmt);
  if (!try_stmt) return;
  for (const ExceptHandler& handler : try_stmt->handlers) {
    if (!is_only_pass(handler.body)) continue;
    findings.push_back(make_finding(CODE, std::string(PASS_ONLY_EXCEPT_HANDLER_MESSAGE),
                                    handler.range, line_starts));
  }
}

// ---------------------------------------------------------------------------
// Flags `raise X` inside a handler without `from`: the new traceback presents
// the original error as a second failure instead of as the cause.

void RaiseWithoutFromInHandler::enter_scope() { handlers.reset_handler_depth(); }
void RaiseWithoutFromInHandler::enter_handler() { handlers.increment_handler_depth(); }
void RaiseWithoutFromInHandler::leave_handler() { handlers.decrement_handler_depth(); }

void RaiseWithoutFromInHandler::check_stmt(const Stmt& stmt, std::string_view /*source*/,
                                           const LineStarts& line_starts, Findings& findings) {
  const Raise* raise = stmt.as<Raise>();
  if (!raise || !raise->exc || raise->cause) return;
  if (handlers.depth == 0) return;
  findings.push_back(make_finding(CODE, std::string(RAISE_WITHOUT_FROM_IN_HANDLER_MESSAGE),
                                  stmt.range, line_starts));
}

// ---------------------------------------------------------------------------
// Flags `del e` of the handler's own exception variable: Python already unbinds
// it when the handler ends, and deleting it early loses the exception chain.

void ExceptionVariableDeletion::enter_scope() {
  handler_depth = 0;
  handler_name.reset();
}

void ExceptionVariableDeletion::enter_handler() { ++handler_depth; }

void ExceptionVariableDeletion::leave_handler() {
  // Leaving an outermost handler body ends the name's lifetime.
  if (handler_depth <= 1) handler_name.reset();
  if (handler_depth > 0) --handler_depth;
}

void ExceptionVariableDeletion::check_stmt(const Stmt& stmt, std::string_view /*source*/,
                                           const LineStarts& line_starts, Findings& findings) {
  if (const Try* try_stmt = try_with_except(stmt)) {
    for (const ExceptHandler& handler : try_stmt->handlers) {
      if (handler.name) handler_name = handler.name;
    }
    return;
  }
  const Delete* del = stmt.as<Delete>();
  if (!del || handler_depth == 0 || !handler_name) return;
  for (const Expr* target : del->targets) {
    if (!is_name(target, *handler_name)) continue;
    findings.push_back(make_finding(
        CODE, fill(EXCEPTION_VARIABLE_DELETION_MESSAGE, {*handler_name}), stmt.range, line_starts));
  }
}

// ---------------------------------------------------------------------------
// Flags `except Exception:`: catching everything hides programming errors
// among the failures the code actually expects.

void BroadExceptionCatch::check_stmt(const Stmt& stmt, std::string_view /*source*/,
                                     const LineStarts& line_starts, Findings& findings) {
  const Try* try_stmt = try_with_except(stmt);
  if (!try_stmt) return;
  for (const ExceptHandler& handler : try_stmt->handlers) {
    if (!is_name(handler.type, "Exception")) continue;
    findings.push_back(
        make_finding(CODE, std::string(BROAD_EXCEPTION_CATCH_MESSAGE), handler.range, line_starts));
  }
}

// ---------------------------------------------------------------------------
// Flags return, break and continue directly in a `finally` body: they discard
// the exception in flight, so the failure silently disappears.

void ControlFlowInFinally::check_stmt(const Stmt& stmt, std::string_view /*source*/,
                                      const LineStarts& line_starts, Findings& findings) {
  const Try* try_stmt = stmt.as<Try>();
  if (!try_stmt) return;
  for (const Stmt* final_stmt : try_stmt->finalbody) {
    std::string_view keyword = flow_keyword(*final_stmt);
    if (keyword.empty()) continue;
    findings.push_back(make_finding(CODE, fill(CONTROL_FLOW_IN_FINALLY_MESSAGE, {keyword}),
                                    final_stmt->range, line_starts));
  }
}

// ---------------------------------------------------------------------------
// Flags `except BaseException`: it also traps SystemExit and KeyboardInterrupt;
// the fix narrows the clause to `Exception`. That is right for a handler that
// throws the exception away, so that Ctrl-C works again; a handler that keeps
// it, to raise it again after its cleanup or to hand it on (a future's
// set_exception, a worker's reply), would lose exactly the exceptions the
// narrowed clause lets by, so it keeps the clause as written.

// `exc_info=` with anything but False or None: logging then prints the
// exception being handled.
static bool asks_for_exc_info(const Keyword& keyword) noexcept {
  if (!keyword.arg || *keyword.arg != "exc_info") return false;
  const Constant* flag = constant_of_kind(*keyword.value, ConstantKind::Bool);
  return !(flag && !flag->bool_value) && !constant_of_kind(*keyword.value, ConstantKind::None);
}

// Code that reaches the exception being handled without naming it: sys's
// exc_info() and exception(), the traceback module, and a logging call that
// prints it (`log.exception(...)`, `exc_info=True`).
static bool reads_current_exception(const Expr& expr) noexcept {
  if (const Name* name = expr.as<Name>()) {
    return name->id == "exc_info" || name->id == "print_exc" || name->id == "format_exc";
  }
  if (const Call* call = expr.as<Call>()) {
    return std::ranges::any_of(call->keywords, asks_for_exc_info);
  }
  const Attribute* attribute = expr.as<Attribute>();
  if (!attribute) return false;
  if (is_name(attribute->value, "traceback") || attribute->attr == "exception") return true;
  return is_name(attribute->value, "sys") && attribute->attr == "exc_info";
}

// Built-ins that a handler may call and still throw its exception away:
// none reads the exception being handled or calls code it is handed (map,
// filter, sorted, min and max call a function they are given).
static constexpr std::array<std::string_view, 23> DISCARDING_BUILTINS{
    "all", "any", "ascii", "bool", "bytes", "dict", "float", "frozenset", "int",
    "isinstance", "issubclass", "len", "list", "print", "range", "repr", "reversed",
    "set", "str", "sum", "tuple", "type", "zip"};
// The fix names them among the built-ins it relies on.
static_assert(std::ranges::all_of(DISCARDING_BUILTINS, [](std::string_view name) {
  return std::ranges::binary_search(RELIED_BUILTIN_NAMES, name);
}));

// Looks through a handler's body for what keeps its exception: any raise of
// the handler's own code, a bare raise in a function it defines (which
// re-raises when called from the handler), a with block (whose exit may
// re-raise, as `with safe_reraise():` does), a read of the current
// exception, or code of its own that may read it: a call of anything but a
// built-in of DISCARDING_BUILTINS (`Failure()`, `d.errback()` and `log.err()`
// read `sys.exc_info()`), an await or `yield from`, a decorator or a class
// statement. The bodies of the functions and lambdas it defines run only
// when called, which is a call of its own. The built-ins called are
// gathered into `called`: the handler discards only while the file leaves
// them alone.
namespace {
struct KeptExceptionSearch {
  BuiltinSet* called;
  bool own_code = true;

  SearchStep visit(const Stmt& stmt) const {
    if (stmt.kind == StmtKind::Raise) {
      return own_code || is_bare_raise(stmt) ? SearchStep::Found : SearchStep::Descend;
    }
    if (stmt.as<With>()) return SearchStep::Found;
    if (!own_code) return SearchStep::Descend;
    if (stmt.as<ClassDef>()) return SearchStep::Found;
    const FunctionDef* function = stmt.as<FunctionDef>();
    if (!function) return SearchStep::Descend;
    if (!function->decorator_list.empty()) return SearchStep::Found;
    TreeSearch header;
    TreeSearch body;
    for_each_child(
        stmt, [&body](const Stmt& part) { body.add(&part); },
        [&header](const Expr& part, ChildRole role) { header.add(&part, role); });
    return found_in(header, body) ? SearchStep::Found : SearchStep::Skip;
  }

  SearchStep visit(const Expr& expr, ChildRole /*role*/) const {
    if (reads_current_exception(expr)) return SearchStep::Found;
    if (!own_code) return SearchStep::Descend;
    if (expr.kind == ExprKind::Await || expr.kind == ExprKind::YieldFrom) return SearchStep::Found;
    if (const Lambda* lambda = expr.as<Lambda>()) {
      TreeSearch header;
      TreeSearch body;
      for_each_child(expr, [&](const Expr& part, ChildRole role) {
        (&part == lambda->body ? body : header).add(&part, role);
      });
      return found_in(header, body) ? SearchStep::Found : SearchStep::Skip;
    }
    if (const Call* call = expr.as<Call>()) {
      const std::string_view callee = bare_callee(*call);
      if (std::ranges::find(DISCARDING_BUILTINS, callee) == DISCARDING_BUILTINS.end()) {
        return SearchStep::Found;
      }
      *called |= BuiltinSet::named(callee);
    }
    return SearchStep::Descend;
  }

  // A definition's header (decorators, defaults) runs now, its body later.
  bool found_in(TreeSearch& header, TreeSearch& body) const {
    return header.found(KeptExceptionSearch{called}) ||
           body.found(KeptExceptionSearch{called, false});
  }
};
}  // namespace

// The built-ins a handler that throws its exception away calls, or nothing
// where the handler keeps it.
static std::optional<BuiltinSet> discarding_calls(const ExceptHandler& handler) {
  if (handler.name) return std::nullopt;
  BuiltinSet called;
  TreeSearch search;
  search.add(handler.body);
  if (search.found(KeptExceptionSearch{&called})) return std::nullopt;
  return called;
}

// A clause for SystemExit or KeyboardInterrupt, alone or in a tuple: after
// it, a BaseException clause can no longer see those two, and narrowing it
// would only let other exceptions by (CancelledError, GeneratorExit).
static bool catches_exit_or_interrupt(const ExceptHandler& handler) noexcept {
  if (!handler.type) return false;
  const auto is_exit = [](const Expr* type) {
    return is_name(type, "SystemExit") || is_name(type, "KeyboardInterrupt");
  };
  const ExprList listed = display_elements(*handler.type);
  return is_exit(handler.type) || std::ranges::any_of(listed, is_exit);
}

void BaseExceptionCatch::check_stmt(const Stmt& stmt, std::string_view /*source*/,
                                    const LineStarts& line_starts, Findings& findings) {
  const Try* try_stmt = stmt.as<Try>();
  if (!try_stmt) return;
  bool after_exit_clause = false;
  for (const ExceptHandler& handler : try_stmt->handlers) {
    const bool exits_already_pass = after_exit_clause;
    after_exit_clause = after_exit_clause || catches_exit_or_interrupt(handler);
    if (!is_name(handler.type, "BaseException")) continue;
    const SourceRange name = handler.type->range;
    Finding finding =
        make_finding(CODE, std::string(BASE_EXCEPTION_CATCH_MESSAGE), name, line_starts);
    const std::optional<BuiltinSet> called =
        exits_already_pass ? std::nullopt : discarding_calls(handler);
    if (called) {
      finding.fix = Fix{std::string(BASE_EXCEPTION_CATCH_REPLACEMENT), name.start, name.end,
                        BuiltinSet::of({"BaseException", "Exception"}) | *called};
    }
    findings.push_back(std::move(finding));
  }
}

// ---------------------------------------------------------------------------
// Flags a bare `raise` outside any handler body: with no exception being
// handled it fails with RuntimeError instead of re-raising.

void BareRaiseOutsideHandler::enter_scope() { handlers.reset_handler_depth(); }
void BareRaiseOutsideHandler::enter_handler() { handlers.increment_handler_depth(); }
void BareRaiseOutsideHandler::leave_handler() { handlers.decrement_handler_depth(); }

void BareRaiseOutsideHandler::check_stmt(const Stmt& stmt, std::string_view /*source*/,
                                         const LineStarts& line_starts, Findings& findings) {
  if (!is_bare_raise(stmt) || handlers.depth != 0) return;
  findings.push_back(
      make_finding(CODE, std::string(BARE_RAISE_OUTSIDE_HANDLER_MESSAGE), stmt.range, line_starts));
}

}  // namespace cv

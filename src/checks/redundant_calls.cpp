// Redundant call rules. Each looks at one Call and its direct parts. The fixes
// replace the whole call by simpler text: the argument alone, a literal, or
// the argument with a method. An argument moved out of the call loses the
// call's brackets, so it is parenthesized where it binds more loosely than
// its new place demands, or spans lines. A call written with keyword
// arguments is still reported but gets no fix: the fix would drop them, and
// with them their evaluation and the error the call raises.
#include "redundant_calls.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "negation.h"
#include "predicates.h"
#include "report.h"
#include "source_text.h"

namespace cv {

// The call's callee when it is a method call `receiver.<attr>(...)`.
static const Attribute* method_of(const Call& call) noexcept {
  return call.func->as<Attribute>();
}

static bool has_no_arguments(const Call& call) noexcept {
  return call.args.empty() && call.keywords.empty();
}

// [] or a bare list() or set() call: the empty default of a setdefault that
// collects values.
static bool is_empty_list_or_set(const Expr& expr) noexcept {
  if (const List* list = expr.as<List>()) return list->elts.empty();
  const Call* call = expr.as<Call>();
  if (!call || !has_no_arguments(*call)) return false;
  const Name* func = call->func->as<Name>();
  return func && (func->id == "list" || func->id == "set");
}

// Reports `call`, with a fix replacing it by `replacement` unless the call
// has keyword arguments the fix would drop.
// The fix relies on the bare callee, and on `also`, meaning the built-ins.
static void report_call(Findings& findings, std::string_view code, std::string message,
                        const Call& call, const LineStarts& line_starts,
                        std::string replacement, BuiltinSet also = {}) {
  if (!call.keywords.empty()) {
    findings.push_back(make_finding(code, std::move(message), call.range, line_starts));
    return;
  }
  report_replacing(findings, code, std::move(message), call.range, line_starts,
                   std::move(replacement), BuiltinSet::named(bare_callee(call)) | also);
}

// The argument of `str(...)` when it is surely a string already: a string
// constant, or the result of `.join`, str, repr or ascii. A join on a bytes
// literal gives bytes, which str() turns into their repr.
static bool is_string_valued(const Expr& expr) noexcept {
  if (const Constant* constant = expr.as<Constant>()) return constant->value_kind == ConstantKind::Str;
  const Call* call = expr.as<Call>();
  if (!call) return false;
  if (const Attribute* method = method_of(*call)) {
    if (method->attr != "join") return false;
    const Constant* receiver = method->value->as<Constant>();
    return !receiver || receiver->value_kind != ConstantKind::Bytes;
  }
  const Name* func = call->func->as<Name>();
  return func && (func->id == "str" || func->id == "repr" || func->id == "ascii");
}

// Whether a string-valued `expr` is surely a string: a join on a separator
// other than a string literal may join bytes, which str() turns into their
// repr.
static bool is_surely_str(const Expr& expr) noexcept {
  const Call* call = expr.as<Call>();
  const Attribute* method = call ? method_of(*call) : nullptr;
  return !method || constant_of_kind(*method->value, ConstantKind::Str) != nullptr;
}

// ---------------------------------------------------------------------------
// Flags `handler.call()` without positional arguments: calling the object
// itself says the same with less indirection.

void RedundantCallMethod::check_expr(const Expr& expr, std::string_view /*source*/,
                                     const LineStarts& line_starts, Findings& findings) {
  const Call* call = expr.as<Call>();
  if (!call || !call->args.empty()) return;
  const Attribute* method = method_of(*call);
  if (!method || method->attr != "call") return;
  findings.push_back(
      make_finding(CODE, std::string(REDUNDANT_CALL_METHOD_MESSAGE), call->range, line_starts));
}

// ---------------------------------------------------------------------------
// Flags `bool(x)`: the value's own truth is what a test uses, so the call only
// adds a lookup and a call.

void RedundantBoolCall::check_stmt(const Stmt& stmt, std::string_view /*source*/,
                                   const LineStarts& /*line_starts*/, Findings& /*findings*/) {
  const ExprStmt* statement = stmt.as<ExprStmt>();
  if (!statement) return;
  discarded.clear();
  discarded.push_back(statement->value);
  for (size_t i = 0; i < discarded.size(); ++i) {
    if (const BoolOp* operation = discarded[i]->as<BoolOp>()) {
      discarded.push_back(operation->values.back());
    } else if (const IfExp* choice = discarded[i]->as<IfExp>()) {
      discarded.push_back(choice->body);
      discarded.push_back(choice->orelse);
    }
  }
}

void RedundantBoolCall::check_expr(const Expr& expr, std::string_view source,
                                   const LineStarts& line_starts, Findings& findings) {
  const Call* call = call_of_name(expr, "bool");
  if (!call || call->args.size() != 1) return;
  const Expr& argument = *call->args[0];
  // `*args` cannot stand where the call stood, and outside a truth test the
  // argument's own value would replace a bool. A call whose value is thrown
  // away is there for what `__bool__` does (raise, say, in `pytest.raises`),
  // which the bare argument would not call.
  std::optional<std::string> replacement;
  const bool is_discarded = std::ranges::find(discarded, &expr) != discarded.end();
  if (argument.kind != ExprKind::Starred && !is_discarded) {
    replacement = truth_text(argument, *call, source);
  }
  if (!replacement) {
    findings.push_back(
        make_finding(CODE, std::string(REDUNDANT_BOOL_CALL_MESSAGE), call->range, line_starts));
    return;
  }
  report_call(findings, CODE, std::string(REDUNDANT_BOOL_CALL_MESSAGE), *call, line_starts,
              std::move(*replacement));
}

// ---------------------------------------------------------------------------
// Flags `template.format(x)` with positional arguments: an f-string puts each
// value where it is shown and formats faster.

void FormatMethodCall::check_expr(const Expr& expr, std::string_view /*source*/,
                                  const LineStarts& line_starts, Findings& findings) {
  const Call* call = expr.as<Call>();
  if (!call || call->args.empty()) return;
  const Attribute* method = method_of(*call);
  if (!method || method->attr != "format") return;
  findings.push_back(
      make_finding(CODE, std::string(FORMAT_METHOD_CALL_MESSAGE), call->range, line_starts));
}

// ---------------------------------------------------------------------------
// Flags `d.setdefault(k, []).append(v)`: it builds a new empty container on
// every call, even when the key exists; a defaultdict builds one only when needed.

void SetdefaultAppend::check_expr(const Expr& expr, std::string_view /*source*/,
                                  const LineStarts& line_starts, Findings& findings) {
  const Call* call = expr.as<Call>();
  if (!call) return;
  const Attribute* method = method_of(*call);
  if (!method || (method->attr != "append" && method->attr != "add")) return;
  const Call* inner = method->value->as<Call>();
  if (!inner || inner->args.size() != 2) return;
  const Attribute* inner_method = method_of(*inner);
  if (!inner_method || inner_method->attr != "setdefault") return;
  if (!is_empty_list_or_set(*inner->args[1])) return;
  findings.push_back(
      make_finding(CODE, std::string(SETDEFAULT_APPEND_MESSAGE), call->range, line_starts));
}

// ---------------------------------------------------------------------------
// Flags `list()`, `dict()` and `tuple()`: the literal says the same without a
// name lookup and a call.

void EmptyCollectionCall::check_expr(const Expr& expr, std::string_view /*source*/,
                                     const LineStarts& line_starts, Findings& findings) {
  const Call* call = expr.as<Call>();
  if (!call || !has_no_arguments(*call)) return;
  const Name* func = call->func->as<Name>();
  if (!func) return;
  std::string_view literal;
  if (func->id == "list") literal = "[]";
  if (func->id == "dict") literal = "{}";
  if (func->id == "tuple") literal = "()";
  if (literal.empty()) return;
  report_call(findings, CODE, fill(EMPTY_COLLECTION_CALL_MESSAGE, {literal, func->id}), *call,
              line_starts, std::string(literal));
}

// ---------------------------------------------------------------------------
// Flags `str(...)` around what already is a string: the conversion copies
// nothing and hides that the value was a string all along.

void RedundantStrCall::check_expr(const Expr& expr, std::string_view source,
                                  const LineStarts& line_starts, Findings& findings) {
  const Call* call = call_of_name(expr, "str");
  if (!call || call->args.size() != 1) return;
  const Expr& argument = *call->args[0];
  if (!is_string_valued(argument)) return;
  std::string message = fill(REDUNDANT_STR_CALL_MESSAGE, {source_slice(argument.range, source)});
  if (!is_surely_str(argument)) {
    findings.push_back(make_finding(CODE, std::move(message), call->range, line_starts));
    return;
  }
  // A str(), repr() or ascii() inside gives a string only as the built-in.
  const Call* inner = argument.as<Call>();
  report_call(findings, CODE, std::move(message), *call, line_starts,
              operand_text(argument, source, OperandSlot::Receiver),
              inner ? BuiltinSet::named(bare_callee(*inner)) : BuiltinSet());
}

// ---------------------------------------------------------------------------
// Flags `list(d.keys())`: iterating a dict already yields its keys, so the
// view is an extra call and object.

void ListOfDictView::check_expr(const Expr& expr, std::string_view source,
                                const LineStarts& line_starts, Findings& findings) {
  const Call* call = call_of_name(expr, "list");
  if (!call || call->args.size() != 1) return;
  const Call* view = call->args[0]->as<Call>();
  if (!view || !has_no_arguments(*view)) return;
  const Attribute* method = method_of(*view);
  if (!method || method->attr != "keys") return;
  const Expr& dict = *method->value;
  report_call(
      findings, CODE,
      fill(LIST_OF_DICT_VIEW_MESSAGE, {source_slice(dict.range, source), LIST_OF_DICT_VIEW_METHOD}),
      *call, line_starts,
      fill(LIST_OF_DICT_VIEW_REPLACEMENT, {operand_text(dict, source, OperandSlot::Element)}));
  note_keys_receiver(findings.back(), dict);
}

// ---------------------------------------------------------------------------
// Flags `copy.copy([...])` and `copy.copy({...})`: the display's own `.copy()`
// needs no import and no generic dispatch.

void CopyCopyOfLiteral::check_expr(const Expr& expr, std::string_view source,
                                   const LineStarts& line_starts, Findings& findings) {
  const Call* call = expr.as<Call>();
  if (!call || call->args.size() != 1) return;
  const Attribute* method = method_of(*call);
  if (!method || method->attr != "copy") return;
  const Name* module = method->value->as<Name>();
  if (!module || module->id != "copy") return;
  const Expr& display = *call->args[0];
  if (display.kind != ExprKind::List && display.kind != ExprKind::Dict) return;
  const std::string_view text = source_slice(display.range, source);
  report_call(findings, CODE, fill(COPY_COPY_OF_LITERAL_MESSAGE, {text, text}), *call,
              line_starts, fill(COPY_COPY_OF_LITERAL_REPLACEMENT, {text}));
  // Another `copy` (`from x import copy`) may copy otherwise, or deeply.
  note_premise(findings, Premise::MODULE, *module);
}

// ---------------------------------------------------------------------------
// Flags `x.pop(0)` and `x.insert(0, ...)`: on a list they move every other
// element, where a deque takes constant time at either end.

void ListFrontOperation::check_expr(const Expr& expr, std::string_view /*source*/,
                                    const LineStarts& line_starts, Findings& findings) {
  const Call* call = expr.as<Call>();
  if (!call || call->args.empty() || !is_int_constant(*call->args[0], 0)) return;
  const Attribute* method = method_of(*call);
  if (!method) return;
  std::string_view label;
  if (method->attr == "pop" && call->args.size() == 1) label = LIST_FRONT_POP_LABEL;
  if (method->attr == "insert") label = LIST_FRONT_INSERT_LABEL;
  if (label.empty()) return;
  findings.push_back(
      make_finding(CODE, fill(LIST_FRONT_OPERATION_MESSAGE, {label}), call->range, line_starts));
}

}  // namespace cv

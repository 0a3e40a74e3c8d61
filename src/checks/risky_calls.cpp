// Risky, deprecated and blocking API calls. Every rule here reads one call (or
// one constant) and the few scope flags it keeps; a callee counts only when it
// is spelled exactly as the rule expects, so `import os as o` hides
// `o.system()` and `from os import system` hides `system()`.
//
// The logging fix rewrites an f-string into a %-format and its arguments.
// A field with a format specifier gets no fix: %-formatting converts the
// value where the f-string asks its own __format__, so the rewritten call
// could log other text or fail to format.
#include "risky_calls.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "../text/utf8.h"
#include "constant_text.h"
#include "predicates.h"
#include "report.h"
#include "source_text.h"

namespace cv {

// The attr of a callee written `module.attr` with a bare name before the dot,
// else empty (an attr is never empty).
static std::string_view module_attr(const Call& call, std::string_view module) noexcept {
  const Attribute* attribute = call.func->as<Attribute>();
  if (!attribute || !is_name(*attribute->value, module)) return {};
  return attribute->attr;
}

static bool has_loader_keyword(std::span<const Keyword> keywords) noexcept {
  return std::any_of(keywords.begin(), keywords.end(),
                     [](const Keyword& keyword) { return keyword.arg == "Loader"; });
}

static bool is_blocking_call(std::string_view module, std::string_view function) noexcept {
  return std::any_of(BLOCKING_CALLS.begin(), BLOCKING_CALLS.end(), [&](const BlockingCall& call) {
    return call.module == module && (call.function.empty() || call.function == function);
  });
}

// ---------------------------------------------------------------------------
// Magic numbers. The exemptions are stated on the number's decimal text; they
// are tested on the value so that no text is built for the many constants
// that pass: an integral float's text is its integer's digits, and "0.5" is
// the only exempt text with a point.

static bool is_exempt_integer(uint64_t n) noexcept {
  if (n <= 9) return true;
  if ((n >= 100 && n <= 599) || (n >= 1000 && n <= 2099)) return true;
  return std::ranges::find(MAGIC_NUMBER_COMMON_VALUES, n) != MAGIC_NUMBER_COMMON_VALUES.end() ||
         std::ranges::find(MAGIC_NUMBER_EXEMPT_VALUES, n) != MAGIC_NUMBER_EXEMPT_VALUES.end();
}

static bool is_exempt_number(const Constant& constant) noexcept {
  if (constant.value_kind == ConstantKind::Int) {
    return constant.int_value.fits_u64() && is_exempt_integer(constant.int_value.low_u64());
  }
  const double value = constant.float_value;
  if (value == 0.5) return true;
  // Above this bound no integral value is exempt; it also keeps the cast exact.
  constexpr double LARGEST_EXEMPT = 31622400.0;
  if (!(value >= 0 && value <= LARGEST_EXEMPT) || value != std::floor(value)) return false;
  return is_exempt_integer(static_cast<uint64_t>(value));
}

static std::string number_text(const Constant& constant) {
  if (constant.value_kind == ConstantKind::Int) return constant.int_value.to_decimal();
  return float_text(constant.float_value);
}

// ---------------------------------------------------------------------------
// Lazy logging format. Logging applies `%` only when it was given arguments,
// so percent signs are doubled only when the format gains some.

// Writes a lone surrogate (kept in the tree as its three-byte form) as a
// \u escape: its bytes are not UTF-8 and could not be returned as text.
static size_t append_surrogate_escape(std::string& out, std::string_view text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned code = ((byte(at) & 0x0Fu) << 12) | ((byte(at + 1) & 0x3Fu) << 6) |
                        (byte(at + 2) & 0x3Fu);
  constexpr std::string_view HEX = "0123456789abcdef";
  out.append("\\u");
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(HEX[(code >> shift) & 0xFu]);
  return at + 3;
}

// Appends literal f-string text to a double-quoted Python literal.
static void append_format_text(std::string& out, std::string_view text, bool double_percent) {
  for (size_t at = 0; at < text.size();) {
    if (is_surrogate_at(text, at)) {
      at = append_surrogate_escape(out, text, at);
      continue;
    }
    const char c = text[at++];
    switch (c) {
      case '\t': out.append("\\t"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '%': out.append(double_percent ? "%%" : "%"); break;
      case '\0': out.append("\\x00"); break;  // source text may hold no NUL byte
      default: out.push_back(c);
    }
  }
}

// Whether a field has a format specifier; the empty one of `{n:}` formats
// as none does.
static bool has_format_specifier(const FormattedValue& field) noexcept {
  if (!field.format_spec) return false;
  const JoinedStr* specifier = field.format_spec->as<JoinedStr>();
  return !specifier || !specifier->values.empty();
}

// Appends a field's %-conversion; false for a field with a format specifier.
// `%.2f` is float formatting, where `{n:.2f}` asks the value's own
// __format__: a Decimal would lose digits, and a type that formats its own
// way would print something else or fail. Without a specifier an f-string
// calls `format(value, "")`, which gives str() for the built-in types, as
// `%s` does; a conversion (`!s`, `!r`, `!a`) gives a str first, the same.
static bool append_conversion(std::string& out, const FormattedValue& field) {
  if (has_format_specifier(field)) return false;
  out.push_back('%');
  out.push_back(field.conversion == 'r' || field.conversion == 'a'
                    ? static_cast<char>(field.conversion)
                    : 's');
  return true;
}

// A value that would not stand alone as one call argument is parenthesized:
// a bare tuple would split into several, a yield would not parse.
static void append_argument(std::string& out, const Expr& value, std::string_view source) {
  const bool wrap = value.kind == ExprKind::Tuple || value.kind == ExprKind::Yield ||
                    value.kind == ExprKind::YieldFrom;
  out.append(", ");
  if (wrap) out.push_back('(');
  out.append(source_slice(value.range, source));
  if (wrap) out.push_back(')');
}

// The double-quoted %-format of `fstring` followed by its argument texts, or
// none when logging would print something else. Positional arguments after
// the message already fill %-placeholders of the f-string's text.
// A field without conversion formats its value by `format(value, "")`,
// which `%s` matches by `str()` only for the built-in types: those values go
// to `plain_values`, for the file to show.
static std::optional<std::string> lazy_logging_arguments(const JoinedStr& fstring,
                                                         std::string_view source,
                                                         bool has_later_arguments,
                                                         std::vector<const Expr*>& plain_values) {
  const bool has_fields = std::any_of(fstring.values.begin(), fstring.values.end(),
                                      [](const Expr* part) { return part->as<FormattedValue>(); });
  if (has_fields && has_later_arguments) return std::nullopt;
  std::string out = "\"";
  std::string arguments;
  for (const Expr* part : fstring.values) {
    if (const Constant* text = part->as<Constant>()) {
      append_format_text(out, text->text, has_fields);
      continue;
    }
    const FormattedValue* field = part->as<FormattedValue>();
    if (!field) continue;
    if (!append_conversion(out, *field)) return std::nullopt;
    if (field->conversion == -1) plain_values.push_back(field->value);
    append_argument(arguments, *field->value, source);
  }
  out.push_back('"');
  out.append(arguments);
  return out;
}

// ---------------------------------------------------------------------------
// Flags os.system(): it runs its argument through a shell, which invites
// injection and hides the exit status handling that subprocess.run() gives.

void OsSystemCall::check_expr(const Expr& expr, std::string_view /*source*/,
                              const LineStarts& line_starts, Findings& findings) {
  const Call* call = expr.as<Call>();
  if (!call || module_attr(*call, "os") != "system") return;
  findings.push_back(
      make_finding(CODE, std::string(OS_SYSTEM_CALL_MESSAGE), call->range, line_starts));
}

// ---------------------------------------------------------------------------
// Flags time.time(): wall-clock time jumps with clock changes and has a coarse
// resolution, so intervals measured with it are unreliable.

void TimeTimeCall::check_expr(const Expr& expr, std::string_view /*source*/,
                              const LineStarts& line_starts, Findings& findings) {
  const Call* call = expr.as<Call>();
  if (!call || module_attr(*call, "time") != "time") return;
  findings.push_back(
      make_finding(CODE, std::string(TIME_TIME_CALL_MESSAGE), call->range, line_starts));
}

// ---------------------------------------------------------------------------
// Flags os.path functions: pathlib.Path expresses the same operations as
// methods of one object, which reads better and composes.

void OsPathCall::check_expr(const Expr& expr, std::string_view /*source*/,
                            const LineStarts& line_starts, Findings& findings) {
  const Call* call = expr.as<Call>();
  const Attribute* function = call ? call->func->as<Attribute>() : nullptr;
  const Attribute* path = function ? function->value->as<Attribute>() : nullptr;
  if (!path || path->attr != "path" || !is_name(*path->value, "os")) return;
  findings.push_back(
      make_finding(CODE, fill(OS_PATH_CALL_MESSAGE, {function->attr}), call->range, line_starts));
}

// ---------------------------------------------------------------------------
// Flags re.compile() (or a bare compile()) inside function and class bodies:
// the pattern is compiled again each time that code runs.

void ReCompileInFunction::enter_scope() { scopes.increment_scope_depth(); }
void ReCompileInFunction::leave_scope(Findings& /*findings*/) { scopes.decrement_scope_depth(); }

void ReCompileInFunction::check_expr(const Expr& expr, std::string_view /*source*/,
                                     const LineStarts& line_starts, Findings& findings) {
  if (scopes.depth < 2) return;
  const Call* call = expr.as<Call>();
  if (!call) return;
  if (module_attr(*call, "re") != "compile" && !is_name(*call->func, "compile")) return;
  findings.push_back(
      make_finding(CODE, std::string(RE_COMPILE_IN_FUNCTION_MESSAGE), call->range, line_starts));
}

// ---------------------------------------------------------------------------
// Flags eval() and exec(): they run whatever text reaches them, so any input
// that flows there becomes code.

void EvalExecCall::check_expr(const Expr& expr, std::string_view /*source*/,
                              const LineStarts& line_starts, Findings& findings) {
  const Call* call = expr.as<Call>();
  const Name* callee = call ? call->func->as<Name>() : nullptr;
  if (!callee || (callee->id != "eval" && callee->id != "exec")) return;
  findings.push_back(
      make_finding(CODE, fill(EVAL_EXEC_CALL_MESSAGE, {callee->id}), call->range, line_starts));
}

// ---------------------------------------------------------------------------
// Flags pickle.load()/loads(): unpickling runs code chosen by whoever wrote
// the data.

void PickleLoadCall::check_expr(const Expr& expr, std::string_view /*source*/,
                                const LineStarts& line_starts, Findings& findings) {
  const Call* call = expr.as<Call>();
  if (!call) return;
  const std::string_view attr = module_attr(*call, "pickle");
  if (attr != "load" && attr != "loads") return;
  findings.push_back(
      make_finding(CODE, std::string(PICKLE_LOAD_CALL_MESSAGE), call->range, line_starts));
}

// ---------------------------------------------------------------------------
// Flags yaml.load() without a Loader keyword: the default loader of old
// PyYAML versions builds arbitrary Python objects from the document.

void UnsafeYamlLoad::check_expr(const Expr& expr, std::string_view /*source*/,
                                const LineStarts& line_starts, Findings& findings) {
  const Call* call = expr.as<Call>();
  if (!call || module_attr(*call, "yaml") != "load") return;
  if (has_loader_keyword(call->keywords)) return;
  findings.push_back(
      make_finding(CODE, std::string(UNSAFE_YAML_LOAD_MESSAGE), call->range, line_starts));
}

// ---------------------------------------------------------------------------
// Flags asyncio.get_event_loop() and asyncio.ensure_future(): both are
// deprecated in their implicit forms and have clearer replacements.

void DeprecatedAsyncioCall::check_expr(const Expr& expr, std::string_view /*source*/,
                                       const LineStarts& line_starts, Findings& findings) {
  const Call* call = expr.as<Call>();
  if (!call) return;
  const std::string_view attr = module_attr(*call, "asyncio");
  std::string_view message;
  if (attr == "get_event_loop") message = DEPRECATED_ASYNCIO_GET_EVENT_LOOP_MESSAGE;
  if (attr == "ensure_future") message = DEPRECATED_ASYNCIO_ENSURE_FUTURE_MESSAGE;
  if (message.empty()) return;
  findings.push_back(make_finding(CODE, std::string(message), call->range, line_starts));
}

// ---------------------------------------------------------------------------
// Flags blocking calls in the body of an async def: they stall the event loop
// and every other task with it.

void BlockingCallInAsyncFunction::enter_scope() {
  async_flags.push_back(pending_async);
  pending_async = 0;
}

void BlockingCallInAsyncFunction::leave_scope(Findings& /*findings*/) {
  if (!async_flags.empty()) async_flags.pop_back();
}

void BlockingCallInAsyncFunction::check_stmt(const Stmt& stmt, std::string_view /*source*/,
                                             const LineStarts& /*line_starts*/,
                                             Findings& /*findings*/) {
  if (stmt.kind == StmtKind::AsyncFunctionDef) pending_async = 1;
}

void BlockingCallInAsyncFunction::check_expr(const Expr& expr, std::string_view /*source*/,
                                             const LineStarts& line_starts, Findings& findings) {
  if (async_flags.empty() || async_flags.back() != 1) return;
  const Call* call = expr.as<Call>();
  if (!call) return;
  std::string_view module;
  std::string_view function;
  if (const Name* name = call->func->as<Name>()) {
    function = name->id;
  } else if (const Attribute* attribute = call->func->as<Attribute>()) {
    const Name* owner = attribute->value->as<Name>();
    if (!owner) return;
    module = owner->id;
    function = attribute->attr;
  }
  if (function.empty() || !is_blocking_call(module, function)) return;
  std::string message = module.empty()
                            ? fill(BLOCKING_BUILTIN_IN_ASYNC_FUNCTION_MESSAGE, {function})
                            : fill(BLOCKING_CALL_IN_ASYNC_FUNCTION_MESSAGE, {module, function});
  findings.push_back(make_finding(CODE, std::move(message), call->range, line_starts));
}

// ---------------------------------------------------------------------------
// Flags unnamed numbers in function and class bodies: a name would say what
// the value means and keep its copies in step. A run of them is reported
// once, until another rule reports something in between.

void MagicNumber::enter_scope() { scopes.increment_scope_depth(); }
void MagicNumber::leave_scope(Findings& /*findings*/) { scopes.decrement_scope_depth(); }

void MagicNumber::check_expr(const Expr& expr, std::string_view /*source*/,
                             const LineStarts& line_starts, Findings& findings) {
  if (scopes.depth < 2) return;
  const Constant* constant = expr.as<Constant>();
  if (!constant) return;
  if (constant->value_kind != ConstantKind::Int && constant->value_kind != ConstantKind::Float) {
    return;
  }
  if (!findings.empty() && findings.back().code == CODE) return;
  if (is_exempt_number(*constant)) return;
  findings.push_back(make_finding(CODE, fill(MAGIC_NUMBER_MESSAGE, {number_text(*constant)}),
                                  constant->range, line_starts));
}

// ---------------------------------------------------------------------------
// Flags print(), breakpoint() and pdb.set_trace(): leftovers of a debugging
// session that write to stdout or stop the program.

void DebuggingCall::check_expr(const Expr& expr, std::string_view /*source*/,
                               const LineStarts& line_starts, Findings& findings) {
  const Call* call = expr.as<Call>();
  if (!call) return;
  std::string_view message;
  if (module_attr(*call, "pdb") == "set_trace") message = DEBUGGING_PDB_MESSAGE;
  if (is_name(*call->func, "breakpoint")) message = DEBUGGING_BREAKPOINT_MESSAGE;
  if (is_name(*call->func, "print")) message = DEBUGGING_PRINT_MESSAGE;
  if (message.empty()) return;
  findings.push_back(make_finding(CODE, std::string(message), call->range, line_starts));
}

// ---------------------------------------------------------------------------
// Flags f-strings passed as a logging message: they are formatted even when
// the level is disabled, and aggregators cannot group the messages.

// Whether `name` holds "log" in any case of its ASCII letters.
static bool holds_log(std::string_view name) noexcept {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  for (size_t at = 0; at + 3 <= name.size(); ++at) {
    if (lower(name[at]) == 'l' && lower(name[at + 1]) == 'o' && lower(name[at + 2]) == 'g') {
      return true;
    }
  }
  return false;
}

// Whether the receiver of the call reads as a logger: the logging module, or a
// name or attribute whose own name holds "log" (`logger`, `_LOG`, `self.log`).
// Other `.error()` methods, of a parser or an exception class, take no
// %-style arguments, and a lazy message would make them raise.
static bool is_logger_receiver(const Expr& receiver) noexcept {
  if (const Name* name = receiver.as<Name>()) return holds_log(name->id);
  const Attribute* attribute = receiver.as<Attribute>();
  return attribute && holds_log(attribute->attr);
}

void LoggingFString::check_expr(const Expr& expr, std::string_view source,
                                const LineStarts& line_starts, Findings& findings) {
  const Call* call = expr.as<Call>();
  const Attribute* method = call ? call->func->as<Attribute>() : nullptr;
  if (!method) return;
  size_t message_index = 0;
  if (method->attr == "log") {
    message_index = 1;
  } else if (std::ranges::find(LOGGING_METHODS, method->attr) == LOGGING_METHODS.end()) {
    return;
  }
  if (call->args.size() <= message_index) return;
  const JoinedStr* fstring = call->args[message_index]->as<JoinedStr>();
  if (!fstring) return;
  std::string message(LOGGING_F_STRING_MESSAGE);
  std::optional<std::string> replacement;
  std::vector<const Expr*> plain_values;
  if (is_logger_receiver(*method->value)) {
    replacement = lazy_logging_arguments(*fstring, source, call->args.size() > message_index + 1,
                                         plain_values);
  }
  if (!replacement) {
    findings.push_back(make_finding(CODE, std::move(message), fstring->range, line_starts));
    return;
  }
  report_replacing(findings, CODE, std::move(message), fstring->range, line_starts,
                   std::move(*replacement));
  // Only the standard logging's methods take %-style arguments.
  note_premise(findings, Premise::LOGGER, *method->value);
  if (findings.back().fix) findings.back().fix->builtin_values = std::move(plain_values);
}

}  // namespace cv

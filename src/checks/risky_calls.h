// Risky, deprecated and blocking API calls: shell commands, code evaluation
// and unsafe deserialization; calls with a better modern replacement; regexes
// compiled inside functions; blocking calls in async functions; debugging
// calls left behind; f-strings handed to logging; and unnamed numeric
// literals inside functions and classes. Callees are recognised by spelling
// alone: nothing follows imports or aliases.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "../analyze/rule.h"

namespace cv {

inline constexpr std::string_view OS_SYSTEM_CALL_MESSAGE =
    "Use 'subprocess.run()' instead of 'os.system()' for subprocess control";

// The callee is matched by its written spelling, so a call to os.system reached through an alias
// or a from-import goes unreported.
struct OsSystemCall final : ExpressionRule {
  // The rule's code, which every finding it reports carries.
  static constexpr std::string_view CODE = "CPV019";
  // Limits check_expr to call expressions; each rule in this header that inspects callees declares
  // the same set.
  static constexpr ExprKinds EXPR_KINDS = expr_kinds_of<Call>();
  void check_expr(const Expr& expr, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

inline constexpr std::string_view TIME_TIME_CALL_MESSAGE =
    "Use 'time.perf_counter()' instead of 'time.time()' for benchmarking (higher resolution)";

struct TimeTimeCall final : ExpressionRule {
  static constexpr std::string_view CODE = "CPV020";
  static constexpr ExprKinds EXPR_KINDS = expr_kinds_of<Call>();
  void check_expr(const Expr& expr, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

// The placeholder takes the name of the os.path function called, so one message serves every
// function of that module.
inline constexpr std::string_view OS_PATH_CALL_MESSAGE =
    "Use 'pathlib.Path' instead of 'os.path.{}()'";

struct OsPathCall final : ExpressionRule {
  static constexpr std::string_view CODE = "CPV074";
  static constexpr ExprKinds EXPR_KINDS = expr_kinds_of<Call>();
  void check_expr(const Expr& expr, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

inline constexpr std::string_view RE_COMPILE_IN_FUNCTION_MESSAGE =
    "Move 're.compile()' to module level to avoid recompiling the regex on every call";

struct ReCompileInFunction final : ExpressionRule {
  static constexpr std::string_view CODE = "CPV041";
  static constexpr ExprKinds EXPR_KINDS = expr_kinds_of<Call>();

  // Tracks how deeply scopes are nested, so that a compile at module level can be told apart from
  // one inside a function; enter_scope and leave_scope keep it in step with the walk.
  ScopeDepth scopes;

  void enter_scope() override;
  void leave_scope(Findings& findings) override;
  void check_expr(const Expr& expr, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

// The placeholder is filled with the callee's name, so one message covers both eval and exec.
inline constexpr std::string_view EVAL_EXEC_CALL_MESSAGE =
    "Use of '{}' can lead to code injection vulnerabilities, avoid it";

struct EvalExecCall final : ExpressionRule {
  static constexpr std::string_view CODE = "CPV113";
  static constexpr ExprKinds EXPR_KINDS = expr_kinds_of<Call>();
  void check_expr(const Expr& expr, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

inline constexpr std::string_view PICKLE_LOAD_CALL_MESSAGE =
    "Use of 'pickle.load' on untrusted data is insecure, consider a safer serialization format";

struct PickleLoadCall final : ExpressionRule {
  static constexpr std::string_view CODE = "CPV114";
  static constexpr ExprKinds EXPR_KINDS = expr_kinds_of<Call>();
  void check_expr(const Expr& expr, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

inline constexpr std::string_view UNSAFE_YAML_LOAD_MESSAGE =
    "Use 'yaml.safe_load()' or specify 'Loader=yaml.SafeLoader' to avoid arbitrary code "
    "execution";

struct UnsafeYamlLoad final : ExpressionRule {
  static constexpr std::string_view CODE = "CPV115";
  static constexpr ExprKinds EXPR_KINDS = expr_kinds_of<Call>();
  void check_expr(const Expr& expr, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

// Two messages under the single code CPV123: the rule picks the one that matches which asyncio
// function was called.
inline constexpr std::string_view DEPRECATED_ASYNCIO_GET_EVENT_LOOP_MESSAGE =
    "'asyncio.get_event_loop()' is deprecated in Python 3.12+, use "
    "'asyncio.get_running_loop()' or 'asyncio.new_event_loop()'";
inline constexpr std::string_view DEPRECATED_ASYNCIO_ENSURE_FUTURE_MESSAGE =
    "'asyncio.ensure_future()' is deprecated, use 'asyncio.create_task()' instead";

struct DeprecatedAsyncioCall final : ExpressionRule {
  static constexpr std::string_view CODE = "CPV123";
  static constexpr ExprKinds EXPR_KINDS = expr_kinds_of<Call>();
  void check_expr(const Expr& expr, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

// The first form fills module and function, for table entries that have a module; the second fills
// a bare name, for an entry such as input whose module is empty.
inline constexpr std::string_view BLOCKING_CALL_IN_ASYNC_FUNCTION_MESSAGE =
    "Blocking call '{}.{}()' inside async function, use an async alternative";
inline constexpr std::string_view BLOCKING_BUILTIN_IN_ASYNC_FUNCTION_MESSAGE =
    "Blocking call '{}()' inside async function, use an async alternative";

struct BlockingCall {
  std::string_view module;    // empty for a bare name
  std::string_view function;  // empty for every function of the module
};

// An entry with an empty function covers every call on its module, so any requests, urllib or
// subprocess call counts, while from time and os only the listed functions do.
inline constexpr std::array<BlockingCall, 7> BLOCKING_CALLS{{
    {"time", "sleep"},
    {"os", "system"},
    {"os", "popen"},
    {"requests", {}},
    {"urllib", {}},
    {"subprocess", {}},
    {{}, "input"},
}};

// check_stmt sees each async def and check_expr each call; the innermost entry of async_flags
// decides whether a call lies in an async body, so a plain def nested inside an async def gets its
// own entry for its body.
struct BlockingCallInAsyncFunction final : StatementAndExpressionRule {
  static constexpr std::string_view CODE = "CPV124";
  static constexpr StmtKinds STMT_KINDS = StmtKinds{StmtKind::AsyncFunctionDef};
  static constexpr ExprKinds EXPR_KINDS = expr_kinds_of<Call>();

  // One entry per open scope, innermost last: 1 for the body of an async def.
  std::vector<uint8_t> async_flags;
  // Set by an async def and taken by the enter_scope of its body.
  uint8_t pending_async = 0;

  // Takes pending_async into a new entry for the scope being opened, so the mark set by an async
  // def reaches only the body it opens.
  void enter_scope() override;
  // Drops the innermost entry; without this the mark of a finished async body would still apply to
  // the code that follows it.
  void leave_scope(Findings& findings) override;
  void check_stmt(const Stmt& stmt, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
  void check_expr(const Expr& expr, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

// The placeholder takes the literal's text as it is reported.
inline constexpr std::string_view MAGIC_NUMBER_MESSAGE =
    "Magic number '{}' detected, assign to a named constant instead";
inline constexpr std::array<uint64_t, 7> MAGIC_NUMBER_COMMON_VALUES{10,  24,   60,  100,
                                                                    365, 1000, 1024};
// Well-known ports and durations in seconds.
inline constexpr std::array<uint64_t, 17> MAGIC_NUMBER_EXEMPT_VALUES{
    22,   80,   443,   3000,   3306,    3600,    5432,     6379,    8080,
    8443, 9090, 86400, 604800, 2592000, 2678400, 31536000, 31622400};

struct MagicNumber final : ExpressionRule {
  static constexpr std::string_view CODE = "CPV126";
  // Constant covers more than numbers, so it is not only numeric literals that reach check_expr.
  static constexpr ExprKinds EXPR_KINDS = expr_kinds_of<Constant>();

  // Keeps literals at module level out of reports, since the rule concerns literals inside
  // functions and classes.
  ScopeDepth scopes;

  void enter_scope() override;
  void leave_scope(Findings& findings) override;
  void check_expr(const Expr& expr, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

// Three messages under the single code CPV097, one for each kind of debugging call the rule names.
inline constexpr std::string_view DEBUGGING_PDB_MESSAGE =
    "Debugging 'pdb.set_trace()' call left in production code";
inline constexpr std::string_view DEBUGGING_BREAKPOINT_MESSAGE =
    "Debugging 'breakpoint()' call left in production code";
inline constexpr std::string_view DEBUGGING_PRINT_MESSAGE =
    "Debugging 'print()' call left in production code";

struct DebuggingCall final : ExpressionRule {
  static constexpr std::string_view CODE = "CPV097";
  static constexpr ExprKinds EXPR_KINDS = expr_kinds_of<Call>();
  void check_expr(const Expr& expr, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

inline constexpr std::string_view LOGGING_F_STRING_MESSAGE =
    "Use lazy '%s' formatting instead of f-string in logging call";
// The six level methods whose f-string arguments are reported; names such as log or warn are not
// in the list and do not count.
inline constexpr std::array<std::string_view, 6> LOGGING_METHODS{
    "debug", "info", "warning", "error", "critical", "exception"};

struct LoggingFString final : ExpressionRule {
  static constexpr std::string_view CODE = "CPV129";
  static constexpr ExprKinds EXPR_KINDS = expr_kinds_of<Call>();
  void check_expr(const Expr& expr, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

}  // namespace cv

// Exception handling rules: except clauses without a type, with a type that
// catches too much, or whose whole body is `pass` or a bare `raise`; raise
// statements inside and outside handlers; `del` of the exception variable in
// its handler; and flow statements directly in a `finally` body.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "../analyze/rule.h"

namespace cv {

inline constexpr std::string_view BARE_EXCEPT_MESSAGE =
    "Bare 'except:' catches all exceptions including SystemExit/KeyboardInterrupt, specify "
    "exception type";

struct BareExcept final : StatementRule {
  static constexpr std::string_view CODE = "CPV012";
  // Only try statements reach this check, and it reports one finding per except clause that names
  // no type, placed on the whole handler.
  static constexpr StmtKinds STMT_KINDS = StmtKinds{StmtKind::Try};
  void check_stmt(const Stmt& stmt, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

inline constexpr std::string_view BARE_EXCEPT_PASS_MESSAGE =
    "Bare 'except: pass' silently swallows all exceptions, at minimum log the error";

// A handler is reported only when it has no type, no `as` name and a body of exactly one `pass`;
// such a handler is also reported by BareExcept and PassOnlyExceptHandler.
struct BareExceptPass final : StatementRule {
  static constexpr std::string_view CODE = "CPV013";
  static constexpr StmtKinds STMT_KINDS = StmtKinds{StmtKind::Try};
  void check_stmt(const Stmt& stmt, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

inline constexpr std::string_view RERAISE_ONLY_EXCEPT_HANDLER_MESSAGE =
    "Except handler only re-raises, it can be removed";

// Any clause, typed or not, is reported when its body is exactly one bare `raise`; a raise with an
// expression does not count.
struct ReraiseOnlyExceptHandler final : StatementRule {
  static constexpr std::string_view CODE = "CPV072";
  static constexpr StmtKinds STMT_KINDS = StmtKinds{StmtKind::Try};
  void check_stmt(const Stmt& stmt, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

inline constexpr std::string_view PASS_ONLY_EXCEPT_HANDLER_MESSAGE =
    "Except handler only contains 'pass', exception is silently swallowed";

struct PassOnlyExceptHandler final : StatementRule {
  static constexpr std::string_view CODE = "CPV078";
  static constexpr StmtKinds STMT_KINDS = StmtKinds{StmtKind::Try};
  void check_stmt(const Stmt& stmt, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

inline constexpr std::string_view RAISE_WITHOUT_FROM_IN_HANDLER_MESSAGE =
    "Raise inside 'except' without 'from' may lose original traceback";

struct RaiseWithoutFromInHandler final : StatementRule {
  static constexpr std::string_view CODE = "CPV068";
  static constexpr StmtKinds STMT_KINDS = stmt_kinds_of<Raise>();

  // Counts the handler bodies the walk is inside. enter_scope resets it, so a raise in a function
  // defined within a handler is not reported, and the count is not restored after that function.
  HandlerDepth handlers;

  void enter_scope() override;
  void enter_handler() override;
  void leave_handler() override;
  void check_stmt(const Stmt& stmt, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

// The placeholder is filled with the name bound by the handler.
inline constexpr std::string_view EXCEPTION_VARIABLE_DELETION_MESSAGE =
    "Deleting exception variable '{}' with 'del' clears the exception chain in Python 3.12+";

struct ExceptionVariableDeletion final : StatementRule {
  static constexpr std::string_view CODE = "CPV118";
  static constexpr StmtKinds STMT_KINDS = StmtKinds{StmtKind::Try, StmtKind::Delete};

  // A view of an identifier of the tree, which outlives every check of the walk.
  std::optional<std::string_view> handler_name;
  // leave_handler never lowers this below zero, and a `del` is only reported while it is above
  // zero.
  uint64_t handler_depth = 0;

  void enter_scope() override;
  void enter_handler() override;
  void leave_handler() override;
  void check_stmt(const Stmt& stmt, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

inline constexpr std::string_view BROAD_EXCEPTION_CATCH_MESSAGE =
    "Too broad 'except Exception:', catch only the exceptions you expect";

struct BroadExceptionCatch final : StatementRule {
  static constexpr std::string_view CODE = "CPV106";
  static constexpr StmtKinds STMT_KINDS = StmtKinds{StmtKind::Try};
  void check_stmt(const Stmt& stmt, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

inline constexpr std::string_view CONTROL_FLOW_IN_FINALLY_MESSAGE =
    "'{}' inside 'finally' swallows pending exceptions and returns";

// Only statements directly in the finally body are examined; a return inside an if within the
// finally is not reported.
struct ControlFlowInFinally final : StatementRule {
  static constexpr std::string_view CODE = "CPV081";
  static constexpr StmtKinds STMT_KINDS = stmt_kinds_of<Try>();
  void check_stmt(const Stmt& stmt, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

inline constexpr std::string_view BASE_EXCEPTION_CATCH_MESSAGE =
    "'except BaseException' also catches SystemExit/KeyboardInterrupt; catch 'Exception' "
    "instead";
// The fix replaces only the type name's range, and lists BaseException, Exception and the
// built-ins the handler calls as names it relies on.
inline constexpr std::string_view BASE_EXCEPTION_CATCH_REPLACEMENT = "Exception";

// The finding sits on the type name. A fix is attached only when the handler binds no name, no
// earlier clause catches SystemExit or KeyboardInterrupt, and its body shows nothing that could
// keep the exception.
struct BaseExceptionCatch final : StatementRule {
  static constexpr std::string_view CODE = "CPV082";
  static constexpr StmtKinds STMT_KINDS = stmt_kinds_of<Try>();
  void check_stmt(const Stmt& stmt, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

inline constexpr std::string_view BARE_RAISE_OUTSIDE_HANDLER_MESSAGE =
    "Bare 'raise' outside an 'except' block raises RuntimeError (no active exception)";

struct BareRaiseOutsideHandler final : StatementRule {
  static constexpr std::string_view CODE = "CPV084";
  static constexpr StmtKinds STMT_KINDS = stmt_kinds_of<Raise>();

  // Because entering a scope resets the depth, `except E:` followed by `def f(): raise` reports
  // the raise in f, which runs outside the handler.
  HandlerDepth handlers;

  void enter_scope() override;
  void enter_handler() override;
  void leave_handler() override;
  void check_stmt(const Stmt& stmt, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

}  // namespace cv

// Complexity and size metrics: rules that measure every scope (module, function
// and class bodies) while the walk passes through it and report, when the scope
// closes, the scopes whose measure passes a fixed threshold. A finding sits at
// the `def` (or `async`) keyword of its function, start and end alike.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "../analyze/rule.h"

namespace cv {

inline constexpr uint32_t MAX_CYCLOMATIC_COMPLEXITY = 10;
inline constexpr uint32_t MAX_FUNCTION_STATEMENTS = 30;
inline constexpr uint32_t MAX_COGNITIVE_COMPLEXITY = 15;

// Where each open function or class body is reported, innermost last. The
// entry is pushed when the `def` or `class` statement is checked, just before
// its body opens, and taken back when that body closes.
struct DefLocations {
  std::vector<LineCol> stack;

  void save(const Stmt& stmt, const LineStarts& line_starts);
  LineCol take() noexcept;  // line 0, column 0 when nothing is saved
};

inline constexpr std::string_view CYCLOMATIC_COMPLEXITY_MESSAGE =
    "Cyclomatic complexity is {} (threshold: {}), consider simplifying";

struct CyclomaticComplexity final : StatementAndExpressionRule {
  static constexpr std::string_view CODE = "CPV101";
  static constexpr StmtKinds STMT_KINDS = ALL_STMT_KINDS;
  static constexpr ExprKinds EXPR_KINDS = expr_kinds_of<BoolOp>();

  ScopeSaved<uint32_t> count;
  DefLocations def_locations;

  void enter_scope() override;
  void leave_scope(Findings& findings) override;
  void check_stmt(const Stmt& stmt, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
  void check_expr(const Expr& expr, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

inline constexpr std::string_view TOO_MANY_STATEMENTS_MESSAGE =
    "Function contains {} statements (threshold: {}), consider refactoring";

struct TooManyStatements final : StatementRule {
  static constexpr std::string_view CODE = "CPV017";
  static constexpr StmtKinds STMT_KINDS = ALL_STMT_KINDS;

  ScopeSaved<uint32_t> count;
  DefLocations def_locations;

  void enter_scope() override;
  void leave_scope(Findings& findings) override;
  void check_stmt(const Stmt& stmt, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

inline constexpr std::string_view COGNITIVE_COMPLEXITY_MESSAGE =
    "Cognitive complexity is {} (threshold: {}), consider simplifying";

struct CognitiveComplexity final : StatementAndExpressionRule {
  static constexpr std::string_view CODE = "CPV102";
  static constexpr StmtKinds STMT_KINDS = ALL_STMT_KINDS;
  static constexpr ExprKinds EXPR_KINDS = expr_kinds_of<BoolOp>();

  struct Levels {
    uint32_t complexity = 1;
    uint32_t nesting = 0;
  };
  ScopeSaved<Levels> levels;
  DefLocations def_locations;

  void enter_scope() override;
  void leave_scope(Findings& findings) override;
  void enter_block() override;
  void leave_block() override;
  void check_stmt(const Stmt& stmt, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
  void check_expr(const Expr& expr, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

}  // namespace cv

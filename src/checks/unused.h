// Unused names and return consistency: rules that gather facts over a whole
// scope (module, function or class body) and judge them when it closes. The
// two name rules keep, per open scope, what it binds and what it reads; a
// closing scope hands its reads up to the scope around it, and names listed in
// `__all__` count as read. Reads come from the walk and from the parts it
// skips (unvisited_reads.h). Their findings span the binding's name.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "../analyze/rule.h"
#include "name_set.h"

namespace cv {

// Appends the names an `__all__` value lists: a string constant, a name, or
// the strings and names of a list display, whose other elements are skipped
// unread. Any other expression, a tuple display included, adds nothing.
void collect_name_list(const Expr& expr, std::vector<std::string_view>& names);

// A name bound in a scope: where its binding starts and where the bound name
// ends (a handler's name stands after its type, the finding starts at
// `except`).
struct AssignedName {
  std::string_view name;
  LineCol start;
  LineCol end;
};

inline constexpr std::string_view UNUSED_VARIABLE_MESSAGE =
    "Variable '{}' is assigned but never used";

struct UnusedVariable final : StatementAndExpressionRule {
  static constexpr std::string_view CODE = "CPV001";
  static constexpr StmtKinds STMT_KINDS = stmt_kinds_of<Assign, AugAssign, AnnAssign, For, With, Try, Import, ImportFrom, FunctionDef, ClassDef, ExprStmt, Match, TypeAlias>();
  static constexpr ExprKinds EXPR_KINDS = expr_kinds_of<Name, Lambda>();

  std::vector<AssignedName> assigned;      // bindings of the current scope, in order
  NameSet used;                            // read here or in a closed nested scope
  std::vector<std::string_view> exported;  // from `__all__`, counted as read at scope end
  std::vector<std::pair<std::vector<AssignedName>, NameSet>> saved_scopes;
  std::vector<uint8_t> class_flags;  // one per open scope: 1 for a class body
  uint64_t dataclass_depth = 0;
  bool pending_is_class = false;  // set by a class statement, taken by its body

  void enter_scope() override;
  void leave_scope(Findings& findings) override;
  void check_stmt(const Stmt& stmt, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
  void check_expr(const Expr& expr, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

// One name an import statement binds, with the range of its alias (the
// imported name and its `as` name).
struct ImportRecord {
  std::string_view bound_name;
  std::string_view full_name;  // as written; the report names the bound name
  LineCol start;
  LineCol end;
};

inline constexpr std::string_view UNUSED_IMPORT_MESSAGE = "Import '{}' is unused";

struct UnusedImport final : StatementAndExpressionRule {
  static constexpr std::string_view CODE = "CPV096";
  static constexpr StmtKinds STMT_KINDS = stmt_kinds_of<Assign, AugAssign, ExprStmt, Import, ImportFrom, FunctionDef, ClassDef, TypeAlias, AnnAssign, Try, Match>();
  static constexpr ExprKinds EXPR_KINDS = expr_kinds_of<Name, Lambda>();

  std::vector<ImportRecord> imports;            // imports of the current scope, in order
  NameSet used_names;                           // read here or in a closed nested scope
  std::vector<std::string_view> exported_names;  // from `__all__`
  std::vector<std::pair<std::vector<ImportRecord>, NameSet>> import_scopes;

  void enter_scope() override;
  void leave_scope(Findings& findings) override;
  void check_stmt(const Stmt& stmt, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
  void check_expr(const Expr& expr, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

inline constexpr std::string_view INCONSISTENT_RETURN_MESSAGE =
    "Inconsistent return statements: mix of bare 'return' and 'return <value>' in the same "
    "function";

// The returns seen in one scope, and where that scope is reported.
struct ReturnFlags {
  bool has_value_return = false;
  bool has_bare_return = false;
  LineCol def_position;  // the statement that opened the scope; line 0, column 0 for the module
};

struct InconsistentReturn final : StatementRule {
  static constexpr std::string_view CODE = "CPV105";
  static constexpr StmtKinds STMT_KINDS = stmt_kinds_of<Return, FunctionDef, ClassDef>();

  ScopeSaved<ReturnFlags> flags;
  LineCol pending_def;  // the `def` or `class` just checked, whose body opens next

  void enter_scope() override;
  void leave_scope(Findings& findings) override;
  void check_stmt(const Stmt& stmt, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

}  // namespace cv

// Naming, class and module conventions: names that shadow built-ins; class,
// function and module-constant names against their conventions; comments that
// mark unfinished work; a redundant `object` base, `__del__`, an `__init__`
// that returns a value or skips the base class's `__init__`; dataclasses
// without slots, non-string `__all__` entries, and wildcard or local imports.
#pragma once

#include <cstdint>
#include <string_view>

#include "../analyze/rule.h"

namespace cv {

// Reported once for each base written as the bare name `object`, at that base's range rather than
// at the class statement.
inline constexpr std::string_view REDUNDANT_OBJECT_BASE_MESSAGE =
    "Redundant 'object' base class in Python 3, use 'class Foo:' directly";

struct RedundantObjectBase final : StatementRule {
  static constexpr std::string_view CODE = "CPV014";
  static constexpr StmtKinds STMT_KINDS = stmt_kinds_of<ClassDef>();
  void check_stmt(const Stmt& stmt, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

inline constexpr std::string_view DEL_METHOD_DEFINED_MESSAGE =
    "__del__ method defined, use a context manager or explicit cleanup instead";

// Only a plain `def __del__` is flagged; an `async def` of that name is skipped, and the finding
// spans the whole def statement.
struct DelMethodDefined final : StatementRule {
  static constexpr std::string_view CODE = "CPV079";
  static constexpr StmtKinds STMT_KINDS = stmt_kinds_of<FunctionDef>();
  void check_stmt(const Stmt& stmt, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

// Reported at most once per import statement, however many `*` names it holds.
inline constexpr std::string_view WILDCARD_IMPORT_MESSAGE =
    "Wildcard import 'from module import *' pollutes the namespace, import specific names "
    "instead";

struct WildcardImport final : StatementRule {
  static constexpr std::string_view CODE = "CPV061";
  static constexpr StmtKinds STMT_KINDS = stmt_kinds_of<ImportFrom>();
  void check_stmt(const Stmt& stmt, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

inline constexpr std::string_view INIT_RETURNS_VALUE_MESSAGE =
    "'__init__' should not return a value, use bare 'return' instead";
// Replaces the whole return statement, so `return 1` becomes `return`. A value that may run code
// (`return self.setup()`) gets the message with no replacement.
inline constexpr std::string_view INIT_RETURNS_VALUE_REPLACEMENT = "return";

struct InitReturnsValue final : StatementRule {
  static constexpr std::string_view CODE = "CPV064";
  static constexpr StmtKinds STMT_KINDS = stmt_kinds_of<FunctionDef>();
  void check_stmt(const Stmt& stmt, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

// Each message takes the name three times: `list = []` gives "Variable 'list' shadows built-in
// 'list', rename to 'list_'".
inline constexpr std::string_view BUILTIN_SHADOWING_VARIABLE_MESSAGE =
    "Variable '{}' shadows built-in '{}', rename to '{}_'";
inline constexpr std::string_view BUILTIN_SHADOWING_FUNCTION_MESSAGE =
    "Function '{}' shadows built-in '{}', rename to '{}_'";
// The new name is offered only inside a function body. It is not offered when the old name is
// mentioned anywhere else in the file, when this new name already appears anywhere in it, or when
// the enclosing function reads names by text. A shadowing def must also have no decorators.
inline constexpr std::string_view BUILTIN_SHADOWING_REPLACEMENT = "{}_";

// Relies on order: check_stmt of a def or class runs before enter_scope of its body. check_stmt
// records what comes next, enter_scope pushes it and leave_scope pops it. Module level is wherever
// in_class_body.depth() is at most 1.
struct BuiltinShadowing final : StatementRule {
  static constexpr std::string_view CODE = "CPV067";
  static constexpr StmtKinds STMT_KINDS = stmt_kinds_of<Assign, FunctionDef, ClassDef>();

  // Whether the scope being walked is a class body; a def or class statement
  // is checked just before its body's scope is entered.
  ScopeSaved<bool> in_class_body;
  // Overwritten on every checked statement, so only the statement checked last before enter_scope
  // decides.
  bool next_scope_is_class = false;
  // The function whose body is the scope being walked, if it is one; set
  // alike.
  ScopeSaved<const FunctionDef*> function;
  // Swapped to null by enter_scope, so a scope entered later does not inherit it.
  const FunctionDef* next_function = nullptr;

  void enter_scope() override;
  void leave_scope(Findings& findings) override;
  void check_stmt(const Stmt& stmt, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

// Flags each decorator that is a bare `dataclass`, or a call of it without the keyword `slots` set
// to the literal True. So `@dataclass(slots=flag)` is still flagged.
inline constexpr std::string_view DATACLASS_WITHOUT_SLOTS_MESSAGE =
    "Use '@dataclass(slots=True)' to reduce memory usage and speed up attribute access";

struct DataclassWithoutSlots final : StatementRule {
  static constexpr std::string_view CODE = "CPV040";
  static constexpr StmtKinds STMT_KINDS = stmt_kinds_of<ClassDef>();
  void check_stmt(const Stmt& stmt, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

// The {} gets the bases' source texts joined with ", ", e.g. "subclass of Base, Mixin". Classes
// with no bases are skipped.
inline constexpr std::string_view MISSING_SUPER_INIT_MESSAGE =
    "'__init__' in subclass of {} does not call 'super().__init__()'";

struct MissingSuperInit final : StatementRule {
  static constexpr std::string_view CODE = "CPV119";
  static constexpr StmtKinds STMT_KINDS = stmt_kinds_of<ClassDef>();
  void check_stmt(const Stmt& stmt, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

// One finding per non-string entry, and only when `__all__` alone is assigned a list or tuple
// display; other values are skipped.
inline constexpr std::string_view NON_STRING_ALL_ENTRY_MESSAGE =
    "'__all__' should contain only string literals";

struct NonStringAllEntry final : StatementRule {
  static constexpr std::string_view CODE = "CPV108";
  static constexpr StmtKinds STMT_KINDS = stmt_kinds_of<Assign>();
  void check_stmt(const Stmt& stmt, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

// The {} gets the comment with trailing white space trimmed. The finding is placed at the start of
// the comment's line.
inline constexpr std::string_view TODO_COMMENT_MESSAGE =
    "Comment contains TODO/FIXME/HACK/XXX: '{}'";

struct TodoComment final : StatementRule {
  static constexpr std::string_view CODE = "CPV107";
  static constexpr StmtKinds STMT_KINDS = ALL_STMT_KINDS;

  // Set to 1 by the first check_stmt call; every later call returns at once.
  uint8_t scanned = 0;  // the whole text is scanned on the first statement only

  void check_stmt(const Stmt& stmt, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

// Leading underscores are skipped. The name is then flagged when its next character is not upper
// case or an underscore follows. `_My_Class` is flagged and `_MyClass` is not; a name made only of
// underscores never is.
inline constexpr std::string_view NON_CAMEL_CASE_CLASS_NAME_MESSAGE =
    "Class name '{}' should use CamelCase convention";

struct NonCamelCaseClassName final : StatementRule {
  static constexpr std::string_view CODE = "CPV109";
  static constexpr StmtKinds STMT_KINDS = stmt_kinds_of<ClassDef>();
  void check_stmt(const Stmt& stmt, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

// Flagged only with no underscore and at least one upper-case letter, e.g. `getValue`. `setUp` and
// `assertEqual` are exempt.
inline constexpr std::string_view NON_SNAKE_CASE_FUNCTION_NAME_MESSAGE =
    "Function name '{}' should use snake_case convention";

struct NonSnakeCaseFunctionName final : StatementRule {
  static constexpr std::string_view CODE = "CPV110";
  static constexpr StmtKinds STMT_KINDS = stmt_kinds_of<FunctionDef>();
  void check_stmt(const Stmt& stmt, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

// Checked only at depth 1, for a lone name target not starting with `_` whose value is a Constant
// and whose name has a character that is not upper case.
inline constexpr std::string_view NON_UPPER_CASE_MODULE_CONSTANT_MESSAGE =
    "Module-level constant '{}' should use UPPER_CASE naming";

struct NonUpperCaseModuleConstant final : StatementRule {
  static constexpr std::string_view CODE = "CPV111";
  static constexpr StmtKinds STMT_KINDS = stmt_kinds_of<Assign>();

  // Moved by enter_scope and leave_scope; check_stmt treats depth 1 as module level.
  ScopeDepth scopes;

  void enter_scope() override;
  void leave_scope(Findings& findings) override;
  void check_stmt(const Stmt& stmt, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

inline constexpr std::string_view LOCAL_IMPORT_MESSAGE =
    "Import inside function/class body, move to module level";

struct LocalImport final : StatementRule {
  static constexpr std::string_view CODE = "CPV098";
  static constexpr StmtKinds STMT_KINDS = stmt_kinds_of<Import, ImportFrom>();

  // Imports are flagged only at depth 2 or more, that is, inside any function or class body.
  ScopeDepth scopes;

  void enter_scope() override;
  void leave_scope(Findings& findings) override;
  void check_stmt(const Stmt& stmt, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

}  // namespace cv

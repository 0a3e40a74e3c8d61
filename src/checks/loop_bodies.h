// Loop bodies and assignments: what statements in and around loops do. A list
// built by append or by concatenation inside a loop, a function redefined on
// every pass, strings joined with +=, assignments that could be augmented or
// defaulted with `or`, a dict looked up twice behind an `in` test, a file
// opened outside `with`, and `with` statements nested without need.
#pragma once

#include <string_view>

#include "../analyze/rule.h"
#include "name_set.h"

namespace cv {

inline constexpr std::string_view AUGMENTED_STRING_CONCATENATION_MESSAGE =
    "Use 'str.join()' instead of string concatenation in a loop";

struct AugmentedStringConcatenation final : StatementRule {
  static constexpr std::string_view CODE = "CPV009";
  static constexpr StmtKinds STMT_KINDS = stmt_kinds_of<AugAssign>();
  void check_stmt(const Stmt& stmt, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

inline constexpr std::string_view DOUBLE_DICT_LOOKUP_MESSAGE =
    "Use '{}.get({})' instead of '{}[{}]' to avoid a double dict lookup";
inline constexpr std::string_view DOUBLE_DICT_LOOKUP_REPLACEMENT = "{}.get({})";

struct DoubleDictLookup final : StatementRule {
  static constexpr std::string_view CODE = "CPV031";
  static constexpr StmtKinds STMT_KINDS = stmt_kinds_of<If>();
  void check_stmt(const Stmt& stmt, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

inline constexpr std::string_view MANUAL_APPEND_LOOP_MESSAGE =
    "Use a comprehension instead of a manual for loop with .append()";

struct ManualAppendLoop final : StatementRule {
  static constexpr std::string_view CODE = "CPV043";
  static constexpr StmtKinds STMT_KINDS = StmtKinds{StmtKind::Assign, StmtKind::For};

  // Names assigned `[]` in the current scope. A loop body can only match the
  // one name all its calls share, so a set answers as a list in order would.
  NameSet empty_list_names;

  void enter_scope() override;
  void check_stmt(const Stmt& stmt, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

inline constexpr std::string_view OPEN_WITHOUT_WITH_MESSAGE =
    "Use 'with open(...) as f:' to ensure the file is properly closed";

struct OpenWithoutWith final : StatementRule {
  static constexpr std::string_view CODE = "CPV045";
  static constexpr StmtKinds STMT_KINDS = stmt_kinds_of<Assign, ExprStmt>();
  void check_stmt(const Stmt& stmt, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

inline constexpr std::string_view NON_AUGMENTED_ASSIGNMENT_MESSAGE =
    "Use '{}+=' instead of '{} = {}' for augmented assignment";
inline constexpr std::string_view NON_AUGMENTED_ASSIGNMENT_REPLACEMENT = "{} {}= {}";

struct NonAugmentedAssignment final : StatementRule {
  static constexpr std::string_view CODE = "CPV049";
  static constexpr StmtKinds STMT_KINDS = stmt_kinds_of<Assign>();
  void check_stmt(const Stmt& stmt, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

inline constexpr std::string_view IF_NOT_ASSIGN_DEFAULT_MESSAGE =
    "Use '{} = {} or {}' instead of 'if not {}: {} = {}'";
inline constexpr std::string_view IF_NOT_ASSIGN_DEFAULT_REPLACEMENT = "{} = {} or {}";

struct IfNotAssignDefault final : StatementRule {
  static constexpr std::string_view CODE = "CPV054";
  // Definitions are read too: they open the scopes the test can lie in.
  static constexpr StmtKinds STMT_KINDS = stmt_kinds_of<If, FunctionDef, ClassDef>();
  void enter_scope() override;
  void leave_scope(Findings& findings) override;
  void check_stmt(const Stmt& stmt, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;

  bool opening_class = false;     // whether the next scope is a class body
  ScopeSaved<bool> in_class_body;  // whether the current scope is one
};

inline constexpr std::string_view NESTED_WITH_MESSAGE =
    "Nested 'with' statements can be combined into a single 'with A() as a, B() as b:'";

struct NestedWith final : StatementRule {
  static constexpr std::string_view CODE = "CPV056";
  static constexpr StmtKinds STMT_KINDS = StmtKinds{StmtKind::With};
  void check_stmt(const Stmt& stmt, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

inline constexpr std::string_view FUNCTION_DEFINED_IN_LOOP_MESSAGE =
    "Function '{}' defined inside a loop, consider moving it outside";

struct FunctionDefinedInLoop final : StatementRule {
  static constexpr std::string_view CODE = "CPV066";
  static constexpr StmtKinds STMT_KINDS = stmt_kinds_of<For, While>();
  void check_stmt(const Stmt& stmt, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

// Every place names the list.
inline constexpr std::string_view LIST_CONCATENATION_IN_LOOP_MESSAGE =
    "'{} = {} + [...]' in a loop is O(n^2); use '{}.append()' / '{}.extend()'";
inline constexpr std::string_view LIST_CONCATENATION_APPEND_REPLACEMENT = "{}.append({})";
inline constexpr std::string_view LIST_CONCATENATION_EXTEND_REPLACEMENT = "{}.extend({})";

struct ListConcatenationInLoop final : StatementRule {
  static constexpr std::string_view CODE = "CPV132";
  static constexpr StmtKinds STMT_KINDS = stmt_kinds_of<For, While>();
  void check_stmt(const Stmt& stmt, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

}  // namespace cv

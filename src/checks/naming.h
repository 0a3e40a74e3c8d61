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

inline constexpr std::string_view REDUNDANT_OBJECT_BASE_CODE = "CPV014";
inline constexpr std::string_view REDUNDANT_OBJECT_BASE_MESSAGE =
    "Redundant 'object' base class in Python 3, use 'class Foo:' directly";

struct RedundantObjectBase final : Rule {
  RuleKind kind() const noexcept override { return RuleKind::STATEMENT; }
  void check_stmt(const Stmt& stmt, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

inline constexpr std::string_view DEL_METHOD_DEFINED_CODE = "CPV079";
inline constexpr std::string_view DEL_METHOD_DEFINED_MESSAGE =
    "__del__ method defined, use a context manager or explicit cleanup instead";

struct DelMethodDefined final : Rule {
  RuleKind kind() const noexcept override { return RuleKind::STATEMENT; }
  void check_stmt(const Stmt& stmt, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

inline constexpr std::string_view WILDCARD_IMPORT_CODE = "CPV061";
inline constexpr std::string_view WILDCARD_IMPORT_MESSAGE =
    "Wildcard import 'from module import *' pollutes the namespace, import specific names "
    "instead";

struct WildcardImport final : Rule {
  RuleKind kind() const noexcept override { return RuleKind::STATEMENT; }
  void check_stmt(const Stmt& stmt, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

inline constexpr std::string_view INIT_RETURNS_VALUE_CODE = "CPV064";
inline constexpr std::string_view INIT_RETURNS_VALUE_MESSAGE =
    "'__init__' should not return a value, use bare 'return' instead";
inline constexpr std::string_view INIT_RETURNS_VALUE_REPLACEMENT = "return";

struct InitReturnsValue final : Rule {
  RuleKind kind() const noexcept override { return RuleKind::STATEMENT; }
  void check_stmt(const Stmt& stmt, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

inline constexpr std::string_view BUILTIN_SHADOWING_CODE = "CPV067";
inline constexpr std::string_view BUILTIN_SHADOWING_VARIABLE_MESSAGE =
    "Variable '{}' shadows built-in '{}', rename to '{}_'";
inline constexpr std::string_view BUILTIN_SHADOWING_FUNCTION_MESSAGE =
    "Function '{}' shadows built-in '{}', rename to '{}_'";
inline constexpr std::string_view BUILTIN_SHADOWING_REPLACEMENT = "{}_";

struct BuiltinShadowing final : Rule {
  RuleKind kind() const noexcept override { return RuleKind::STATEMENT; }
  void check_stmt(const Stmt& stmt, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

inline constexpr std::string_view DATACLASS_WITHOUT_SLOTS_CODE = "CPV040";
inline constexpr std::string_view DATACLASS_WITHOUT_SLOTS_MESSAGE =
    "Use '@dataclass(slots=True)' to reduce memory usage and speed up attribute access";
inline constexpr std::string_view DATACLASS_WITHOUT_SLOTS_REPLACEMENT = "dataclass(slots=True)";

struct DataclassWithoutSlots final : Rule {
  RuleKind kind() const noexcept override { return RuleKind::STATEMENT; }
  void check_stmt(const Stmt& stmt, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

inline constexpr std::string_view MISSING_SUPER_INIT_CODE = "CPV119";
inline constexpr std::string_view MISSING_SUPER_INIT_MESSAGE =
    "'__init__' in subclass of {} does not call 'super().__init__()'";

struct MissingSuperInit final : Rule {
  RuleKind kind() const noexcept override { return RuleKind::STATEMENT; }
  void check_stmt(const Stmt& stmt, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

inline constexpr std::string_view NON_STRING_ALL_ENTRY_CODE = "CPV108";
inline constexpr std::string_view NON_STRING_ALL_ENTRY_MESSAGE =
    "'__all__' should contain only string literals";

struct NonStringAllEntry final : Rule {
  RuleKind kind() const noexcept override { return RuleKind::STATEMENT; }
  void check_stmt(const Stmt& stmt, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

inline constexpr std::string_view TODO_COMMENT_CODE = "CPV107";
inline constexpr std::string_view TODO_COMMENT_MESSAGE =
    "Comment contains TODO/FIXME/HACK/XXX: '{}'";

struct TodoComment final : Rule {
  uint8_t scanned = 0;  // the whole text is scanned on the first statement only

  RuleKind kind() const noexcept override { return RuleKind::STATEMENT; }
  void check_stmt(const Stmt& stmt, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

inline constexpr std::string_view NON_CAMEL_CASE_CLASS_NAME_CODE = "CPV109";
inline constexpr std::string_view NON_CAMEL_CASE_CLASS_NAME_MESSAGE =
    "Class name '{}' should use CamelCase convention";

struct NonCamelCaseClassName final : Rule {
  RuleKind kind() const noexcept override { return RuleKind::STATEMENT; }
  void check_stmt(const Stmt& stmt, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

inline constexpr std::string_view NON_SNAKE_CASE_FUNCTION_NAME_CODE = "CPV110";
inline constexpr std::string_view NON_SNAKE_CASE_FUNCTION_NAME_MESSAGE =
    "Function name '{}' should use snake_case convention";

struct NonSnakeCaseFunctionName final : Rule {
  RuleKind kind() const noexcept override { return RuleKind::STATEMENT; }
  void check_stmt(const Stmt& stmt, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

inline constexpr std::string_view NON_UPPER_CASE_MODULE_CONSTANT_CODE = "CPV111";
inline constexpr std::string_view NON_UPPER_CASE_MODULE_CONSTANT_MESSAGE =
    "Module-level constant '{}' should use UPPER_CASE naming";

struct NonUpperCaseModuleConstant final : Rule {
  ScopeDepth scopes;

  RuleKind kind() const noexcept override { return RuleKind::STATEMENT; }
  void enter_scope() override;
  void leave_scope(Findings& findings) override;
  void check_stmt(const Stmt& stmt, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

inline constexpr std::string_view LOCAL_IMPORT_CODE = "CPV098";
inline constexpr std::string_view LOCAL_IMPORT_MESSAGE =
    "Import inside function/class body, move to module level";

struct LocalImport final : Rule {
  ScopeDepth scopes;

  RuleKind kind() const noexcept override { return RuleKind::STATEMENT; }
  void enter_scope() override;
  void leave_scope(Findings& findings) override;
  void check_stmt(const Stmt& stmt, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

}  // namespace cv

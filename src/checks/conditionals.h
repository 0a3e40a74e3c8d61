// Conditionals and control flow: an else or elif after a branch that always
// jumps away, if/else and conditional expressions that only return boolean
// literals, conditions and assertions that are the constants True or False,
// an assertion on a tuple, long if-elif chains, and pass statements that
// stand beside other statements.
#pragma once

#include <string_view>
#include <vector>

#include "../analyze/rule.h"

namespace cv {

inline constexpr std::string_view UNNECESSARY_ELSE_MESSAGE =
    "Unnecessary 'else' after return/raise/break/continue";

struct UnnecessaryElse final : StatementRule {
  static constexpr std::string_view CODE = "CPV007";
  static constexpr StmtKinds STMT_KINDS = stmt_kinds_of<If>();

  // The elif branches met so far whose earlier branches all end in a jump,
  // innermost chain last. Only for those does the code after the chain run
  // exactly when their else branch would.
  std::vector<const Stmt*> elifs_after_jumps;

  void check_stmt(const Stmt& stmt, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

inline constexpr std::string_view IF_ELSE_RETURN_BOOL_MESSAGE =
    "Unnecessary if/else returning boolean literals, use direct return";
// The return that replaces a test returning True when it holds (or False).
inline constexpr std::string_view RETURN_TEST_REPLACEMENT = "return {}";

struct IfElseReturnBool final : StatementRule {
  static constexpr std::string_view CODE = "CPV030";
  static constexpr StmtKinds STMT_KINDS = stmt_kinds_of<If>();
  void check_stmt(const Stmt& stmt, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

inline constexpr std::string_view ASSERT_TRUE_MESSAGE =
    "Assertion with 'True' is always a no-op, remove it";
inline constexpr std::string_view ASSERT_FALSE_MESSAGE =
    "Assertion with 'False' will always fail, use 'raise AssertionError' or remove it";
inline constexpr std::string_view ASSERT_FALSE_REPLACEMENT = "raise AssertionError";
// What an `assert True` becomes where deleting it would empty its block.
inline constexpr std::string_view ASSERT_TRUE_PLACEHOLDER = "pass";

struct ConstantAssertCondition final : StatementRule {
  static constexpr std::string_view CODE = "CPV034";
  static constexpr StmtKinds STMT_KINDS = stmt_kinds_of<Assert, FunctionDef, ClassDef, With, For, While, If, Match, Try>();

  // The first `assert True` of each block that holds nothing else but more of
  // them and pass statements, which other fixes remove: it turns into a pass
  // so that the block keeps a statement. Noted when the compound statement
  // is checked, taken when the walk reaches the assertion.
  std::vector<const Stmt*> keep_as_pass;
  // An `assert True` that opens a def or class body: removing it would make
  // a string statement after it the docstring. Noted and taken likewise.
  std::vector<const Stmt*> opening_body;

  void check_stmt(const Stmt& stmt, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

inline constexpr std::string_view LONG_IF_ELIF_CHAIN_MESSAGE =
    "Long if-elif chain with {} branches, consider using a dict dispatch";
inline constexpr unsigned MIN_IF_ELIF_BRANCHES = 4;

struct LongIfElifChain final : StatementRule {
  static constexpr std::string_view CODE = "CPV025";
  static constexpr StmtKinds STMT_KINDS = stmt_kinds_of<If>();
  void check_stmt(const Stmt& stmt, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

inline constexpr std::string_view RETURN_TRUE_TERNARY_MESSAGE =
    "Use 'return <cond>' instead of 'return True if cond else False'";
inline constexpr std::string_view RETURN_FALSE_TERNARY_MESSAGE =
    "Use 'return not <cond>' instead of 'return False if cond else True'";

struct ReturnBoolTernary final : StatementRule {
  static constexpr std::string_view CODE = "CPV058";
  static constexpr StmtKinds STMT_KINDS = stmt_kinds_of<Return>();
  void check_stmt(const Stmt& stmt, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

inline constexpr std::string_view PASS_AFTER_DOCSTRING_MESSAGE = "Redundant 'pass' after docstring";

struct PassAfterDocstring final : StatementRule {
  static constexpr std::string_view CODE = "CPV062";
  static constexpr StmtKinds STMT_KINDS = stmt_kinds_of<FunctionDef, ClassDef>();
  void check_stmt(const Stmt& stmt, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

inline constexpr std::string_view CONSTANT_IF_CONDITION_MESSAGE =
    "'if {}:' is always {}, consider removing the condition";

struct ConstantIfCondition final : StatementRule {
  static constexpr std::string_view CODE = "CPV065";
  static constexpr StmtKinds STMT_KINDS = stmt_kinds_of<If>();
  void check_stmt(const Stmt& stmt, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

inline constexpr std::string_view REDUNDANT_ELIF_MESSAGE =
    "Redundant 'elif' after return/raise/break/continue, merge into body";

struct RedundantElif final : StatementRule {
  static constexpr std::string_view CODE = "CPV100";
  static constexpr StmtKinds STMT_KINDS = stmt_kinds_of<If>();
  void check_stmt(const Stmt& stmt, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

inline constexpr std::string_view UNNECESSARY_PASS_MESSAGE = "Unnecessary 'pass' in non-empty body";

struct UnnecessaryPass final : StatementRule {
  static constexpr std::string_view CODE = "CPV112";
  static constexpr StmtKinds STMT_KINDS = stmt_kinds_of<FunctionDef, ClassDef, For, While, If, With, Try>();
  void check_stmt(const Stmt& stmt, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

inline constexpr std::string_view ASSERT_ON_TUPLE_MESSAGE =
    "Assertion on a tuple literal is always true; drop the parentheses (`assert cond, msg`)";
inline constexpr std::string_view ASSERT_ON_TUPLE_REPLACEMENT = "{}, {}";

struct AssertOnTuple final : StatementRule {
  static constexpr std::string_view CODE = "CPV077";
  static constexpr StmtKinds STMT_KINDS = stmt_kinds_of<Assert>();
  void check_stmt(const Stmt& stmt, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

}  // namespace cv

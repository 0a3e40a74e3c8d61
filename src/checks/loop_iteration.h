// Loop iteration idioms: what a for loop iterates over (a dict's keys, a
// file's lines read at once, a list built from a range, indexes from
// range(len(...))), a loop variable the loop never reads, a collection changed
// while a loop runs over it, `while True:` without a break, a while condition
// that compares a length with zero, and a loop whose `else` sits beside a
// break. Every rule looks at one loop statement and the statements below it.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "../analyze/rule.h"
#include "mentions.h"

namespace cv {

inline constexpr std::string_view FOR_OVER_DICT_KEYS_MESSAGE =
    "Use 'for k in d:' instead of 'for k in d.keys()'";

struct ForOverDictKeys final : StatementRule {
  static constexpr std::string_view CODE = "CPV005";
  static constexpr StmtKinds STMT_KINDS = stmt_kinds_of<For>();
  void check_stmt(const Stmt& stmt, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

inline constexpr std::string_view RANGE_LEN_ENUMERATE_MESSAGE =
    "Use 'enumerate()' instead of 'range(len())' for indexed iteration";

struct RangeLenEnumerate final : StatementRule {
  static constexpr std::string_view CODE = "CPV008";
  static constexpr StmtKinds STMT_KINDS = stmt_kinds_of<For>();
  void check_stmt(const Stmt& stmt, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

inline constexpr std::string_view RANGE_LEN_DIRECT_ITERATION_MESSAGE =
    "Iterate directly over '{}' instead of using 'range(len(...))'";

struct RangeLenDirectIteration final : StatementRule {
  static constexpr std::string_view CODE = "CPV050";
  static constexpr StmtKinds STMT_KINDS = StmtKinds{StmtKind::For};
  void check_stmt(const Stmt& stmt, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

inline constexpr std::string_view UNUSED_LOOP_VARIABLE_MESSAGE =
    "Unused loop variable '{}', use '_' instead";

struct UnusedLoopVariable final : StatementRule {
  static constexpr std::string_view CODE = "CPV055";
  // Definitions are read too: they open the scopes the loop can lie in.
  static constexpr StmtKinds STMT_KINDS = stmt_kinds_of<For, FunctionDef, ClassDef>();
  void enter_scope() override;
  void leave_scope(Findings& findings) override;
  void check_stmt(const Stmt& stmt, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;

  // Whether the rename fix is safe depends on who can see the variable: the
  // scopes open around the statement checked, with what a function's body
  // mentions, and where each word of the file stands, for a loop at module
  // or class level. Each is gathered once, on the first question.
  ScopeMentions scopes;
  std::unique_ptr<WordSpans> words;

 private:
  bool can_become_underscore(const For& loop, std::string_view source);
};

inline constexpr std::string_view WHILE_TRUE_WITHOUT_BREAK_MESSAGE =
    "'while True:' without 'break' results in an infinite loop";

struct WhileTrueWithoutBreak final : StatementRule {
  static constexpr std::string_view CODE = "CPV059";
  static constexpr StmtKinds STMT_KINDS = stmt_kinds_of<While>();
  void check_stmt(const Stmt& stmt, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

inline constexpr std::string_view WHILE_LEN_COMPARISON_MESSAGE =
    "Use 'while {}:' instead of 'while len({}) > 0:'";

struct WhileLenComparison final : StatementRule {
  static constexpr std::string_view CODE = "CPV088";
  static constexpr StmtKinds STMT_KINDS = stmt_kinds_of<While>();
  void check_stmt(const Stmt& stmt, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

inline constexpr std::string_view FOR_OVER_READLINES_MESSAGE =
    "Use 'for line in f:' instead of 'for line in f.readlines()' to avoid loading the entire "
    "file into memory";

struct ForOverReadlines final : StatementRule {
  static constexpr std::string_view CODE = "CPV042";
  // Definitions are read too: they open the scopes the loop can lie in.
  static constexpr StmtKinds STMT_KINDS = stmt_kinds_of<For, FunctionDef, ClassDef>();
  void enter_scope() override;
  void leave_scope(Findings& findings) override;
  void check_stmt(const Stmt& stmt, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;

  // Who else may read the file object while the loop runs.
  ScopeMentions scopes;

 private:
  bool is_shared(std::string_view name, std::string_view source);
};

inline constexpr std::string_view MUTATION_WHILE_ITERATING_MESSAGE =
    "Modifying '{}' while iterating over it can cause skipped items or runtime errors";

struct MutationWhileIterating final : StatementRule {
  static constexpr std::string_view CODE = "CPV120";
  static constexpr StmtKinds STMT_KINDS = stmt_kinds_of<For>();
  void check_stmt(const Stmt& stmt, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

inline constexpr std::string_view LOOP_ELSE_WITH_BREAK_MESSAGE =
    "Loop has 'break' and 'else' clause; 'else' body runs only if no break occurs, consider "
    "removing if always reached";

struct LoopElseWithBreak final : StatementRule {
  static constexpr std::string_view CODE = "CPV127";
  static constexpr StmtKinds STMT_KINDS = stmt_kinds_of<For, While>();
  void check_stmt(const Stmt& stmt, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

inline constexpr std::string_view LIST_RANGE_ITERATION_MESSAGE =
    "Iterate over 'range(...)' directly instead of 'list(range(...))' to avoid materializing "
    "the list";

struct ListRangeIteration final : StatementRule {
  static constexpr std::string_view CODE = "CPV135";
  static constexpr StmtKinds STMT_KINDS = stmt_kinds_of<For>();
  void check_stmt(const Stmt& stmt, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

}  // namespace cv

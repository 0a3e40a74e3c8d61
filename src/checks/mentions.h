// Searching statements and expressions for a use of a name, as the loop
// rules ask whether a loop variable is read.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "../analyze/tree.h"

namespace cv {

// Whether a `Name` with id `name` occurs in the searched parts of `stmt` or
// `expr`: every expression and nested body, but not the targets of loops and
// comprehensions, parameter names, attribute names or handler names. An
// import counts when it binds `name`; a match pattern (which the tree does
// not keep) counts when its text holds `name` as a word. Both walk an
// explicit work list, so deeply nested input cannot exhaust the stack.
bool stmt_mentions_name(const Stmt& stmt, std::string_view name, std::string_view source);
bool expr_mentions_name(const Expr& expr, std::string_view name);

// Whether `body` reads the names of its scope by their text at run time,
// where no search of the code can see it: it calls locals(), vars() without
// an argument, eval or exec. Nested scopes count too, since a comprehension
// shares the locals of the function around it.
bool reads_names_at_run_time(StmtList body);

// The names that some code mentions, as stmt_mentions_name finds them,
// gathered once so that each question is one lookup: a function with
// thousands of loops would otherwise be searched once per loop.
class MentionedNames {
 public:
  bool contains(std::string_view name, std::string_view source) const;

 private:
  friend class MentionGatherer;
  std::unordered_set<std::string_view> names_;
  // Matches with a pattern word outside ASCII: compared on each question,
  // as the interpreter folds names.
  std::vector<const Match*> folded_patterns_;
};

// What one def or class body mentions, in one walk over it.
struct BodyMentions {
  MentionedNames anywhere;
  // Those mentioned in the defs, classes, lambdas and generator expressions
  // within it, whose code may run later, while a loop of the body runs.
  MentionedNames in_nested_scopes;
  // The names its own `global` and `nonlocal` statements declare.
  std::unordered_set<std::string_view> declared;
  bool reads_names_at_run_time = false;  // as the function of that name says
  // Whether the definition's text holds the word `global` or `nonlocal`,
  // which may hand one of its names to a wider scope.
  bool declares_wider = false;

  BodyMentions(const Stmt& definition, StmtList body, std::string_view source);
};

// Where each word of a text stands first and last, words compared as
// contains_name compares them: whether a name stands outside a part of the
// text is then one lookup, where searching the text around each of many
// loops would make the file's analysis quadratic. Must be built with the
// interpreter lock held.
class WordSpans {
 public:
  explicit WordSpans(std::string_view text);
  bool contains(std::string_view name) const;
  // Whether `name` stands in the text before `part.start` or from `part.end` on.
  bool contains_outside(std::string_view name, SourceRange part) const;

 private:
  struct Span {
    uint32_t first;
    uint32_t last;
    bool outside(SourceRange part) const noexcept { return first < part.start || last >= part.end; }
  };
  static void note(std::optional<Span>& span, uint32_t at) noexcept;
  void note_word(std::string_view word, uint32_t at);

  std::unordered_map<std::string_view, Span> spans_;
  std::deque<std::string> folded_;  // the words outside ASCII folded; spans_ views them
  std::optional<Span> unfoldable_;  // words that could not be folded: they may be any name
};

// The def or class whose body the walk is in, innermost last (null for the
// module), each with what its body mentions once a rule has asked. A rule
// calls open() for each def or class it checks and enter() and leave() from
// its scope hooks.
class ScopeMentions {
 public:
  void open(const Stmt& definition) noexcept { opening_ = &definition; }
  void enter();
  void leave();
  // The def or class whose body holds the statement checked, null at module level.
  const Stmt* owner() const noexcept { return scopes_.empty() ? nullptr : scopes_.back().owner; }
  // What the owner's body mentions; only asked where there is an owner.
  const BodyMentions& mentions(std::string_view source);

 private:
  struct Scope {
    const Stmt* owner;
    std::unique_ptr<BodyMentions> mentions;  // gathered on the first question
  };
  const Stmt* opening_ = nullptr;  // the def or class whose body the next scope is
  std::vector<Scope> scopes_;
};

}  // namespace cv

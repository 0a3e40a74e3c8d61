// The contract between the engine and the rule catalogue: the Rule interface,
// the Finding and Fix records rules append, the line table with its lookup,
// and the two shared depth counters several rules hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "builtin_set.h"
#include "tree.h"

namespace cv {

// Built-in types an expression may hold, one bit each: what the file shows of
// a value (file_facts.h) and what a fix needs of it.
class TypeSet {
 public:
  enum Bit : uint16_t {
    DICT = 1 << 0, LIST = 1 << 1, SET = 1 << 2, TUPLE = 1 << 3, STR = 1 << 4,
    BYTES = 1 << 5, INT = 1 << 6, FLOAT = 1 << 7, BOOL = 1 << 8, NONE = 1 << 9,
    // Some value the file does not show: no set holding it is sure.
    UNKNOWN = 1 << 15,
  };
  constexpr TypeSet() = default;
  constexpr TypeSet(uint16_t bits) : bits_(bits) {}  // NOLINT: a set of Bit values

  constexpr bool empty() const noexcept { return bits_ == 0; }
  constexpr bool known() const noexcept { return bits_ != 0 && (bits_ & UNKNOWN) == 0; }
  // Whether a value of this set is surely one of `types`.
  constexpr bool within(TypeSet types) const noexcept {
    return known() && (bits_ & ~types.bits_) == 0;
  }
  constexpr TypeSet operator|(TypeSet other) const noexcept {
    return TypeSet(static_cast<uint16_t>(bits_ | other.bits_));
  }
  constexpr bool operator==(const TypeSet&) const = default;

 private:
  uint16_t bits_ = 0;
};

// The unions that fixes ask for. A bool is an int, so it counts as a number.
inline constexpr TypeSet NUMBER_TYPES{TypeSet::INT | TypeSet::FLOAT | TypeSet::BOOL};
inline constexpr TypeSet SIZED_TYPES{TypeSet::STR | TypeSet::BYTES | TypeSet::LIST |
                                     TypeSet::TUPLE | TypeSet::DICT | TypeSet::SET};
inline constexpr TypeSet SCALAR_TYPES{TypeSet::STR | TypeSet::BYTES | TypeSet::INT |
                                      TypeSet::FLOAT | TypeSet::BOOL | TypeSet::NONE};
inline constexpr TypeSet IMMUTABLE_TYPES = SCALAR_TYPES | TypeSet{TypeSet::TUPLE};
// Every built-in type the file can show: none of them equals None.
inline constexpr TypeSet BUILTIN_TYPES = SCALAR_TYPES | SIZED_TYPES;
// The scalars whose `==` finds every value equal to itself (no nan).
inline constexpr TypeSet REFLEXIVE_SCALAR_TYPES{TypeSet::STR | TypeSet::BYTES | TypeSet::INT |
                                                TypeSet::BOOL | TypeSet::NONE};

// What a fix takes for granted about the code around it that only the whole
// file can confirm (file_facts.h).
enum class Premise : uint8_t {
  NONE,
  // `.keys()` dropped on self or cls: the class around iterates, and tests
  // membership of, its keys as a dict does.
  OWN_KEYS,
  // The expression is surely of one of the fix's types.
  TYPED,
  // Rewritten in place: the name surely holds one of the fix's (immutable)
  // types; or it is a local of the function around, neither a parameter nor
  // declared global or nonlocal, that every binding sets to a list made
  // afresh, so no caller, other module or other name shares its object.
  UNSHARED,
  TYPING,  // the name comes from typing or typing_extensions
  // Every member of the union `expr` (an Optional[...] or Union[...]
  // subscript, or a chain of `|`) is shown to support `|` at run time, which
  // typing's own forms did not ask of them.
  UNIONABLE,
  // The name means the module of that name: the file binds it only by
  // `import name`, or not at all.
  MODULE,
  // The receiver is no logger the file shows to be another library's: the
  // logging module, an attribute, an unbound name, or a name every binding
  // of which is `logging.getLogger(...)`.
  LOGGER,
  // `x == a or x == b` read as `x in (a, b)` (premise_expr is the `or`): the
  // tuple reads every candidate first, so each name among the candidates
  // after the first is bound where it stands; and the subject is surely one
  // of the fix's types.
  EARLY_READS,
};

struct Fix {
  Fix() = default;
  Fix(std::string replacement_text, uint64_t start_offset, uint64_t end_offset,
      BuiltinSet relied_builtins = {})
      : replacement(std::move(replacement_text)),
        start(start_offset),
        end(end_offset),
        builtins(relied_builtins) {}

  std::string replacement;
  uint64_t start = 0;  // byte offsets into the analysed source
  uint64_t end = 0;    // exclusive
  // What the fix takes for granted and only the whole file can confirm; the
  // driver withholds the fix where the file says otherwise.
  BuiltinSet builtins;  // these names mean the built-ins
  // What it takes for granted of the expression `premise_expr` (a node of
  // the tree, read only while the tree lives).
  Premise premise = Premise::NONE;
  TypeSet premise_types;
  const Expr* premise_expr = nullptr;
  // Values that must each surely hold a built-in type besides (read only
  // while the tree lives): a value `%s` formats by `str()` where the code
  // called its `__format__`, which only the built-ins are known to match.
  std::vector<const Expr*> builtin_values;
};

struct Finding {
  std::string_view code;  // six bytes, "CPV" and three digits; static storage
  std::string message;
  std::optional<Fix> fix;
  uint64_t line = 0;  // 0-based index into the line table
  uint64_t col = 0;   // byte column
  uint64_t end_line = 0;
  uint64_t end_col = 0;
};

using Findings = std::vector<Finding>;

// Byte offsets at which lines begin: 0, then one past every '\n'. Never empty,
// strictly increasing; a lone '\r' starts no line.
using LineStarts = std::vector<uint64_t>;

LineStarts build_line_starts(std::string_view source);

struct LineCol {
  uint64_t line = 0;
  uint64_t col = 0;
};

// The line holding `offset` and the byte column within it. An offset past the
// text gives the last line and a column past its end.
LineCol line_col(uint64_t offset, const LineStarts& line_starts) noexcept;

// Positions in the full catalogue; a rule's rule_index is its position - 1.
inline constexpr size_t RULE_COUNT = 125;

enum class RuleKind : uint8_t { STATEMENT = 0, EXPRESSION = 1, BOTH = 2 };

inline constexpr size_t STMT_KIND_COUNT = std::size(STMT_KIND_NAMES);
inline constexpr size_t EXPR_KIND_COUNT = std::size(EXPR_KIND_NAMES);

// A set of node kinds, one bit per kind. A catalogue rule declares the kinds
// its checks read (STMT_KINDS, EXPR_KINDS), and only nodes of those kinds
// reach it.
template <class Kind, size_t Count>
class KindSet {
 public:
  static_assert(Count <= 32, "one bit per kind");
  using KindType = Kind;
  static constexpr size_t COUNT = Count;

  constexpr KindSet() = default;
  constexpr KindSet(std::initializer_list<Kind> kinds) {
    for (Kind k : kinds) bits_ |= bit(k);
  }
  static constexpr KindSet all() {
    KindSet set;
    set.bits_ = Count == 32 ? ~uint32_t{0} : (uint32_t{1} << Count) - 1;
    return set;
  }
  constexpr bool contains(Kind k) const noexcept { return (bits_ & bit(k)) != 0; }
  constexpr bool empty() const noexcept { return bits_ == 0; }
  constexpr KindSet operator|(KindSet other) const noexcept {
    KindSet set;
    set.bits_ = bits_ | other.bits_;
    return set;
  }

 private:
  static constexpr uint32_t bit(Kind k) noexcept { return uint32_t{1} << static_cast<uint8_t>(k); }
  uint32_t bits_ = 0;
};

using StmtKinds = KindSet<StmtKind, STMT_KIND_COUNT>;
using ExprKinds = KindSet<ExprKind, EXPR_KIND_COUNT>;

// The kinds that the node structs T... stand for: what `as<T>()` accepts.
template <class Set, class... T>
constexpr Set kinds_of() {
  Set set;
  for (size_t i = 0; i < Set::COUNT; ++i) {
    const auto kind = static_cast<typename Set::KindType>(i);
    if ((T::is(kind) || ...)) set = set | Set{kind};
  }
  return set;
}

template <class... T>
constexpr StmtKinds stmt_kinds_of() {
  return kinds_of<StmtKinds, T...>();
}

template <class... T>
constexpr ExprKinds expr_kinds_of() {
  return kinds_of<ExprKinds, T...>();
}

inline constexpr StmtKinds ALL_STMT_KINDS = StmtKinds::all();
inline constexpr ExprKinds ALL_EXPR_KINDS = ExprKinds::all();

// One rule of the catalogue. The driver makes a fresh object per call; an
// operation the rule does not override does nothing.
class Rule {
 public:
  virtual ~Rule() = default;
  virtual RuleKind kind() const noexcept = 0;
  virtual void enter_scope() {}
  virtual void leave_scope(Findings& /*findings*/) {}
  virtual void enter_block() {}
  virtual void leave_block() {}
  virtual void enter_handler() {}
  virtual void leave_handler() {}
  virtual void check_stmt(const Stmt& /*stmt*/, std::string_view /*source*/,
                          const LineStarts& /*line_starts*/, Findings& /*findings*/) {}
  virtual void check_expr(const Expr& /*expr*/, std::string_view /*source*/,
                          const LineStarts& /*line_starts*/, Findings& /*findings*/) {}
};

// The base of every catalogue rule: its kind is a constant of the type, so the
// registry can check it at compile time. A statement rule cannot override
// check_expr (nor an expression rule check_stmt): the driver would never call it.
template <RuleKind Kind>
class RuleOfKind : public Rule {
 public:
  static constexpr RuleKind KIND = Kind;
  RuleKind kind() const noexcept final { return Kind; }
};

class StatementRule : public RuleOfKind<RuleKind::STATEMENT> {
 public:
  void check_expr(const Expr& /*expr*/, std::string_view /*source*/,
                  const LineStarts& /*line_starts*/, Findings& /*findings*/) final {}
};

class ExpressionRule : public RuleOfKind<RuleKind::EXPRESSION> {
 public:
  void check_stmt(const Stmt& /*stmt*/, std::string_view /*source*/,
                  const LineStarts& /*line_starts*/, Findings& /*findings*/) final {}
};

using StatementAndExpressionRule = RuleOfKind<RuleKind::BOTH>;

// A value of the current scope: entering a scope saves the enclosing scope's
// value and starts afresh; leaving it brings the saved one back.
template <class T>
struct ScopeSaved {
  T current{};
  std::vector<T> saved;  // one per enclosing scope

  void enter(T fresh) {
    saved.push_back(std::move(current));
    current = std::move(fresh);
  }
  void leave() {
    if (saved.empty()) return;
    current = std::move(saved.back());
    saved.pop_back();
  }
  size_t depth() const noexcept { return saved.size(); }  // 1 in the module's own scope
};

// Number of scopes open around the current node: 1 at module level.
struct ScopeDepth {
  uint32_t depth = 0;
  void increment_scope_depth() noexcept { ++depth; }
  void decrement_scope_depth() noexcept {
    if (depth > 0) --depth;
  }
};

// Number of handler bodies open around the current node since the last
// scope was entered (a nested def resets it and leaving it does not restore).
struct HandlerDepth {
  uint64_t depth = 0;
  void reset_handler_depth() noexcept { depth = 0; }
  void increment_handler_depth() noexcept { ++depth; }
  void decrement_handler_depth() noexcept {
    if (depth > 0) --depth;
  }
};

// Keeps a spliced fix from gluing tokens: where the replacement (or, for a
// deletion, the text after it) starts or ends with a name or number character
// that would touch one in the source beside it (`x ** 2for` would become
// `x * xfor`), or a `{` would follow a `{` (an escaped brace in an f-string),
// a blank is added on that side.
void keep_tokens_apart(Fix& fix, std::string_view source);

// Keeps a spliced fix from joining two line breaks into one: where a lone
// "\r" stands before the fix and the text after it starts with "\n", a "\r"
// goes before that "\n", so that it ends a line of its own as "\r\n" even
// when another fix takes the first "\r" away.
void keep_line_breaks_apart(Fix& fix, std::string_view source);

// A finding spanning the byte offsets [start, end) of the source.
Finding make_finding(std::string_view code, std::string message, uint64_t start, uint64_t end,
                     const LineStarts& line_starts);
// A finding at `start` whose end is stored as given (scope-end reports).
Finding make_finding_at(std::string_view code, std::string message, LineCol start, LineCol end);

inline Finding make_finding(std::string_view code, std::string message, SourceRange range,
                            const LineStarts& line_starts) {
  return make_finding(code, std::move(message), range.start, range.end, line_starts);
}

}  // namespace cv

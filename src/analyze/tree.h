// The syntax tree the analysis reads: Python's `ast` node kinds and field
// names, with a byte range on every statement and expression. The tree is
// built once per call from the interpreter's AST objects (convert.cpp) into an
// arena and is read-only afterwards; every node and list is trivially
// destructible, so releasing the tree never recurses.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "builtin_set.h"

namespace cv {

struct SourceRange {
  uint32_t start = 0;  // byte offset into the analysed text
  uint32_t end = 0;    // exclusive; never before start
};

struct Expr;
struct Stmt;
using ExprList = std::span<const Expr* const>;
using StmtList = std::span<const Stmt* const>;

// Every node kind and operator, each written once, under the name Python's
// `ast` module gives its class. The enums below, their names, and the
// converter's table of `ast` types are all generated from these lists, so
// their orders cannot drift apart; a new kind is added here and then breaks
// the build in each exhaustive switch that must handle it.
// clang-format off
#define CV_STMT_KINDS(X)                                                                      \
  X(FunctionDef) X(AsyncFunctionDef) X(ClassDef) X(Return) X(Delete) X(Assign) X(TypeAlias)  \
  X(AugAssign) X(AnnAssign) X(For) X(AsyncFor) X(While) X(If) X(With) X(AsyncWith) X(Match)  \
  X(Raise) X(Try) X(TryStar) X(Assert) X(Import) X(ImportFrom) X(Global) X(Nonlocal) X(Expr) \
  X(Pass) X(Break) X(Continue)
#define CV_EXPR_KINDS(X)                                                                      \
  X(BoolOp) X(NamedExpr) X(BinOp) X(UnaryOp) X(Lambda) X(IfExp) X(Dict) X(Set) X(ListComp)   \
  X(SetComp) X(DictComp) X(GeneratorExp) X(Await) X(Yield) X(YieldFrom) X(Compare) X(Call)   \
  X(FormattedValue) X(JoinedStr) X(Constant) X(Attribute) X(Subscript) X(Starred) X(Name)    \
  X(List) X(Tuple) X(Slice)
#define CV_EXPR_CONTEXTS(X) X(Load) X(Store) X(Del)
#define CV_BOOL_OPS(X) X(And) X(Or)
#define CV_UNARY_OPS(X) X(Invert) X(Not) X(UAdd) X(USub)
#define CV_OPERATORS(X)                                                                       \
  X(Add) X(Sub) X(Mult) X(MatMult) X(Div) X(Mod) X(Pow) X(LShift) X(RShift) X(BitOr)         \
  X(BitXor) X(BitAnd) X(FloorDiv)
#define CV_CMP_OPS(X) X(Eq) X(NotEq) X(Lt) X(LtE) X(Gt) X(GtE) X(Is) X(IsNot) X(In) X(NotIn)
// clang-format on

#define CV_ENUM_MEMBER(name) name,
enum class StmtKind : uint8_t { CV_STMT_KINDS(CV_ENUM_MEMBER) };
enum class ExprKind : uint8_t { CV_EXPR_KINDS(CV_ENUM_MEMBER) };
enum class ExprContext : uint8_t { CV_EXPR_CONTEXTS(CV_ENUM_MEMBER) };
enum class BoolOpKind : uint8_t { CV_BOOL_OPS(CV_ENUM_MEMBER) };
enum class UnaryOpKind : uint8_t { CV_UNARY_OPS(CV_ENUM_MEMBER) };
enum class Operator : uint8_t { CV_OPERATORS(CV_ENUM_MEMBER) };
enum class CmpOp : uint8_t { CV_CMP_OPS(CV_ENUM_MEMBER) };
#undef CV_ENUM_MEMBER

#define CV_KIND_NAME(name) #name,
inline constexpr std::string_view STMT_KIND_NAMES[] = {CV_STMT_KINDS(CV_KIND_NAME)};
inline constexpr std::string_view EXPR_KIND_NAMES[] = {CV_EXPR_KINDS(CV_KIND_NAME)};
#undef CV_KIND_NAME

// The `ast` class name of a kind ("Expr" for an expression statement).
constexpr std::string_view kind_name(StmtKind kind) noexcept {
  return STMT_KIND_NAMES[static_cast<uint8_t>(kind)];
}
constexpr std::string_view kind_name(ExprKind kind) noexcept {
  return EXPR_KIND_NAMES[static_cast<uint8_t>(kind)];
}

// How tightly an expression binds, loosest first, as Python's grammar nests
// them. `Loosest` holds what stands bare almost nowhere: `yield`, `:=`, a
// starred item and a tuple.
enum class Binding : uint8_t {
  Loosest, Lambda, Conditional, Or, And, Not, Comparison, BitOr, BitXor, BitAnd, Shift, Sum,
  Term, Unary, Power, Await, Primary,
};

// What the parent reads of an expression's value. A rewrite that keeps only
// an operand's truth (`x` for `bool(x)`) is sound where just the truth is
// read: the test of `if`, `while`, `assert`, a conditional expression or a
// comprehension's `if`, the operand of `not`, and the operands of `and`/`or`
// (or the branches of a conditional) that stand in such a test.
enum class ValueUse : uint8_t {
  Value,         // the value itself is kept, passed or returned
  Truth,         // only its truth is read (or nothing: an expression statement)
  NegatedTruth,  // only its truth is read, by a `not` right around it
  SoleArgument,  // the one positional argument of a call without keywords
};

// ---------------------------------------------------------------------------
// Base nodes. `as<T>()` answers the node as T when its kind is one T stands
// for (several kinds share a struct: FunctionDef/AsyncFunctionDef, For/AsyncFor,
// With/AsyncWith, Try/TryStar), else null.

struct Expr {
  ExprKind kind;
  // How tightly an expression standing here must bind to be read as this
  // operand of its parent without parentheses; set from the parent node and
  // the side the expression stands on (precedence.h).
  Binding place = Binding::Lambda;
  ValueUse use = ValueUse::Value;  // set from the parent, as `place` is
  SourceRange range;

  template <class T>
  const T* as() const noexcept {
    return T::is(kind) ? static_cast<const T*>(this) : nullptr;
  }
};

struct Stmt {
  StmtKind kind;
  SourceRange range;

  template <class T>
  const T* as() const noexcept {
    return T::is(kind) ? static_cast<const T*>(this) : nullptr;
  }
};

template <ExprKind K>
struct ExprOf : Expr {
  static constexpr bool is(ExprKind k) noexcept { return k == K; }
};

template <StmtKind K>
struct StmtOf : Stmt {
  static constexpr bool is(StmtKind k) noexcept { return k == K; }
};

// ---------------------------------------------------------------------------
// Auxiliary nodes.

struct Arg {
  SourceRange range;  // from the name to the end of the annotation
  std::string_view arg;
  const Expr* annotation = nullptr;
};

// A parameter carries its own default (Python's `ast` keeps them apart).
struct Parameter {
  Arg arg;
  const Expr* default_value = nullptr;
};

struct Arguments {
  std::span<const Parameter> posonlyargs;
  std::span<const Parameter> args;
  std::span<const Parameter> kwonlyargs;
  const Arg* vararg = nullptr;
  const Arg* kwarg = nullptr;
};

// Calls on_arg(const Arg&) for every parameter of `args`, in the order they
// are written: positional-only, plain, keyword-only, then `*` and `**`.
template <class OnArg>
void for_each_parameter(const Arguments& args, OnArg&& on_arg) {
  for (std::span<const Parameter> list : {args.posonlyargs, args.args, args.kwonlyargs}) {
    for (const Parameter& parameter : list) on_arg(parameter.arg);
  }
  if (args.vararg) on_arg(*args.vararg);
  if (args.kwarg) on_arg(*args.kwarg);
}

struct Keyword {
  SourceRange range;
  std::optional<std::string_view> arg;  // absent for `**value`
  const Expr* value = nullptr;
};

struct Alias {
  SourceRange range;
  std::string_view name;  // dotted as written, or "*"
  std::optional<std::string_view> asname;
};

struct Comprehension {
  const Expr* target = nullptr;
  const Expr* iter = nullptr;
  ExprList ifs;
  bool is_async = false;
};

struct WithItem {
  const Expr* context_expr = nullptr;
  const Expr* optional_vars = nullptr;
};

// Of a pattern only the expressions it evaluates are kept, in source order:
// the value of each value pattern, the class of each class pattern and the
// keys of each mapping pattern. Its shape and the names it captures are not
// read by the analysis.
struct MatchCase {
  ExprList pattern_exprs;
  const Expr* guard = nullptr;
  StmtList body;
};

// A type parameter of a generic function, class or type alias: `T: bound =
// default`, `*Ts = default` or `**P = default` (the name without its stars).
struct TypeParam {
  std::string_view name;
  const Expr* bound = nullptr;          // optional; only a plain type variable has one
  const Expr* default_value = nullptr;  // optional
};

struct ExceptHandler {
  SourceRange range;  // from `except` to the end of the body
  const Expr* type = nullptr;
  std::optional<std::string_view> name;
  StmtList body;
};

// ---------------------------------------------------------------------------
// Expressions.

struct BoolOp : ExprOf<ExprKind::BoolOp> {
  BoolOpKind op;
  ExprList values;  // two or more
};

struct NamedExpr : ExprOf<ExprKind::NamedExpr> {
  const Expr* target;
  const Expr* value;
};

struct BinOp : ExprOf<ExprKind::BinOp> {
  const Expr* left;
  Operator op;
  const Expr* right;
};

struct UnaryOp : ExprOf<ExprKind::UnaryOp> {
  UnaryOpKind op;
  const Expr* operand;
};

struct Lambda : ExprOf<ExprKind::Lambda> {
  const Arguments* args;
  const Expr* body;
};

struct IfExp : ExprOf<ExprKind::IfExp> {
  const Expr* test;
  const Expr* body;
  const Expr* orelse;
};

struct Dict : ExprOf<ExprKind::Dict> {
  ExprList keys;  // an entry is null for a `**` item
  ExprList values;
};

struct Set : ExprOf<ExprKind::Set> {
  ExprList elts;
};

// ListComp, SetComp and GeneratorExp share one shape.
struct ComprehensionExpr : Expr {
  static constexpr bool is(ExprKind k) noexcept {
    return k == ExprKind::ListComp || k == ExprKind::SetComp || k == ExprKind::GeneratorExp;
  }
  const Expr* elt;
  std::span<const Comprehension> generators;  // at least one
};
struct ListComp : ComprehensionExpr {
  static constexpr bool is(ExprKind k) noexcept { return k == ExprKind::ListComp; }
};
struct SetComp : ComprehensionExpr {
  static constexpr bool is(ExprKind k) noexcept { return k == ExprKind::SetComp; }
};
struct GeneratorExp : ComprehensionExpr {
  static constexpr bool is(ExprKind k) noexcept { return k == ExprKind::GeneratorExp; }
};

struct DictComp : ExprOf<ExprKind::DictComp> {
  const Expr* key;
  const Expr* value;
  std::span<const Comprehension> generators;
};

struct Await : ExprOf<ExprKind::Await> {
  const Expr* value;
};

struct Yield : ExprOf<ExprKind::Yield> {
  const Expr* value;  // optional
};

struct YieldFrom : ExprOf<ExprKind::YieldFrom> {
  const Expr* value;
};

struct Compare : ExprOf<ExprKind::Compare> {
  const Expr* left;
  std::span<const CmpOp> ops;
  ExprList comparators;  // same length as ops
};

struct Call : ExprOf<ExprKind::Call> {
  const Expr* func;
  ExprList args;  // a `*x` argument is a Starred
  std::span<const Keyword> keywords;
};

struct FormattedValue : ExprOf<ExprKind::FormattedValue> {
  const Expr* value;
  int conversion;  // -1 for none, else 's', 'r' or 'a'
  const Expr* format_spec;  // optional JoinedStr
};

struct JoinedStr : ExprOf<ExprKind::JoinedStr> {
  ExprList values;  // Constant text parts and FormattedValue parts
};

// An integer of any size, held as little-endian 64-bit limbs of its
// magnitude (the parser yields no negative literals; `-1` is a UnaryOp).
// Zero has no limbs.
struct IntValue {
  std::span<const uint64_t> limbs;

  bool fits_u64() const noexcept { return limbs.size() <= 1; }
  uint64_t low_u64() const noexcept { return limbs.empty() ? 0 : limbs[0]; }
  bool equals(uint64_t v) const noexcept { return fits_u64() && low_u64() == v; }
  std::string to_decimal() const;  // any size, never an error
};

enum class ConstantKind : uint8_t { None, Bool, Str, Bytes, Int, Float, Complex, Ellipsis, Tuple };

struct Constant : ExprOf<ExprKind::Constant> {
  ConstantKind value_kind;
  bool bool_value = false;    // Bool
  bool has_u_prefix = false;  // Str written as u'...'
  // Str: the value as UTF-8 (escapes resolved; a lone surrogate is kept as
  // its three-byte form); Bytes: the raw bytes.
  std::string_view text;
  IntValue int_value;       // Int
  double float_value = 0;   // Float; the real part of a Complex
  double imag_value = 0;    // Complex
  ExprList elts;            // Tuple: Constant elements
};

struct Attribute : ExprOf<ExprKind::Attribute> {
  const Expr* value;
  std::string_view attr;
  ExprContext ctx;
};

struct Subscript : ExprOf<ExprKind::Subscript> {
  const Expr* value;
  const Expr* slice;
  ExprContext ctx;
};

struct Starred : ExprOf<ExprKind::Starred> {
  const Expr* value;
  ExprContext ctx;
};

struct Name : ExprOf<ExprKind::Name> {
  std::string_view id;
  ExprContext ctx;
};

struct List : ExprOf<ExprKind::List> {
  ExprList elts;
  ExprContext ctx;
};

struct Tuple : ExprOf<ExprKind::Tuple> {
  ExprList elts;
  ExprContext ctx;
  bool parenthesized = false;  // its range starts and ends with its own brackets
};

struct Slice : ExprOf<ExprKind::Slice> {
  const Expr* lower;  // each optional
  const Expr* upper;
  const Expr* step;
};

// ---------------------------------------------------------------------------
// Statements. Pass, Break and Continue have no fields: test `stmt.kind`.

struct FunctionDef : Stmt {  // also AsyncFunctionDef
  static constexpr bool is(StmtKind k) noexcept {
    return k == StmtKind::FunctionDef || k == StmtKind::AsyncFunctionDef;
  }
  bool is_async() const noexcept { return kind == StmtKind::AsyncFunctionDef; }
  std::string_view name;
  const Arguments* args;
  StmtList body;  // never empty
  ExprList decorator_list;
  const Expr* returns;  // optional
  std::span<const TypeParam> type_params;
};

struct ClassDef : StmtOf<StmtKind::ClassDef> {
  std::string_view name;
  ExprList bases;
  std::span<const Keyword> keywords;
  StmtList body;
  ExprList decorator_list;
  std::span<const TypeParam> type_params;
};

struct Return : StmtOf<StmtKind::Return> {
  const Expr* value;  // optional
};

struct Delete : StmtOf<StmtKind::Delete> {
  ExprList targets;
};

struct Assign : StmtOf<StmtKind::Assign> {
  ExprList targets;  // one per `=`
  const Expr* value;
};

struct TypeAlias : StmtOf<StmtKind::TypeAlias> {
  const Expr* name;
  std::span<const TypeParam> type_params;
  const Expr* value;
};

struct AugAssign : StmtOf<StmtKind::AugAssign> {
  const Expr* target;
  Operator op;
  const Expr* value;
};

struct AnnAssign : StmtOf<StmtKind::AnnAssign> {
  const Expr* target;
  const Expr* annotation;
  const Expr* value;  // optional
  bool simple;
};

struct For : Stmt {  // also AsyncFor
  static constexpr bool is(StmtKind k) noexcept {
    return k == StmtKind::For || k == StmtKind::AsyncFor;
  }
  const Expr* target;
  const Expr* iter;
  StmtList body;
  StmtList orelse;
};

struct While : StmtOf<StmtKind::While> {
  const Expr* test;
  StmtList body;
  StmtList orelse;
};

struct If : StmtOf<StmtKind::If> {
  const Expr* test;
  StmtList body;
  StmtList orelse;  // an `elif` is a lone If here
};

struct With : Stmt {  // also AsyncWith
  static constexpr bool is(StmtKind k) noexcept {
    return k == StmtKind::With || k == StmtKind::AsyncWith;
  }
  std::span<const WithItem> items;
  StmtList body;
};

struct Match : StmtOf<StmtKind::Match> {
  const Expr* subject;
  std::span<const MatchCase> cases;
};

struct Raise : StmtOf<StmtKind::Raise> {
  const Expr* exc;    // optional
  const Expr* cause;  // optional
};

struct Try : Stmt {  // also TryStar
  static constexpr bool is(StmtKind k) noexcept {
    return k == StmtKind::Try || k == StmtKind::TryStar;
  }
  StmtList body;
  std::span<const ExceptHandler> handlers;
  StmtList orelse;
  StmtList finalbody;
};

struct Assert : StmtOf<StmtKind::Assert> {
  const Expr* test;
  const Expr* msg;  // optional
};

struct Import : StmtOf<StmtKind::Import> {
  std::span<const Alias> names;
};

struct ImportFrom : StmtOf<StmtKind::ImportFrom> {
  std::optional<std::string_view> module;
  std::span<const Alias> names;
  uint32_t level;  // leading dots, 0 for none
};

struct Global : StmtOf<StmtKind::Global> {
  std::span<const std::string_view> names;
};

struct Nonlocal : StmtOf<StmtKind::Nonlocal> {
  std::span<const std::string_view> names;
};

struct ExprStmt : StmtOf<StmtKind::Expr> {
  const Expr* value;
};

struct Module {
  StmtList body;
  // The built-ins of the fixes' table that the file binds or declares
  // anywhere (an assignment, a def, a class, a parameter, an import, a
  // handler or a pattern name, a global or nonlocal statement); a wildcard
  // import may bind them all.
  BuiltinSet bound_builtins;
  // The expression texts that f-string fields such as `{x=}` copy into the
  // string they build, each from just after its `{` to just past its `=`.
  std::vector<SourceRange> echoed_texts;
  // Every `global` and `nonlocal` statement, in the order they are built:
  // a name they declare may be rebound from a scope other than its own.
  std::vector<const Stmt*> declarations;
};

}  // namespace cv

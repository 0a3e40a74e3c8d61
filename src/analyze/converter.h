// The conversion from the interpreter's AST objects to the analysis tree,
// shared by its two halves (statements in convert.cpp, expressions and the
// auxiliary nodes in convert_expr.cpp). Internal to parsing.
#pragma once

#include <Python.h>

#include <cstdint>
#include <memory_resource>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "../error.h"
#include "convert.h"
#include "tree.h"

namespace cv::ast_conversion {

// Any interpreter error met while converting. Caught in parse_module only:
// every field read can fail (in practice only on memory exhaustion), and
// unwinding the deep recursion this way keeps each node's code straight.
struct PythonRaised {};

// Reading in place met something the parser does not make (see
// Converter::in_place_). Caught in parse_module, which starts over by
// attribute lookup.
struct NotAsParsed {};

// The interpreter's node types, generated from the tree's kind lists: Unknown,
// then statements in StmtKind order, expressions in ExprKind order, then the
// operators and contexts, then the auxiliary nodes. Each group maps to its
// enum by subtracting the group's first value, which the counts below give.
#define CV_AST_TYPES(X)                                                              \
  CV_STMT_KINDS(X) CV_EXPR_KINDS(X) CV_BOOL_OPS(X) CV_UNARY_OPS(X) CV_OPERATORS(X) \
  CV_CMP_OPS(X) CV_EXPR_CONTEXTS(X) CV_AUX_NODES(X)

// The auxiliary node types, named as in `ast`: only told apart so that their
// fields can be read from their dicts. The module itself is one: a changed
// Module class must turn the whole conversion to attribute lookup before
// its body is read.
#define CV_AUX_NODES(X)                                                                   \
  X(arguments) X(arg) X(keyword) X(alias) X(comprehension) X(withitem) X(match_case)      \
  X(ExceptHandler) X(Module) CV_PATTERN_NODES(X) X(TypeVar) X(ParamSpec) X(TypeVarTuple)
#define CV_PATTERN_NODES(X)                                                               \
  X(MatchValue) X(MatchSingleton) X(MatchSequence) X(MatchMapping) X(MatchClass)          \
  X(MatchStar) X(MatchAs) X(MatchOr)

#define CV_ENUM_MEMBER(name) name,
enum class AstType : uint8_t { Unknown, CV_AST_TYPES(CV_ENUM_MEMBER) };
#undef CV_ENUM_MEMBER

#define CV_PLUS_ONE(name) +1
constexpr uint8_t FIRST_STMT = 1;
constexpr uint8_t FIRST_EXPR = FIRST_STMT CV_STMT_KINDS(CV_PLUS_ONE);
constexpr uint8_t FIRST_BOOL_OP = FIRST_EXPR CV_EXPR_KINDS(CV_PLUS_ONE);
constexpr uint8_t FIRST_UNARY_OP = FIRST_BOOL_OP CV_BOOL_OPS(CV_PLUS_ONE);
constexpr uint8_t FIRST_OPERATOR = FIRST_UNARY_OP CV_UNARY_OPS(CV_PLUS_ONE);
constexpr uint8_t FIRST_CMPOP = FIRST_OPERATOR CV_OPERATORS(CV_PLUS_ONE);
constexpr uint8_t FIRST_CONTEXT = FIRST_CMPOP CV_CMP_OPS(CV_PLUS_ONE);
constexpr uint8_t FIRST_AUX = FIRST_CONTEXT CV_EXPR_CONTEXTS(CV_PLUS_ONE);
constexpr uint8_t AST_TYPE_COUNT = FIRST_AUX CV_AUX_NODES(CV_PLUS_ONE);
#undef CV_PLUS_ONE

#define CV_AST_FIELDS(X)                                                                  \
  X(lineno) X(col_offset) X(end_lineno) X(end_col_offset) X(body) X(name) X(args)          \
  X(decorator_list) X(returns) X(type_params) X(bases) X(keywords) X(value) X(targets)     \
  X(target) X(op) X(annotation) X(simple) X(iter) X(orelse) X(test) X(items)               \
  X(context_expr) X(optional_vars) X(subject) X(cases) X(guard) X(exc) X(cause)            \
  X(handlers) X(finalbody) X(type) X(msg) X(names) X(module) X(level) X(asname) X(values)  \
  X(left) X(right) X(operand) X(keys) X(elts) X(elt) X(generators) X(key) X(ifs)           \
  X(is_async) X(ops) X(comparators) X(func) X(arg) X(conversion) X(format_spec) X(kind)    \
  X(attr) X(ctx) X(slice) X(id) X(lower) X(upper) X(step) X(posonlyargs) X(vararg)         \
  X(kwonlyargs) X(kw_defaults) X(kwarg) X(defaults) X(pattern) X(patterns) X(cls)          \
  X(kwd_patterns) X(bound) X(default_value) X(rest)

// Node type to AstType, keyed by the type's address: an open-addressed table,
// cheaper per node than a general hash map.
class AstTypeTable {
 public:
  void add(const PyTypeObject* type, AstType t) {
    size_t i = slot_of(type);
    while (keys_[i] && keys_[i] != type) i = (i + 1) % SIZE;
    keys_[i] = type;
    values_[i] = t;
  }
  AstType find(const PyTypeObject* type) const {
    for (size_t i = slot_of(type);; i = (i + 1) % SIZE) {
      if (keys_[i] == type) return values_[i];
      if (!keys_[i]) return AstType::Unknown;
    }
  }

 private:
  static constexpr size_t SIZE = 256;  // over twice the types: probes stay short
  static_assert(AST_TYPE_COUNT * 2 < SIZE);
  static size_t slot_of(const PyTypeObject* type) {
    return static_cast<size_t>((reinterpret_cast<uintptr_t>(type) >> 4) * 0x9E3779B97F4A7C15ull >> 56);
  }
  const PyTypeObject* keys_[SIZE] = {};
  AstType values_[SIZE] = {};
};

// The field names and node types of one interpreter. The pointers are
// borrowed views of the objects in `owned`.
struct AstNames {
#define CV_DECLARE(f) PyObject* f = nullptr;
  CV_AST_FIELDS(CV_DECLARE)
#undef CV_DECLARE
  AstTypeTable types;
  PyTypeObject* type_objects[AST_TYPE_COUNT] = {};  // by AstType; [Unknown] is null
  // The node types whose fields may be read from the instance dict, each with
  // the version tag it had when that was checked; empty when one of them
  // failed the check. A type changed since then has another tag.
  std::vector<std::pair<PyTypeObject*, unsigned int>> dict_types;

  // Whether every node type is still as it was checked: then a field in a
  // node's dict is what attribute lookup would give, and the fields may be
  // read from there (see Converter::in_place_).
  bool fields_in_dicts() const;

  std::vector<Ref> owned;  // one reference to each name and type above
};

// An interpreter node as the converter reads it: the object and, when its
// fields are read in place, its instance dict (else null).
struct Node {
  PyObject* object;
  PyObject* dict;
};

class Converter {
 public:
  // `in_place` only where names.fields_in_dicts() holds.
  Converter(std::string_view source, Tree& tree, const AstNames& names, bool in_place)
      : source_(source),
        arena_(tree.arena()),
        n_(names),
        in_place_(in_place),
        echoed_texts_(tree.module.echoed_texts),
        bound_builtins_(tree.module.bound_builtins),
        declarations_(tree.module.declarations) {
    build_interpreter_lines();
  }

  StmtList stmts(PyObject* list);
  // The statements of the parser's module object.
  StmtList module_body(PyObject* module) { return stmts(field(node(module, AstType::Module), n_.body)); }

 private:
  // Allocation in the tree's arena; every node type is trivially destructible.
  template <class T>
  T* make() {
    return new (arena_.allocate(sizeof(T), alignof(T))) T{};
  }
  template <class T>
  std::span<T> make_array(size_t n) {
    if (n == 0) return {};
    T* p = static_cast<T*>(arena_.allocate(sizeof(T) * n, alignof(T)));
    for (size_t i = 0; i < n; ++i) new (p + i) T{};
    return {p, n};
  }

  // A node of one of the checked types (see AstNames::dict_types).
  Node node(PyObject* object) const { return {object, in_place_ ? plain_dict(object) : nullptr}; }
  // An auxiliary node, expected to be of type `t`: an object of another
  // type is only read by attribute lookup, which may run Python code.
  Node node(PyObject* object, AstType t) const {
    if (!in_place_) return {object, nullptr};
    if (Py_TYPE(object) != n_.type_objects[static_cast<uint8_t>(t)]) throw NotAsParsed{};
    return {object, plain_dict(object)};
  }
  static PyObject* plain_dict(PyObject* object);

  // Borrowed: the value is held by the node's dict, or by `kept_` when it came
  // from attribute lookup.
  PyObject* field(Node node, PyObject* name) {
    if (!node.dict) return attribute(node.object, name);
    if (PyObject* v = PyDict_GetItemWithError(node.dict, name)) return v;
    if (PyErr_Occurred()) throw PythonRaised{};
    // The parser sets every field; the class's default, which lookup would
    // give instead, may by now be a descriptor.
    throw NotAsParsed{};
  }
  PyObject* attribute(PyObject* object, PyObject* name);
  // The entries of a list. When Python code may run while they are
  // converted, that code could change the list, so a tuple copy of it is
  // read instead.
  std::span<PyObject* const> items_of(PyObject* list);
  int64_t get_int(Node node, PyObject* name) { return int_of(field(node, name)); }
  int64_t int_of(PyObject* v) const {
    // The parser's positions are small exact ints: read them in place.
    if (PyLong_CheckExact(v) && PyUnstable_Long_IsCompact(reinterpret_cast<PyLongObject*>(v))) {
      return PyUnstable_Long_CompactValue(reinterpret_cast<PyLongObject*>(v));
    }
    if (in_place_ && !PyLong_CheckExact(v)) throw NotAsParsed{};  // __index__ is Python code
    long n = PyLong_AsLong(v);
    if (n == -1 && PyErr_Occurred()) throw PythonRaised{};
    return n;
  }
  AstType type_of(PyObject* node) const { return n_.types.find(Py_TYPE(node)); }
  // The node's offset within the group of AstType that starts at `first` and
  // ends before `end`; a node of another type has no place in the tree.
  uint8_t code_in(PyObject* node, uint8_t first, uint8_t end) const {
    const auto code = static_cast<uint8_t>(type_of(node));
    if (code < first || code >= end) unknown_node(node);
    return static_cast<uint8_t>(code - first);
  }
  [[noreturn]] void unknown_node(PyObject* node) const {
    fail_internal(std::string("unexpected syntax node '") + Py_TYPE(node)->tp_name + "'");
  }

  static void guard_stack();
  void build_interpreter_lines();
  uint32_t offset_of(int64_t lineno, int64_t col) const;
  SourceRange range(Node node);
  std::string_view text(PyObject* str);
  std::optional<std::string_view> optional_text(Node node, PyObject* name);

  const Expr* expr(PyObject* object);
  const Expr* optional_expr(Node node, PyObject* name);
  ExprList exprs(PyObject* list);
  ExprList optional_exprs(PyObject* list);  // None entries kept as null
  const Expr* expr_of(AstType t, Node node);
  const Expr* constant(Node node);
  void note_echoed_text(const FormattedValue& field);
  IntValue int_value(PyObject* v);
  const Stmt* stmt(PyObject* object);
  const Stmt* compound_stmt(AstType t, Node node);
  bool has_own_parentheses(const Tuple& tuple) const noexcept;

  const Arguments* arguments(PyObject* object);
  const Arg* optional_arg(Node node, PyObject* name);
  Arg arg(PyObject* object);
  std::span<const Keyword> keywords(PyObject* list);
  std::span<const Alias> aliases(PyObject* list);
  std::span<const Comprehension> comprehensions(PyObject* list);
  std::span<const ExceptHandler> handlers(PyObject* list);
  std::span<const TypeParam> type_params(PyObject* list);
  ExprList pattern_exprs(PyObject* pattern);
  void add_pattern_exprs(PyObject* pattern, std::vector<const Expr*>& out);

  Operator operator_of(PyObject* node);
  ExprContext ctx(Node node);

  std::string_view source_;
  std::pmr::monotonic_buffer_resource& arena_;
  const AstNames& n_;
  // Whether fields are read in place: from the nodes' dicts, every object
  // borrowed from its container. No Python code may run then, or it could
  // free what is borrowed, so only what the parser makes is read: dicts
  // whose keys are exact strs, values of exact int, str and list, nodes of
  // the checked types. Anything else throws NotAsParsed, and the conversion
  // starts over by attribute lookup, holding a reference to all it reads.
  const bool in_place_;
  std::vector<SourceRange>& echoed_texts_;
  BuiltinSet& bound_builtins_;
  std::vector<const Stmt*>& declarations_;
  // Notes a name the file binds, when it is one of the built-ins fixes rely
  // on. Out of line: the recursive conversions keep their frames small.
  void note_binding(std::string_view name);
  void note_optional_binding(Node node, PyObject* name);
  std::vector<uint64_t> lines_;  // interpreter line starts
  std::vector<Ref> kept_;        // values read by attribute lookup, alive until the end
};

template <class T>
T* with_kind(T* node, ExprKind kind, SourceRange range) {
  node->kind = kind;
  node->range = range;
  return node;
}

template <class T>
T* with_kind(T* node, StmtKind kind, SourceRange range) {
  node->kind = kind;
  node->range = range;
  return node;
}

}  // namespace cv::ast_conversion

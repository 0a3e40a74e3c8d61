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
#include <unordered_map>
#include <vector>

#include "../error.h"
#include "convert.h"
#include "tree.h"

namespace cv::ast_conversion {

// Any interpreter error met while converting. Caught in parse_module only:
// every field read can fail (in practice only on memory exhaustion), and
// unwinding the deep recursion this way keeps each node's code straight.
struct PythonRaised {};

// The interpreter's node types, generated from the tree's kind lists: Unknown,
// then statements in StmtKind order, expressions in ExprKind order, then the
// operators and contexts. Each group maps to its enum by subtracting the
// group's first value, which the counts below give.
#define CV_AST_TYPES(X)                                                              \
  CV_STMT_KINDS(X) CV_EXPR_KINDS(X) CV_BOOL_OPS(X) CV_UNARY_OPS(X) CV_OPERATORS(X) \
  CV_CMP_OPS(X) CV_EXPR_CONTEXTS(X)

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
constexpr uint8_t AST_TYPE_COUNT = FIRST_CONTEXT CV_EXPR_CONTEXTS(CV_PLUS_ONE);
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
  X(kwonlyargs) X(kw_defaults) X(kwarg) X(defaults)

struct AstNames {
#define CV_DECLARE(f) PyObject* f = nullptr;
  CV_AST_FIELDS(CV_DECLARE)
#undef CV_DECLARE
  std::unordered_map<PyTypeObject*, AstType> types;
};

// The field names and node types, read once and kept for the process.
const AstNames* ast_names();

// Whether the pending exception means the source does not parse.
bool is_parse_failure();

class Converter {
 public:
  Converter(std::string_view source, Tree& tree, const AstNames& names)
      : source_(source), arena_(tree.arena()), n_(names) {
    build_interpreter_lines();
  }

  StmtList stmts(PyObject* list);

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

  Ref get(PyObject* node, PyObject* name) {
    PyObject* v = PyObject_GetAttr(node, name);
    if (!v) throw PythonRaised{};
    return Ref::steal(v);
  }
  int64_t get_int(PyObject* node, PyObject* name) {
    Ref v = get(node, name);
    long n = PyLong_AsLong(v.get());
    if (n == -1 && PyErr_Occurred()) throw PythonRaised{};
    return n;
  }
  AstType type_of(PyObject* node) const {
    auto it = n_.types.find(Py_TYPE(node));
    return it == n_.types.end() ? AstType::Unknown : it->second;
  }
  [[noreturn]] void unknown_node(PyObject* node) const {
    fail_internal(std::string("unexpected syntax node '") + Py_TYPE(node)->tp_name + "'");
  }

  void build_interpreter_lines();
  uint32_t offset_of(int64_t lineno, int64_t col) const;
  SourceRange range(PyObject* node);
  std::string_view text(PyObject* str);
  std::optional<std::string_view> optional_text(PyObject* node, PyObject* name);

  const Expr* expr(PyObject* node);
  const Expr* optional_expr(PyObject* node, PyObject* name);
  ExprList exprs(PyObject* list);
  ExprList optional_exprs(PyObject* list);  // None entries kept as null
  const Expr* expr_of(AstType t, PyObject* node);
  const Expr* constant(PyObject* node);
  IntValue int_value(PyObject* v);
  const Stmt* stmt(PyObject* node);
  const Stmt* compound_stmt(AstType t, PyObject* node);

  const Arguments* arguments(PyObject* node);
  const Arg* optional_arg(PyObject* node, PyObject* name);
  Arg arg(PyObject* node);
  std::span<const Keyword> keywords(PyObject* list);
  std::span<const Alias> aliases(PyObject* list);
  std::span<const Comprehension> comprehensions(PyObject* list);
  std::span<const ExceptHandler> handlers(PyObject* list);

  Operator operator_of(PyObject* node);
  ExprContext ctx(PyObject* node);

  std::string_view source_;
  std::pmr::monotonic_buffer_resource& arena_;
  const AstNames& n_;
  std::vector<uint64_t> lines_;  // interpreter line starts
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

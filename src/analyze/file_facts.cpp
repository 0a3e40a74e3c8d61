// The scopes of a file, how they bind their names and what type that shows,
// found by walks that keep their pending nodes on an explicit work list, so
// that deep nesting cannot exhaust the native stack. A scope's own parts are
// read once, on the first question about one of its names, and every answer
// about a name is kept: a file of many fixes on one name costs one reading.
#include "file_facts.h"

#include <algorithm>
#include <span>
#include <unordered_set>

#include "children.h"

namespace cv {

// ---------------------------------------------------------------------------
// Scopes.

static bool holds(SourceRange range, uint32_t at) noexcept {
  return range.start <= at && at < range.end;
}

static ExprList decorators_of(const Stmt& stmt) noexcept {
  if (const FunctionDef* def = stmt.as<FunctionDef>()) return def->decorator_list;
  if (const ClassDef* def = stmt.as<ClassDef>()) return def->decorator_list;
  return {};
}

// A def's or a class's range starts at its keyword, after its decorators.
static bool stmt_holds(const Stmt& stmt, uint32_t at) noexcept {
  return holds(stmt.range, at) ||
         std::ranges::any_of(decorators_of(stmt), [at](const Expr* e) { return holds(e->range, at); });
}

// The statement of `block` that holds `at`, found by halving: the statements
// of a block follow each other, so only the first that ends past `at` can.
static const Stmt* stmt_holding(StmtList block, uint32_t at) noexcept {
  const auto next = std::ranges::partition_point(
      block, [at](const Stmt* stmt) { return stmt->range.end <= at; });
  return next != block.end() && stmt_holds(**next, at) ? *next : nullptr;
}

static std::span<const Comprehension> generators_of(const Expr& expr) noexcept {
  if (const ComprehensionExpr* comprehension = expr.as<ComprehensionExpr>()) {
    return comprehension->generators;
  }
  if (const DictComp* comprehension = expr.as<DictComp>()) return comprehension->generators;
  return {};
}

// The scope that `stmt` or `expr`, holding `at`, opens around it: a def's or
// a class's body, a lambda's body, and all of a comprehension but its first
// iterable, which the scope around evaluates.
static bool opens_scope_at(const Stmt& stmt, uint32_t at) noexcept {
  if (const FunctionDef* def = stmt.as<FunctionDef>()) return at >= def->body.front()->range.start;
  if (const ClassDef* def = stmt.as<ClassDef>()) return at >= def->body.front()->range.start;
  return false;
}

static bool opens_scope_at(const Expr& expr, uint32_t at) noexcept {
  if (const Lambda* lambda = expr.as<Lambda>()) return at >= lambda->body->range.start;
  const std::span<const Comprehension> generators = generators_of(expr);
  return !generators.empty() && !holds(generators.front().iter->range, at);
}

static bool is_class_scope(ScopeNode scope) noexcept {
  return scope.stmt && scope.stmt->as<ClassDef>();
}

static bool is_function_scope(ScopeNode scope) noexcept {
  return scope.stmt && scope.stmt->as<FunctionDef>();
}

static const void* key_of(ScopeNode scope) noexcept {
  return scope.stmt ? static_cast<const void*>(scope.stmt) : static_cast<const void*>(scope.expr);
}

// Where the scope's own reads and bindings start and end (the module: all).
static SourceRange body_range(ScopeNode scope) noexcept {
  if (scope.stmt) return {scope.stmt->range.start, scope.stmt->range.end};
  if (scope.expr) return scope.expr->range;
  return {0, UINT32_MAX};
}

std::vector<ScopeNode> FileFacts::scopes_around(uint32_t at) const {
  std::vector<ScopeNode> scopes{ScopeNode{}};
  const Stmt* stmt = stmt_holding(module_.body, at);
  const Expr* expr = nullptr;
  // One path down: each step takes the child that holds `at`.
  while (stmt || expr) {
    const Stmt* next_stmt = nullptr;
    const Expr* next_expr = nullptr;
    auto on_block = [&](StmtList block) {
      if (!next_stmt && !next_expr) next_stmt = stmt_holding(block, at);
    };
    auto on_expr = [&](const Expr& child, ChildRole /*role*/) {
      if (!next_stmt && !next_expr && holds(child.range, at)) next_expr = &child;
    };
    if (stmt) {
      if (opens_scope_at(*stmt, at)) scopes.push_back({stmt, nullptr});
      for_each_part(*stmt, on_block, on_expr);
    } else {
      if (opens_scope_at(*expr, at)) scopes.push_back({nullptr, expr});
      for_each_child(*expr, on_expr);
    }
    stmt = next_stmt;
    expr = next_expr;
  }
  return scopes;
}

// ---------------------------------------------------------------------------
// The names one scope binds.

namespace {

// The parts of a tree still to read, on a stack of their own so that a deep
// tree costs heap rather than the thread's stack. `Reader` visits each part
// and may add more.
template <class Reader>
class PartsToRead {
 public:
  void add(const Stmt* stmt) { pending_.push_back({stmt, nullptr}); }
  void add(const Expr* expr) {
    if (expr) pending_.push_back({nullptr, expr});
  }
  void add(StmtList stmts) {
    for (const Stmt* stmt : stmts) add(stmt);
  }

  void run() {
    while (!pending_.empty()) {
      const Item item = pending_.back();
      pending_.pop_back();
      if (item.stmt) {
        reader().visit(*item.stmt);
      } else {
        reader().visit(*item.expr);
      }
    }
  }

 private:
  struct Item {
    const Stmt* stmt;
    const Expr* expr;
  };

  Reader& reader() { return static_cast<Reader&>(*this); }

  std::vector<Item> pending_;
};

// Reads the parts of one scope that bind in it. The bodies of defs, classes
// and lambdas and the targets of comprehensions are left out, as they bind in
// scopes of their own; a `:=` inside a comprehension binds in the scope
// around and is counted.
class ScopeReading : public PartsToRead<ScopeReading> {
 public:
  explicit ScopeReading(ScopeNames& out) : out_(out) {}

  // The parameters of the scope's own def or lambda.
  void read_parameters(const Arguments* args) {
    if (!args) return;
    for (std::span<const Parameter> list : {args->posonlyargs, args->args, args->kwonlyargs}) {
      for (const Parameter& parameter : list) {
        ScopeName& bound = at(parameter.arg.arg);
        bound.parameter = true;
        if (parameter.arg.annotation) {
          bound.sources.push_back({parameter.default_value, parameter.arg.annotation});
        } else {
          ++bound.other;
        }
      }
    }
    if (args->vararg) declare(args->vararg->arg, TypeSet::TUPLE);
    if (args->kwarg) declare(args->kwarg->arg, TypeSet::DICT);
  }

  void read_type_parameters(std::span<const TypeParam> parameters) {
    for (const TypeParam& parameter : parameters) ++at(parameter.name).other;
  }

 private:
  friend class PartsToRead<ScopeReading>;

  ScopeName& at(std::string_view name) { return out_.names[name]; }

  void declare(std::string_view name, TypeSet type) {
    ScopeName& bound = at(name);
    bound.parameter = true;
    bound.declared = bound.declared | type;
  }

  void visit(const Stmt& stmt) {
    if (const FunctionDef* def = stmt.as<FunctionDef>()) {
      ++at(def->name).other;
      read_type_parameters(def->type_params);
      add_parts_outside_body(stmt);
      return;
    }
    if (const ClassDef* def = stmt.as<ClassDef>()) {
      at(def->name).class_def = true;
      read_type_parameters(def->type_params);
      add_parts_outside_body(stmt);
      return;
    }
    if (const Assign* assign = stmt.as<Assign>()) {
      for (const Expr* target : assign->targets) {
        if (const Name* name = target->as<Name>()) {
          at(name->id).sources.push_back({assign->value, nullptr});
        } else {
          add(target);
        }
      }
      add(assign->value);
      return;
    }
    if (const AnnAssign* assign = stmt.as<AnnAssign>()) {
      if (const Name* name = assign->target->as<Name>()) {
        at(name->id).sources.push_back({assign->value, assign->annotation});
      } else {
        add(assign->target);
      }
      add(assign->value);
      return;
    }
    read_statement_names(stmt);
    for_each_part(
        stmt, [this](StmtList block) { add(block); },
        [this](const Expr& child, ChildRole /*role*/) { add(&child); });
  }

  // Decorators, bases, defaults and annotations run in the scope around.
  void add_parts_outside_body(const Stmt& stmt) {
    for_each_part(
        stmt, [](StmtList /*body*/) {},
        [this](const Expr& part, ChildRole /*role*/) { add(&part); });
  }

  // The names a statement binds outside its expressions: imports,
  // declarations, handler names and match patterns.
  void read_statement_names(const Stmt& stmt) {
    if (const Import* import = stmt.as<Import>()) {
      for (const Alias& alias : import->names) {
        const std::string_view bound = alias.asname.value_or(alias.name);
        ++at(bound.substr(0, bound.find('.'))).other;
      }
    } else if (const ImportFrom* import = stmt.as<ImportFrom>()) {
      for (const Alias& alias : import->names) {
        if (alias.name == "*") {
          out_.star_import = true;
        } else {
          ++at(alias.asname.value_or(alias.name)).other;
        }
      }
    } else if (const Global* global = stmt.as<Global>()) {
      for (std::string_view name : global->names) at(name).global = true;
    } else if (const Nonlocal* nonlocal = stmt.as<Nonlocal>()) {
      for (std::string_view name : nonlocal->names) at(name).nonlocal = true;
    } else if (const Try* attempt = stmt.as<Try>()) {
      for (const ExceptHandler& handler : attempt->handlers) {
        if (handler.name) ++at(*handler.name).other;
      }
    } else if (const Match* match = stmt.as<Match>()) {
      out_.matches.push_back(match);
    }
  }

  void visit(const Expr& expr) {
    if (const Name* name = expr.as<Name>()) {
      if (name->ctx != ExprContext::Load) ++at(name->id).other;
      return;
    }
    if (const Lambda* lambda = expr.as<Lambda>()) {
      for_each_child(expr, [this, lambda](const Expr& part, ChildRole /*role*/) {
        if (&part != lambda->body) add(&part);
      });
      return;
    }
    const bool is_comprehension = !generators_of(expr).empty();
    for_each_child(expr, [this, is_comprehension](const Expr& child, ChildRole role) {
      if (!is_comprehension || role != ChildRole::LoopTarget) add(&child);
    });
  }

  ScopeNames& out_;
};

}  // namespace

// A class body's `s: dict` without a value binds nothing: a read there
// finds the module's `s`, and a method never looks in the class body.
static void drop_bare_annotations(ScopeNames& names) {
  for (auto& [name, bound] : names.names) {
    std::erase_if(bound.sources, [](const ScopeName::Source& source) {
      return !source.value && source.annotation;
    });
  }
}

ScopeNames& FileFacts::names_of(ScopeNode scope) {
  std::unique_ptr<ScopeNames>& slot = scopes_[key_of(scope)];
  if (slot) return *slot;
  slot = std::make_unique<ScopeNames>();
  ScopeReading reading(*slot);
  if (!scope.stmt && !scope.expr) {
    reading.add(module_.body);
  } else if (const FunctionDef* def = scope.stmt ? scope.stmt->as<FunctionDef>() : nullptr) {
    reading.read_parameters(def->args);
    reading.read_type_parameters(def->type_params);
    reading.add(def->body);
  } else if (const ClassDef* def = scope.stmt ? scope.stmt->as<ClassDef>() : nullptr) {
    reading.add(def->body);
  } else if (const Lambda* lambda = scope.expr ? scope.expr->as<Lambda>() : nullptr) {
    reading.read_parameters(lambda->args);
    reading.add(lambda->body);
  } else if (scope.expr) {
    // A comprehension binds its targets; its other parts are read, or bind
    // through `:=` in the scope around.
    for (const Comprehension& generator : generators_of(*scope.expr)) reading.add(generator.target);
  }
  reading.run();
  if (is_class_scope(scope)) drop_bare_annotations(*slot);
  return *slot;
}

ScopeName* FileFacts::name_in(ScopeNode scope, std::string_view name) {
  ScopeNames& names = names_of(scope);
  auto found = names.names.find(name);
  if (names.matches.empty()) return found == names.names.end() ? nullptr : &found->second;
  // A capture of a match pattern may bind it.
  if (found == names.names.end() || !found->second.captures_read) {
    const bool captured = std::ranges::any_of(names.matches, [this, name](const Match* match) {
      return a_pattern_holds_word(*match, source_, name);
    });
    if (!captured && found == names.names.end()) return nullptr;
    ScopeName& bound = names.names[name];
    bound.captures_read = true;
    if (captured) ++bound.other;
    return &bound;
  }
  return &found->second;
}

bool FileFacts::scope_binds(uint32_t at, std::string_view name) {
  const ScopeName* bound = name_in(scopes_around(at).back(), name);
  return bound && (bound->binds() || bound->global || bound->nonlocal);
}

// Whether a `global` statement (with `nonlocal`, a `nonlocal` one) within
// `range` declares `name`. The statements are indexed by name on first need,
// so that a file of many declarations is read once.
bool FileFacts::declared_within(std::string_view name, SourceRange range, bool nonlocal) {
  if (!declarations_) {
    declarations_.emplace();
    for (const Stmt* stmt : module_.declarations) {
      const Nonlocal* nonlocal_names = stmt->as<Nonlocal>();
      const Global* global_names = stmt->as<Global>();
      const std::span<const std::string_view> names =
          nonlocal_names ? nonlocal_names->names : global_names->names;
      for (std::string_view declared : names) {
        (*declarations_)[declared].push_back({stmt->range.start, nonlocal_names != nullptr});
      }
    }
  }
  const auto found = declarations_->find(name);
  if (found == declarations_->end()) return false;
  return std::ranges::any_of(found->second, [range, nonlocal](const Declaration& declaration) {
    return declaration.nonlocal == nonlocal && holds(range, declaration.at);
  });
}

// As Python resolves a read of `name` within the innermost of the scopes
// around `at`: its own binding, else the nearest function around that binds
// it (class bodies are skipped), else the module.
std::optional<std::pair<ScopeNode, ScopeName*>> FileFacts::owner_of(std::string_view name,
                                                                   uint32_t at) {
  const std::vector<ScopeNode> scopes = scopes_around(at);
  for (size_t index = scopes.size(); index-- > 1;) {
    const ScopeNode scope = scopes[index];
    if (is_class_scope(scope) && index + 1 != scopes.size()) continue;
    ScopeName* bound = name_in(scope, name);
    if (!bound) continue;
    if (bound->nonlocal) return std::nullopt;
    if (bound->global) break;
    if (!bound->binds()) continue;
    // A function inside may rebind it through `nonlocal`.
    if (declared_within(name, body_range(scope), true)) return std::nullopt;
    return std::pair{scope, bound};
  }
  // Any function may rebind a global it declares, and a wildcard import any name.
  if (names_of(ScopeNode{}).star_import) return std::nullopt;
  if (declared_within(name, body_range(ScopeNode{}), false)) return std::nullopt;
  return std::pair{ScopeNode{}, name_in(ScopeNode{}, name)};
}

// ---------------------------------------------------------------------------
// Types.

// Deeper than this an expression or a chain of names is taken as unknown.
static constexpr uint32_t MAX_TYPE_DEPTH = 64;
// A name whose value feeds its own bindings (`n = n + 1`) settles its type
// within this many rounds, one per type it can gain, or is taken as unknown.
static constexpr uint32_t MAX_TYPE_ROUNDS = 12;

bool FileFacts::is_builtin(std::string_view name) const noexcept {
  const BuiltinSet named = BuiltinSet::named(name);
  return !named.empty() && !named.overlaps(module_.bound_builtins);
}

static TypeSet constant_type(const Constant& constant) noexcept {
  switch (constant.value_kind) {
    case ConstantKind::None: return TypeSet::NONE;
    case ConstantKind::Bool: return TypeSet::BOOL;
    case ConstantKind::Str: return TypeSet::STR;
    case ConstantKind::Bytes: return TypeSet::BYTES;
    case ConstantKind::Int: return TypeSet::INT;
    case ConstantKind::Float: return TypeSet::FLOAT;
    case ConstantKind::Tuple: return TypeSet::TUPLE;
    case ConstantKind::Complex:
    case ConstantKind::Ellipsis: return TypeSet::UNKNOWN;
  }
  return TypeSet::UNKNOWN;
}

// The built-in callables whose result type is fixed.
static TypeSet call_type(std::string_view callee) noexcept {
  static constexpr std::pair<std::string_view, uint16_t> RESULTS[] = {
      {"bool", TypeSet::BOOL},   {"dict", TypeSet::DICT}, {"float", TypeSet::FLOAT},
      {"int", TypeSet::INT},     {"isinstance", TypeSet::BOOL}, {"len", TypeSet::INT},
      {"list", TypeSet::LIST},   {"repr", TypeSet::STR},  {"set", TypeSet::SET},
      {"sorted", TypeSet::LIST}, {"str", TypeSet::STR},   {"tuple", TypeSet::TUPLE},
      {"all", TypeSet::BOOL},    {"any", TypeSet::BOOL},  {"callable", TypeSet::BOOL},
      {"hasattr", TypeSet::BOOL}, {"issubclass", TypeSet::BOOL},
  };
  for (const auto& [name, type] : RESULTS) {
    if (name == callee) return type;
  }
  return TypeSet::UNKNOWN;
}

// The type a built-in annotation names: `dict`, `dict[str, int]`,
// `typing.Dict[str, int]`, `Dict[str, int]` from typing. Anything else, an
// Optional or a union among them, names none.
TypeSet FileFacts::annotation_type(const Expr& annotation) {
  static constexpr std::pair<std::string_view, uint16_t> BUILTINS[] = {
      {"bool", TypeSet::BOOL}, {"bytes", TypeSet::BYTES}, {"dict", TypeSet::DICT},
      {"float", TypeSet::FLOAT}, {"int", TypeSet::INT}, {"list", TypeSet::LIST},
      {"set", TypeSet::SET}, {"str", TypeSet::STR}, {"tuple", TypeSet::TUPLE}};
  static constexpr std::pair<std::string_view, uint16_t> TYPING[] = {
      {"Dict", TypeSet::DICT}, {"List", TypeSet::LIST}, {"Set", TypeSet::SET},
      {"Tuple", TypeSet::TUPLE}};
  const Expr* named = &annotation;
  if (const Subscript* generic = annotation.as<Subscript>()) named = generic->value;
  if (const Name* name = named->as<Name>()) {
    for (const auto& [builtin, type] : BUILTINS) {
      if (builtin == name->id) return is_builtin(builtin) ? TypeSet(type) : TypeSet::UNKNOWN;
    }
    for (const auto& [alias, type] : TYPING) {
      if (alias == name->id) return comes_from_typing(alias) ? TypeSet(type) : TypeSet::UNKNOWN;
    }
    return TypeSet::UNKNOWN;
  }
  const Attribute* attribute = named->as<Attribute>();
  const Name* module = attribute ? attribute->value->as<Name>() : nullptr;
  if (!module || (module->id != "typing" && module->id != "typing_extensions")) {
    return TypeSet::UNKNOWN;
  }
  // `typing.Dict` is typing's only where the name is that module.
  if (!is_imported_module(module->id)) return TypeSet::UNKNOWN;
  for (const auto& [alias, type] : TYPING) {
    if (alias == attribute->attr) return type;
  }
  return TypeSet::UNKNOWN;
}

// Arithmetic of numbers gives a number, bitwise operations of ints an int,
// and `+` of two texts, two bytes, two tuples or two lists one more of the
// same.
static TypeSet arithmetic_type(Operator op, TypeSet left, TypeSet right) noexcept {
  // An empty set is a name's own value while its type is worked out.
  if (op == Operator::Add) {
    for (const uint16_t sequence : {TypeSet::STR, TypeSet::BYTES, TypeSet::TUPLE, TypeSet::LIST}) {
      const auto same = [sequence](TypeSet type) { return type.empty() || type.within(sequence); };
      if (same(left) && same(right) && !(left | right).empty()) return sequence;
    }
  }
  const auto integral = [](TypeSet type) {
    return type.empty() || type.within(TypeSet::INT | TypeSet::BOOL);
  };
  // A negative number to a fractional power is complex.
  if (op == Operator::Pow && !integral(right)) return TypeSet::UNKNOWN;
  switch (op) {
    case Operator::Add:
    case Operator::Sub:
    case Operator::Mult:
    case Operator::Div:
    case Operator::FloorDiv:
    case Operator::Mod:
    case Operator::Pow: break;
    case Operator::BitOr:
    case Operator::BitXor:
    case Operator::BitAnd:
    case Operator::LShift:
    case Operator::RShift:
      return integral(left) && integral(right) ? TypeSet(TypeSet::INT | TypeSet::BOOL)
                                               : TypeSet(TypeSet::UNKNOWN);
    case Operator::MatMult: return TypeSet::UNKNOWN;
  }
  const auto numeric = [](TypeSet type) { return type.empty() || type.within(NUMBER_TYPES); };
  if (!numeric(left) || !numeric(right)) return TypeSet::UNKNOWN;
  // Ints stay ints but for `/`, and `**` with a negative exponent.
  if (integral(left) && integral(right) && op != Operator::Div && op != Operator::Pow) {
    return TypeSet::INT;
  }
  return TypeSet(TypeSet::INT | TypeSet::FLOAT);
}

TypeSet FileFacts::type_of(const Expr& expr, uint32_t depth) {
  if (depth > MAX_TYPE_DEPTH) return TypeSet::UNKNOWN;
  switch (expr.kind) {
    case ExprKind::Constant: return constant_type(*expr.as<Constant>());
    case ExprKind::List:
    case ExprKind::ListComp: return TypeSet::LIST;
    case ExprKind::Tuple: return TypeSet::TUPLE;
    case ExprKind::Set:
    case ExprKind::SetComp: return TypeSet::SET;
    case ExprKind::Dict:
    case ExprKind::DictComp: return TypeSet::DICT;
    case ExprKind::JoinedStr: return TypeSet::STR;
    case ExprKind::Compare: return comparison_type(*expr.as<Compare>(), depth);
    case ExprKind::Call: {
      const Name* callee = expr.as<Call>()->func->as<Name>();
      return callee && is_builtin(callee->id) ? call_type(callee->id) : TypeSet::UNKNOWN;
    }
    case ExprKind::UnaryOp: {
      const UnaryOp& unary = *expr.as<UnaryOp>();
      if (unary.op == UnaryOpKind::Not) return TypeSet::BOOL;
      if (unary.op == UnaryOpKind::Invert) {
        return arithmetic_type(Operator::BitXor, TypeSet::INT, type_of(*unary.operand, depth + 1));
      }
      return arithmetic_type(Operator::Sub, TypeSet::INT, type_of(*unary.operand, depth + 1));
    }
    case ExprKind::BinOp: {
      const BinOp& binary = *expr.as<BinOp>();
      if (binary.op == Operator::Mod && binary.left->as<Constant>() &&
          binary.left->as<Constant>()->value_kind == ConstantKind::Str) {
        return TypeSet::STR;
      }
      return arithmetic_type(binary.op, type_of(*binary.left, depth + 1),
                             type_of(*binary.right, depth + 1));
    }
    case ExprKind::BoolOp: {
      TypeSet type;
      for (const Expr* value : expr.as<BoolOp>()->values) type = type | type_of(*value, depth + 1);
      return type;
    }
    case ExprKind::IfExp:
      return type_of(*expr.as<IfExp>()->body, depth + 1) |
             type_of(*expr.as<IfExp>()->orelse, depth + 1);
    case ExprKind::NamedExpr: return type_of(*expr.as<NamedExpr>()->value, depth + 1);
    case ExprKind::Name: return type_of_name(*expr.as<Name>(), depth);
    default: return TypeSet::UNKNOWN;
  }
}

// An annotated binding counts by its annotation, which a value or default
// that shows another type (`n: int = None`) contradicts.
TypeSet FileFacts::type_of_source(const ScopeName::Source& source, uint32_t depth) {
  const TypeSet value = source.value ? type_of(*source.value, depth + 1) : TypeSet();
  if (!source.annotation) return value;
  const TypeSet declared = annotation_type(*source.annotation);
  if (!declared.known()) return source.value ? value : TypeSet(TypeSet::UNKNOWN);
  if (value.known() && !value.within(declared)) return TypeSet::UNKNOWN;
  return declared;
}

// Every binding of the name in the scope that a read here finds must give
// a type the file shows.
TypeSet FileFacts::type_of_name(const Name& name, uint32_t depth) {
  const auto owner = owner_of(name.id, name.range.start);
  ScopeName* bound = owner ? owner->second : nullptr;
  if (!bound || !bound->binds() || bound->other != 0 || bound->class_def) {
    return TypeSet::UNKNOWN;
  }
  const TypeSet type = type_of_bound(owner->first, *bound, depth);
  const bool unknown = !type.empty() && !type.known();
  if (unknown || !is_class_scope(owner->first) ||
      binds_before(owner->first, name.id, name.range.start)) {
    return type;
  }
  // A class body reads a name it has not bound yet from the module.
  return type | module_type_of(name.id, depth);
}

// The type that every binding of a name in `scope` gives, worked out once.
TypeSet FileFacts::type_of_bound(ScopeNode scope, ScopeName& binding, uint32_t depth) {
  ScopeName* bound = &binding;
  switch (bound->state) {
    case ScopeName::State::DONE: return bound->type;
    // Its own value, within its own bindings, adds nothing it does not give
    // already; any other name's value is not known yet. A class body reads
    // a name it has not bound yet from the module, which may hold anything.
    case ScopeName::State::RESOLVING:
      return !resolving_.empty() && resolving_.back() == bound && !is_class_scope(scope)
                 ? bound->type
                 : TypeSet(TypeSet::UNKNOWN);
    case ScopeName::State::OPEN: break;
  }
  bound->state = ScopeName::State::RESOLVING;
  resolving_.push_back(bound);
  TypeSet type;
  for (uint32_t round = 0;; ++round) {
    TypeSet next = bound->declared;
    for (const ScopeName::Source& source : bound->sources) {
      next = next | type_of_source(source, depth + 1);
    }
    if (next == type || round == MAX_TYPE_ROUNDS) {
      if (next != type) type = TypeSet::UNKNOWN;
      break;
    }
    type = next;
    bound->type = type;
  }
  resolving_.pop_back();
  bound->state = ScopeName::State::DONE;
  bound->type = type.empty() ? TypeSet(TypeSet::UNKNOWN) : type;
  return bound->type;
}

bool FileFacts::is_surely(const Expr& expr, TypeSet types) {
  return type_of(expr, 0).within(types);
}

// ---------------------------------------------------------------------------
// Bindings of one name over the whole file.

namespace {

// Counts, for one name, the bindings anywhere in the parts it is given.
class BindingSearch : public PartsToRead<BindingSearch> {
 public:
  BindingSearch(std::string_view name, std::string_view source, NameBindings& out)
      : name_(name), source_(source), out_(out) {}

 private:
  friend class PartsToRead<BindingSearch>;

  void count_parameters(const Arguments* args) {
    if (!args) return;
    for_each_parameter(*args, [this](const Arg& parameter) {
      if (parameter.arg == name_) ++out_.other;
    });
  }

  void count_type_parameters(std::span<const TypeParam> parameters) {
    for (const TypeParam& parameter : parameters) {
      if (parameter.name == name_) ++out_.other;
    }
  }

  void visit(const Stmt& stmt) {
    if (const FunctionDef* def = stmt.as<FunctionDef>()) {
      if (def->name == name_) ++out_.other;
      count_type_parameters(def->type_params);
      count_parameters(def->args);
    } else if (const ClassDef* def = stmt.as<ClassDef>()) {
      if (def->name == name_) out_.classes.push_back(def);
      count_type_parameters(def->type_params);
    } else if (const Import* import = stmt.as<Import>()) {
      for (const Alias& alias : import->names) {
        const std::string_view bound = alias.asname.value_or(alias.name);
        if (bound.substr(0, bound.find('.')) != name_) continue;
        ++out_.other;
        if (!alias.asname || alias.name == name_) ++out_.module_imports;
      }
    } else if (const ImportFrom* import = stmt.as<ImportFrom>()) {
      count_import(*import);
    } else if (const Try* attempt = stmt.as<Try>()) {
      for (const ExceptHandler& handler : attempt->handlers) {
        if (handler.name == name_) ++out_.other;
      }
    } else if (const Match* match = stmt.as<Match>()) {
      if (a_pattern_holds_word(*match, source_, name_)) ++out_.other;  // a capture may bind it
    }
    for_each_child(
        stmt, [this](const Stmt& child) { add(&child); },
        [this](const Expr& child, ChildRole /*role*/) { add(&child); });
  }

  void count_import(const ImportFrom& import) {
    const bool from_typing = import.level == 0 && import.module &&
                             (*import.module == "typing" || *import.module == "typing_extensions");
    for (const Alias& alias : import.names) {
      if (alias.name == "*") {
        ++out_.star_imports;
        if (from_typing) ++out_.typing_star_imports;
      } else if (alias.asname.value_or(alias.name) == name_) {
        if (from_typing && alias.name == name_) {
          ++out_.typing_imports;
        } else {
          ++out_.other;
        }
      }
    }
  }

  void visit(const Expr& expr) {
    if (const Name* name = expr.as<Name>()) {
      if (name->id == name_ && name->ctx != ExprContext::Load) ++out_.other;
      return;
    }
    if (const Lambda* lambda = expr.as<Lambda>()) count_parameters(lambda->args);
    for_each_child(expr, [this](const Expr& child, ChildRole /*role*/) { add(&child); });
  }

  std::string_view name_;
  std::string_view source_;
  NameBindings& out_;
};

}  // namespace

NameBindings FileFacts::bindings_in_file(std::string_view name) const {
  NameBindings found;
  BindingSearch search(name, source_, found);
  search.add(module_.body);
  search.run();
  return found;
}

// ---------------------------------------------------------------------------
// Premises.

// A value that cannot change in place, or a list that only this name holds.
bool FileFacts::is_unshared(const Expr& target, TypeSet immutable) {
  if (is_surely(target, immutable)) return true;
  const Name* name = target.as<Name>();
  return name && binds_fresh_lists(*name);
}

bool FileFacts::comes_from_typing(std::string_view name) {
  for (const auto& [known, verdict] : typing_verdicts_) {
    if (known == name) return verdict;
  }
  const NameBindings found = bindings_in_file(name);
  const bool verdict = found.star_imports == found.typing_star_imports && found.other == 0 &&
                       found.classes.empty() &&
                       found.typing_imports + found.typing_star_imports != 0;
  typing_verdicts_.emplace_back(name, verdict);
  return verdict;
}

// ---------------------------------------------------------------------------
// Classes that iterate their keys as a dict does.

// Deeper than this a chain of bases is taken as unknown (a cycle, say).
static constexpr uint32_t MAX_BASE_DEPTH = 32;

bool FileFacts::is_plain_base(const Expr& base, uint32_t depth) {
  const Name* name = base.as<Name>();
  if (!name) return false;
  if (name->id == "dict") return is_builtin("dict");
  const NameBindings found = bindings_in_file(name->id);
  if (found.star_imports != 0) return false;
  if (name->id == "object") return !found.binds();
  // A class of this file, and nothing else by that name.
  if (found.classes.empty() || found.other != 0 || found.typing_imports != 0) return false;
  return std::ranges::all_of(found.classes, [this, depth](const ClassDef* class_def) {
    return iterates_keys_as_dict(*class_def, depth + 1);
  });
}

// No keys(), iteration or membership of its own, bound in any way, or of a
// base: only `dict`, `object` and classes of this file that pass the same
// test. A keyword such as `metaclass=` or a decorator may change what the
// class object does; neither is taken.
bool FileFacts::iterates_keys_as_dict(const ClassDef& class_def, uint32_t depth) {
  if (depth > MAX_BASE_DEPTH) return false;
  for (const auto& [known, verdict] : class_verdicts_) {
    if (known == &class_def) return verdict;
  }
  class_verdicts_.emplace_back(&class_def, false);  // a cycle back here answers no
  const size_t slot = class_verdicts_.size() - 1;
  const ScopeNode body{&class_def, nullptr};
  const bool verdict =
      class_def.keywords.empty() && class_def.decorator_list.empty() &&
      !names_of(body).star_import && !name_in(body, "keys") && !name_in(body, "__iter__") &&
      !name_in(body, "__contains__") &&
      std::ranges::all_of(class_def.bases,
                          [this, depth](const Expr* base) { return is_plain_base(*base, depth); });
  class_verdicts_[slot].second = verdict;
  return verdict;
}

// The innermost class whose body holds the read.
bool FileFacts::is_own_keys_receiver(uint32_t at) {
  const std::vector<ScopeNode> scopes = scopes_around(at);
  for (auto scope = scopes.rbegin(); scope != scopes.rend(); ++scope) {
    if (is_class_scope(*scope)) {
      const ClassDef& class_def = *scope->stmt->as<ClassDef>();
      return iterates_keys_as_dict(class_def, 0) && keys_kept_below(class_def);
    }
  }
  return false;
}

bool FileFacts::confirm(const Fix& fix) {
  if (fix.builtins.overlaps(module_.bound_builtins)) return false;
  for (const Expr* value : fix.builtin_values) {
    if (!is_surely(*value, SCALAR_TYPES | SIZED_TYPES)) return false;
  }
  if (fix.premise == Premise::NONE) return true;
  if (!fix.premise_expr) return false;
  const Expr& expr = *fix.premise_expr;
  switch (fix.premise) {
    case Premise::NONE: return true;
    case Premise::OWN_KEYS: return is_own_keys_receiver(expr.range.start);
    case Premise::TYPED: return is_surely(expr, fix.premise_types);
    case Premise::UNSHARED: return is_unshared(expr, fix.premise_types);
    case Premise::TYPING: {
      const Name* name = expr.as<Name>();
      return name && comes_from_typing(name->id);
    }
    case Premise::UNIONABLE: return all_support_union(expr);
    case Premise::MODULE: {
      const Name* name = expr.as<Name>();
      return name && is_module(name->id);
    }
    case Premise::LOGGER: return is_logger(expr);
    case Premise::EARLY_READS: {
      const BoolOp* chain = expr.as<BoolOp>();
      const Compare* first = chain ? chain->values.front()->as<Compare>() : nullptr;
      return first && reads_bound_early(*chain) &&
             (fix.premise_types.empty() || is_surely(*first->left, fix.premise_types));
    }
  }
  return false;
}

// ---------------------------------------------------------------------------
// Lists that only one name holds.

// A new list: a display, a comprehension, `list(...)` or `sorted(...)`, or
// arithmetic that the resolver shows gives a list (`xs + [v]`).
static bool makes_fresh_list(const Expr& expr) noexcept {
  switch (expr.kind) {
    case ExprKind::List:
    case ExprKind::ListComp:
    case ExprKind::BinOp: return true;
    case ExprKind::Call: {
      const Name* callee = expr.as<Call>()->func->as<Name>();
      return callee && (callee->id == "list" || callee->id == "sorted");
    }
    default: return false;
  }
}

// The name surely holds a list, and every binding of it in its function
// makes that list afresh: no alias (`acc = xs`), parameter, loop target,
// import or `global`/`nonlocal` in any scope gives it an object that another
// name may hold.
bool FileFacts::binds_fresh_lists(const Name& name) {
  const ScopeNode innermost = scopes_around(name.range.start).back();
  if (!is_function_scope(innermost)) return false;
  const ScopeName* bound = name_in(innermost, name.id);
  if (!bound || bound->parameter || bound->global || bound->nonlocal || bound->class_def ||
      bound->other != 0 || !bound->declared.empty() || bound->sources.empty()) {
    return false;
  }
  if (declared_within(name.id, body_range(innermost), true)) return false;
  for (const auto& [known, verdict] : fresh_list_verdicts_) {
    if (known == bound) return verdict;
  }
  const bool verdict = is_surely(name, TypeSet::LIST) &&
                       list_stays_local(*innermost.stmt->as<FunctionDef>(), name.id) &&
                       std::ranges::all_of(bound->sources, [this](const ScopeName::Source& source) {
    if (!source.value) return false;
    std::vector<const Expr*> pending{source.value};  // the branches of conditionals
    while (!pending.empty()) {
      const Expr& value = *pending.back();
      pending.pop_back();
      if (const IfExp* either = value.as<IfExp>()) {
        pending.push_back(either->body);
        pending.push_back(either->orelse);
        continue;
      }
      if (!makes_fresh_list(value)) return false;
      if (value.kind == ExprKind::Call && !is_builtin(value.as<Call>()->func->as<Name>()->id)) {
        return false;
      }
      if (value.kind == ExprKind::BinOp && !is_surely(value, TypeSet::LIST)) return false;
    }
    return true;
  });
  fresh_list_verdicts_.emplace_back(bound, verdict);
  return verdict;
}

// Every read of the list's name in `function` leaves the object where it
// is: an item or slice of it, a method call on it, arithmetic (which makes a
// new list), a comparison, its truth, len(), or the function's return.
// Elsewhere (`paths.append(path)`, `other = path`, a loop over it, a read in
// a nested def) the object reaches another holder, which the old `x = x + y`
// left with its own list and `x.append(v)` or `x += y` would change.
bool FileFacts::list_stays_local(const FunctionDef& function, std::string_view name) {
  struct Item {
    const Stmt* stmt;
    const Expr* expr;
    bool nested;  // within a def, lambda or class inside the function
  };
  std::vector<Item> pending;
  for (const Stmt* stmt : function.body) pending.push_back({stmt, nullptr, false});
  const auto is_list = [name](const Expr* expr) {
    const Name* read = expr ? expr->as<Name>() : nullptr;
    return read && read->id == name && read->ctx == ExprContext::Load;
  };
  while (!pending.empty()) {
    const Item item = pending.back();
    pending.pop_back();
    // The operand that a safe read leaves unvisited.
    const Expr* kept = nullptr;
    if (item.stmt) {
      const Stmt& stmt = *item.stmt;
      const bool nested = item.nested || stmt.as<FunctionDef>() || stmt.as<ClassDef>();
      if (const Return* ret = stmt.as<Return>(); ret && !nested) kept = ret->value;
      for_each_part(
          stmt,
          [&pending, nested](StmtList block) {
            for (const Stmt* inner : block) pending.push_back({inner, nullptr, nested});
          },
          [&pending, &is_list, kept, nested](const Expr& part, ChildRole /*role*/) {
            if (&part != kept || !is_list(&part)) pending.push_back({nullptr, &part, nested});
          });
      continue;
    }
    const Expr& expr = *item.expr;
    if (is_list(&expr)) {
      if (item.nested || (expr.use != ValueUse::Truth && expr.use != ValueUse::NegatedTruth)) {
        return false;
      }
      continue;
    }
    const bool nested = item.nested || expr.kind == ExprKind::Lambda;
    if (!nested) {
      if (const Subscript* subscript = expr.as<Subscript>()) kept = subscript->value;
      if (const Call* call = expr.as<Call>()) {
        const Attribute* method = call->func->as<Attribute>();
        const Name* callee = call->func->as<Name>();
        if (method && is_list(method->value)) {  // the receiver is all the method reads
          for (const Expr* argument : call->args) pending.push_back({nullptr, argument, false});
          for (const Keyword& keyword : call->keywords) {
            pending.push_back({nullptr, keyword.value, false});
          }
          continue;
        }
        if (callee && callee->id == "len" && is_builtin("len") && call->args.size() == 1) {
          kept = call->args[0];
        }
      }
    }
    // Arithmetic and comparisons make new values of any operand.
    const bool reads_operands =
        !nested && (expr.kind == ExprKind::BinOp || expr.kind == ExprKind::Compare);
    for_each_child(expr, [&](const Expr& child, ChildRole /*role*/) {
      if ((&child == kept || reads_operands) && is_list(&child)) return;
      pending.push_back({nullptr, &child, nested});
    });
  }
  return true;
}

// ---------------------------------------------------------------------------
// What supports `|` at run time: `X | Y` asks X's or Y's type for `__or__`,
// which built-in types, their subscripts (`list[int]`), None and typing's
// forms have; any other object (an interface, a number, an imported name the
// file can't show) may raise TypeError, where typing's Optional and Union
// took it.

// Sorted for a binary search: the built-in classes.
static constexpr auto BUILTIN_TYPE_NAMES = std::to_array<std::string_view>({
    "ArithmeticError", "AssertionError", "AttributeError", "BaseException", "BaseExceptionGroup",
    "BlockingIOError", "BrokenPipeError", "BufferError", "BytesWarning", "ChildProcessError",
    "ConnectionAbortedError", "ConnectionError", "ConnectionRefusedError", "ConnectionResetError",
    "DeprecationWarning", "EOFError", "EncodingWarning", "EnvironmentError", "Exception",
    "ExceptionGroup", "FileExistsError", "FileNotFoundError", "FloatingPointError",
    "FutureWarning", "GeneratorExit", "IOError", "ImportError", "ImportWarning",
    "IndentationError", "IndexError", "InterruptedError", "IsADirectoryError", "KeyError",
    "KeyboardInterrupt", "LookupError", "MemoryError", "ModuleNotFoundError", "NameError",
    "NotADirectoryError", "NotImplementedError", "OSError", "OverflowError",
    "PendingDeprecationWarning", "PermissionError", "ProcessLookupError",
    "PythonFinalizationError", "RecursionError", "ReferenceError", "ResourceWarning",
    "RuntimeError", "RuntimeWarning", "StopAsyncIteration", "StopIteration", "SyntaxError",
    "SyntaxWarning", "SystemError", "SystemExit", "TabError", "TimeoutError", "TypeError",
    "UnboundLocalError", "UnicodeDecodeError", "UnicodeEncodeError", "UnicodeError",
    "UnicodeTranslateError", "UnicodeWarning", "UserWarning", "ValueError", "Warning",
    "ZeroDivisionError", "bool", "bytearray", "bytes", "classmethod", "complex", "dict",
    "enumerate", "filter", "float", "frozenset", "int", "list", "map", "memoryview", "object",
    "property", "range", "reversed", "set", "slice", "staticmethod", "str", "super", "tuple",
    "type", "zip",
});

// Sorted: typing's names whose object supports `|` as it is.
static constexpr auto TYPING_FORM_NAMES = std::to_array<std::string_view>({
    "AbstractSet", "Any", "AnyStr", "AsyncContextManager", "AsyncGenerator", "AsyncIterable",
    "AsyncIterator", "Awaitable", "BinaryIO", "ByteString", "Callable", "ChainMap", "Collection",
    "Container", "ContextManager", "Coroutine", "Counter", "DefaultDict", "Deque", "Dict",
    "ForwardRef", "FrozenSet", "Generator", "Generic", "Hashable", "IO", "ItemsView", "Iterable",
    "Iterator", "KeysView", "List", "LiteralString", "Mapping", "MappingView", "Match",
    "MutableMapping", "MutableSequence", "MutableSet", "Never", "NewType", "NoReturn",
    "OrderedDict", "ParamSpec", "Pattern", "Protocol", "Reversible", "Self", "Sequence", "Set",
    "Sized", "SupportsAbs", "SupportsBytes", "SupportsComplex", "SupportsFloat", "SupportsIndex",
    "SupportsInt", "SupportsRound", "Text", "TextIO", "Tuple", "Type", "TypeAlias",
    "TypeAliasType", "TypeVar", "TypeVarTuple", "Union", "ValuesView",
});

// Sorted: typing's forms that support `|` once subscripted (`Literal[1]`).
static constexpr auto SUBSCRIPTED_TYPING_FORM_NAMES = std::to_array<std::string_view>({
    "Annotated", "Concatenate", "Literal", "NotRequired", "Optional", "ReadOnly", "Required",
    "TypeGuard", "TypeIs", "Unpack",
});

// Sorted: typing's names that, as a base, make a class (a tuple or a dict
// subclass) though they support no `|` themselves.
static constexpr auto TYPING_BASE_NAMES = std::to_array<std::string_view>({
    "NamedTuple", "TypedDict",
});

template <size_t N>
static bool listed(const std::array<std::string_view, N>& names, std::string_view name) noexcept {
  return std::ranges::binary_search(names, name);
}

static_assert(std::ranges::is_sorted(BUILTIN_TYPE_NAMES) &&
              std::ranges::is_sorted(TYPING_FORM_NAMES) &&
              std::ranges::is_sorted(SUBSCRIPTED_TYPING_FORM_NAMES) &&
              std::ranges::is_sorted(TYPING_BASE_NAMES));

FileFacts::NameMeaning FileFacts::meaning_of(std::string_view name, uint32_t depth) {
  if (const auto known = name_meanings_.find(name); known != name_meanings_.end()) {
    return known->second;
  }
  if (depth > MAX_BASE_DEPTH) return NameMeaning::UNKNOWN;
  name_meanings_.emplace(name, NameMeaning::UNKNOWN);  // a cycle of bases back here answers no
  const NameBindings found = bindings_in_file(name);
  NameMeaning meaning = NameMeaning::UNKNOWN;
  const bool only_typing_stars = found.star_imports == found.typing_star_imports;
  const bool typing_module = name == "typing" || name == "typing_extensions";
  if (!only_typing_stars) {
    meaning = NameMeaning::UNKNOWN;
  } else if (!found.binds()) {
    meaning = found.typing_star_imports != 0 ? NameMeaning::TYPING_OR_UNBOUND
                                             : NameMeaning::UNBOUND;
  } else if (found.module_imports != 0) {
    meaning = typing_module && found.other == found.module_imports &&
                      found.typing_imports == 0 && found.classes.empty()
                  ? NameMeaning::TYPING_MODULE
                  : NameMeaning::UNKNOWN;
  } else if (found.other != 0) {
    meaning = found.typing_imports == 0 && found.classes.empty() &&
                      is_type_alias(name, found.other, depth + 1)
                  ? NameMeaning::TYPE_ALIAS
                  : NameMeaning::UNKNOWN;
  } else if (found.typing_imports != 0) {
    meaning = found.classes.empty() ? NameMeaning::TYPING : NameMeaning::UNKNOWN;
  } else if (std::ranges::all_of(found.classes, [this, depth](const ClassDef* class_def) {
               return makes_type(*class_def, depth + 1);
             })) {
    meaning = NameMeaning::TYPE_CLASS;
  }
  name_meanings_[name] = meaning;
  return meaning;
}

// A class statement makes a type unless its metaclass (named, or that of a
// base) or a decorator makes something else: `class IAddress(Interface)`
// makes an interface object. Its bases must be built-in classes, typing's
// or classes of the file that pass the same test.
bool FileFacts::makes_type(const ClassDef& class_def, uint32_t depth) {
  if (!class_def.decorator_list.empty()) return false;
  // Other keywords go to __init_subclass__; `**kwargs` may hold a metaclass.
  for (const Keyword& keyword : class_def.keywords) {
    if (!keyword.arg || *keyword.arg == "metaclass") return false;
  }
  return std::ranges::all_of(class_def.bases, [this, depth](const Expr* base) {
    if (const Attribute* attribute = base->as<Attribute>()) {
      const Name* module = attribute->value->as<Name>();
      if (module && meaning_of(module->id, depth) == NameMeaning::TYPING_MODULE &&
          listed(TYPING_BASE_NAMES, attribute->attr)) {
        return true;
      }
    } else if (const Name* name = base->as<Name>()) {
      const NameMeaning meaning = meaning_of(name->id, depth);
      if ((meaning == NameMeaning::TYPING || meaning == NameMeaning::TYPING_OR_UNBOUND) &&
          listed(TYPING_BASE_NAMES, name->id)) {
        return true;
      }
    }
    return base->kind != ExprKind::Constant && is_union_member(*base, depth);
  });
}

// One member of a union, as it stands: None, a built-in class or a
// subscript of one, typing's form or a subscript of one (`typing.X` too), or
// a class of the file that makes a type.
bool FileFacts::is_union_member(const Expr& member, uint32_t depth) {
  if (member.kind == ExprKind::Constant) {
    return member.as<Constant>()->value_kind == ConstantKind::None;
  }
  const Subscript* subscript = member.as<Subscript>();
  const Expr& named = subscript ? *subscript->value : member;
  const auto typing_form = [subscript](std::string_view form) {
    return listed(TYPING_FORM_NAMES, form) ||
           (subscript && listed(SUBSCRIPTED_TYPING_FORM_NAMES, form));
  };
  if (const Attribute* attribute = named.as<Attribute>()) {
    const Name* module = attribute->value->as<Name>();
    return module && meaning_of(module->id, depth) == NameMeaning::TYPING_MODULE &&
           typing_form(attribute->attr);
  }
  const Name* name = named.as<Name>();
  if (!name) return false;
  // A built-in class that no scope a read here looks in binds: another
  // function's parameter `str` is no matter.
  if (listed(BUILTIN_TYPE_NAMES, name->id)) {
    const auto owner = owner_of(name->id, name->range.start);
    if (owner && (!owner->second || !owner->second->binds())) return true;
  }
  switch (meaning_of(name->id, depth)) {
    case NameMeaning::UNBOUND: return listed(BUILTIN_TYPE_NAMES, name->id);
    case NameMeaning::TYPING: return typing_form(name->id);
    case NameMeaning::TYPING_OR_UNBOUND:
      return listed(BUILTIN_TYPE_NAMES, name->id) || typing_form(name->id);
    // Its own __class_getitem__ may give anything, and an alias's subscript
    // is whatever the aliased form gives.
    case NameMeaning::TYPE_CLASS:
    case NameMeaning::TYPE_ALIAS: return !subscript;
    case NameMeaning::TYPING_MODULE:
    case NameMeaning::UNKNOWN: return false;
  }
  return false;
}

// Every member of an Optional[...] or Union[...] subscript, or of a chain of
// `|`, supports `|`; the Optional or Union itself must be typing's, or bound
// nowhere in the file. A conditional, `or` or `:=` among them gives one of
// its own members.
bool FileFacts::all_support_union(const Expr& union_expr) {
  std::vector<const Expr*> pending;
  if (const Subscript* subscript = union_expr.as<Subscript>()) {
    const Name* head = subscript->value->as<Name>();
    if (!head) return false;
    const NameMeaning meaning = meaning_of(head->id, 0);
    if (meaning != NameMeaning::TYPING && meaning != NameMeaning::UNBOUND &&
        meaning != NameMeaning::TYPING_OR_UNBOUND) {
      return false;
    }
    const Tuple* members = subscript->slice->as<Tuple>();
    if (members && head->id == "Union") {
      pending.assign(members->elts.begin(), members->elts.end());
    } else {
      pending.push_back(subscript->slice);
    }
  } else {
    pending.push_back(&union_expr);
  }
  return members_support_union(pending, 0);
}

// Takes the members from `pending` until one fails.
bool FileFacts::members_support_union(std::vector<const Expr*>& pending, uint32_t depth) {
  while (!pending.empty()) {
    const Expr& member = *pending.back();
    pending.pop_back();
    if (const BinOp* either = member.as<BinOp>(); either && either->op == Operator::BitOr) {
      pending.push_back(either->left);
      pending.push_back(either->right);
    } else if (const BoolOp* first = member.as<BoolOp>()) {
      pending.insert(pending.end(), first->values.begin(), first->values.end());
    } else if (const IfExp* either_branch = member.as<IfExp>()) {
      pending.push_back(either_branch->body);
      pending.push_back(either_branch->orelse);
    } else if (const NamedExpr* named = member.as<NamedExpr>()) {
      pending.push_back(named->value);
    } else if (!is_union_member(member, depth)) {
      return false;
    }
  }
  return true;
}

// Sorted: typing's classes whose instances support `|` (`T = TypeVar("T")`).
static constexpr auto TYPING_VARIABLE_NAMES = std::to_array<std::string_view>({
    "NewType", "ParamSpec", "TypeAliasType", "TypeVar",
});
static_assert(std::ranges::is_sorted(TYPING_VARIABLE_NAMES));

// A module-level type alias (`JSON = Dict[str, Any]`, `T = TypeVar("T")`):
// all `bindings` of the name in the file are module assignments of a union
// member, a `|` chain of them, or a typing variable.
bool FileFacts::is_type_alias(std::string_view name, uint32_t bindings, uint32_t depth) {
  const ScopeName* bound = name_in(ScopeNode{}, name);
  if (!bound || bound->other != 0 || bound->class_def || bound->parameter ||
      bound->sources.size() != bindings) {
    return false;
  }
  std::vector<const Expr*> pending;
  for (const ScopeName::Source& source : bound->sources) {
    if (!source.value) return false;
    const Call* call = source.value->as<Call>();
    if (!call) {
      pending.push_back(source.value);
      continue;
    }
    const Expr& callee = *call->func;
    if (const Attribute* attribute = callee.as<Attribute>()) {
      const Name* module = attribute->value->as<Name>();
      if (!module || meaning_of(module->id, depth) != NameMeaning::TYPING_MODULE ||
          !listed(TYPING_VARIABLE_NAMES, attribute->attr)) {
        return false;
      }
    } else {
      const Name* called = callee.as<Name>();
      const NameMeaning meaning = called ? meaning_of(called->id, depth) : NameMeaning::UNKNOWN;
      if ((meaning != NameMeaning::TYPING && meaning != NameMeaning::TYPING_OR_UNBOUND) ||
          !listed(TYPING_VARIABLE_NAMES, called->id)) {
        return false;
      }
    }
  }
  return members_support_union(pending, depth);
}

// ---------------------------------------------------------------------------
// Standard modules and their loggers.

// As for a built-in's name, a file that never binds the name reads the
// module by it (or fails with NameError, fixed or not).
bool FileFacts::is_module(std::string_view name) {
  const NameBindings found = bindings_in_file(name);
  return found.other == found.module_imports && found.typing_imports == 0 &&
         found.classes.empty() && found.star_imports == 0;
}

// A logger of another library (loguru's formats with `{}`) would print the
// %-placeholders as they stand. What reads as a logger (`self.logger`, an
// unbound `log`) is taken as the standard one; a name that the file binds
// must be `logging.getLogger(...)` at every binding.
bool FileFacts::is_logger(const Expr& receiver) {
  const Name* name = receiver.as<Name>();
  if (!name) return true;
  if (name->id == "logging") return is_module("logging");
  const auto owner = owner_of(name->id, name->range.start);
  if (!owner) return false;
  const ScopeName* bound = owner->second;
  if (!bound || !bound->binds()) return true;
  if (bound->other != 0 || bound->parameter || bound->class_def || !bound->declared.empty()) {
    return false;
  }
  const bool made_by_get_logger =
      std::ranges::all_of(bound->sources, [](const ScopeName::Source& source) {
        const Call* call = source.value ? source.value->as<Call>() : nullptr;
        const Attribute* method = call ? call->func->as<Attribute>() : nullptr;
        const Name* module = method ? method->value->as<Name>() : nullptr;
        return module && module->id == "logging" && method->attr == "getLogger";
      });
  return made_by_get_logger && is_module("logging");
}

// ---------------------------------------------------------------------------
// Comparisons, reads that see two scopes, and names bound before a read.

static bool compares_identity_or_membership(CmpOp op) noexcept {
  return op == CmpOp::Is || op == CmpOp::IsNot || op == CmpOp::In || op == CmpOp::NotIn;
}

// `is`, `is not`, `in` and `not in` give a bool whatever they compare; `==`,
// `!=` and the orders give what an operand's method returns (a symbolic
// relation, an array), a bool only between built-in scalars. A chain gives
// the result of one of its links.
TypeSet FileFacts::comparison_type(const Compare& compare, uint32_t depth) {
  // An empty set is a name's own value while its type is worked out.
  const auto scalar = [this, depth](const Expr& operand) {
    const TypeSet type = type_of(operand, depth + 1);
    return type.empty() || type.within(SCALAR_TYPES);
  };
  const Expr* left = compare.left;
  for (size_t i = 0; i < compare.ops.size() && i < compare.comparators.size(); ++i) {
    const Expr* right = compare.comparators[i];
    if (!compares_identity_or_membership(compare.ops[i]) && (!scalar(*left) || !scalar(*right))) {
      return TypeSet::UNKNOWN;
    }
    left = right;
  }
  return TypeSet::BOOL;
}

// The module's binding of `name`, as a class body sees it before its own.
TypeSet FileFacts::module_type_of(std::string_view name, uint32_t depth) {
  const ScopeNode module{};
  if (names_of(module).star_import || declared_within(name, body_range(module), false)) {
    return TypeSet::UNKNOWN;
  }
  ScopeName* bound = name_in(module, name);
  if (!bound || !bound->binds() || bound->other != 0 || bound->class_def) {
    return TypeSet::UNKNOWN;
  }
  return type_of_bound(module, *bound, depth);
}

// Calls `on_name` with each name that `target`, as an assignment or loop
// target, binds.
template <class OnName>
static void each_target_name(const Expr& target, OnName&& on_name) {
  std::vector<const Expr*> pending{&target};
  while (!pending.empty()) {
    const Expr* part = pending.back();
    pending.pop_back();
    if (const Name* bound = part->as<Name>()) {
      on_name(bound->id);
    } else if (const Starred* starred = part->as<Starred>()) {
      pending.push_back(starred->value);
    } else if (const Tuple* tuple = part->as<Tuple>()) {
      pending.insert(pending.end(), tuple->elts.begin(), tuple->elts.end());
    } else if (const List* list = part->as<List>()) {
      pending.insert(pending.end(), list->elts.begin(), list->elts.end());
    }
  }
}

static bool target_binds(const Expr& target, std::string_view name) {
  bool binds = false;
  each_target_name(target,
                   [&binds, name](std::string_view bound) { binds = binds || bound == name; });
  return binds;
}

// Calls `on_name` with each name that `stmt`, once it has run, has surely
// bound in its scope.
template <class OnName>
static void each_sure_binding(const Stmt& stmt, OnName&& on_name) {
  if (const Assign* assign = stmt.as<Assign>()) {
    for (const Expr* target : assign->targets) each_target_name(*target, on_name);
  } else if (const AnnAssign* annotated = stmt.as<AnnAssign>()) {
    if (annotated->value) each_target_name(*annotated->target, on_name);
  } else if (const AugAssign* augmented = stmt.as<AugAssign>()) {
    each_target_name(*augmented->target, on_name);
  } else if (const FunctionDef* def = stmt.as<FunctionDef>()) {
    on_name(def->name);
  } else if (const ClassDef* class_def = stmt.as<ClassDef>()) {
    on_name(class_def->name);
  } else if (const Import* import = stmt.as<Import>()) {
    for (const Alias& alias : import->names) {
      const std::string_view bound = alias.asname.value_or(alias.name);
      on_name(bound.substr(0, bound.find('.')));
    }
  } else if (const ImportFrom* import = stmt.as<ImportFrom>()) {
    for (const Alias& alias : import->names) {
      if (alias.name != "*") on_name(alias.asname.value_or(alias.name));
    }
  }
}

// Where the first statement of `block` that surely binds `name` ends; past
// any offset where none does. A block is read once, for all its names, on
// the first question about it.
uint32_t FileFacts::first_binding_end(StmtList block, std::string_view name) {
  const auto [slot, fresh] = first_bindings_.try_emplace(block.data());
  FirstBindings& ends = slot->second;
  if (fresh) {
    for (const Stmt* stmt : block) {
      const uint32_t end = stmt->range.end;
      each_sure_binding(*stmt,
                        [&ends, end](std::string_view bound) { ends.try_emplace(bound, end); });
    }
  }
  const auto found = ends.find(name);
  return found == ends.end() ? UINT32_MAX : found->second;
}

// Whether `scope` has surely bound `name` whenever a read at `at` runs: a
// statement before it binds it in a block on the way down to it (each such
// block ran up to the read), or the read is in the body of a loop, a `with`
// or a handler whose target or name binds it.
bool FileFacts::binds_before(ScopeNode scope, std::string_view name, uint32_t at) {
  StmtList block;
  if (!scope.stmt && !scope.expr) {
    block = module_.body;
  } else if (const FunctionDef* def = scope.stmt ? scope.stmt->as<FunctionDef>() : nullptr) {
    block = def->body;
  } else if (const ClassDef* def = scope.stmt ? scope.stmt->as<ClassDef>() : nullptr) {
    block = def->body;
  }
  while (!block.empty()) {
    if (first_binding_end(block, name) <= at) return true;
    const Stmt* holder = stmt_holding(block, at);
    // A def or a class opens a scope of its own.
    if (!holder || holder->as<FunctionDef>() || holder->as<ClassDef>()) return false;
    StmtList inner;
    for_each_part(
        *holder,
        [&inner, at](StmtList part) {
          if (inner.empty() && stmt_holding(part, at)) inner = part;
        },
        [](const Expr& /*part*/, ChildRole /*role*/) {});
    if (inner.empty()) return false;
    if (const For* loop = holder->as<For>()) {
      if (inner.data() == loop->body.data() && target_binds(*loop->target, name)) return true;
    } else if (const With* with = holder->as<With>()) {
      if (std::ranges::any_of(with->items, [name](const WithItem& item) {
            return item.optional_vars && target_binds(*item.optional_vars, name);
          })) {
        return true;
      }
    } else if (const Try* attempt = holder->as<Try>()) {
      for (const ExceptHandler& handler : attempt->handlers) {
        if (handler.body.data() == inner.data() && handler.name == name) return true;
      }
    }
    block = inner;
  }
  return false;
}

// Every name a `del` anywhere in the file unbinds, found on first need.
bool FileFacts::is_deleted(std::string_view name) {
  if (!deleted_) {
    class DeletionSearch : public PartsToRead<DeletionSearch> {
     public:
      explicit DeletionSearch(std::vector<std::string_view>& out) : out_(out) {}
      void visit(const Stmt& stmt) {
        for_each_child(
            stmt, [this](const Stmt& child) { add(&child); },
            [this](const Expr& child, ChildRole /*role*/) { add(&child); });
      }
      void visit(const Expr& expr) {
        const Name* name = expr.as<Name>();
        if (name && name->ctx == ExprContext::Del) out_.push_back(name->id);
        for_each_child(expr, [this](const Expr& child, ChildRole /*role*/) { add(&child); });
      }

     private:
      std::vector<std::string_view>& out_;
    };
    deleted_.emplace();
    DeletionSearch search(*deleted_);
    search.add(module_.body);
    search.run();
    std::ranges::sort(*deleted_);
  }
  return std::ranges::binary_search(*deleted_, name);
}

// Whether the read `name` surely finds a value: a parameter, a target of
// the comprehension it stands in, or a binding that ran before it (for a
// class body, its own or the module's).
bool FileFacts::is_bound_at(const Name& name) {
  if (is_deleted(name.id)) return false;
  const uint32_t at = name.range.start;
  const auto owner = owner_of(name.id, at);
  if (!owner || !owner->second || !owner->second->binds()) return false;
  const ScopeNode scope = owner->first;
  if (owner->second->parameter) return true;
  if (scope.expr) {
    return std::ranges::any_of(generators_of(*scope.expr), [&name, at](const Comprehension& loop) {
      return loop.target->range.end <= at && target_binds(*loop.target, name.id);
    });
  }
  if (binds_before(scope, name.id, at)) return true;
  if (!is_class_scope(scope)) return false;
  const ScopeNode module{};
  return !names_of(module).star_import && !declared_within(name.id, body_range(module), false) &&
         binds_before(module, name.id, at);
}

// The candidates after the first of `x == a or x == b ...`: each name among
// them, which `or` may never have read, is bound where it stands.
bool FileFacts::reads_bound_early(const Expr& chain) {
  const BoolOp* values = chain.as<BoolOp>();
  if (!values) return false;
  std::vector<const Expr*> pending;
  for (size_t i = 1; i < values->values.size(); ++i) {
    const Compare* compare = values->values[i]->as<Compare>();
    if (!compare || compare->comparators.empty()) return false;
    pending.push_back(compare->comparators[0]);
  }
  while (!pending.empty()) {
    const Expr* candidate = pending.back();
    pending.pop_back();
    if (const Name* name = candidate->as<Name>()) {
      if (!is_bound_at(*name)) return false;
    } else if (const Tuple* tuple = candidate->as<Tuple>()) {
      pending.insert(pending.end(), tuple->elts.begin(), tuple->elts.end());
    }
  }
  return true;
}

// Whether every binding of `name` in the file is an import of the module of
// that name (`import typing`, `import typing.io`, `import typing as typing`).
bool FileFacts::is_imported_module(std::string_view name) {
  for (const auto& [known, verdict] : module_verdicts_) {
    if (known == name) return verdict;
  }
  const NameBindings found = bindings_in_file(name);
  const bool verdict = found.module_imports != 0 && found.other == found.module_imports &&
                       found.classes.empty() && found.typing_imports == 0 &&
                       found.star_imports == 0;
  module_verdicts_.emplace_back(name, verdict);
  return verdict;
}

// Whether no class of the file that derives from `class_def`, directly or
// through others, binds keys, __iter__ or __contains__ or may be given them
// (a decorator, a keyword, a wildcard import): self may be one of those.
// A base counts by its name, or the last part of a dotted one.
bool FileFacts::keys_kept_below(const ClassDef& class_def) {
  for (const auto& [known, verdict] : subclass_verdicts_) {
    if (known == &class_def) return verdict;
  }
  if (!subclasses_) {
    // Every class statement of the file, by the names of its bases.
    class ClassSearch : public PartsToRead<ClassSearch> {
     public:
      explicit ClassSearch(Subclasses& out) : out_(out) {}
      void visit(const Stmt& stmt) {
        if (const ClassDef* def = stmt.as<ClassDef>()) {
          for (const Expr* base : def->bases) {
            if (const Name* name = base->as<Name>()) {
              out_[name->id].push_back(def);
            } else if (const Attribute* attribute = base->as<Attribute>()) {
              out_[attribute->attr].push_back(def);
            }
          }
        }
        for_each_part(
            stmt, [this](StmtList block) { add(block); },
            [](const Expr& /*part*/, ChildRole /*role*/) {});
      }
      void visit(const Expr& /*expr*/) {}

     private:
      Subclasses& out_;
    };
    subclasses_.emplace();
    ClassSearch search(*subclasses_);
    search.add(module_.body);
    search.run();
  }
  std::vector<const ClassDef*> pending{&class_def};
  std::unordered_set<const ClassDef*> seen{&class_def};
  bool verdict = true;
  while (verdict && !pending.empty()) {
    const ClassDef* base = pending.back();
    pending.pop_back();
    const auto found = subclasses_->find(base->name);
    if (found == subclasses_->end()) continue;
    for (const ClassDef* sub : found->second) {
      if (!seen.insert(sub).second) continue;
      const ScopeNode body{sub, nullptr};
      if (!sub->keywords.empty() || !sub->decorator_list.empty() || names_of(body).star_import ||
          name_in(body, "keys") || name_in(body, "__iter__") || name_in(body, "__contains__")) {
        verdict = false;
        break;
      }
      pending.push_back(sub);
    }
  }
  subclass_verdicts_.emplace_back(&class_def, verdict);
  return verdict;
}

}  // namespace cv

// The scopes of a file and how they bind a name, found by walks that keep
// their pending nodes on an explicit work list, so that deep nesting cannot
// exhaust the native stack. Each walk runs only for a fix that rests on what
// it finds, which few fixes do.
#include "file_facts.h"

#include <algorithm>
#include <span>

#include "children.h"

namespace cv {

static bool is_binding_of(const Stmt& stmt, std::string_view name) noexcept {
  if (const FunctionDef* def = stmt.as<FunctionDef>()) return def->name == name;
  if (const ClassDef* def = stmt.as<ClassDef>()) return def->name == name;
  const auto is_named = [name](const Expr* target) {
    const Name* bound = target ? target->as<Name>() : nullptr;
    return bound && bound->id == name;
  };
  if (const Assign* assign = stmt.as<Assign>()) return std::ranges::any_of(assign->targets, is_named);
  if (const AnnAssign* assign = stmt.as<AnnAssign>()) return is_named(assign->target);
  if (const AugAssign* assign = stmt.as<AugAssign>()) return is_named(assign->target);
  return false;
}

static bool block_binds(StmtList block, std::string_view name) noexcept {
  return std::ranges::any_of(block, [name](const Stmt* stmt) {
    if (is_binding_of(*stmt, name)) return true;
    if (const If* branch = stmt->as<If>()) {
      return block_binds(branch->body, name) || block_binds(branch->orelse, name);
    }
    if (const Try* attempt = stmt->as<Try>()) {
      return block_binds(attempt->body, name) || block_binds(attempt->orelse, name) ||
             block_binds(attempt->finalbody, name) ||
             std::ranges::any_of(attempt->handlers, [name](const ExceptHandler& handler) {
               return block_binds(handler.body, name);
             });
    }
    if (const With* with = stmt->as<With>()) return block_binds(with->body, name);
    return false;
  });
}

bool class_body_binds(const ClassDef& class_def, std::string_view name) noexcept {
  return block_binds(class_def.body, name);
}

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

std::vector<ScopeNode> FileFacts::scopes_around(uint32_t at) const {
  std::vector<ScopeNode> scopes{ScopeNode{}};
  const Stmt* stmt = nullptr;
  const Expr* expr = nullptr;
  for (const Stmt* top : module_.body) {
    if (stmt_holds(*top, at)) stmt = top;
  }
  // One path down: each step takes the child that holds `at`.
  while (stmt || expr) {
    const Stmt* next_stmt = nullptr;
    const Expr* next_expr = nullptr;
    auto on_stmt = [&](const Stmt& child) {
      if (!next_stmt && !next_expr && stmt_holds(child, at)) next_stmt = &child;
    };
    auto on_expr = [&](const Expr& child, ChildRole /*role*/) {
      if (!next_stmt && !next_expr && holds(child.range, at)) next_expr = &child;
    };
    if (stmt) {
      if (opens_scope_at(*stmt, at)) scopes.push_back({stmt, nullptr});
      for_each_child(*stmt, on_stmt, on_expr);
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
// Bindings of one name.

namespace {

bool is_call_of(const Expr& expr, std::string_view callee) noexcept {
  const Call* call = expr.as<Call>();
  const Name* name = call ? call->func->as<Name>() : nullptr;
  return name && name->id == callee;
}

// Counts, for one name, the bindings of the parts it is given. Without
// `nested`, the bodies of defs, classes and lambdas and the targets of
// comprehensions are left out, as they bind in scopes of their own; a `:=`
// inside a comprehension binds in the scope around and is counted.
class BindingSearch {
 public:
  BindingSearch(std::string_view name, std::string_view source, bool nested, NameBindings& out)
      : name_(name), source_(source), nested_(nested), out_(out) {}

  void add(const Stmt* stmt) { pending_.push_back({stmt, nullptr}); }
  void add(const Expr* expr) {
    if (expr) pending_.push_back({nullptr, expr});
  }
  void add(StmtList stmts) {
    for (const Stmt* stmt : stmts) add(stmt);
  }
  void add(ExprList exprs) {
    for (const Expr* expr : exprs) add(expr);
  }

  void run() {
    while (!pending_.empty()) {
      const Item item = pending_.back();
      pending_.pop_back();
      if (item.stmt) {
        visit(*item.stmt);
      } else {
        visit(*item.expr);
      }
    }
  }

  // A def's parameters bind in its own scope.
  void count_parameters(const Arguments* args, bool own) {
    if (!args) return;
    for_each_parameter(*args, [this, args, own](const Arg& parameter) {
      count_parameter(parameter.arg, &parameter == args->kwarg, own);
    });
  }

  void count_type_parameters(std::span<const TypeParam> parameters) {
    for (const TypeParam& parameter : parameters) {
      if (parameter.name == name_) ++out_.other;
    }
  }

 private:
  struct Item {
    const Stmt* stmt;
    const Expr* expr;
  };

  void count_parameter(std::string_view parameter, bool is_kwargs, bool own) {
    if (parameter != name_) return;
    if (own) out_.parameter = true;
    if (own && is_kwargs) {
      out_.kwargs = true;
    } else {
      ++out_.other;
    }
  }

  void count_value(const Expr* value) {
    if (!value) {
      ++out_.other;  // an annotation alone binds nothing, yet makes the name local
    } else if (value->as<List>() || value->as<ListComp>()) {
      ++out_.list_values;
    } else if (value->as<Dict>() || value->as<DictComp>()) {
      ++out_.dict_values;
    } else if (is_call_of(*value, "list")) {
      ++out_.list_values;
      out_.calls_list = true;
    } else if (is_call_of(*value, "dict")) {
      ++out_.dict_values;
      out_.calls_dict = true;
    } else {
      ++out_.other;
    }
  }

  bool names_it(const Expr& target) const noexcept {
    const Name* name = target.as<Name>();
    return name && name->id == name_;
  }

  void visit(const Stmt& stmt) {
    if (const FunctionDef* def = stmt.as<FunctionDef>()) {
      if (def->name == name_) ++out_.other;
      for_each_child(
          stmt, [](const Stmt& /*body*/) {},
          [this](const Expr& part, ChildRole /*role*/) { add(&part); });
      count_type_parameters(def->type_params);
      if (!nested_) return;
      count_parameters(def->args, false);
      add(def->body);
      return;
    }
    if (const ClassDef* def = stmt.as<ClassDef>()) {
      if (def->name == name_) out_.classes.push_back(def);
      for_each_child(
          stmt, [](const Stmt& /*body*/) {},
          [this](const Expr& part, ChildRole /*role*/) { add(&part); });
      count_type_parameters(def->type_params);
      if (nested_) add(def->body);
      return;
    }
    if (const Assign* assign = stmt.as<Assign>()) {
      for (const Expr* target : assign->targets) {
        if (names_it(*target)) {
          count_value(assign->value);
        } else {
          add(target);
        }
      }
      add(assign->value);
      return;
    }
    if (const AnnAssign* assign = stmt.as<AnnAssign>()) {
      if (names_it(*assign->target)) {
        count_value(assign->value);
      } else {
        add(assign->target);
      }
      add(assign->value);
      return;
    }
    visit_statement_names(stmt);
    for_each_child(
        stmt, [this](const Stmt& child) { add(&child); },
        [this](const Expr& child, ChildRole /*role*/) { add(&child); });
  }

  // The names a statement binds outside its expressions: imports,
  // declarations, handler names and match patterns.
  void visit_statement_names(const Stmt& stmt) {
    if (const Import* import = stmt.as<Import>()) {
      for (const Alias& alias : import->names) {
        const std::string_view bound = alias.asname.value_or(alias.name);
        if (bound.substr(0, bound.find('.')) == name_) ++out_.other;
      }
    } else if (const ImportFrom* import = stmt.as<ImportFrom>()) {
      count_import(*import);
    } else if (const Global* global = stmt.as<Global>()) {
      if (std::ranges::find(global->names, name_) != global->names.end()) out_.global = true;
    } else if (const Nonlocal* nonlocal = stmt.as<Nonlocal>()) {
      if (std::ranges::find(nonlocal->names, name_) != nonlocal->names.end()) out_.nonlocal = true;
    } else if (const Try* attempt = stmt.as<Try>()) {
      for (const ExceptHandler& handler : attempt->handlers) {
        if (handler.name == name_) ++out_.other;
      }
    } else if (const Match* match = stmt.as<Match>()) {
      if (a_pattern_holds_word(*match, source_, name_)) ++out_.other;  // a capture may bind it
    }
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
    if (const Lambda* lambda = expr.as<Lambda>()) {
      for_each_child(expr, [this, lambda](const Expr& part, ChildRole /*role*/) {
        if (&part != lambda->body || nested_) add(&part);
      });
      if (nested_) count_parameters(lambda->args, false);
      return;
    }
    const bool is_comprehension = !generators_of(expr).empty();
    for_each_child(expr, [this, is_comprehension](const Expr& child, ChildRole role) {
      if (nested_ || !is_comprehension || role != ChildRole::LoopTarget) add(&child);
    });
  }

  std::string_view name_;
  std::string_view source_;
  bool nested_;
  NameBindings& out_;
  std::vector<Item> pending_;
};

}  // namespace

NameBindings FileFacts::bindings_in(ScopeNode scope, std::string_view name, bool nested) const {
  NameBindings found;
  BindingSearch search(name, source_, nested, found);
  if (!scope.stmt && !scope.expr) {
    search.add(module_.body);
  } else if (const FunctionDef* def = scope.stmt ? scope.stmt->as<FunctionDef>() : nullptr) {
    search.count_parameters(def->args, true);
    search.count_type_parameters(def->type_params);
    search.add(def->body);
  } else if (const ClassDef* def = scope.stmt ? scope.stmt->as<ClassDef>() : nullptr) {
    search.add(def->body);
  } else if (const Lambda* lambda = scope.expr ? scope.expr->as<Lambda>() : nullptr) {
    search.count_parameters(lambda->args, true);
    search.add(lambda->body);
  } else if (scope.expr) {
    // A comprehension binds its targets; its other parts are read, or bind
    // through `:=` in the scope around.
    for (const Comprehension& generator : generators_of(*scope.expr)) search.add(generator.target);
  }
  search.run();
  return found;
}

// ---------------------------------------------------------------------------
// Premises.

static bool is_class_scope(ScopeNode scope) noexcept {
  return scope.stmt && scope.stmt->as<ClassDef>();
}

// As Python resolves a read of `name` within the innermost of `scopes`: its
// own binding, else the nearest function around that binds it (class bodies
// are skipped), else the module. The index of the owner, or none where a
// `nonlocal` declaration stands in the way.
static std::optional<size_t> owner_of(std::span<const ScopeNode> scopes,
                                      const std::vector<NameBindings>& bindings) {
  for (size_t at = scopes.size(); at-- > 1;) {
    if (is_class_scope(scopes[at]) && at + 1 != scopes.size()) continue;
    const NameBindings& found = bindings[at];
    if (found.nonlocal) return std::nullopt;
    if (found.global) return 0;
    if (found.binds()) return at;
  }
  return 0;
}

// A name its scope binds only by values of one type; `list(...)` and
// `dict(...)` count only while they are the built-ins.
static bool binds_only(const NameBindings& found, NamePremise premise, BuiltinSet rebound) {
  if (found.other != 0 || !found.classes.empty() || found.typing_imports != 0) return false;
  if (found.star_imports != 0 || found.nonlocal) return false;
  if (premise == NamePremise::LIST) {
    if (found.calls_list && rebound.overlaps(BuiltinSet::of({"list"}))) return false;
    return found.dict_values == 0 && !found.kwargs && found.list_values != 0;
  }
  if (found.calls_dict && rebound.overlaps(BuiltinSet::of({"dict"}))) return false;
  return found.list_values == 0 && (found.dict_values != 0 || found.kwargs);
}

bool FileFacts::is_surely(NamePremise premise, std::string_view name, uint32_t at) {
  const std::vector<ScopeNode> scopes = scopes_around(at);
  std::vector<NameBindings> bindings(scopes.size());
  for (size_t index = 1; index < scopes.size(); ++index) {
    bindings[index] = bindings_in(scopes[index], name, false);
  }
  const std::optional<size_t> owner = owner_of(scopes, bindings);
  if (!owner) return false;
  if (*owner == 0) {
    // Any function may rebind a global it declares.
    if (bindings_in(ScopeNode{}, name, true).global) return false;
    return binds_only(bindings_in(ScopeNode{}, name, false), premise, module_.bound_builtins);
  }
  // A nested function may rebind the name through `nonlocal`.
  if (bindings_in(scopes[*owner], name, true).nonlocal) return false;
  return binds_only(bindings[*owner], premise, module_.bound_builtins);
}

bool FileFacts::is_unshared(std::string_view name, uint32_t at) {
  const std::vector<ScopeNode> scopes = scopes_around(at);
  const ScopeNode innermost = scopes.back();
  if (!innermost.stmt || !innermost.stmt->as<FunctionDef>()) return true;
  const NameBindings found = bindings_in(innermost, name, false);
  return !found.parameter && !found.global && !found.nonlocal;
}

bool FileFacts::comes_from_typing(std::string_view name) {
  for (const auto& [known, verdict] : typing_verdicts_) {
    if (known == name) return verdict;
  }
  const NameBindings found = bindings_in(ScopeNode{}, name, true);
  const bool verdict = found.star_imports == found.typing_star_imports && found.other == 0 &&
                       found.classes.empty() && found.list_values + found.dict_values == 0 &&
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
  if (name->id == "dict") return !module_.bound_builtins.overlaps(BuiltinSet::of({"dict"}));
  const NameBindings found = bindings_in(ScopeNode{}, name->id, true);
  if (found.star_imports != 0) return false;
  if (name->id == "object") return !found.binds();
  // A class of this file, and nothing else by that name.
  if (found.classes.empty() || found.other != 0 ||
      found.list_values + found.dict_values + found.typing_imports != 0) {
    return false;
  }
  return std::ranges::all_of(found.classes, [this, depth](const ClassDef* class_def) {
    return iterates_keys_as_dict(*class_def, depth + 1);
  });
}

// No keys(), iteration or membership of its own or of a base: only `dict`,
// `object` and classes of this file that pass the same test. A keyword such
// as `metaclass=` may change what the class object does; it is not taken.
bool FileFacts::iterates_keys_as_dict(const ClassDef& class_def, uint32_t depth) {
  if (depth > MAX_BASE_DEPTH) return false;
  for (const auto& [known, verdict] : class_verdicts_) {
    if (known == &class_def) return verdict;
  }
  class_verdicts_.emplace_back(&class_def, false);  // a cycle back here answers no
  const size_t slot = class_verdicts_.size() - 1;
  const bool verdict =
      class_def.keywords.empty() && !class_body_binds(class_def, "keys") &&
      !class_body_binds(class_def, "__iter__") && !class_body_binds(class_def, "__contains__") &&
      std::ranges::all_of(class_def.bases,
                          [this, depth](const Expr* base) { return is_plain_base(*base, depth); });
  class_verdicts_[slot].second = verdict;
  return verdict;
}

// Class ranges nest, so the innermost class around an offset is the one
// that starts last among those holding it.
bool FileFacts::is_own_keys_receiver(uint32_t at) {
  if (!classes_) {
    classes_.emplace();
    std::vector<const Stmt*> pending(module_.body.begin(), module_.body.end());
    while (!pending.empty()) {
      const Stmt* stmt = pending.back();
      pending.pop_back();
      if (const ClassDef* class_def = stmt->as<ClassDef>()) classes_->push_back(class_def);
      for_each_child(
          *stmt, [&pending](const Stmt& child) { pending.push_back(&child); },
          [](const Expr& /*child*/, ChildRole /*role*/) {});
    }
  }
  const ClassDef* innermost = nullptr;
  for (const ClassDef* class_def : *classes_) {
    if (!holds(class_def->range, at)) continue;
    if (!innermost || class_def->range.start > innermost->range.start) innermost = class_def;
  }
  return innermost && iterates_keys_as_dict(*innermost, 0);
}

bool FileFacts::confirm(const Fix& fix) {
  if (fix.builtins.overlaps(module_.bound_builtins)) return false;
  switch (fix.premise) {
    case NamePremise::NONE: return true;
    case NamePremise::OWN_KEYS: return is_own_keys_receiver(fix.premise_at);
    case NamePremise::UNSHARED: return is_unshared(fix.premise_name, fix.premise_at);
    case NamePremise::LIST:
    case NamePremise::DICT: return is_surely(fix.premise, fix.premise_name, fix.premise_at);
    case NamePremise::TYPING: return comes_from_typing(fix.premise_name);
  }
  return false;
}

}  // namespace cv

// One walk over the whole tree, with an explicit stack so that deep nesting
// cannot exhaust the native one, gathering the names the file binds and the
// classes that define keys(). Only names of the built-in table are kept.
#include "file_facts.h"

#include <algorithm>
#include <span>
#include <utility>

#include "../text/chars.h"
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

namespace {

// The walk's state: what is still to visit and what has been found.
struct FactsWalk {
  std::string_view source;
  std::vector<const Stmt*> stmts;
  std::vector<const Expr*> exprs;
  BuiltinSet bound;

  void bind(std::string_view name) { bound |= BuiltinSet::named(name); }

  void bind_parameters(const Arguments* args) {
    if (!args) return;
    for (std::span<const Parameter> list : {args->posonlyargs, args->args, args->kwonlyargs}) {
      for (const Parameter& parameter : list) bind(parameter.arg.arg);
    }
    for (const Arg* extra : {args->vararg, args->kwarg}) {
      if (extra) bind(extra->arg);
    }
  }

  void bind_type_params(std::span<const TypeParam> params) {
    for (const TypeParam& param : params) bind(param.name);
  }

  // `import a.b` binds `a`; `import *` may bind anything.
  void bind_imports(std::span<const Alias> names) {
    for (const Alias& alias : names) {
      if (alias.name == "*") bound |= BuiltinSet::all();
      bind(alias.asname.value_or(alias.name.substr(0, alias.name.find('.'))));
    }
  }

  // A capture (`case [*list]:`) binds a name written in the pattern's text;
  // any built-in's name there counts.
  void bind_pattern_words(const Match& match) {
    any_pattern_text(match, source, [this](std::string_view text) {
      for (std::string_view name : RELIED_BUILTIN_NAMES) {
        if (contains_word(text, name)) bind(name);
      }
      return false;
    });
  }

  void visit(const Stmt& stmt) {
    if (const FunctionDef* def = stmt.as<FunctionDef>()) {
      bind(def->name);
      bind_parameters(def->args);
      bind_type_params(def->type_params);
    } else if (const ClassDef* def = stmt.as<ClassDef>()) {
      bind(def->name);
      bind_type_params(def->type_params);
    } else if (const TypeAlias* alias = stmt.as<TypeAlias>()) {
      bind_type_params(alias->type_params);
    } else if (const Import* import = stmt.as<Import>()) {
      bind_imports(import->names);
    } else if (const ImportFrom* import = stmt.as<ImportFrom>()) {
      bind_imports(import->names);
    } else if (const Try* attempt = stmt.as<Try>()) {
      for (const ExceptHandler& handler : attempt->handlers) {
        if (handler.name) bind(*handler.name);
      }
    } else if (const Match* match = stmt.as<Match>()) {
      bind_pattern_words(*match);
    }
    for_each_child(
        stmt, [this](const Stmt& child) { stmts.push_back(&child); },
        [this](const Expr& child, ChildRole /*role*/) { exprs.push_back(&child); });
  }

  void visit(const Expr& expr) {
    if (const Name* name = expr.as<Name>()) {
      if (name->ctx != ExprContext::Load) bind(name->id);
    } else if (const Lambda* lambda = expr.as<Lambda>()) {
      bind_parameters(lambda->args);
    }
    for_each_child(expr, [this](const Expr& child, ChildRole /*role*/) { exprs.push_back(&child); });
  }
};

}  // namespace

FileFacts FileFacts::of(const Module& module, std::string_view source) {
  FileFacts facts;
  FactsWalk walk{source, {module.body.begin(), module.body.end()}, {}, {}};
  while (!walk.stmts.empty() || !walk.exprs.empty()) {
    if (!walk.exprs.empty()) {
      const Expr* expr = walk.exprs.back();
      walk.exprs.pop_back();
      walk.visit(*expr);
      continue;
    }
    const Stmt* stmt = walk.stmts.back();
    walk.stmts.pop_back();
    if (const ClassDef* class_def = stmt->as<ClassDef>()) {
      facts.classes_.push_back({class_def->range, class_body_binds(*class_def, "keys")});
    }
    walk.visit(*stmt);
  }
  facts.bound_builtins_ = walk.bound;
  return facts;
}

// Class ranges nest, so the innermost class around an offset is the one
// that starts last among those holding it.
bool FileFacts::innermost_class_defines_keys(uint64_t offset) const noexcept {
  const ClassSpan* innermost = nullptr;
  for (const ClassSpan& span : classes_) {
    if (span.range.start > offset || offset >= span.range.end) continue;
    if (!innermost || span.range.start > innermost->range.start) innermost = &span;
  }
  return innermost && innermost->defines_keys;
}

bool FileFacts::confirm(const Fix& fix) const noexcept {
  if (fix.builtins.overlaps(bound_builtins_)) return false;
  return !fix.drops_own_keys_call || !innermost_class_defines_keys(fix.start);
}

}  // namespace cv

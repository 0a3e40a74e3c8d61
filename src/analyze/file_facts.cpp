// The classes of a file and what they define, listed by a walk over its
// statements alone (no expression holds a class), with an explicit stack so
// that deep nesting cannot exhaust the native one.
#include "file_facts.h"

#include <algorithm>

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

// Class ranges nest, so the innermost class around an offset is the one
// that starts last among those holding it.
bool FileFacts::innermost_class_defines_keys(uint64_t offset) {
  if (!classes_) {
    classes_.emplace();
    std::vector<const Stmt*> pending(module_.body.begin(), module_.body.end());
    while (!pending.empty()) {
      const Stmt* stmt = pending.back();
      pending.pop_back();
      if (const ClassDef* class_def = stmt->as<ClassDef>()) {
        classes_->push_back({class_def->range, class_body_binds(*class_def, "keys")});
      }
      for_each_child(
          *stmt, [&pending](const Stmt& child) { pending.push_back(&child); },
          [](const Expr& /*child*/, ChildRole /*role*/) {});
    }
  }
  const ClassSpan* innermost = nullptr;
  for (const ClassSpan& span : *classes_) {
    if (span.range.start > offset || offset >= span.range.end) continue;
    if (!innermost || span.range.start > innermost->range.start) innermost = &span;
  }
  return innermost && innermost->defines_keys;
}

bool FileFacts::confirm(const Fix& fix) {
  if (fix.builtins.overlaps(module_.bound_builtins)) return false;
  return !fix.drops_own_keys_call || !innermost_class_defines_keys(fix.start);
}

}  // namespace cv

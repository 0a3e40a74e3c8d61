// The name search behind the loop rules, built on the shared tree search.
#include "mentions.h"

#include <algorithm>
#include <initializer_list>
#include <span>

#include "search.h"

namespace cv {

// Looks for a name through statements and the expressions under them.
// Besides what a loop body obviously reads, it looks at decorators, parameter
// defaults and annotations, raise causes, augmented and annotated targets,
// handler types and match guards and patterns: a read there is still a read,
// and the rename that the unused-variable fix offers would break it. Loop and
// comprehension targets, parameter, attribute and handler names only bind or
// select, and are not compared.
namespace {

struct MentionVisitor {
  std::string_view name;
  std::string_view source;

  SearchStep visit(const Stmt& stmt) const {
    if (const Import* import = stmt.as<Import>()) return binds_name(import->names);
    if (const ImportFrom* import = stmt.as<ImportFrom>()) return binds_name(import->names);
    if (const Match* match = stmt.as<Match>()) {
      return a_pattern_holds_word(*match, source, name) ? SearchStep::Found : SearchStep::Descend;
    }
    return SearchStep::Descend;
  }

  SearchStep visit(const Expr& expr, ChildRole role) const {
    if (role == ChildRole::LoopTarget) return SearchStep::Skip;  // the target only binds
    if (const Name* found = expr.as<Name>()) {
      return found->id == name ? SearchStep::Found : SearchStep::Skip;
    }
    return SearchStep::Descend;
  }

  // `import os.path` is compared as os.path, the name as written.
  SearchStep binds_name(std::span<const Alias> names) const noexcept {
    const bool binds = std::ranges::any_of(
        names, [this](const Alias& alias) { return alias.asname.value_or(alias.name) == name; });
    return binds ? SearchStep::Found : SearchStep::Skip;
  }
};

}  // namespace

bool stmt_mentions_name(const Stmt& stmt, std::string_view name, std::string_view source) {
  TreeSearch search;
  search.add(&stmt);
  return search.found(MentionVisitor{name, source});
}

// An expression holds no statement, so no match pattern text is ever read.
bool expr_mentions_name(const Expr& expr, std::string_view name) {
  TreeSearch search;
  search.add(&expr);
  return search.found(MentionVisitor{name, std::string_view()});
}

static bool is_call_reading_names(const Expr& expr) noexcept {
  const Call* call = expr.as<Call>();
  if (!call) return false;
  const Name* callee = call->func->as<Name>();
  if (!callee) return false;
  const std::string_view id = callee->id;
  if (id == "vars") return call->args.empty() && call->keywords.empty();
  return id == "locals" || id == "eval" || id == "exec";
}

bool reads_names_at_run_time(StmtList body) {
  struct Visitor {
    SearchStep visit(const Stmt& /*stmt*/) const { return SearchStep::Descend; }
    SearchStep visit(const Expr& expr, ChildRole /*role*/) const {
      return is_call_reading_names(expr) ? SearchStep::Found : SearchStep::Descend;
    }
  };
  TreeSearch search;
  search.add(body);
  return search.found(Visitor{});
}

}  // namespace cv

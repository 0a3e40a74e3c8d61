// The name search behind the loop rules, built on the shared tree search.
#include "mentions.h"

#include <algorithm>
#include <initializer_list>
#include <span>

#include "../text/chars.h"
#include "search.h"
#include "source_text.h"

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
      return a_pattern_mentions(*match) ? SearchStep::Found : SearchStep::Descend;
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

  // The tree keeps no patterns, yet a value or class pattern such as
  // `case kind.RED:` reads a name. A pattern's text lies between the subject
  // or the previous case body and the guard or the case body; it counts when
  // it holds the name as a word.
  bool a_pattern_mentions(const Match& match) const {
    uint32_t pattern_start = match.subject->range.end;
    for (const MatchCase& match_case : match.cases) {
      const uint32_t pattern_end =
          match_case.guard ? match_case.guard->range.start : match_case.body.front()->range.start;
      if (contains_word(source_slice({pattern_start, pattern_end}, source), name)) return true;
      pattern_start = match_case.body.back()->range.end;
    }
    return false;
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

}  // namespace cv

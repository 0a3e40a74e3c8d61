// The name search behind the loop rules, built on the shared tree search.
#include "mentions.h"

#include <algorithm>
#include <initializer_list>
#include <span>
#include <utility>

#include "../text/chars.h"
#include "../text/unicode.h"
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

bool MentionedNames::contains(std::string_view name, std::string_view source) const {
  if (names_.contains(name)) return true;
  return std::ranges::any_of(folded_patterns_, [&](const Match* match) {
    return a_pattern_holds_word(*match, source, name);
  });
}

static bool is_ascii(std::string_view text) noexcept {
  return std::ranges::none_of(text, [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// Calls `on_word(word, offset)` for each run of identifier bytes in `text`.
template <class OnWord>
static void for_each_word(std::string_view text, OnWord on_word) {
  for (size_t at = 0; at < text.size();) {
    if (!is_identifier_byte(text[at])) {
      ++at;
      continue;
    }
    size_t end = at;
    while (end < text.size() && is_identifier_byte(text[end])) ++end;
    on_word(text.substr(at, end - at), at);
    at = end;
  }
}

// Fills a BodyMentions in one walk: what the search of MentionVisitor would
// compare, into `anywhere`, and for a nested scope into `in_nested_scopes`
// too, with a walk of its own that starts where the outer one skips it.
class MentionGatherer {
 public:
  MentionGatherer(BodyMentions& out, std::string_view source) : out_(out), source_(source) {}

  void gather(StmtList body) {
    TreeSearch search;
    search.add(body);
    search.found(Visitor{*this, false});
  }

 private:
  struct Visitor {
    MentionGatherer& gatherer;
    bool nested;

    SearchStep visit(const Stmt& stmt) {
      if (!nested && (stmt.as<FunctionDef>() || stmt.as<ClassDef>())) {
        gatherer.gather_nested([&stmt](TreeSearch& search) { search.add(&stmt); });
        return SearchStep::Skip;
      }
      if (const Import* import = stmt.as<Import>()) return gatherer.note_imports(import->names);
      if (const ImportFrom* import = stmt.as<ImportFrom>()) {
        return gatherer.note_imports(import->names);
      }
      if (const Match* match = stmt.as<Match>()) gatherer.note_patterns(*match);
      if (nested) return SearchStep::Descend;
      if (const Global* global = stmt.as<Global>()) gatherer.declare(global->names);
      if (const Nonlocal* nonlocal = stmt.as<Nonlocal>()) gatherer.declare(nonlocal->names);
      return SearchStep::Descend;
    }

    SearchStep visit(const Expr& expr, ChildRole role) {
      if (role == ChildRole::LoopTarget) {
        // A target only binds, but a call in it still runs.
        if (any_expr_below(expr, is_call_reading_names)) gatherer.out_.reads_names_at_run_time = true;
        return SearchStep::Skip;
      }
      if (is_call_reading_names(expr)) gatherer.out_.reads_names_at_run_time = true;
      if (!nested && (expr.kind == ExprKind::Lambda || expr.kind == ExprKind::GeneratorExp)) {
        gatherer.gather_nested([&expr](TreeSearch& search) { search.add(&expr); });
        return SearchStep::Skip;
      }
      if (const Name* name = expr.as<Name>()) {
        gatherer.note(name->id);
        return SearchStep::Skip;
      }
      return SearchStep::Descend;
    }
  };

  template <class AddRoot>
  void gather_nested(AddRoot add_root) {
    TreeSearch search;
    add_root(search);
    nested_ = true;
    search.found(Visitor{*this, true});
    nested_ = false;
  }

  void note(std::string_view name) {
    out_.anywhere.names_.insert(name);
    if (nested_) out_.in_nested_scopes.names_.insert(name);
  }

  // `import os.path` is compared as os.path, the name as written.
  SearchStep note_imports(std::span<const Alias> names) {
    for (const Alias& alias : names) note(alias.asname.value_or(alias.name));
    return SearchStep::Skip;
  }

  // The words of its patterns; a word outside ASCII is compared on each
  // question instead, folded as the interpreter folds names.
  void note_patterns(const Match& match) {
    bool folded = false;
    some_pattern_text(match, source_, [&](std::string_view text) {
      for_each_word(text, [&](std::string_view word, size_t /*at*/) {
        if (is_ascii(word)) note(word);
        folded = folded || !is_ascii(word);
      });
      return false;
    });
    if (!folded) return;
    out_.anywhere.folded_patterns_.push_back(&match);
    if (nested_) out_.in_nested_scopes.folded_patterns_.push_back(&match);
  }

  void declare(std::span<const std::string_view> names) {
    out_.declared.insert(names.begin(), names.end());
  }

  BodyMentions& out_;
  std::string_view source_;
  bool nested_ = false;
};

BodyMentions::BodyMentions(const Stmt& definition, StmtList body, std::string_view source) {
  MentionGatherer(*this, source).gather(body);
  const std::string_view text = source.substr(definition.range.start,
                                              definition.range.end - definition.range.start);
  declares_wider = contains_word(text, "global") || contains_word(text, "nonlocal");
}

void ScopeMentions::enter() { scopes_.push_back({std::exchange(opening_, nullptr), nullptr}); }

void ScopeMentions::leave() {
  if (!scopes_.empty()) scopes_.pop_back();
}

const BodyMentions& ScopeMentions::mentions(std::string_view source) {
  Scope& scope = scopes_.back();
  if (!scope.mentions) {
    const FunctionDef* function = scope.owner->as<FunctionDef>();
    const StmtList body = function ? function->body : scope.owner->as<ClassDef>()->body;
    scope.mentions = std::make_unique<BodyMentions>(*scope.owner, body, source);
  }
  return *scope.mentions;
}

// A text's words are its runs of identifier bytes, as contains_word sees
// them; a word outside ASCII also stands for the words of its NFKC form.
WordSpans::WordSpans(std::string_view text) {
  for_each_word(text, [&](std::string_view word, size_t at) {
    const auto start = static_cast<uint32_t>(at);
    note_word(word, start);
    if (is_ascii(word)) return;
    std::optional<std::string> folded = nfkc_folded(word);
    if (!folded) {
      note(unfoldable_, start);
      return;
    }
    const std::string_view form = folded_.emplace_back(std::move(*folded));
    for_each_word(form, [&](std::string_view part, size_t) { note_word(part, start); });
  });
}

void WordSpans::note(std::optional<Span>& span, uint32_t at) noexcept {
  if (!span) span = Span{at, at};
  span->last = at;
}

void WordSpans::note_word(std::string_view word, uint32_t at) {
  auto [entry, fresh] = spans_.try_emplace(word, Span{at, at});
  if (!fresh) entry->second.last = at;
}

bool WordSpans::contains(std::string_view name) const {
  return unfoldable_ || spans_.contains(name);
}

bool WordSpans::contains_outside(std::string_view name, SourceRange part) const {
  if (unfoldable_ && unfoldable_->outside(part)) return true;
  const auto entry = spans_.find(name);
  return entry != spans_.end() && entry->second.outside(part);
}

}  // namespace cv

// Reads outside the walk. Each skipped part is searched whole with the shared
// tree search; the names go into the rule's set as views into the tree (a
// string annotation's identifiers into its constant's text), so nothing is
// copied.
#include "unvisited_reads.h"

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

#include "../text/chars.h"
#include "predicates.h"
#include "search.h"

namespace cv {

// What a part is: plain code, or an annotation, whose strings hold code too.
enum class PartKind : uint8_t { Code, Annotation };

static bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// The identifiers of a string annotation's text. A scan is enough: a word
// that is no name there (a keyword, the text of an `Annotated` note) can only
// hide a finding, never invent one. A word after a dot names an attribute,
// and a word that starts with a digit is a number.
static void add_identifiers(std::string_view text, NameSet& reads) {
  size_t at = 0;
  while (at < text.size()) {
    if (!is_identifier_byte(text[at])) {
      ++at;
      continue;
    }
    size_t end = at;
    while (end < text.size() && is_identifier_byte(text[end])) ++end;
    const bool is_attribute = at > 0 && text[at - 1] == '.';
    if (!is_attribute && !is_digit(text[at])) reads.insert(text.substr(at, end - at));
    at = end;
  }
}

namespace {

// Never answers Found, so the search goes through every node below its roots.
struct ReadCollector {
  NameSet& reads;
  PartKind part;

  SearchStep visit(const Expr& expr, ChildRole /*role*/) {
    if (const Name* name = expr.as<Name>()) {
      if (name->ctx == ExprContext::Load) reads.insert(name->id);
      return SearchStep::Skip;
    }
    const Constant* constant = expr.as<Constant>();
    if (constant && constant->value_kind == ConstantKind::Str && part == PartKind::Annotation) {
      add_identifiers(constant->text, reads);
    }
    return SearchStep::Descend;
  }
};

}  // namespace

static void add_reads_below(const Expr* part, PartKind kind, NameSet& reads) {
  if (!part) return;
  ReadCollector collector{reads, kind};
  // Most annotations and defaults are a lone name or constant: no search for those.
  if (part->kind == ExprKind::Name || part->kind == ExprKind::Constant) {
    collector.visit(*part, ChildRole::Part);
    return;
  }
  TreeSearch search;
  search.add(part);
  search.found(collector);
}

// Defaults and annotations run where the function or lambda is defined, so
// they count for the scope around it.
static void add_parameter_reads(const Arguments* args, NameSet& reads) {
  if (!args) return;
  for (std::span<const Parameter> list : {args->posonlyargs, args->args, args->kwonlyargs}) {
    for (const Parameter& parameter : list) {
      add_reads_below(parameter.default_value, PartKind::Code, reads);
      add_reads_below(parameter.arg.annotation, PartKind::Annotation, reads);
    }
  }
  for (const Arg* extra : {args->vararg, args->kwarg}) {
    if (extra) add_reads_below(extra->annotation, PartKind::Annotation, reads);
  }
}

// Bounds and defaults are evaluated lazily, but in a scope that sees the
// names of the scope around the definition.
static void add_type_param_reads(std::span<const TypeParam> params, NameSet& reads) {
  for (const TypeParam& param : params) {
    add_reads_below(param.bound, PartKind::Annotation, reads);
    add_reads_below(param.default_value, PartKind::Annotation, reads);
  }
}

// `name` or `typing.name`.
static bool is_typing_name(const Expr& expr, std::string_view name) {
  if (is_name(expr, name)) return true;
  const Attribute* attribute = expr.as<Attribute>();
  return attribute && attribute->attr == name && is_name(*attribute->value, "typing");
}

// `X: TypeAlias = Union["A", list["B"]]`: the strings inside the value's
// subscripts are type expressions; a plain string value is left alone.
static void add_type_alias_reads(const AnnAssign& assign, NameSet& reads) {
  if (!assign.value || !is_typing_name(*assign.annotation, "TypeAlias")) return;
  struct SubscriptCollector {
    NameSet& reads;
    SearchStep visit(const Expr& expr, ChildRole /*role*/) {
      const Subscript* subscript = expr.as<Subscript>();
      if (!subscript) return SearchStep::Descend;
      add_reads_below(subscript->slice, PartKind::Annotation, reads);
      return SearchStep::Skip;
    }
  };
  TreeSearch search;
  search.add(assign.value);
  search.found(SubscriptCollector{reads});
}

// A walked annotation (a return annotation, an annotated assignment's) is
// searched again for its strings; its names are then recorded twice, which
// a set absorbs.
void add_unvisited_reads(const Stmt& stmt, NameSet& reads) {
  switch (stmt.kind) {
    case StmtKind::FunctionDef:
    case StmtKind::AsyncFunctionDef: {
      const FunctionDef& function = *stmt.as<FunctionDef>();
      add_parameter_reads(function.args, reads);
      add_reads_below(function.returns, PartKind::Annotation, reads);
      add_type_param_reads(function.type_params, reads);
      return;
    }
    case StmtKind::ClassDef:
      add_type_param_reads(stmt.as<ClassDef>()->type_params, reads);
      return;
    case StmtKind::TypeAlias:
      add_type_param_reads(stmt.as<TypeAlias>()->type_params, reads);
      add_reads_below(stmt.as<TypeAlias>()->value, PartKind::Annotation, reads);
      return;
    case StmtKind::AnnAssign:
      add_reads_below(stmt.as<AnnAssign>()->annotation, PartKind::Annotation, reads);
      add_type_alias_reads(*stmt.as<AnnAssign>(), reads);
      return;
    case StmtKind::Try:
    case StmtKind::TryStar:
      for (const ExceptHandler& handler : stmt.as<Try>()->handlers) {
        add_reads_below(handler.type, PartKind::Code, reads);
      }
      return;
    case StmtKind::Match:
      for (const MatchCase& match_case : stmt.as<Match>()->cases) {
        for (const Expr* value : match_case.pattern_exprs) {
          add_reads_below(value, PartKind::Code, reads);
        }
        add_reads_below(match_case.guard, PartKind::Code, reads);
      }
      return;
    case StmtKind::Return: case StmtKind::Delete: case StmtKind::Assign:
    case StmtKind::AugAssign: case StmtKind::For: case StmtKind::AsyncFor:
    case StmtKind::While: case StmtKind::If: case StmtKind::With: case StmtKind::AsyncWith:
    case StmtKind::Raise: case StmtKind::Assert: case StmtKind::Import:
    case StmtKind::ImportFrom: case StmtKind::Global: case StmtKind::Nonlocal:
    case StmtKind::Expr: case StmtKind::Pass: case StmtKind::Break: case StmtKind::Continue:
      return;
  }
}

// `cast(T, v)` and `TypeVar("T", *constraints, bound=B)` take type
// expressions as values, which may be strings; the TypeVar's own name is not
// one.
static void add_type_argument_reads(const Call& call, NameSet& reads) {
  if (is_typing_name(*call.func, "cast")) {
    if (!call.args.empty()) add_reads_below(call.args[0], PartKind::Annotation, reads);
    return;
  }
  if (!is_typing_name(*call.func, "TypeVar")) return;
  for (size_t at = 1; at < call.args.size(); ++at) {
    add_reads_below(call.args[at], PartKind::Annotation, reads);
  }
  for (const Keyword& keyword : call.keywords) {
    if (keyword.arg && *keyword.arg == "bound") {
      add_reads_below(keyword.value, PartKind::Annotation, reads);
    }
  }
}

void add_unvisited_reads(const Expr& expr, NameSet& reads) {
  if (const Lambda* lambda = expr.as<Lambda>()) add_parameter_reads(lambda->args, reads);
  if (const Call* call = expr.as<Call>()) add_type_argument_reads(*call, reads);
}

}  // namespace cv

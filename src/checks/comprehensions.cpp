// Comprehension rules. Most fixes turn a list comprehension into a generator
// by swapping its brackets for parentheses, which is sound only where the
// consumer iterates it once and the comprehension is synchronous: `async for`
// or `await` would make it an async generator, which sum(), join() and the
// collection types cannot consume. Fixes that drop or move code (the element
// counted by len(), a lambda's body) are withheld where the code they touch
// has effects or scoping that the new place would change, and so is a
// generator whose consumer may stop before the code run per element has run
// for every element, or whose code per element calls next(). Such questions
// are answered by searching the subtree with a work list, never by
// recursion, and only once a rule has decided to report.
#include "comprehensions.h"

#include <algorithm>
#include <initializer_list>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "../text/python_source.h"
#include "mentions.h"
#include "negation.h"
#include "predicates.h"
#include "report.h"
#include "search.h"
#include "source_text.h"

namespace cv {

template <size_t N>
static bool is_one_of(std::string_view name, const std::array<std::string_view, N>& names) {
  return std::ranges::find(names, name) != names.end();
}

static bool has_async_clause(std::span<const Comprehension> clauses) noexcept {
  return std::ranges::any_of(clauses, [](const Comprehension& clause) { return clause.is_async; });
}

static bool is_await_or_async_comprehension(const Expr& expr) noexcept {
  if (expr.kind == ExprKind::Await) return true;
  if (const ComprehensionExpr* comp = expr.as<ComprehensionExpr>()) {
    return has_async_clause(comp->generators);
  }
  const DictComp* comp = expr.as<DictComp>();
  return comp && has_async_clause(comp->generators);
}

// The code a comprehension runs for each element: the element, the
// conditions and the iterables of inner `for`s. The first iterable is
// evaluated once, outside the comprehension.
static TreeSearch per_element_code(const ComprehensionExpr& comp) {
  TreeSearch roots;
  roots.add(comp.elt);
  for (size_t i = 0; i < comp.generators.size(); ++i) {
    if (i > 0) roots.add(comp.generators[i].iter);
    roots.add(comp.generators[i].ifs);
  }
  return roots;
}

// An `async for`, or an `await` in the code run per element. Nested async
// comprehensions count too: since 3.11 they make the one around them
// asynchronous.
static bool is_async_comprehension(const ComprehensionExpr& comp) {
  return has_async_clause(comp.generators) ||
         any_expr_below(per_element_code(comp), is_await_or_async_comprehension);
}

// A call of `next()` or of a `__next__` method: the StopIteration it raises
// is an error where a list or a map() stopped quietly, since a generator
// turns it into RuntimeError (PEP 479).
static bool calls_next(const Expr& expr) noexcept {
  const Call* call = expr.as<Call>();
  if (!call) return false;
  const Attribute* method = call->func->as<Attribute>();
  return is_name(*call->func, "next") || (method && method->attr == "__next__");
}

// Whether the code a comprehension runs per element calls next(), anywhere
// below: a generator made of it would turn the end of that iterator into
// RuntimeError.
static bool calls_next_per_element(const ComprehensionExpr& comp) {
  return any_expr_below(per_element_code(comp), calls_next);
}

// Whether code that does or may raise something runs per element: a call,
// and also a subscript or attribute read (`d[k]` raises KeyError, `q.x` runs
// a property). A generator consumed by any() or all() stops at the first
// answer, and one consumed by sum(), min() or max() at the first operation
// that raises, where the list had run that code for every element first.
static bool has_effect_per_element(const ComprehensionExpr& comp) {
  return any_expr_below(per_element_code(comp), [](const Expr& expr) {
    return has_effect(expr) || expr.kind == ExprKind::Subscript ||
           expr.kind == ExprKind::Attribute;
  });
}

// "(x for x in xs)" for [x for x in xs]: the text between the brackets, in
// parentheses unless the call's own hold it as its one argument.
static std::string generator_text(const ListComp& comp, std::string_view source) {
  const std::string_view inner =
      source_slice({comp.range.start + 1, comp.range.end - 1}, source);
  return parenthesized_if(inner, !is_sole_argument(comp, source));
}

// Reports a list comprehension that a generator could replace; the fix is
// given only where the generator would be consumed alike, which a bare
// callee promises only as the built-in, and would end alike.
static void report_list_comprehension(Findings& findings, std::string_view code,
                                      std::string message, const ListComp& comp,
                                      const Call& consumer, bool consumed_alike,
                                      std::string_view source, const LineStarts& line_starts) {
  if (!consumed_alike || is_async_comprehension(comp) || calls_next_per_element(comp)) {
    findings.push_back(make_finding(code, std::move(message), comp.range, line_starts));
    return;
  }
  report_replacing(findings, code, std::move(message), comp.range, line_starts,
                   generator_text(comp, source), BuiltinSet::named(bare_callee(consumer)));
}

// Whether the call iterates its positional argument `index`: min() and max()
// given several values compare them, and sum() adds to its second argument,
// so a generator there would be compared or added as an object.
static bool is_iterated_argument(const Call& call, std::string_view callee, size_t index) {
  return index == 0 && (call.args.size() == 1 || callee == "sum");
}

// The lambda's one parameter, when it takes exactly one positional parameter.
static const Parameter* single_parameter(const Arguments& args) noexcept {
  if (args.vararg || args.kwarg || !args.kwonlyargs.empty()) return nullptr;
  if (args.posonlyargs.size() + args.args.size() != 1) return nullptr;
  return args.posonlyargs.empty() ? &args.args[0] : &args.posonlyargs[0];
}

// Whether a lambda, comprehension or generator at or below `expr` reads
// `name`. A scope that does not read it holds none that does, so its
// children are skipped.
static bool has_scope_reading(const Expr& expr, std::string_view name) {
  struct Visitor {
    std::string_view name;
    SearchStep visit(const Expr& e, ChildRole /*role*/) const {
      const bool own_scope = e.kind == ExprKind::Lambda || e.as<ComprehensionExpr>() ||
                             e.kind == ExprKind::DictComp;
      if (!own_scope) return SearchStep::Descend;
      return expr_mentions_name(e, name) ? SearchStep::Found : SearchStep::Skip;
    }
  };
  TreeSearch roots;
  roots.add(&expr);
  return roots.found(Visitor{name});
}

// Whether the generator can take the lambda's place: only the built-ins are
// known to mean what a generator means (`pool.map` runs elsewhere); a `:=` or
// `yield` would bind or yield in another scope there, and a starred or `:=`
// iterable cannot follow `in`. Each call of the lambda has its own
// parameter, where the generator has one loop variable for all elements: a
// lambda, comprehension or generator in the body that reads the parameter
// could see a later element's value. A StopIteration from `next()` in the
// body quietly ends map() and filter(), where a generator turns it into
// RuntimeError.
static bool can_inline(const Call& call, const Lambda& lambda, std::string_view parameter) {
  if (!call.func->as<Name>()) return false;
  const Expr& iterable = *call.args[1];
  if (iterable.kind == ExprKind::Starred) return false;
  const auto acts_otherwise_in_a_generator = [](const Expr& e) {
    return e.kind == ExprKind::NamedExpr || e.kind == ExprKind::Yield ||
           e.kind == ExprKind::YieldFrom || calls_next(e);
  };
  return !any_expr_below(*lambda.body, acts_otherwise_in_a_generator) &&
         !has_scope_reading(*lambda.body, parameter) &&
         !any_expr_below(iterable, [](const Expr& e) { return e.kind == ExprKind::NamedExpr; });
}

// An operand where a comprehension clause takes only an `or` test (after `in`
// and `if`): looser expressions need brackets there.
static std::string test_text(const Expr& expr, std::string_view source) {
  return operand_text(expr, source, Binding::Or);
}

std::optional<std::string_view> callee_name(const Expr& func) noexcept {
  if (const Name* name = func.as<Name>()) return name->id;
  if (const Attribute* attribute = func.as<Attribute>()) return attribute->attr;
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// Flags any/all/sum/min/max over a list comprehension: the whole list is
// built before the first element is looked at, where a generator streams.
// Only the built-ins are known to take a generator as they take the list
// (`np.all` would get one generator object).

void ListComprehensionInAggregateCall::check_expr(const Expr& expr, std::string_view source,
                                                  const LineStarts& line_starts,
                                                  Findings& findings) {
  const Call* call = expr.as<Call>();
  if (!call) return;
  const std::optional<std::string_view> callee = callee_name(*call->func);
  if (!callee || !is_one_of(*callee, AGGREGATE_CALLEES)) return;
  for (size_t i = 0; i < call->args.size(); ++i) {
    const ListComp* comp = call->args[i]->as<ListComp>();
    if (!comp) continue;
    const bool consumed_alike = call->func->as<Name>() &&
                                is_iterated_argument(*call, *callee, i) &&
                                !has_effect_per_element(*comp);
    report_list_comprehension(findings, CODE,
                              fill(LIST_COMPREHENSION_IN_AGGREGATE_CALL_MESSAGE, {*callee}), *comp,
                              *call, consumed_alike, source, line_starts);
  }
}

// ---------------------------------------------------------------------------
// Flags set(list(x)): the list is a copy made only to be copied again.

void ListCallInsideSet::check_expr(const Expr& expr, std::string_view /*source*/,
                                   const LineStarts& line_starts, Findings& findings) {
  const Call* outer = expr.as<Call>();
  if (!outer || outer->args.empty() || bare_callee(*outer) != "set") return;
  const Call* inner = outer->args[0]->as<Call>();
  if (!inner || inner->args.size() != 1 || bare_callee(*inner) != "list") return;
  findings.push_back(
      make_finding(CODE, std::string(LIST_CALL_INSIDE_SET_MESSAGE), outer->range, line_starts));
}

// ---------------------------------------------------------------------------
// Flags comprehensions with three or more for-clauses: the nesting is hard to
// read in one line, and plain loops name the intermediate steps.

void DeepComprehension::check_expr(const Expr& expr, std::string_view /*source*/,
                                   const LineStarts& line_starts, Findings& findings) {
  size_t clauses = 0;
  if (const ComprehensionExpr* comp = expr.as<ComprehensionExpr>()) {
    clauses = comp->generators.size();
  } else if (const DictComp* dict_comp = expr.as<DictComp>()) {
    clauses = dict_comp->generators.size();
  }
  if (clauses < DEEP_COMPREHENSION_CLAUSES) return;
  findings.push_back(make_finding(CODE, fill(DEEP_COMPREHENSION_MESSAGE, {std::to_string(clauses)}),
                                  expr.range, line_starts));
}

// ---------------------------------------------------------------------------
// Flags sep.join([...]): the list exists only to be joined, and a generator
// says so without naming a throwaway list.

void ListComprehensionInStrJoin::check_expr(const Expr& expr, std::string_view source,
                                            const LineStarts& line_starts, Findings& findings) {
  const Call* call = expr.as<Call>();
  if (!call || call->args.size() != 1) return;
  const Attribute* method = call->func->as<Attribute>();
  if (!method || method->attr != "join") return;
  const ListComp* comp = call->args[0]->as<ListComp>();
  if (!comp) return;
  report_list_comprehension(findings, CODE, std::string(LIST_COMPREHENSION_IN_STR_JOIN_MESSAGE),
                            *comp, *call, true, source, line_starts);
  // Another join (a tree's, a path's) may ask the list for its length.
  note_type(findings, *method->value, TypeSet::STR | TypeSet::BYTES);
}

// ---------------------------------------------------------------------------
// Flags {k: v for k, v in zip(a, b)}: the comprehension only rebuilds the
// pairs, which dict() takes from zip() directly.

void DictComprehensionOverZip::check_expr(const Expr& expr, std::string_view source,
                                          const LineStarts& line_starts, Findings& findings) {
  const DictComp* comp = expr.as<DictComp>();
  if (!comp || comp->generators.size() != 1) return;
  const Comprehension& clause = comp->generators[0];
  if (!clause.ifs.empty()) return;
  const Call* zip = clause.iter->as<Call>();
  if (!zip || bare_callee(*zip) != "zip") return;
  const Tuple* target = clause.target->as<Tuple>();
  if (!target || target->elts.size() != 2) return;
  const Name* first = target->elts[0]->as<Name>();
  const Name* second = target->elts[1]->as<Name>();
  if (!first || !second) return;
  const Name* key = comp->key->as<Name>();
  const Name* value = comp->value->as<Name>();
  if (!key || !value || key->id != first->id || value->id != second->id) return;
  // In `for k, k in ...` both key and value read the second element, which
  // dict(zip(...)) would not do.
  if (first->id == second->id) {
    findings.push_back(make_finding(CODE, std::string(DICT_COMPREHENSION_OVER_ZIP_MESSAGE),
                                    comp->range, line_starts));
    return;
  }
  report_replacing(findings, CODE, std::string(DICT_COMPREHENSION_OVER_ZIP_MESSAGE), comp->range,
                   line_starts, fill("dict({})", {source_slice(zip->range, source)}),
                   BuiltinSet::of({"dict", "zip"}));
}

// ---------------------------------------------------------------------------
// Flags map()/filter() with a lambda: each element pays a function call that
// a generator expression spells inline.

void MapFilterLambda::check_expr(const Expr& expr, std::string_view source,
                                 const LineStarts& line_starts, Findings& findings) {
  const Call* call = expr.as<Call>();
  if (!call || call->args.size() != 2) return;
  const std::optional<std::string_view> callee = callee_name(*call->func);
  if (!callee || (*callee != "map" && *callee != "filter")) return;
  const Lambda* lambda = call->args[0]->as<Lambda>();
  if (!lambda) return;
  const Parameter* parameter = single_parameter(*lambda->args);
  if (!parameter) return;
  std::string message = fill(MAP_FILTER_LAMBDA_MESSAGE, {*callee});
  const std::string_view name = parameter->arg.arg;
  if (!can_inline(*call, *lambda, name)) {
    findings.push_back(make_finding(CODE, std::move(message), call->range, line_starts));
    return;
  }
  const std::string iterable = test_text(*call->args[1], source);
  std::string replacement =
      *callee == "map"
          ? fill(MAP_GENERATOR, {source_slice(lambda->body->range, source), name, iterable})
          : fill(FILTER_GENERATOR, {name, name, iterable, test_text(*lambda->body, source)});
  // As the one argument of a call, the call's brackets hold the generator;
  // a group written around the call holds it too.
  const bool held = is_sole_argument(*call, source) || is_parenthesized(call->range, source);
  report_replacing(findings, CODE, std::move(message), call->range, line_starts,
                   parenthesized_if(replacement, !held), BuiltinSet::named(*callee));
}

// ---------------------------------------------------------------------------
// Flags list(x for x in xs) and its set/tuple/frozenset kin: the generator
// passes every element through unchanged, so the call can take xs itself.

void IdentityGenerator::check_expr(const Expr& expr, std::string_view source,
                                   const LineStarts& line_starts, Findings& findings) {
  const Call* call = expr.as<Call>();
  if (!call || call->args.size() != 1) return;
  const std::string_view callee = bare_callee(*call);
  if (!is_one_of(callee, IDENTITY_GENERATOR_CALLEES)) return;
  const GeneratorExp* generator = call->args[0]->as<GeneratorExp>();
  if (!generator || generator->generators.size() != 1) return;
  const Comprehension& clause = generator->generators[0];
  if (!clause.ifs.empty()) return;
  const Name* element = generator->elt->as<Name>();
  const Name* target = clause.target->as<Name>();
  if (!element || !target || element->id != target->id) return;
  const std::string_view iterable = source_slice(clause.iter->range, source);
  findings.push_back(
      make_finding(CODE, fill(IDENTITY_GENERATOR_MESSAGE, {callee, iterable, callee, iterable}),
                   call->range, line_starts));
}

// ---------------------------------------------------------------------------
// Flags len([...]): a whole list is built only to be counted, where summing
// ones over the same clauses counts without it.

void LenOfListComprehension::check_expr(const Expr& expr, std::string_view source,
                                        const LineStarts& line_starts, Findings& findings) {
  const Call* call = expr.as<Call>();
  if (!call || call->args.size() != 1 || !call->keywords.empty()) return;
  if (bare_callee(*call) != "len") return;
  const ListComp* comp = call->args[0]->as<ListComp>();
  if (!comp) return;
  std::string message(LEN_OF_LIST_COMPREHENSION_MESSAGE);
  // The fix drops the element, so it must not have done anything: even
  // `d[k]` or `a.b` may raise, or run code of the object's own.
  const ExprKind element = comp->elt->kind;
  if (is_async_comprehension(*comp) || calls_next_per_element(*comp) ||
      (element != ExprKind::Name && element != ExprKind::Constant)) {
    findings.push_back(make_finding(CODE, std::move(message), call->range, line_starts));
    return;
  }
  // The clauses start after the `)` of an element written in brackets.
  const SourceRange clauses{end_past_parentheses(*comp->elt, source), comp->range.end - 1};
  report_replacing(findings, CODE, std::move(message), call->range, line_starts,
                   fill(LEN_OF_LIST_COMPREHENSION_REPLACEMENT, {source_slice(clauses, source)}),
                   BuiltinSet::of({"len", "sum"}));
}

// ---------------------------------------------------------------------------
// Flags set/dict/tuple/sorted/frozenset over a list comprehension: the list
// is built only to be copied into the collection.

void ListComprehensionInCollectionCall::check_expr(const Expr& expr, std::string_view source,
                                                   const LineStarts& line_starts,
                                                   Findings& findings) {
  const Call* call = expr.as<Call>();
  if (!call || call->args.empty()) return;
  const std::string_view callee = bare_callee(*call);
  if (!is_one_of(callee, COLLECTION_CALLEES)) return;
  const ListComp* comp = call->args[0]->as<ListComp>();
  if (!comp) return;
  report_list_comprehension(findings, CODE,
                            fill(LIST_COMPREHENSION_IN_COLLECTION_CALL_MESSAGE, {callee}), *comp,
                            *call, true, source, line_starts);
}

}  // namespace cv

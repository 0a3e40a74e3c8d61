// Operator and literal idioms. Two of these rules rewrite code: a full-slice
// copy becomes `.copy()` and a small power becomes a product. A product binds
// more loosely than the power or call it replaces, so it is parenthesized
// where its place in the tree binds tighter than `*`; and it repeats its
// base, so it is offered only for a base that can be read twice, and only
// for `**`: math.pow() returns a float that a product of ints would not.
#include "operators.h"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <utility>

#include "../analyze/precedence.h"
#include "../text/chars.h"
#include "../text/python_source.h"
#include "constant_text.h"
#include "negation.h"
#include "predicates.h"
#include "report.h"
#include "source_text.h"

namespace cv {

// Bindings come from the tree (precedence.h); a base or factor that is a
// tuple always has its own parentheses there, which make it an atom.

// True when `expr` can be the base of `**` as the message writes it: what
// binds tighter than `**`, and any literal (the message is not parsed).
static bool is_power_base(const Expr& expr) noexcept {
  return expr.kind == ExprKind::Constant || binding_of(expr) >= Binding::Await;
}

// True when `expr` can be a factor of a product without being regrouped:
// unary +, - and ~, powers and everything tighter.
static bool is_factor(const Expr& expr) noexcept { return binding_of(expr) >= Binding::Unary; }

// The source text of `expr`, in parentheses when it does not bind tightly
// enough for its place or spans lines (the parentheses that let it span lines
// lie outside its range).
static std::string grouped_text(const Expr& expr, std::string_view source, bool binds_tightly) {
  const std::string_view text = source_slice(expr.range, source);
  return parenthesized_if(text, !binds_tightly || has_line_break(text));
}

static std::string product_text(std::string_view factor, uint64_t exponent) {
  std::string out(factor);
  for (uint64_t i = 1; i < exponent; ++i) out.append(" * ").append(factor);
  return out;
}

// 2 or 3 when `expr` is an integer constant of that value, else 0.
static uint64_t small_exponent(const Expr& expr) noexcept {
  const Constant* constant = expr.as<Constant>();
  if (!constant || constant->value_kind != ConstantKind::Int) return 0;
  if (constant->int_value.equals(2)) return 2;
  if (constant->int_value.equals(3)) return 3;
  return 0;
}

// The base of `math.pow(base, n)` with exactly two positional arguments (a
// starred one counts as one; it is no base a fix could repeat).
static const Expr* math_pow_base(const Call& call) noexcept {
  const Attribute* func = call.func->as<Attribute>();
  if (!func || func->attr != "pow") return nullptr;
  const Name* module = func->value->as<Name>();
  if (!module || module->id != "math" || call.args.size() != 2) return nullptr;
  return call.args[0];
}

// The end of the last `)` between a subscripted name and its `[` (the name's
// own end when it is not parenthesised), or nothing when the gap holds
// anything but parentheses, blanks, comments and line continuations.
static std::optional<size_t> end_of_name_parens(std::string_view source, size_t name_end) {
  size_t kept = name_end;
  size_t at = next_code(source, name_end);
  while (at < source.size() && source[at] == ')') {
    kept = at + 1;
    at = next_code(source, kept);
  }
  if (at == source.size() || source[at] != '[') return std::nullopt;
  return kept;
}

// True when a %-format string holds a conversion other than %s; `%%` is a
// literal percent sign.
static bool has_non_s_placeholder(std::string_view text) noexcept {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    if (i + 1 == text.size()) return true;
    if (text[i + 1] != 's' && text[i + 1] != '%') return true;
    ++i;
  }
  return false;
}

static size_t count_constants(ExprList entries) noexcept {
  size_t count = 0;
  for (const Expr* entry : entries) {
    if (entry && entry->kind == ExprKind::Constant) ++count;
  }
  return count;
}

// ---------------------------------------------------------------------------
// Flags `items[:]` read as a value: `.copy()` says that a copy is meant, where
// a full slice looks like a leftover of an unfinished slice.

// Whether `name` is a parameter of `parameters`; the answer, when it is,
// tells whether it is the `*args` one.
static std::optional<bool> parameter_is_star_args(const Arguments& parameters,
                                                  std::string_view name) noexcept {
  for (std::span<const Parameter> list :
       {parameters.posonlyargs, parameters.args, parameters.kwonlyargs}) {
    for (const Parameter& parameter : list) {
      if (parameter.arg.arg == name) return false;
    }
  }
  if (parameters.vararg && parameters.vararg->arg == name) return true;
  if (parameters.kwarg && parameters.kwarg->arg == name) return false;
  return std::nullopt;
}

// Whether `name`, read at `at`, is the `*args` tuple of the innermost
// function around it that has such a parameter.
static bool is_star_args(std::span<const FullSliceCopy::Function> functions, std::string_view name,
                         uint32_t at) noexcept {
  for (auto function = functions.rbegin(); function != functions.rend(); ++function) {
    if (at < function->body_start || at >= function->end) continue;
    if (const std::optional<bool> star = parameter_is_star_args(*function->parameters, name)) {
      return *star;
    }
  }
  return false;
}

// Drops the innermost functions that end before `at`: the walk has left them.
static void drop_ended(std::vector<FullSliceCopy::Function>& functions, uint32_t at) {
  while (!functions.empty() && functions.back().end <= at) functions.pop_back();
}

void FullSliceCopy::check_stmt(const Stmt& stmt, std::string_view /*source*/,
                               const LineStarts& /*line_starts*/, Findings& /*findings*/) {
  const FunctionDef* def = stmt.as<FunctionDef>();
  if (!def || !def->args) return;
  drop_ended(functions, stmt.range.start);
  functions.push_back({def->body.front()->range.start, stmt.range.end, def->args});
}

void FullSliceCopy::check_expr(const Expr& expr, std::string_view source,
                               const LineStarts& line_starts, Findings& findings) {
  drop_ended(functions, expr.range.start);
  if (const Lambda* lambda = expr.as<Lambda>()) {
    if (!lambda->args) return;
    functions.push_back({lambda->body->range.start, expr.range.end, lambda->args});
    return;
  }
  const Subscript* subscript = expr.as<Subscript>();
  if (!subscript || subscript->ctx != ExprContext::Load) return;
  const Name* name = subscript->value->as<Name>();
  const Slice* slice = subscript->slice->as<Slice>();
  if (!name || !slice || slice->lower || slice->upper || slice->step) return;
  const std::string_view id = source_slice(name->range, source);
  Finding finding = make_finding(CODE, fill(FULL_SLICE_COPY_MESSAGE, {id, id}), name->range.end,
                                 subscript->range.end, line_starts);
  if (is_star_args(functions, name->id, name->range.start)) {
    findings.push_back(std::move(finding));
    return;
  }
  // The `)` of a parenthesised name lies inside the replaced span; keep it.
  if (const std::optional<size_t> kept = end_of_name_parens(source, name->range.end)) {
    const std::string_view parens = source.substr(name->range.end, *kept - name->range.end);
    finding.fix = Fix{std::string(parens) + ".copy()", name->range.end, subscript->range.end};
    // A tuple, str or bytes has no copy(): only a name surely bound to a list.
    set_premise(*finding.fix, Premise::TYPED, *name, TypeSet::LIST);
  }
  findings.push_back(std::move(finding));
}

// ---------------------------------------------------------------------------
// Flags `'...' % args` with a placeholder other than a plain %s: f-strings
// read in place and do not break on a tuple given as the single argument.

void PercentFormatString::check_expr(const Expr& expr, std::string_view /*source*/,
                                     const LineStarts& line_starts, Findings& findings) {
  const BinOp* binop = expr.as<BinOp>();
  if (!binop || binop->op != Operator::Mod) return;
  const Constant* format = binop->left->as<Constant>();
  if (!format || format->value_kind != ConstantKind::Str || format->text.empty()) return;
  if (!has_non_s_placeholder(format->text)) return;
  findings.push_back(
      make_finding(CODE, std::string(PERCENT_FORMAT_STRING_MESSAGE), binop->range, line_starts));
}

// ---------------------------------------------------------------------------
// Flags a conditional expression whose value branch is itself conditional:
// the chain has to be untangled in the head to see which value wins.

void NestedTernary::check_expr(const Expr& expr, std::string_view /*source*/,
                               const LineStarts& line_starts, Findings& findings) {
  const IfExp* ternary = expr.as<IfExp>();
  if (!ternary) return;
  if (!ternary->body->as<IfExp>() && !ternary->orelse->as<IfExp>()) return;
  findings.push_back(
      make_finding(CODE, std::string(NESTED_TERNARY_MESSAGE), ternary->range, line_starts));
}

// ---------------------------------------------------------------------------
// Flags `x ** 2`, `x ** 3` and `math.pow(x, 2 or 3)`: a product of the base
// with itself skips the general power routine and reads as plainly.

void SmallIntegerPower::check_expr(const Expr& expr, std::string_view source,
                                   const LineStarts& line_starts, Findings& findings) {
  const Expr* base = nullptr;
  uint64_t exponent = 0;
  if (const BinOp* power = expr.as<BinOp>(); power && power->op == Operator::Pow) {
    base = power->left;
    exponent = small_exponent(*power->right);
  } else if (const Call* call = expr.as<Call>()) {
    base = math_pow_base(*call);
    exponent = base ? small_exponent(*call->args[1]) : 0;
  }
  if (!base || exponent == 0) return;
  const std::string factor = grouped_text(*base, source, is_factor(*base));
  std::string product = product_text(factor, exponent);
  std::string message;
  if (expr.kind == ExprKind::BinOp) {
    const std::string power_base = grouped_text(*base, source, is_power_base(*base));
    message = fill(SMALL_INTEGER_POWER_MESSAGE, {product, power_base, exponent == 2 ? "2" : "3"});
  } else if (exponent == 2) {
    message = fill(SMALL_INTEGER_POWER_SQUARE_MESSAGE, {factor, factor});
  } else {
    message = fill(SMALL_INTEGER_POWER_CUBE_MESSAGE, {factor, factor, factor});
  }
  if (expr.kind == ExprKind::Call || !is_repeatable(*base)) {
    findings.push_back(
        make_finding(CODE, std::move(message), expr.range, line_starts));
    return;
  }
  report_replacing(findings, CODE, std::move(message), expr.range,
                   line_starts, placed_text(product, Binding::Term, expr, source));
  // Another type may define `**` apart from `*` (a symbolic power, a matrix).
  note_type(findings, *base, NUMBER_TYPES);
}

// ---------------------------------------------------------------------------
// Flags a constant repeated in a set display or among a dict display's keys:
// the later entry silently replaces the earlier one, usually a typo.

void DuplicateLiteralEntry::check_expr(const Expr& expr, std::string_view /*source*/,
                                       const LineStarts& line_starts, Findings& findings) {
  ExprList entries;
  std::string_view message;
  if (const Set* set = expr.as<Set>()) {
    entries = set->elts;
    message = DUPLICATE_LITERAL_ENTRY_SET_MESSAGE;
  } else if (const Dict* dict = expr.as<Dict>()) {
    entries = dict->keys;
    message = DUPLICATE_LITERAL_ENTRY_DICT_MESSAGE;
  } else {
    return;
  }
  if (count_constants(entries) < 2) return;  // nothing can repeat; no set to build
  std::unordered_set<std::string> seen;
  for (const Expr* entry : entries) {
    if (!entry) continue;  // a `**mapping` entry has no key
    std::optional<std::string> text = constant_text(*entry);
    if (!text) continue;
    const auto [at, inserted] = seen.insert(std::move(*text));
    if (inserted) continue;
    findings.push_back(make_finding(CODE, fill(message, {*at}), entry->range, line_starts));
  }
}

}  // namespace cv

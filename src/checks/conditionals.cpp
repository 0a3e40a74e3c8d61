// Conditional and control-flow rules. Each looks at one if, assert, return or
// compound statement and at the statements directly below it. Their fixes
// rewrite whole statements or lines, so each one keeps the program's flow:
// a test moved out of its brackets gets parentheses back where it cannot
// stand bare, a statement that shares its line with others is cut out
// together with its `;`, a rewritten elif keeps the earlier branches of its
// chain falling through, and lines inside string literals never move.
#include "conditionals.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "../text/chars.h"
#include "../text/python_source.h"
#include "negation.h"
#include "predicates.h"
#include "report.h"
#include "source_text.h"

namespace cv {

static constexpr size_t NOT_FOUND = std::string_view::npos;

static bool is_jump(const Stmt& stmt) noexcept {
  return stmt.kind == StmtKind::Return || stmt.kind == StmtKind::Raise ||
         stmt.kind == StmtKind::Break || stmt.kind == StmtKind::Continue;
}

// Only the last statement counts: a jump nested inside it may not be taken.
static bool ends_with_jump(StmtList body) noexcept { return !body.empty() && is_jump(*body.back()); }

static const Constant* bool_constant(const Expr* expr) noexcept {
  return constant_of_kind(expr, ConstantKind::Bool);
}

// The literal of a statement `return True` or `return False`.
static const Constant* returned_literal(const Stmt& stmt) noexcept {
  const Return* ret = stmt.as<Return>();
  return ret ? bool_constant(ret->value) : nullptr;
}

// An elif, or an else branch holding nothing but an if statement.
static const If* lone_if(StmtList body) noexcept {
  return body.size() == 1 ? body[0]->as<If>() : nullptr;
}

static bool is_assert_true(const Stmt& stmt) noexcept {
  const Assert* assertion = stmt.as<Assert>();
  const Constant* test = assertion ? bool_constant(assertion->test) : nullptr;
  return test && test->bool_value;
}

static bool is_docstring(const Stmt& stmt) noexcept {
  const ExprStmt* statement = stmt.as<ExprStmt>();
  const Constant* text = statement ? statement->value->as<Constant>() : nullptr;
  return text && text->value_kind == ConstantKind::Str;
}

// The body of a def or class, whose first statement decides whether it has a
// docstring; empty for any other statement.
static StmtList docstring_body(const Stmt& stmt) noexcept {
  if (const FunctionDef* def = stmt.as<FunctionDef>()) return def->body;
  if (const ClassDef* cls = stmt.as<ClassDef>()) return cls->body;
  return {};
}

// Whether `stmt` is the module's first statement: only a byte order mark,
// blanks and comments come before it. Nothing nested starts where the
// statement holding it does.
static bool opens_module(const Stmt& stmt, std::string_view source) noexcept {
  const size_t from = source.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  return next_code(source, from) == stmt.range.start;
}

// The text of `expr` where it follows `return` or `assert` after the brackets
// that held it are gone: without them `:=` and `yield` are refused there and
// a line break would end the statement.
static std::string standalone_text(const Expr& expr, std::string_view source) {
  return operand_text(expr, source, Binding::Lambda);
}

// `return not C` (or its plainer form, `return x is not None`) for a test C
// that returns False when it holds; `return C` for one that returns True,
// only where C is a bool anyway: elsewhere the test's own value would be
// returned instead of True or False.
static std::optional<std::string> return_text(const Expr& test, bool negate,
                                              std::string_view source) {
  if (negate) {
    const std::optional<PlacedText> negated = negated_text(test, source, false);
    if (!negated) return std::nullopt;
    return fill(RETURN_TEST_REPLACEMENT,
                {parenthesized_if(negated->text, negated->binding < Binding::Lambda)});
  }
  if (!gives_bool(test)) return std::nullopt;
  return fill(RETURN_TEST_REPLACEMENT, {standalone_text(test, source)});
}

// Removes the whole lines from the one on which `stmt` begins to the one on
// which it ends, the last line break included.
static Fix line_removal(const Stmt& stmt, std::string_view source) {
  return Fix{std::string(), line_start_of(source, stmt.range.start),
             after_line_break(source, line_end_of(source, stmt.range.end))};
}

// Removes a simple statement: its whole lines when it stands alone there, else
// only the statement and the `;` that joins it to a neighbour, so that the
// statements sharing its line stay.
static Fix statement_removal(const Stmt& stmt, std::string_view source) {
  if (const size_t semicolon = semicolon_after(source, stmt.range.end); semicolon != NOT_FOUND) {
    return Fix{std::string(), stmt.range.start, skip_blanks(source, semicolon + 1)};
  }
  if (const size_t semicolon = semicolon_before(source, stmt.range.start); semicolon != NOT_FOUND) {
    return Fix{std::string(), semicolon, stmt.range.end};
  }
  return line_removal(stmt, source);
}

// The `else:` that opens the else branch of an if whose body ends at `from`.
// Only blanks, line breaks, a `;` and comments stand between, so an "else:"
// in a comment or deeper in the branch is never taken for it.
static size_t else_keyword(std::string_view source, size_t from, size_t to) noexcept {
  size_t at = next_code(source, from);
  while (at < to && source[at] == ';') at = next_code(source, at + 1);
  return at + 5 <= to && source.substr(at, 5) == "else:" ? at : NOT_FOUND;
}

// The columns the interpreter gives a run of indentation: with tabs to the
// next multiple of 8, and with a tab as one column. The two must order the
// lines of a block alike, or it refuses them. A form feed starts over.
struct IndentColumns {
  size_t col = 0;
  size_t alt = 0;
};

static IndentColumns indent_columns(std::string_view blanks) noexcept {
  IndentColumns at;
  for (const char c : blanks) {
    if (c == '\f') {
      at = {};
    } else {
      at.col = c == '\t' ? (at.col / 8 + 1) * 8 : at.col + 1;
      ++at.alt;
    }
  }
  return at;
}

// `lines`, whole lines from a line start, with the indentation `indent` at
// the start of each line replaced by `target`; line breaks stay as written.
// A line that begins inside a string literal keeps its text, which is part of
// the string's value, and so does one left of `indent`, which can only go on
// a statement inside brackets. A line of code that reaches the column of
// `indent` with tabs and spaces in another order is re-indented alike. No
// text when a line's tab would land on another column once moved, or when its
// indentation matches `indent` in one count and not in the other.
static std::optional<std::string> reindented(std::string_view lines, std::string_view indent,
                                             std::string_view target) {
  const IndentColumns from = indent_columns(indent);
  const bool tabs_move = (from.col - indent_columns(target).col) % 8 != 0;
  if (indent.find('\f') != std::string_view::npos) return std::nullopt;
  std::string out;
  out.reserve(lines.size());
  OpenString open;
  for (size_t at = 0;;) {
    const size_t line_break = line_end_of(lines, at);
    const std::string_view line = lines.substr(at, line_break - at);
    const size_t code = line.find_first_not_of(" \t\f");
    const std::string_view blanks = line.substr(0, std::min(code, line.size()));
    const bool holds_code = code != NOT_FOUND && line[code] != '#';
    if (open.inside() || (!holds_code && !line.starts_with(indent))) {
      out.append(line);
    } else if (!holds_code) {
      out.append(target).append(line.substr(indent.size()));  // white space or a comment
    } else {
      const IndentColumns columns = indent_columns(blanks);
      if (columns.col < from.col || columns.alt < from.alt) {
        out.append(line);
      } else {
        const std::string_view moved = blanks.substr(indent.size());
        if (blanks.find('\f') != std::string_view::npos ||
            indent_columns(blanks.substr(0, indent.size())).col != from.col ||
            (tabs_move && moved.find('\t') != std::string_view::npos)) {
          return std::nullopt;
        }
        out.append(target).append(line.substr(indent.size()));
      }
    }
    scan_line(line, open);
    if (line_break == lines.size()) return out;
    const size_t next = after_line_break(lines, line_break);
    out.append(lines.substr(line_break, next - line_break));
    at = next;
  }
}

// Drops the `else:` line and moves the else branch to the column of the
// keyword. Where the keyword or the branch's indentation is not found where
// it must be, there is no fix.
static std::optional<Fix> else_removal(const If& if_stmt, std::string_view source) {
  const size_t end = if_stmt.range.end;
  const size_t keyword = else_keyword(source, if_stmt.body.back()->range.end, end);
  if (keyword == NOT_FOUND) return std::nullopt;
  const size_t line_start = line_start_of(source, keyword);
  const std::string_view target = source.substr(line_start, keyword - line_start);
  if (!is_blank_text(target)) return std::nullopt;
  const size_t branch = if_stmt.orelse.front()->range.start;
  const size_t line_break = line_end_of(source, keyword);
  if (branch < line_break) {
    // `else: y()`: the branch already sits on the keyword's line.
    return Fix{std::string(target).append(source.substr(branch, end - branch)), line_start, end};
  }
  const size_t branch_line = line_start_of(source, branch);
  const std::string_view indent = source.substr(branch_line, branch - branch_line);
  if (!is_blank_text(indent) || !indent.starts_with(target) || indent.size() == target.size()) {
    return std::nullopt;
  }
  const size_t next_line = after_line_break(source, line_break);
  std::optional<std::string> branch_text =
      reindented(source.substr(next_line, end - next_line), indent, target);
  if (!branch_text) return std::nullopt;
  return Fix{std::move(*branch_text), line_start, end};
}

// Notes the first `assert True` of a block that holds nothing but such
// assertions and pass statements.
static void note_assertion_to_keep(StmtList block, std::vector<const Stmt*>& notes) {
  const Stmt* first = nullptr;
  for (const Stmt* stmt : block) {
    if (stmt->kind == StmtKind::Pass) continue;
    if (!is_assert_true(*stmt)) return;
    if (!first) first = stmt;
  }
  if (first) notes.push_back(first);
}

// Calls `visit` with every block of statements directly under `stmt`.
template <class Visit>
static void for_each_block(const Stmt& stmt, Visit visit) {
  if (const FunctionDef* def = stmt.as<FunctionDef>()) {
    visit(def->body);
  } else if (const ClassDef* cls = stmt.as<ClassDef>()) {
    visit(cls->body);
  } else if (const With* with = stmt.as<With>()) {
    visit(with->body);
  } else if (const For* for_loop = stmt.as<For>()) {
    visit(for_loop->body);
    visit(for_loop->orelse);
  } else if (const While* while_loop = stmt.as<While>()) {
    visit(while_loop->body);
    visit(while_loop->orelse);
  } else if (const If* branch = stmt.as<If>()) {
    visit(branch->body);
    visit(branch->orelse);
  } else if (const Match* match = stmt.as<Match>()) {
    for (const MatchCase& match_case : match->cases) visit(match_case.body);
  } else if (const Try* try_stmt = stmt.as<Try>()) {
    visit(try_stmt->body);
    for (const ExceptHandler& handler : try_stmt->handlers) visit(handler.body);
    visit(try_stmt->orelse);
    visit(try_stmt->finalbody);
  }
}

// The body field of the statements whose passes `UnnecessaryPass` examines;
// empty for every other statement. A try body is the same with `except*`.
static StmtList pass_checked_body(const Stmt& stmt) noexcept {
  if (const FunctionDef* def = stmt.as<FunctionDef>()) return def->body;
  if (const ClassDef* cls = stmt.as<ClassDef>()) return cls->body;
  if (const For* loop = stmt.as<For>()) return loop->body;
  if (const While* loop = stmt.as<While>()) return loop->body;
  if (const If* branch = stmt.as<If>()) return branch->body;
  if (const With* with = stmt.as<With>()) return with->body;
  if (const Try* try_stmt = stmt.as<Try>()) return try_stmt->body;
  return {};
}

// ---------------------------------------------------------------------------
// Flags an else branch after an if body that ends in a jump: the else only
// adds a level of indentation, since the code after the if runs in its place.

void UnnecessaryElse::check_stmt(const Stmt& stmt, std::string_view source,
                                 const LineStarts& line_starts, Findings& findings) {
  const If* if_stmt = stmt.as<If>();
  if (!if_stmt) return;
  bool after_jumps = true;
  if (is_elif(stmt, source)) {
    after_jumps = !elifs_after_jumps.empty() && elifs_after_jumps.back() == &stmt;
    if (after_jumps) elifs_after_jumps.pop_back();
  }
  const bool jumps = ends_with_jump(if_stmt->body);
  const If* next = lone_if(if_stmt->orelse);
  if (next && jumps && after_jumps && is_elif(*next, source)) elifs_after_jumps.push_back(next);
  if (if_stmt->orelse.empty() || !jumps || next) return;
  if (if_stmt->orelse.size() == 1 && returned_literal(*if_stmt->orelse[0])) return;
  // After an earlier branch that falls through, the else cannot go: its code
  // would run after that branch too.
  Finding finding =
      make_finding(CODE, std::string(UNNECESSARY_ELSE_MESSAGE), stmt.range, line_starts);
  if (after_jumps) finding.fix = else_removal(*if_stmt, source);
  findings.push_back(std::move(finding));
}

// ---------------------------------------------------------------------------
// Flags `if c: return True / else: return False` and its mirror image: four
// lines that say what one return of the test says.

void IfElseReturnBool::check_stmt(const Stmt& stmt, std::string_view source,
                                  const LineStarts& line_starts, Findings& findings) {
  const If* if_stmt = stmt.as<If>();
  if (!if_stmt || if_stmt->body.size() != 1 || if_stmt->orelse.size() != 1) return;
  const Constant* then_value = returned_literal(*if_stmt->body[0]);
  const Constant* else_value = returned_literal(*if_stmt->orelse[0]);
  if (!then_value || !else_value || then_value->bool_value == else_value->bool_value) return;
  std::optional<std::string> replacement =
      return_text(*if_stmt->test, !then_value->bool_value, source);
  if (replacement && is_elif(stmt, source)) {
    replacement = elif_as_else(*if_stmt, *replacement, source);
  }
  report_replacing_if(findings, CODE, std::string(IF_ELSE_RETURN_BOOL_MESSAGE), stmt.range,
                      line_starts, std::move(replacement));
}

// ---------------------------------------------------------------------------
// Flags `assert True` and `assert False`: the first checks nothing, the second
// always fails and vanishes under `python -O`, where a raise would not. An
// `assert True` that opens a def, class or module stays: without it a string
// statement after it, now or once other fixes have removed what stands
// between, becomes the docstring.

void ConstantAssertCondition::check_stmt(const Stmt& stmt, std::string_view source,
                                         const LineStarts& line_starts, Findings& findings) {
  const Assert* assertion = stmt.as<Assert>();
  if (!assertion) {
    for_each_block(stmt, [this](StmtList block) { note_assertion_to_keep(block, keep_as_pass); });
    const StmtList body = docstring_body(stmt);
    if (!body.empty() && is_assert_true(*body.front())) opening_body.push_back(body.front());
    return;
  }
  const Constant* test = bool_constant(assertion->test);
  if (!test) return;
  if (!test->bool_value) {
    // The message becomes the exception's argument, as the assertion passed
    // it. A tuple there is never bare, so its range holds its own brackets.
    std::string replacement(ASSERT_FALSE_REPLACEMENT);
    if (const Expr* message = assertion->msg) {
      const std::string argument = message->kind == ExprKind::Tuple
                                       ? std::string(source_slice(message->range, source))
                                       : operand_text(*message, source, OperandSlot::Element);
      replacement += fill("({})", {argument});
    }
    report_replacing(findings, CODE, std::string(ASSERT_FALSE_MESSAGE), stmt.range, line_starts,
                     std::move(replacement), BuiltinSet::of({"AssertionError"}));
    return;
  }
  const auto kept = std::ranges::find(keep_as_pass, &stmt);
  if (kept != keep_as_pass.end()) {
    keep_as_pass.erase(kept);
    report_replacing(findings, CODE, std::string(ASSERT_TRUE_MESSAGE), stmt.range, line_starts,
                     std::string(ASSERT_TRUE_PLACEHOLDER));
    return;
  }
  const auto opening = std::ranges::find(opening_body, &stmt);
  if (opening != opening_body.end() || opens_module(stmt, source)) {
    if (opening != opening_body.end()) opening_body.erase(opening);
    findings.push_back(
        make_finding(CODE, std::string(ASSERT_TRUE_MESSAGE), stmt.range, line_starts));
    return;
  }
  Fix fix = statement_removal(stmt, source);
  report_with_fix(findings, CODE, std::string(ASSERT_TRUE_MESSAGE), stmt.range, line_starts,
                  std::move(fix.replacement), fix.start, fix.end);
}

// ---------------------------------------------------------------------------
// Flags an if with three or more elifs after it: a long chain that compares
// one value against many is easier to read and extend as a dict lookup.

void LongIfElifChain::check_stmt(const Stmt& stmt, std::string_view /*source*/,
                                 const LineStarts& line_starts, Findings& findings) {
  const If* node = stmt.as<If>();
  if (!node || node->orelse.size() != 1) return;
  unsigned branches = 1;
  while (const If* next = lone_if(node->orelse)) {
    ++branches;
    node = next;
  }
  if (branches < MIN_IF_ELIF_BRANCHES) return;
  findings.push_back(make_finding(
      CODE, fill(LONG_IF_ELIF_CHAIN_MESSAGE, {std::to_string(branches)}), stmt.range, line_starts));
}

// ---------------------------------------------------------------------------
// Flags `return True if c else False` and its mirror image: the conditional
// expression only restates the test.

void ReturnBoolTernary::check_stmt(const Stmt& stmt, std::string_view source,
                                   const LineStarts& line_starts, Findings& findings) {
  const Return* ret = stmt.as<Return>();
  const IfExp* ternary = ret && ret->value ? ret->value->as<IfExp>() : nullptr;
  if (!ternary) return;
  const Constant* then_value = bool_constant(ternary->body);
  const Constant* else_value = bool_constant(ternary->orelse);
  if (!then_value || !else_value || then_value->bool_value == else_value->bool_value) return;
  const bool negate = !then_value->bool_value;
  const std::string_view message = negate ? RETURN_FALSE_TERNARY_MESSAGE : RETURN_TRUE_TERNARY_MESSAGE;
  report_replacing_if(findings, CODE, std::string(message), stmt.range, line_starts,
                      return_text(*ternary->test, negate, source));
}

// ---------------------------------------------------------------------------
// Flags a pass right after the docstring of a function or class: the
// docstring already makes the body non-empty.

void PassAfterDocstring::check_stmt(const Stmt& stmt, std::string_view source,
                                    const LineStarts& line_starts, Findings& findings) {
  const StmtList body = docstring_body(stmt);
  if (body.size() < 2 || !is_docstring(*body[0]) || body[1]->kind != StmtKind::Pass) return;
  Fix fix = statement_removal(*body[1], source);
  report_with_fix(findings, CODE, std::string(PASS_AFTER_DOCSTRING_MESSAGE), body[1]->range,
                  line_starts, std::move(fix.replacement), fix.start, fix.end);
}

// ---------------------------------------------------------------------------
// Flags `if True:` and `if False:`: one branch always runs and the other is
// dead code, often a debugging leftover.

void ConstantIfCondition::check_stmt(const Stmt& stmt, std::string_view /*source*/,
                                     const LineStarts& line_starts, Findings& findings) {
  const If* if_stmt = stmt.as<If>();
  const Constant* test = if_stmt ? bool_constant(if_stmt->test) : nullptr;
  if (!test) return;
  std::string message = test->bool_value ? fill(CONSTANT_IF_CONDITION_MESSAGE, {"True", "true"})
                                         : fill(CONSTANT_IF_CONDITION_MESSAGE, {"False", "false"});
  findings.push_back(make_finding(CODE, std::move(message), stmt.range, line_starts));
}

// ---------------------------------------------------------------------------
// Flags an elif after an if body that ends in a jump: the elif can be a plain
// if, since it is only reached when the first test failed anyway.

void RedundantElif::check_stmt(const Stmt& stmt, std::string_view /*source*/,
                               const LineStarts& line_starts, Findings& findings) {
  const If* if_stmt = stmt.as<If>();
  if (!if_stmt || !ends_with_jump(if_stmt->body) || !lone_if(if_stmt->orelse)) return;
  findings.push_back(
      make_finding(CODE, std::string(REDUNDANT_ELIF_MESSAGE), stmt.range, line_starts));
}

// ---------------------------------------------------------------------------
// Flags pass statements in a body that holds other statements: a pass only
// fills a block that would otherwise be empty. The first statement of a
// function or class stays: without it a string statement after it, now or
// once other fixes have removed what stands between, becomes the docstring.

void UnnecessaryPass::check_stmt(const Stmt& stmt, std::string_view source,
                                 const LineStarts& line_starts, Findings& findings) {
  const StmtList body = pass_checked_body(stmt);
  if (body.size() < 2) return;
  const auto is_pass = [](const Stmt* s) { return s->kind == StmtKind::Pass; };
  if (std::ranges::all_of(body, is_pass)) return;
  const bool opens_docstring_place = stmt.as<FunctionDef>() || stmt.as<ClassDef>();
  for (const Stmt* pass : body) {
    if (!is_pass(pass)) continue;
    std::string message(UNNECESSARY_PASS_MESSAGE);
    if (opens_docstring_place && pass == body.front()) {
      findings.push_back(make_finding(CODE, std::move(message), pass->range, line_starts));
      continue;
    }
    Fix fix = statement_removal(*pass, source);
    report_with_fix(findings, CODE, std::move(message), pass->range, line_starts,
                    std::move(fix.replacement), fix.start, fix.end);
  }
}

// ---------------------------------------------------------------------------
// Flags `assert (cond, msg)`: a non-empty tuple is always true, so the
// assertion never fails; the parentheses were meant to be the message's.

void AssertOnTuple::check_stmt(const Stmt& stmt, std::string_view source,
                               const LineStarts& line_starts, Findings& findings) {
  const Assert* assertion = stmt.as<Assert>();
  const Tuple* tuple = assertion ? assertion->test->as<Tuple>() : nullptr;
  if (!tuple || tuple->elts.empty()) return;
  Finding finding =
      make_finding(CODE, std::string(ASSERT_ON_TUPLE_MESSAGE), tuple->range, line_starts);
  const std::string_view text = source_slice(tuple->range, source);
  const auto is_starred = [](const Expr* e) { return e->kind == ExprKind::Starred; };
  // `*x` cannot be an assertion's test or message.
  if (tuple->elts.size() == 2 && !assertion->msg && text.starts_with('(') && text.ends_with(')') &&
      std::ranges::none_of(tuple->elts, is_starred)) {
    finding.fix = Fix{fill(ASSERT_ON_TUPLE_REPLACEMENT, {standalone_text(*tuple->elts[0], source),
                                                         standalone_text(*tuple->elts[1], source)}),
                      tuple->range.start, tuple->range.end};
  }
  findings.push_back(std::move(finding));
}

}  // namespace cv

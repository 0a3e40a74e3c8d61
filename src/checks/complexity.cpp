// Complexity and size metrics. Each rule keeps the measure of the scope being
// walked, saves the enclosing scope's measure on a stack when a body opens and
// restores it when the body closes, so a scope's finding is appended after the
// findings of everything inside it. The two complexity rules also count the
// extra operands of `and`/`or` chains through one shared expression check.
#include "complexity.h"

#include <algorithm>
#include <limits>
#include <string>

namespace cv {

// Counters saturate: a pathological source must not wrap a measure back
// below its threshold.
static uint32_t add_capped(uint32_t value, uint64_t amount) noexcept {
  constexpr uint64_t cap = std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(std::min<uint64_t>(cap, value + amount));
}

// The message template with its two `{}` filled by the measure and threshold.
static std::string format_measure(std::string_view text, uint32_t measure, uint32_t threshold) {
  std::string out;
  out.reserve(text.size() + 16);
  const uint32_t values[] = {measure, threshold};
  size_t next = 0;
  for (size_t at = 0; at < text.size(); ++at) {
    if (next < 2 && text.compare(at, 2, "{}") == 0) {
      out += std::to_string(values[next++]);
      ++at;
      continue;
    }
    out += text[at];
  }
  return out;
}

static void report_scope(std::string_view code, std::string_view text, uint32_t measure,
                         uint32_t threshold, DefLocations& def_locations, Findings& findings) {
  LineCol at = def_locations.take();
  findings.push_back(make_finding_at(code, format_measure(text, measure, threshold), at, at));
}

// A class body saves line 0, column 0 of its own: it is reported there, and
// closing it must not take the position of the function around it.
void DefLocations::save(const Stmt& stmt, const LineStarts& line_starts) {
  if (stmt.as<FunctionDef>()) stack.push_back(line_col(stmt.range.start, line_starts));
  if (stmt.as<ClassDef>()) stack.push_back(LineCol{});
}

LineCol DefLocations::take() noexcept {
  if (stack.empty()) return LineCol{};
  LineCol at = stack.back();
  stack.pop_back();
  return at;
}

// Shared by both complexity rules: a chain of n `and`/`or` operands adds n - 1
// decision points, whatever its nesting.
static void add_bool_op_complexity(const Expr& expr, uint32_t& counter) noexcept {
  const BoolOp* bool_op = expr.as<BoolOp>();
  if (!bool_op || bool_op->values.size() < 2) return;
  counter = add_capped(counter, bool_op->values.size() - 1);
}

// Decision points a statement adds to the cyclomatic count. `try` with
// `except*` clauses adds nothing.
static uint64_t cyclomatic_weight(const Stmt& stmt) noexcept {
  switch (stmt.kind) {
    case StmtKind::For: case StmtKind::AsyncFor: case StmtKind::While:
    case StmtKind::With: case StmtKind::AsyncWith: case StmtKind::Assert: case StmtKind::If:
      return 1;
    case StmtKind::Match:
      return stmt.as<Match>()->cases.size();
    case StmtKind::Try:
      return stmt.as<Try>()->handlers.size();
    case StmtKind::FunctionDef: case StmtKind::AsyncFunctionDef: case StmtKind::ClassDef:
    case StmtKind::Return: case StmtKind::Delete: case StmtKind::Assign:
    case StmtKind::TypeAlias: case StmtKind::AugAssign: case StmtKind::AnnAssign:
    case StmtKind::Raise: case StmtKind::TryStar: case StmtKind::Import:
    case StmtKind::ImportFrom: case StmtKind::Global: case StmtKind::Nonlocal:
    case StmtKind::Expr: case StmtKind::Pass: case StmtKind::Break: case StmtKind::Continue:
      return 0;
  }
  return 0;
}

// What a statement adds to the cognitive complexity at block depth `nesting`:
// flow breaks cost more the deeper they sit, and every case or handler of a
// nested `match` or `try` pays the depth again.
static uint64_t cognitive_weight(const Stmt& stmt, uint64_t nesting) noexcept {
  switch (stmt.kind) {
    case StmtKind::For: case StmtKind::AsyncFor: case StmtKind::While:
    case StmtKind::With: case StmtKind::AsyncWith: case StmtKind::If:
      return 1 + nesting;
    case StmtKind::Match:
      return 1 + nesting + nesting * stmt.as<Match>()->cases.size();
    case StmtKind::Try:
      return 1 + nesting + nesting * stmt.as<Try>()->handlers.size();
    case StmtKind::Assert:
      return 1;
    case StmtKind::FunctionDef: case StmtKind::AsyncFunctionDef: case StmtKind::ClassDef:
    case StmtKind::Return: case StmtKind::Delete: case StmtKind::Assign:
    case StmtKind::TypeAlias: case StmtKind::AugAssign: case StmtKind::AnnAssign:
    case StmtKind::Raise: case StmtKind::TryStar: case StmtKind::Import:
    case StmtKind::ImportFrom: case StmtKind::Global: case StmtKind::Nonlocal:
    case StmtKind::Expr: case StmtKind::Pass: case StmtKind::Break: case StmtKind::Continue:
      return 0;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Flags scopes with more than ten decision points (branches, loops, handlers,
// cases, boolean operands): each one is a path that tests must cover.

void CyclomaticComplexity::enter_scope() { count.enter(1); }

void CyclomaticComplexity::leave_scope(Findings& findings) {
  if (count.current > MAX_CYCLOMATIC_COMPLEXITY) {
    report_scope(CODE, CYCLOMATIC_COMPLEXITY_MESSAGE, count.current, MAX_CYCLOMATIC_COMPLEXITY,
                 def_locations, findings);
  } else {
    def_locations.take();
  }
  count.leave();
}

void CyclomaticComplexity::check_stmt(const Stmt& stmt, std::string_view /*source*/,
                                      const LineStarts& line_starts, Findings& /*findings*/) {
  def_locations.save(stmt, line_starts);
  count.current = add_capped(count.current, cyclomatic_weight(stmt));
}

void CyclomaticComplexity::check_expr(const Expr& expr, std::string_view /*source*/,
                                      const LineStarts& /*line_starts*/, Findings& /*findings*/) {
  add_bool_op_complexity(expr, count.current);
}

// ---------------------------------------------------------------------------
// Flags function and class bodies of more than thirty statements: such a body
// does too many things to read, name or test as one unit.

void TooManyStatements::enter_scope() { count.enter(0); }

void TooManyStatements::leave_scope(Findings& findings) {
  // A depth of two or more means a function or class body; the module is never judged.
  if (count.current > MAX_FUNCTION_STATEMENTS && count.depth() >= 2) {
    report_scope(CODE, TOO_MANY_STATEMENTS_MESSAGE, count.current, MAX_FUNCTION_STATEMENTS,
                 def_locations, findings);
  } else {
    def_locations.take();
  }
  count.leave();
}

void TooManyStatements::check_stmt(const Stmt& stmt, std::string_view /*source*/,
                                   const LineStarts& line_starts, Findings& /*findings*/) {
  def_locations.save(stmt, line_starts);
  if (stmt.as<FunctionDef>() || stmt.as<ClassDef>()) return;
  count.current = add_capped(count.current, 1);
}

// ---------------------------------------------------------------------------
// Flags scopes whose cognitive complexity (flow breaks weighted by how deeply
// they are nested) passes fifteen: deep branching is what makes code hard to follow.

void CognitiveComplexity::enter_scope() { levels.enter(Levels{}); }

void CognitiveComplexity::leave_scope(Findings& findings) {
  const uint32_t complexity = levels.current.complexity;
  if (complexity > MAX_COGNITIVE_COMPLEXITY) {
    report_scope(CODE, COGNITIVE_COMPLEXITY_MESSAGE, complexity, MAX_COGNITIVE_COMPLEXITY,
                 def_locations, findings);
  } else {
    def_locations.take();
  }
  levels.leave();
}

void CognitiveComplexity::enter_block() {
  levels.current.nesting = add_capped(levels.current.nesting, 1);
}

void CognitiveComplexity::leave_block() {
  if (levels.current.nesting > 0) --levels.current.nesting;
}

void CognitiveComplexity::check_stmt(const Stmt& stmt, std::string_view /*source*/,
                                     const LineStarts& line_starts, Findings& /*findings*/) {
  def_locations.save(stmt, line_starts);
  Levels& now = levels.current;
  now.complexity = add_capped(now.complexity, cognitive_weight(stmt, now.nesting));
}

void CognitiveComplexity::check_expr(const Expr& expr, std::string_view /*source*/,
                                     const LineStarts& /*line_starts*/, Findings& /*findings*/) {
  add_bool_op_complexity(expr, levels.current.complexity);
}

}  // namespace cv

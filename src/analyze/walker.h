// The walker: visits a module's statements and expressions in one fixed
// order and calls the rules' checks and hooks. It alone decides that order.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "rule.h"

namespace cv {

// Raised through the walk when the thread's stack is nearly used up; the
// driver turns it into a RecursionError.
struct StackExhausted {};

// What every visit passes on unchanged.
struct WalkContext {
  std::string_view source;
  const LineStarts& line_starts;
  std::span<Rule* const> rules;            // registry order
  std::span<const uint8_t> stmt_rules;     // indexes into rules
  std::span<const uint8_t> expr_rules;
  Findings& findings;
};

void walk_stmts(StmtList stmts, const WalkContext& ctx);
void walk_expr(const Expr& expr, const WalkContext& ctx);

}  // namespace cv

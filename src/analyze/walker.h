// The walker: visits a module's statements and expressions in one fixed
// order and calls the rules' checks and hooks. It alone decides that order.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "dispatch.h"
#include "rule.h"

namespace cv {

// Raised through the walk when the thread's stack is nearly used up; the
// driver turns it into a RecursionError.
struct StackExhausted {};

// What every visit passes on unchanged.
struct WalkContext {
  std::string_view source;
  const LineStarts& line_starts;
  std::span<Rule* const> rules;  // registry order
  const KindDispatch& dispatch;  // the rules each node kind reaches
  Findings& findings;
};

void walk_stmts(StmtList stmts, const WalkContext& ctx);
void walk_expr(const Expr& expr, const WalkContext& ctx);

}  // namespace cv

// Shape tests that rules of several families share.
#pragma once

#include <string_view>

#include "../analyze/tree.h"

namespace cv {

// A plain name `id` (exact bytes).
inline bool is_name(const Expr& expr, std::string_view id) noexcept {
  const Name* name = expr.as<Name>();
  return name && name->id == id;
}

// As above; an absent expression is no name.
inline bool is_name(const Expr* expr, std::string_view id) noexcept {
  return expr && is_name(*expr, id);
}

// The call when `expr` calls the plain name `function`, else null.
inline const Call* call_of_name(const Expr& expr, std::string_view function) noexcept {
  const Call* call = expr.as<Call>();
  return call && is_name(*call->func, function) ? call : nullptr;
}

}  // namespace cv

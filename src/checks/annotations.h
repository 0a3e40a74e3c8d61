// Typing and annotations: function signatures (mutable defaults, too many
// parameters, missing annotations, defaults that do not fit their annotation),
// unannotated class attributes and module variables, and annotations written
// in an older style than the language now offers (typing's capitalised
// generics, Optional[...] and Union[...], Any). Parameters are never visited by
// the walker, so the statement rules read them from the def itself; the two
// expression rules see only the annotations the walker visits.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "../analyze/rule.h"

namespace cv {

// The source text of each expression, in order.
std::vector<std::string> expr_source_texts(ExprList exprs, std::string_view source);

inline constexpr std::string_view MUTABLE_DEFAULT_ARGUMENT_MESSAGE =
    "Mutable default argument, use 'None' instead and initialize inside the function";

struct MutableDefaultArgument final : StatementRule {
  static constexpr std::string_view CODE = "CPV011";
  static constexpr StmtKinds STMT_KINDS = stmt_kinds_of<FunctionDef>();
  void check_stmt(const Stmt& stmt, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

inline constexpr size_t MAX_FUNCTION_PARAMETERS = 6;  // also written in the message
inline constexpr std::string_view TOO_MANY_PARAMETERS_MESSAGE =
    "Function '{}' has {} parameters (threshold: 6), consider refactoring";

struct TooManyParameters final : StatementRule {
  static constexpr std::string_view CODE = "CPV018";
  static constexpr StmtKinds STMT_KINDS = stmt_kinds_of<FunctionDef>();
  void check_stmt(const Stmt& stmt, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

inline constexpr std::string_view MISSING_RETURN_TYPE_HINT_MESSAGE =
    "Public function '{}' is missing a return type hint";

struct MissingReturnTypeHint final : StatementRule {
  static constexpr std::string_view CODE = "CPV022";
  static constexpr StmtKinds STMT_KINDS = stmt_kinds_of<FunctionDef>();
  void check_stmt(const Stmt& stmt, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

inline constexpr std::string_view LEGACY_TYPING_GENERIC_MESSAGE =
    "Use '{}[...]' instead of '{}[...]' (Python 3.9+)";

struct LegacyTypingGeneric final : ExpressionRule {
  static constexpr std::string_view CODE = "CPV039";
  static constexpr ExprKinds EXPR_KINDS = expr_kinds_of<Subscript, BinOp>();
  void check_expr(const Expr& expr, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;

 private:
  void note_union_chain(const BinOp& top);
  // The links of the `|` chains met so far, not yet visited, and their
  // subscript members with the chain's top, until the rule reads them.
  std::unordered_set<const Expr*> chain_links;
  std::vector<std::pair<const Expr*, const Expr*>> chain_members;
};

inline constexpr std::string_view OPTIONAL_ANNOTATION_MESSAGE =
    "Use '{} | None' instead of 'Optional[{}]' (Python 3.10+)";
inline constexpr std::string_view OPTIONAL_ANNOTATION_REPLACEMENT = "{} | None";
inline constexpr std::string_view UNION_ANNOTATION_MESSAGE =
    "Use '{}' instead of 'Union{}' (Python 3.10+)";
inline constexpr std::string_view UNION_SHOWN_FORM = "[{}]";

struct OptionalUnionAnnotation final : StatementRule {
  static constexpr std::string_view CODE = "CPV044";
  static constexpr StmtKinds STMT_KINDS = stmt_kinds_of<AnnAssign, FunctionDef>();
  void check_stmt(const Stmt& stmt, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

inline constexpr std::string_view MISSING_PARAMETER_ANNOTATION_MESSAGE =
    "Parameter '{}' of public function '{}' is missing type annotation";
inline constexpr std::string_view MISSING_PRIVATE_RETURN_ANNOTATION_MESSAGE =
    "Function '{}' is missing a return type annotation";

struct MissingFunctionAnnotations final : StatementRule {
  static constexpr std::string_view CODE = "CPV090";
  static constexpr StmtKinds STMT_KINDS = stmt_kinds_of<FunctionDef>();
  static constexpr std::string_view PRIVATE_RETURN_CODE = "CPV091";
  void check_stmt(const Stmt& stmt, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

inline constexpr std::string_view MISSING_CLASS_ATTRIBUTE_ANNOTATION_MESSAGE =
    "Class attribute '{}' is missing type annotation";

struct MissingClassAttributeAnnotation final : StatementRule {
  static constexpr std::string_view CODE = "CPV092";
  static constexpr StmtKinds STMT_KINDS = stmt_kinds_of<ClassDef, Assign>();

  // One entry per open scope (module, function or class body), innermost
  // last; the three lists grow and shrink together.
  std::vector<uint8_t> class_flags;           // 1 for a class body
  std::vector<uint8_t> enum_flags;            // 1 for the body of an enum class
  std::vector<std::string_view> scope_names;  // the class name, else empty
  // The ClassDef checked last, until its body is entered.
  std::string_view pending_name;
  uint8_t pending_is_class = 0;
  uint8_t pending_is_enum = 0;

  void enter_scope() override;
  void leave_scope(Findings& findings) override;
  void check_stmt(const Stmt& stmt, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

inline constexpr std::string_view MISSING_MODULE_VARIABLE_ANNOTATION_MESSAGE =
    "Module-level variable '{}' is missing type annotation";

struct MissingModuleVariableAnnotation final : StatementRule {
  static constexpr std::string_view CODE = "CPV093";
  static constexpr StmtKinds STMT_KINDS = stmt_kinds_of<Assign>();

  ScopeDepth scopes;

  void enter_scope() override;
  void leave_scope(Findings& findings) override;
  void check_stmt(const Stmt& stmt, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

inline constexpr std::string_view ANY_TYPE_ANNOTATION_MESSAGE =
    "Use of 'Any' type annotation, prefer a more specific type";

struct AnyTypeAnnotation final : ExpressionRule {
  static constexpr std::string_view CODE = "CPV094";
  static constexpr ExprKinds EXPR_KINDS = expr_kinds_of<Subscript, Name>();
  void check_expr(const Expr& expr, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

inline constexpr std::string_view DEFAULT_ANNOTATION_MISMATCH_MESSAGE =
    "Default value '{}' may be incompatible with type annotation '{}'";

struct DefaultAnnotationMismatch final : StatementRule {
  static constexpr std::string_view CODE = "CPV095";
  static constexpr StmtKinds STMT_KINDS = stmt_kinds_of<FunctionDef>();
  void check_stmt(const Stmt& stmt, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

}  // namespace cv

// The one list of all rules, in catalogue order: a rule's position in the
// catalogue (its rule_index + 1) is its row's place in this table.
#include "registry.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <tuple>

#include "annotations.h"
#include "comparisons.h"
#include "complexity.h"
#include "comprehensions.h"
#include "conditionals.h"
#include "exceptions.h"
#include "loop_bodies.h"
#include "loop_iteration.h"
#include "naming.h"
#include "operators.h"
#include "redundant_calls.h"
#include "risky_calls.h"
#include "sorting.h"
#include "type_checks.h"
#include "unused.h"

namespace cv {

// clang-format off
#define CPV_CATALOGUE(RULE) \
  RULE(UnusedVariable,                     "CPV001", BOTH      ) /*   1 */ \
  RULE(NoneEqualityComparison,             "CPV002", EXPRESSION) /*   2 */ \
  RULE(LenComparisonToZero,                "CPV003", EXPRESSION) /*   3 */ \
  RULE(ListComprehensionInAggregateCall,   "CPV004", EXPRESSION) /*   4 */ \
  RULE(ForOverDictKeys,                    "CPV005", STATEMENT ) /*   5 */ \
  RULE(TypeEqualityComparison,             "CPV006", EXPRESSION) /*   6 */ \
  RULE(UnnecessaryElse,                    "CPV007", STATEMENT ) /*   7 */ \
  RULE(RangeLenEnumerate,                  "CPV008", STATEMENT ) /*   8 */ \
  RULE(AugmentedStringConcatenation,       "CPV009", STATEMENT ) /*   9 */ \
  RULE(ListCallInsideSet,                  "CPV010", EXPRESSION) /*  10 */ \
  RULE(DictKeysMembershipTest,             "CPV015", EXPRESSION) /*  11 */ \
  RULE(RedundantCallMethod,                "CPV023", EXPRESSION) /*  12 */ \
  RULE(BoolEqualityComparison,             "CPV029", EXPRESSION) /*  13 */ \
  RULE(IfElseReturnBool,                   "CPV030", STATEMENT ) /*  14 */ \
  RULE(RedundantBoolCall,                  "CPV032", BOTH      ) /*  15 */ \
  RULE(ConstantAssertCondition,            "CPV034", STATEMENT ) /*  16 */ \
  RULE(CyclomaticComplexity,               "CPV101", BOTH      ) /*  17 */ \
  RULE(MutableDefaultArgument,             "CPV011", STATEMENT ) /*  18 */ \
  RULE(BareExcept,                         "CPV012", STATEMENT ) /*  19 */ \
  RULE(BareExceptPass,                     "CPV013", STATEMENT ) /*  20 */ \
  RULE(RedundantObjectBase,                "CPV014", STATEMENT ) /*  21 */ \
  RULE(FormatMethodCall,                   "CPV016", EXPRESSION) /*  22 */ \
  RULE(TooManyStatements,                  "CPV017", STATEMENT ) /*  23 */ \
  RULE(TooManyParameters,                  "CPV018", STATEMENT ) /*  24 */ \
  RULE(OsSystemCall,                       "CPV019", EXPRESSION) /*  25 */ \
  RULE(TimeTimeCall,                       "CPV020", EXPRESSION) /*  26 */ \
  RULE(MissingReturnTypeHint,              "CPV022", STATEMENT ) /*  27 */ \
  RULE(DeepComprehension,                  "CPV024", EXPRESSION) /*  28 */ \
  RULE(LongIfElifChain,                    "CPV025", STATEMENT ) /*  29 */ \
  RULE(CognitiveComplexity,                "CPV102", BOTH      ) /*  30 */ \
  RULE(RedundantSequenceConversion,        "CPV026", EXPRESSION) /*  31 */ \
  RULE(DoubleDictLookup,                   "CPV031", STATEMENT ) /*  32 */ \
  RULE(FullSliceCopy,                      "CPV035", BOTH      ) /*  33 */ \
  RULE(LegacyTypingGeneric,                "CPV039", EXPRESSION) /*  34 */ \
  RULE(ManualAppendLoop,                   "CPV043", STATEMENT ) /*  35 */ \
  RULE(OpenWithoutWith,                    "CPV045", STATEMENT ) /*  36 */ \
  RULE(SortedForMin,                       "CPV046", EXPRESSION) /*  37 */ \
  RULE(SortedForMax,                       "CPV047", EXPRESSION) /*  38 */ \
  RULE(NegatedIsNoneTest,                  "CPV048", EXPRESSION) /*  39 */ \
  RULE(NonAugmentedAssignment,             "CPV049", STATEMENT ) /*  40 */ \
  RULE(BoolIdentityComparison,             "CPV053", EXPRESSION) /*  41 */ \
  RULE(RangeLenDirectIteration,            "CPV050", STATEMENT ) /*  42 */ \
  RULE(SetdefaultAppend,                   "CPV051", EXPRESSION) /*  43 */ \
  RULE(RepeatedTypeComparison,             "CPV052", EXPRESSION) /*  44 */ \
  RULE(IfNotAssignDefault,                 "CPV054", STATEMENT ) /*  45 */ \
  RULE(UnusedLoopVariable,                 "CPV055", STATEMENT ) /*  46 */ \
  RULE(NestedWith,                         "CPV056", STATEMENT ) /*  47 */ \
  RULE(RepeatedStartswithEndswith,         "CPV057", EXPRESSION) /*  48 */ \
  RULE(ReturnBoolTernary,                  "CPV058", STATEMENT ) /*  49 */ \
  RULE(WhileTrueWithoutBreak,              "CPV059", STATEMENT ) /*  50 */ \
  RULE(SortedThenSort,                     "CPV060", EXPRESSION) /*  51 */ \
  RULE(EmptyCollectionCall,                "CPV069", EXPRESSION) /*  52 */ \
  RULE(CompareToEmptyLiteral,              "CPV070", EXPRESSION) /*  53 */ \
  RULE(ListComprehensionInStrJoin,         "CPV071", EXPRESSION) /*  54 */ \
  RULE(ReraiseOnlyExceptHandler,           "CPV072", STATEMENT ) /*  55 */ \
  RULE(PercentFormatString,                "CPV073", EXPRESSION) /*  56 */ \
  RULE(OsPathCall,                         "CPV074", EXPRESSION) /*  57 */ \
  RULE(SingleTypeTuple,                    "CPV075", EXPRESSION) /*  58 */ \
  RULE(RedundantStrCall,                   "CPV076", EXPRESSION) /*  59 */ \
  RULE(PassOnlyExceptHandler,              "CPV078", STATEMENT ) /*  60 */ \
  RULE(DelMethodDefined,                   "CPV079", STATEMENT ) /*  61 */ \
  RULE(ListOfDictView,                     "CPV080", EXPRESSION) /*  62 */ \
  RULE(NestedTernary,                      "CPV083", EXPRESSION) /*  63 */ \
  RULE(ReversedSorted,                     "CPV085", EXPRESSION) /*  64 */ \
  RULE(DictComprehensionOverZip,           "CPV087", EXPRESSION) /*  65 */ \
  RULE(WhileLenComparison,                 "CPV088", STATEMENT ) /*  66 */ \
  RULE(CopyCopyOfLiteral,                  "CPV089", EXPRESSION) /*  67 */ \
  RULE(WildcardImport,                     "CPV061", STATEMENT ) /*  68 */ \
  RULE(PassAfterDocstring,                 "CPV062", STATEMENT ) /*  69 */ \
  RULE(LiteralIdentityComparison,          "CPV063", EXPRESSION) /*  70 */ \
  RULE(InitReturnsValue,                   "CPV064", STATEMENT ) /*  71 */ \
  RULE(ConstantIfCondition,                "CPV065", STATEMENT ) /*  72 */ \
  RULE(FunctionDefinedInLoop,              "CPV066", STATEMENT ) /*  73 */ \
  RULE(BuiltinShadowing,                   "CPV067", STATEMENT ) /*  74 */ \
  RULE(RaiseWithoutFromInHandler,          "CPV068", STATEMENT ) /*  75 */ \
  RULE(SmallIntegerPower,                  "CPV036", EXPRESSION) /*  76 */ \
  RULE(MapFilterLambda,                    "CPV037", EXPRESSION) /*  77 */ \
  RULE(ListLiteralMembershipTest,          "CPV038", EXPRESSION) /*  78 */ \
  RULE(DataclassWithoutSlots,              "CPV040", STATEMENT ) /*  79 */ \
  RULE(ReCompileInFunction,                "CPV041", EXPRESSION) /*  80 */ \
  RULE(ForOverReadlines,                   "CPV042", STATEMENT ) /*  81 */ \
  RULE(OptionalUnionAnnotation,            "CPV044", STATEMENT ) /*  82 */ \
  RULE(MissingFunctionAnnotations,         "CPV090", STATEMENT ) /*  83 CPV091 */ \
  RULE(MissingClassAttributeAnnotation,    "CPV092", STATEMENT ) /*  84 */ \
  RULE(MissingModuleVariableAnnotation,    "CPV093", STATEMENT ) /*  85 */ \
  RULE(AnyTypeAnnotation,                  "CPV094", EXPRESSION) /*  86 */ \
  RULE(DefaultAnnotationMismatch,          "CPV095", STATEMENT ) /*  87 */ \
  RULE(EvalExecCall,                       "CPV113", EXPRESSION) /*  88 */ \
  RULE(PickleLoadCall,                     "CPV114", EXPRESSION) /*  89 */ \
  RULE(UnsafeYamlLoad,                     "CPV115", EXPRESSION) /*  90 */ \
  RULE(ExceptionVariableDeletion,          "CPV118", STATEMENT ) /*  91 */ \
  RULE(MutationWhileIterating,             "CPV120", STATEMENT ) /*  92 */ \
  RULE(DeprecatedAsyncioCall,              "CPV123", EXPRESSION) /*  93 */ \
  RULE(BlockingCallInAsyncFunction,        "CPV124", BOTH      ) /*  94 */ \
  RULE(MagicNumber,                        "CPV126", EXPRESSION) /*  95 */ \
  RULE(LoopElseWithBreak,                  "CPV127", STATEMENT ) /*  96 */ \
  RULE(NegatedMembershipTest,              "CPV128", EXPRESSION) /*  97 */ \
  RULE(MissingSuperInit,                   "CPV119", STATEMENT ) /*  98 */ \
  RULE(UnusedImport,                       "CPV096", BOTH      ) /*  99 */ \
  RULE(InconsistentReturn,                 "CPV105", STATEMENT ) /* 100 */ \
  RULE(NonStringAllEntry,                  "CPV108", STATEMENT ) /* 101 */ \
  RULE(RedundantElif,                      "CPV100", STATEMENT ) /* 102 */ \
  RULE(SelfComparison,                     "CPV103", EXPRESSION) /* 103 */ \
  RULE(IdentityGenerator,                  "CPV104", EXPRESSION) /* 104 */ \
  RULE(TodoComment,                        "CPV107", STATEMENT ) /* 105 */ \
  RULE(NonCamelCaseClassName,              "CPV109", STATEMENT ) /* 106 */ \
  RULE(NonSnakeCaseFunctionName,           "CPV110", STATEMENT ) /* 107 */ \
  RULE(NonUpperCaseModuleConstant,         "CPV111", STATEMENT ) /* 108 */ \
  RULE(DebuggingCall,                      "CPV097", EXPRESSION) /* 109 */ \
  RULE(LocalImport,                        "CPV098", STATEMENT ) /* 110 */ \
  RULE(DuplicateLiteralEntry,              "CPV099", EXPRESSION) /* 111 */ \
  RULE(BroadExceptionCatch,                "CPV106", STATEMENT ) /* 112 */ \
  RULE(UnnecessaryPass,                    "CPV112", STATEMENT ) /* 113 */ \
  RULE(LoggingFString,                     "CPV129", EXPRESSION) /* 114 */ \
  RULE(AssertOnTuple,                      "CPV077", STATEMENT ) /* 115 */ \
  RULE(ControlFlowInFinally,               "CPV081", STATEMENT ) /* 116 */ \
  RULE(BaseExceptionCatch,                 "CPV082", STATEMENT ) /* 117 */ \
  RULE(BareRaiseOutsideHandler,            "CPV084", STATEMENT ) /* 118 */ \
  RULE(RepeatedEqualityComparison,         "CPV086", EXPRESSION) /* 119 */ \
  RULE(LenOfListComprehension,             "CPV130", EXPRESSION) /* 120 */ \
  RULE(ListComprehensionInCollectionCall,  "CPV131", EXPRESSION) /* 121 */ \
  RULE(ListConcatenationInLoop,            "CPV132", STATEMENT ) /* 122 */ \
  RULE(ListFrontOperation,                 "CPV133", EXPRESSION) /* 123 */ \
  RULE(SortedSlice,                        "CPV134", EXPRESSION) /* 124 */ \
  RULE(ListRangeIteration,                 "CPV135", STATEMENT ) /* 125 */
// clang-format on

namespace {

// Each rule declares its code and kind; the table restates them so a reader
// sees the catalogue in one place, and the build fails if the two drift apart.
#define CPV_CHECK_ROW(type, code, kind)                                \
  static_assert(type::CODE == std::string_view(code), #type ": code"); \
  static_assert(type::KIND == RuleKind::kind, #type ": kind");
// Expands to two static_asserts per row; for row 15 they are RedundantBoolCall::CODE == "CPV032"
// and RedundantBoolCall::KIND == RuleKind::BOTH, so the kind column must name a RuleKind
// enumerator.
CPV_CATALOGUE(CPV_CHECK_ROW)
#undef CPV_CHECK_ROW

#define CPV_CODE(type, code, kind) type::CODE,
constexpr std::string_view CATALOGUE_CODES[] = {CPV_CATALOGUE(CPV_CODE)};
#undef CPV_CODE

// True only for six characters, "CPV" then three ASCII digits: "CPV032" passes; "CPV32", "CPV1000"
// and "cpv032" fail. Being constexpr, it can run inside static_assert.
constexpr bool is_rule_code(std::string_view code) {
  if (code.size() != 6 || !code.starts_with("CPV")) return false;
  // Only the last three characters are scanned, and only after the length and prefix test has
  // passed.
  for (char c : code.substr(3)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Each code is checked for form, then against every earlier code, a pairwise scan done once at
// compile time; the first failure returns false, so the assertion message does not name the
// offending row.
constexpr bool codes_are_well_formed_and_distinct() {
  for (size_t i = 0; i < std::size(CATALOGUE_CODES); ++i) {
    if (!is_rule_code(CATALOGUE_CODES[i])) return false;
    // j stops below i, so each unordered pair is compared once and no code is compared with
    // itself.
    for (size_t j = 0; j < i; ++j) {
      if (CATALOGUE_CODES[i] == CATALOGUE_CODES[j]) return false;
    }
  }
  return true;
}
// CATALOGUE_CODES is constexpr, so this whole check runs during compilation and costs nothing at
// run time.
static_assert(codes_are_well_formed_and_distinct(), "codes are CPV and three digits, one per rule");
// MissingFunctionAnnotations reports under a second code, noted as CPV091 beside its row; this
// keeps that code off every row. std::ranges::find is constexpr, so the search runs at compile
// time; the code's form is not checked here.
static_assert(std::ranges::find(CATALOGUE_CODES, MissingFunctionAnnotations::PRIVATE_RETURN_CODE) ==
                  std::end(CATALOGUE_CODES),
              "the second code of MissingFunctionAnnotations belongs to no other rule");

// The kinds a rule's checks read: STMT_KINDS unless it is an expression rule,
// EXPR_KINDS unless it is a statement rule. A rule that reads a kind it does
// not declare would never see it, so each declares what its checks read (the
// build fails when a declaration is missing, or when a rule reads no kind).
template <class R>
constexpr StmtKinds stmt_kinds_read() {
  // if constexpr keeps the discarded branch uninstantiated, so an expression rule may omit
  // STMT_KINDS entirely; a statement or BOTH rule without it fails to compile.
  // RedundantCallMethod, an EXPRESSION rule declaring no STMT_KINDS, contributes an empty set
  // here.
  if constexpr (R::KIND == RuleKind::EXPRESSION) return {};
  else return R::STMT_KINDS;
}

template <class R>
constexpr ExprKinds expr_kinds_read() {
  // The mirror image: a statement rule may omit EXPR_KINDS, while an expression or BOTH rule must
  // declare it.
  if constexpr (R::KIND == RuleKind::STATEMENT) return {};
  else return R::EXPR_KINDS;
}

// One entry per row, in catalogue order, so index i of either array, and of CATALOGUE_CODES,
// belongs to the rule at position i + 1.
#define CPV_STMT_KINDS(type, code, kind) stmt_kinds_read<type>(),
#define CPV_EXPR_KINDS(type, code, kind) expr_kinds_read<type>(),
constexpr StmtKinds CATALOGUE_STMT_KINDS[] = {CPV_CATALOGUE(CPV_STMT_KINDS)};
constexpr ExprKinds CATALOGUE_EXPR_KINDS[] = {CPV_CATALOGUE(CPV_EXPR_KINDS)};
#undef CPV_STMT_KINDS
#undef CPV_EXPR_KINDS

// A BOTH rule passes when either of its sets is non-empty; RedundantBoolCall, for one, reads
// ExprStmt statements and Call expressions. Only a rule whose two read sets are both empty fails.
constexpr bool every_rule_reads_some_kind() {
  for (size_t i = 0; i < std::size(CATALOGUE_STMT_KINDS); ++i) {
    // The arrays have the same length and order, so index i names the same rule in both.
    if (CATALOGUE_STMT_KINDS[i].empty() && CATALOGUE_EXPR_KINDS[i].empty()) return false;
  }
  return true;
}
static_assert(every_rule_reads_some_kind(), "a rule that reads no kind would never run");

// Each row becomes `, Type`, so the whole catalogue expands to `, UnusedVariable ,
// NoneEqualityComparison ...`; Catalogue below takes the leading void that makes that a valid
// template argument list.
#define CPV_TYPE(type, code, kind) , type

// A tuple holds the objects (one allocation for the set); the pointer array
// gives the driver its view in catalogue order.
template <class... Rules>
class RuleSetOf final : public RuleSet {
 public:
  // objects_ is declared before pointers_, so it is built first; std::apply hands the lambda every
  // tuple element by reference, and their addresses fill the array in tuple order, which is
  // catalogue order. Each rule type must convert to Rule*.
  RuleSetOf() : pointers_(std::apply([](auto&... r) { return Pointers{&r...}; }, objects_)) {}
  // The span views pointers_ and stays valid only while this set lives; make_rule_set keeps the
  // set on the heap, so the addresses do not move. The pointers are const elements: a caller
  // cannot reseat them but may call each rule's non-const checks.
  std::span<Rule* const> rules() noexcept override { return pointers_; }

 private:
  using Pointers = std::array<Rule*, sizeof...(Rules)>;
  // Every rule lives here by value, all default-constructed together, including per-rule state
  // such as RedundantBoolCall::discarded.
  std::tuple<Rules...> objects_;
  // Entry i points at tuple element i.
  Pointers pointers_;
};

// The leading `void` lets every row start with a comma; it is dropped here.
template <class First, class... Rules>
struct Catalogue {
  using Set = RuleSetOf<Rules...>;
  // Counts the rules only; First, the void, is not counted.
  static constexpr size_t size = sizeof...(Rules);
};

using CatalogueTable = Catalogue<void CPV_CATALOGUE(CPV_TYPE)>;
// Both the code list and the type list must have exactly RULE_COUNT entries, so adding or removing
// a row means changing RULE_COUNT too.
static_assert(std::size(CATALOGUE_CODES) == RULE_COUNT && CatalogueTable::size == RULE_COUNT,
              "one row per catalogue position");
using CatalogueSet = CatalogueTable::Set;

#undef CPV_TYPE

}  // namespace

// Each call builds a fresh set holding one object of every catalogue rule, apart from any earlier
// set, so state kept by one set's rules is not shared. The caller owns it through the unique_ptr.
std::unique_ptr<RuleSet> make_rule_set() { return std::make_unique<CatalogueSet>(); }

// A function-local static, built once on the first call, with initialization that is thread-safe,
// and kept until the program ends; every caller gets a reference drawn from the same object.
const KindDispatch& catalogue_dispatch() {
  // Built on first use; nothing here calls the interpreter.
  static const KindLists lists(CATALOGUE_STMT_KINDS, CATALOGUE_EXPR_KINDS);
  // lists is const, so dispatch() must be a const member to be callable here.
  return lists.dispatch();
}

}  // namespace cv

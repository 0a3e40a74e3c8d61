// The one list of all rules, in catalogue order: a rule's position in the
// catalogue (its rule_index + 1) is its row's place in this table.
#include "registry.h"

#include <array>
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
#define CPV_CATALOGUE(RULE)                     \
  RULE(UnusedVariable)                   /*   1 CPV001 */ \
  RULE(NoneEqualityComparison)           /*   2 CPV002 */ \
  RULE(LenComparisonToZero)              /*   3 CPV003 */ \
  RULE(ListComprehensionInAggregateCall)  /*  4 CPV004 */ \
  RULE(ForOverDictKeys)                  /*   5 CPV005 */ \
  RULE(TypeEqualityComparison)           /*   6 CPV006 */ \
  RULE(UnnecessaryElse)                  /*   7 CPV007 */ \
  RULE(RangeLenEnumerate)                /*   8 CPV008 */ \
  RULE(AugmentedStringConcatenation)     /*   9 CPV009 */ \
  RULE(ListCallInsideSet)                /*  10 CPV010 */ \
  RULE(DictKeysMembershipTest)           /*  11 CPV015 */ \
  RULE(RedundantCallMethod)              /*  12 CPV023 */ \
  RULE(BoolEqualityComparison)           /*  13 CPV029 */ \
  RULE(IfElseReturnBool)                 /*  14 CPV030 */ \
  RULE(RedundantBoolCall)                /*  15 CPV032 */ \
  RULE(ConstantAssertCondition)          /*  16 CPV034 */ \
  RULE(CyclomaticComplexity)             /*  17 CPV101 */ \
  RULE(MutableDefaultArgument)           /*  18 CPV011 */ \
  RULE(BareExcept)                       /*  19 CPV012 */ \
  RULE(BareExceptPass)                   /*  20 CPV013 */ \
  RULE(RedundantObjectBase)              /*  21 CPV014 */ \
  RULE(FormatMethodCall)                 /*  22 CPV016 */ \
  RULE(TooManyStatements)                /*  23 CPV017 */ \
  RULE(TooManyParameters)                /*  24 CPV018 */ \
  RULE(OsSystemCall)                     /*  25 CPV019 */ \
  RULE(TimeTimeCall)                     /*  26 CPV020 */ \
  RULE(MissingReturnTypeHint)            /*  27 CPV022 */ \
  RULE(DeepComprehension)                /*  28 CPV024 */ \
  RULE(LongIfElifChain)                  /*  29 CPV025 */ \
  RULE(CognitiveComplexity)              /*  30 CPV102 */ \
  RULE(RedundantSequenceConversion)      /*  31 CPV026 */ \
  RULE(DoubleDictLookup)                 /*  32 CPV031 */ \
  RULE(FullSliceCopy)                    /*  33 CPV035 */ \
  RULE(LegacyTypingGeneric)              /*  34 CPV039 */ \
  RULE(ManualAppendLoop)                 /*  35 CPV043 */ \
  RULE(OpenWithoutWith)                  /*  36 CPV045 */ \
  RULE(SortedForMin)                     /*  37 CPV046 */ \
  RULE(SortedForMax)                     /*  38 CPV047 */ \
  RULE(NegatedIsNoneTest)                /*  39 CPV048 */ \
  RULE(NonAugmentedAssignment)           /*  40 CPV049 */ \
  RULE(BoolIdentityComparison)           /*  41 CPV053 */ \
  RULE(RangeLenDirectIteration)          /*  42 CPV050 */ \
  RULE(SetdefaultAppend)                 /*  43 CPV051 */ \
  RULE(RepeatedTypeComparison)           /*  44 CPV052 */ \
  RULE(IfNotAssignDefault)               /*  45 CPV054 */ \
  RULE(UnusedLoopVariable)               /*  46 CPV055 */ \
  RULE(NestedWith)                       /*  47 CPV056 */ \
  RULE(RepeatedStartswithEndswith)       /*  48 CPV057 */ \
  RULE(ReturnBoolTernary)                /*  49 CPV058 */ \
  RULE(WhileTrueWithoutBreak)            /*  50 CPV059 */ \
  RULE(SortedThenSort)                   /*  51 CPV060 */ \
  RULE(EmptyCollectionCall)              /*  52 CPV069 */ \
  RULE(CompareToEmptyLiteral)            /*  53 CPV070 */ \
  RULE(ListComprehensionInStrJoin)       /*  54 CPV071 */ \
  RULE(ReraiseOnlyExceptHandler)         /*  55 CPV072 */ \
  RULE(PercentFormatString)              /*  56 CPV073 */ \
  RULE(OsPathCall)                       /*  57 CPV074 */ \
  RULE(SingleTypeTuple)                  /*  58 CPV075 */ \
  RULE(RedundantStrCall)                 /*  59 CPV076 */ \
  RULE(PassOnlyExceptHandler)            /*  60 CPV078 */ \
  RULE(DelMethodDefined)                 /*  61 CPV079 */ \
  RULE(ListOfDictView)                   /*  62 CPV080 */ \
  RULE(NestedTernary)                    /*  63 CPV083 */ \
  RULE(ReversedSorted)                   /*  64 CPV085 */ \
  RULE(DictComprehensionOverZip)         /*  65 CPV087 */ \
  RULE(WhileLenComparison)               /*  66 CPV088 */ \
  RULE(CopyCopyOfLiteral)                /*  67 CPV089 */ \
  RULE(WildcardImport)                   /*  68 CPV061 */ \
  RULE(PassAfterDocstring)               /*  69 CPV062 */ \
  RULE(LiteralIdentityComparison)        /*  70 CPV063 */ \
  RULE(InitReturnsValue)                 /*  71 CPV064 */ \
  RULE(ConstantIfCondition)              /*  72 CPV065 */ \
  RULE(FunctionDefinedInLoop)            /*  73 CPV066 */ \
  RULE(BuiltinShadowing)                 /*  74 CPV067 */ \
  RULE(RaiseWithoutFromInHandler)        /*  75 CPV068 */ \
  RULE(SmallIntegerPower)                /*  76 CPV036 */ \
  RULE(MapFilterLambda)                  /*  77 CPV037 */ \
  RULE(ListLiteralMembershipTest)        /*  78 CPV038 */ \
  RULE(DataclassWithoutSlots)            /*  79 CPV040 */ \
  RULE(ReCompileInFunction)              /*  80 CPV041 */ \
  RULE(ForOverReadlines)                 /*  81 CPV042 */ \
  RULE(OptionalUnionAnnotation)          /*  82 CPV044 */ \
  RULE(MissingFunctionAnnotations)       /*  83 CPV090 CPV091 */ \
  RULE(MissingClassAttributeAnnotation)  /*  84 CPV092 */ \
  RULE(MissingModuleVariableAnnotation)  /*  85 CPV093 */ \
  RULE(AnyTypeAnnotation)                /*  86 CPV094 */ \
  RULE(DefaultAnnotationMismatch)        /*  87 CPV095 */ \
  RULE(EvalExecCall)                     /*  88 CPV113 */ \
  RULE(PickleLoadCall)                   /*  89 CPV114 */ \
  RULE(UnsafeYamlLoad)                   /*  90 CPV115 */ \
  RULE(ExceptionVariableDeletion)        /*  91 CPV118 */ \
  RULE(MutationWhileIterating)           /*  92 CPV120 */ \
  RULE(DeprecatedAsyncioCall)            /*  93 CPV123 */ \
  RULE(BlockingCallInAsyncFunction)      /*  94 CPV124 */ \
  RULE(MagicNumber)                      /*  95 CPV126 */ \
  RULE(LoopElseWithBreak)                /*  96 CPV127 */ \
  RULE(NegatedMembershipTest)            /*  97 CPV128 */ \
  RULE(MissingSuperInit)                 /*  98 CPV119 */ \
  RULE(UnusedImport)                     /*  99 CPV096 */ \
  RULE(InconsistentReturn)               /* 100 CPV105 */ \
  RULE(NonStringAllEntry)                /* 101 CPV108 */ \
  RULE(RedundantElif)                    /* 102 CPV100 */ \
  RULE(SelfComparison)                   /* 103 CPV103 */ \
  RULE(IdentityGenerator)                /* 104 CPV104 */ \
  RULE(TodoComment)                      /* 105 CPV107 */ \
  RULE(NonCamelCaseClassName)            /* 106 CPV109 */ \
  RULE(NonSnakeCaseFunctionName)         /* 107 CPV110 */ \
  RULE(NonUpperCaseModuleConstant)       /* 108 CPV111 */ \
  RULE(DebuggingCall)                    /* 109 CPV097 */ \
  RULE(LocalImport)                      /* 110 CPV098 */ \
  RULE(DuplicateLiteralEntry)            /* 111 CPV099 */ \
  RULE(BroadExceptionCatch)              /* 112 CPV106 */ \
  RULE(UnnecessaryPass)                  /* 113 CPV112 */ \
  RULE(LoggingFString)                   /* 114 CPV129 */ \
  RULE(AssertOnTuple)                    /* 115 CPV077 */ \
  RULE(ControlFlowInFinally)             /* 116 CPV081 */ \
  RULE(BaseExceptionCatch)               /* 117 CPV082 */ \
  RULE(BareRaiseOutsideHandler)          /* 118 CPV084 */ \
  RULE(RepeatedEqualityComparison)       /* 119 CPV086 */ \
  RULE(LenOfListComprehension)           /* 120 CPV130 */ \
  RULE(ListComprehensionInCollectionCall)  /* 121 CPV131 */ \
  RULE(ListConcatenationInLoop)          /* 122 CPV132 */ \
  RULE(ListFrontOperation)               /* 123 CPV133 */ \
  RULE(SortedSlice)                      /* 124 CPV134 */ \
  RULE(ListRangeIteration)               /* 125 CPV135 */
// clang-format on

namespace {

#define CPV_TYPE(T) , T

// A tuple holds the objects (one allocation for the set); the pointer array
// gives the driver its view in catalogue order.
template <class... Rules>
class RuleSetOf final : public RuleSet {
 public:
  RuleSetOf() : pointers_(std::apply([](auto&... r) { return Pointers{&r...}; }, objects_)) {}
  std::span<Rule* const> rules() noexcept override { return pointers_; }

 private:
  using Pointers = std::array<Rule*, sizeof...(Rules)>;
  std::tuple<Rules...> objects_;
  Pointers pointers_;
};

// The leading `void` lets every row start with a comma; it is dropped here.
template <class First, class... Rules>
struct Catalogue {
  using Set = RuleSetOf<Rules...>;
  static constexpr size_t size = sizeof...(Rules);
};

using CatalogueTable = Catalogue<void CPV_CATALOGUE(CPV_TYPE)>;
static_assert(CatalogueTable::size == RULE_COUNT, "one row per catalogue position");
using CatalogueSet = CatalogueTable::Set;

#undef CPV_TYPE

}  // namespace

std::unique_ptr<RuleSet> make_rule_set() { return std::make_unique<CatalogueSet>(); }

}  // namespace cv

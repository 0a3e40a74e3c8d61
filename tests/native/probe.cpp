// Test-only module `_probe`: views of the engine's internals that the public
// module does not expose (the hook order the walker produces, node ranges,
// the line table), probe rules that exercise the driver's ordering, and an
// allocation that fails on demand.
#include <Python.h>

#include <string>
#include <vector>

#include "analyze/children.h"
#include "analyze/convert.h"
#include "analyze/dispatch.h"
#include "analyze/driver.h"
#include "analyze/rule.h"
#include "analyze_code.h"
#include "attach/attach.h"
#include "attach/maps.h"
#include "binding.h"
#include "checks/registry.h"
#include "checks/source_text.h"
#include "fix/splice.h"
#include "text/python_source.h"
#include "module_state.h"

namespace cv {
namespace {

// PyUnicode_FromStringAndSize decodes the bytes as UTF-8 with the given length, so the view needs
// no terminating null.
Ref new_str(std::string_view s) {
  return expect_object(PyUnicode_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size())));
}

// An absent value becomes None.
Ref optional_str(const std::optional<std::string_view>& s) {
  return s ? new_str(*s) : Ref::borrow(Py_None);
}

// One event of the walk: (event, node kind or None, start, end).
struct Event {
  // name is owned. kind is held as the view it was given. A hook leaves kind empty, which trace
  // turns into None.
  explicit Event(std::string n, std::string_view k = {}, SourceRange r = {})
      : name(std::move(n)), kind(k), range(r) {}
  std::string name;
  std::string_view kind;  // empty for a hook
  SourceRange range;
};

// Records every hook and check it receives, in order.
struct TraceRule final : Rule {
  // The rule keeps a reference to the caller's events vector, which must outlive it. kind_ is what
  // the driver reads to decide which checks to offer, so check_counts can set it per rule.
  explicit TraceRule(std::vector<Event>& events, RuleKind kind) : events_(events), kind_(kind) {}
  RuleKind kind() const noexcept override { return kind_; }
  // The scope, block and handler hooks record only their name, so they appear in trace's output
  // with None for kind and text.
  void enter_scope() override { events_.emplace_back("enter_scope"); }
  void leave_scope(Findings&) override { events_.emplace_back("leave_scope"); }
  void enter_block() override { events_.emplace_back("enter_block"); }
  void leave_block() override { events_.emplace_back("leave_block"); }
  void enter_handler() override { events_.emplace_back("enter_handler"); }
  void leave_handler() override { events_.emplace_back("leave_handler"); }
  void check_stmt(const Stmt& s, std::string_view, const LineStarts&, Findings&) override {
    events_.emplace_back("check_stmt", kind_name(s.kind), s.range);
  }
  void check_expr(const Expr& e, std::string_view, const LineStarts&, Findings&) override {
    events_.emplace_back("check_expr", kind_name(e.kind), e.range);
  }

 private:
  std::vector<Event>& events_;
  RuleKind kind_;
};

// An error from the parser passes through unchanged. A null tree means the source did not parse,
// and becomes a ValueError.
Result<std::unique_ptr<Tree>> parse_or_fail(const ModuleState& state, std::string_view source) {
  Result<std::unique_ptr<Tree>> tree = parse_module(*state.parse, source);
  if (!tree) return tree.error();
  if (!*tree) return Error::value_error("source does not parse");
  return tree;
}

// trace(source) -> [(event, kind, text)]; kind and text are None for hooks.
Result<Ref> trace(const ModuleState& state, ArgReader& in) {
  std::string_view source;
  if (Status s = in.read(0, source); !s) return s.error();
  Result<std::unique_ptr<Tree>> tree = parse_or_fail(state, source);
  if (!tree) return tree.error();
  std::vector<Event> events;
  // BOTH makes the driver offer both statements and expressions, so the checks interleave with the
  // hooks in walk order.
  TraceRule rule(events, RuleKind::BOTH);
  Rule* rules[] = {&rule};
  // The findings are discarded; only the recorded events matter, but an error from the run still
  // propagates.
  Result<Findings> findings = run_rules((*tree)->module, source, rules);
  if (!findings) return findings.error();
  Ref list = expect_object(PyList_New(0));
  for (const Event& e : events) {
    Ref item = !e.kind.empty()
                   ? expect_object(Py_BuildValue("(sOO)", e.name.c_str(), new_str(e.kind).get(),
                                                 new_str(source_slice(e.range, source)).get()))
                   : expect_object(Py_BuildValue("(sOO)", e.name.c_str(), Py_None, Py_None));
    if (PyList_Append(list.get(), item.get()) < 0) return Error::raised();
  }
  return list;
}

// How many check calls a statement-only and an expression-only rule get.
Result<Ref> check_counts(const ModuleState& state, ArgReader& in) {
  std::string_view source;
  if (Status s = in.read(0, source); !s) return s.error();
  Result<std::unique_ptr<Tree>> tree = parse_or_fail(state, source);
  if (!tree) return tree.error();
  std::vector<Event> stmt_events, expr_events;
  // Each rule records only what it is given. The four counts come out in this order: statement
  // rule's statement checks, its expression checks, then the expression rule's two. They show
  // whether a rule is offered nodes outside its kind.
  TraceRule stmt_rule(stmt_events, RuleKind::STATEMENT), expr_rule(expr_events, RuleKind::EXPRESSION);
  Rule* rules[] = {&stmt_rule, &expr_rule};
  Result<Findings> findings = run_rules((*tree)->module, source, rules);
  if (!findings) return findings.error();
  auto count = [](const std::vector<Event>& events, const char* name) {
    size_t n = 0;
    // The comparison adds 1 for each match and 0 otherwise.
    for (const Event& e : events) n += e.name == name;
    return n;
  };
  return expect_object(Py_BuildValue("(nnnn)", count(stmt_events, "check_stmt"),
                                     count(stmt_events, "check_expr"),
                                     count(expr_events, "check_stmt"),
                                     count(expr_events, "check_expr")));
}

// Two rules reporting at every Name, one reporting at module end at offset 0,
// one with a fix: shows the order and shape of the driver's findings.
struct NameProbe final : ExpressionRule {
  // code_ is a view, so the string behind it must outlive the rule; the callers pass literals.
  explicit NameProbe(std::string_view code) : code_(code) {}
  void check_expr(const Expr& e, std::string_view source, const LineStarts& lines,
                  Findings& out) override {
    const Name* name = e.as<Name>();
    if (!name) return;
    Finding f = make_finding(code_, "name " + std::string(name->id), e.range, lines);
    // Only the CPV902 rule carries a fix. It replaces the name's text with itself plus '_', so `x`
    // at offsets 4 to 5 becomes `x_`.
    if (code_ == "CPV902") f.fix = Fix{std::string(source_slice(e.range, source)) + "_", e.range.start, e.range.end};
    out.push_back(std::move(f));
  }

 private:
  std::string_view code_;
};

struct ScopeEndProbe final : StatementRule {
  void leave_scope(Findings& out) override {
    out.push_back(make_finding_at("CPV903", "scope end", LineCol{0, 0}, LineCol{0, 0}));
  }
};

Result<Ref> probe_findings(const ModuleState& state, ArgReader& in) {
  std::string_view source;
  if (Status s = in.read(0, source); !s) return s.error();
  Result<std::unique_ptr<Tree>> tree = parse_module(*state.parse, source);
  if (!tree) return tree.error();
  // Unlike the other probes, source that does not parse gives an empty list here, not a
  // ValueError.
  if (!*tree) return expect_object(PyList_New(0));
  NameProbe first("CPV901"), second("CPV902");
  ScopeEndProbe end;
  // The two name rules come first and the scope-end rule last, so the output shows how the driver
  // orders findings from several rules.
  Rule* rules[] = {&first, &second, &end};
  Result<Findings> findings = run_rules((*tree)->module, source, rules);
  if (!findings) return findings.error();
  return findings_to_list(std::move(*findings), state.keys);
}

Result<Ref> line_starts(const ModuleState&, ArgReader& in) {
  std::string_view source;
  if (Status s = in.read(0, source); !s) return s.error();
  // The line table is rebuilt from the source on each call, and each start offset is returned as a
  // Python int.
  LineStarts starts = build_line_starts(source);
  Ref list = expect_object(PyList_New(0));
  for (uint64_t v : starts) {
    Ref item = expect_object(PyLong_FromUnsignedLongLong(v));
    if (PyList_Append(list.get(), item.get()) < 0) return Error::raised();
  }
  return list;
}

Result<Ref> line_col_of(const ModuleState&, ArgReader& in) {
  std::string_view source;
  uint64_t offset = 0;
  if (Status s = in.read(0, source); !s) return s.error();
  if (Status s = in.read(1, offset); !s) return s.error();
  // The offset is mapped through a line table built for this source alone.
  LineCol lc = line_col(offset, build_line_starts(source));
  return expect_object(Py_BuildValue("(KK)", static_cast<unsigned long long>(lc.line),
                                     static_cast<unsigned long long>(lc.col)));
}

Ref range_text(SourceRange r, std::string_view source) { return new_str(source_slice(r, source)); }

// parameters(source) -> for each def, [(group, name, arg text, default text or None)].
Status add_parameters(PyObject* out, const char* group, std::span<const Parameter> params,
                      std::string_view source) {
  for (const Parameter& p : params) {
    // A parameter without a default gets None in the fourth place.
    Ref def = p.default_value ? range_text(p.default_value->range, source) : Ref::borrow(Py_None);
    Ref item = expect_object(Py_BuildValue("(sOOO)", group, new_str(p.arg.arg).get(),
                                           range_text(p.arg.range, source).get(), def.get()));
    if (PyList_Append(out, item.get()) < 0) return Error::raised();
  }
  return {};
}

Result<Ref> parameters(const ModuleState& state, ArgReader& in) {
  std::string_view source;
  if (Status s = in.read(0, source); !s) return s.error();
  Result<std::unique_ptr<Tree>> tree = parse_or_fail(state, source);
  if (!tree) return tree.error();
  Ref out = expect_object(PyList_New(0));
  // Only FunctionDef statements directly in the module body are listed; nested defs and other
  // statements are skipped.
  for (const Stmt* s : (*tree)->module.body) {
    const FunctionDef* f = s->as<FunctionDef>();
    if (!f) continue;
    Ref params = expect_object(PyList_New(0));
    const Arguments& a = *f->args;
    // Groups come in the order posonly, arg, kwonly, then vararg and kwarg. This is not source
    // order: `*args` is listed after the keyword-only parameters that follow it in the source.
    if (Status st = add_parameters(params.get(), "posonly", a.posonlyargs, source); !st) return st.error();
    if (Status st = add_parameters(params.get(), "arg", a.args, source); !st) return st.error();
    if (Status st = add_parameters(params.get(), "kwonly", a.kwonlyargs, source); !st) return st.error();
    // A missing `*` or `**` parameter is null and skipped. The pointer comparison tells the two
    // apart for the label.
    for (const Arg* extra : {a.vararg, a.kwarg}) {
      if (!extra) continue;
      Ref item = expect_object(Py_BuildValue("(sOOO)", extra == a.vararg ? "vararg" : "kwarg",
                                             new_str(extra->arg).get(),
                                             range_text(extra->range, source).get(), Py_None));
      if (PyList_Append(params.get(), item.get()) < 0) return Error::raised();
    }
    if (PyList_Append(out.get(), params.get()) < 0) return Error::raised();
  }
  return out;
}

// imports(source) -> [(module or None, level, [(name, asname or None, text)])].
Result<Ref> imports(const ModuleState& state, ArgReader& in) {
  std::string_view source;
  if (Status s = in.read(0, source); !s) return s.error();
  Result<std::unique_ptr<Tree>> tree = parse_or_fail(state, source);
  if (!tree) return tree.error();
  Ref out = expect_object(PyList_New(0));
  // Every module-level statement gets an entry. A statement that is not an import gets (None, 0,
  // []).
  for (const Stmt* s : (*tree)->module.body) {
    std::span<const Alias> names;
    Ref module = Ref::borrow(Py_None);
    uint32_t level = 0;
    if (const Import* i = s->as<Import>()) names = i->names;
    if (const ImportFrom* i = s->as<ImportFrom>()) {
      names = i->names;
      module = optional_str(i->module);
      // level is the number of leading dots of a relative import, 0 for an absolute one.
      level = i->level;
    }
    Ref list = expect_object(PyList_New(0));
    for (const Alias& a : names) {
      Ref item = expect_object(Py_BuildValue("(OOO)", new_str(a.name).get(), optional_str(a.asname).get(),
                                             range_text(a.range, source).get()));
      if (PyList_Append(list.get(), item.get()) < 0) return Error::raised();
    }
    // The level is passed as an unsigned int for the "I" format.
    Ref entry = expect_object(Py_BuildValue("(OIO)", module.get(), level, list.get()));
    if (PyList_Append(out.get(), entry.get()) < 0) return Error::raised();
  }
  return out;
}

// The decimal text of every integer constant the walk meets.
struct IntProbe final : ExpressionRule {
  explicit IntProbe(std::vector<std::string>& out) : out_(out) {}
  void check_expr(const Expr& e, std::string_view, const LineStarts&, Findings&) override {
    const Constant* c = e.as<Constant>();
    // The value is written in decimal, so another spelling comes back changed: `0x10` gives "16".
    if (c && c->value_kind == ConstantKind::Int) out_.push_back(c->int_value.to_decimal());
  }

 private:
  std::vector<std::string>& out_;
};

Result<Ref> int_texts(const ModuleState& state, ArgReader& in) {
  std::string_view source;
  if (Status s = in.read(0, source); !s) return s.error();
  Result<std::unique_ptr<Tree>> tree = parse_or_fail(state, source);
  if (!tree) return tree.error();
  std::vector<std::string> texts;
  IntProbe probe(texts);
  Rule* rules[] = {&probe};
  Result<Findings> findings = run_rules((*tree)->module, source, rules);
  if (!findings) return findings.error();
  Ref out = expect_object(PyList_New(0));
  for (const std::string& t : texts) {
    if (PyList_Append(out.get(), new_str(t).get()) < 0) return Error::raised();
  }
  return out;
}

// Checks a rule receives, as (rule label, check, node kind).
struct LabelledCheck {
  std::string_view label;
  std::string_view check;
  std::string_view kind;
};

struct LabelledTraceRule final : Rule {
  LabelledTraceRule(std::string_view label, std::vector<LabelledCheck>& checks)
      : label_(label), checks_(checks) {}
  // The rule asks for both statements and expressions. trace_dispatch's kind lists then narrow
  // what it is offered.
  RuleKind kind() const noexcept override { return RuleKind::BOTH; }
  void check_stmt(const Stmt& s, std::string_view, const LineStarts&, Findings&) override {
    checks_.push_back({label_, "check_stmt", kind_name(s.kind)});
  }
  void check_expr(const Expr& e, std::string_view, const LineStarts&, Findings&) override {
    checks_.push_back({label_, "check_expr", kind_name(e.kind)});
  }

 private:
  std::string_view label_;
  std::vector<LabelledCheck>& checks_;
};

// trace_dispatch(source) -> [(rule, check, kind)] for two rules that read
// some kinds only: "a" assignments and names, "b" assignments, returns,
// calls and names.
Result<Ref> trace_dispatch(const ModuleState& state, ArgReader& in) {
  std::string_view source;
  if (Status s = in.read(0, source); !s) return s.error();
  Result<std::unique_ptr<Tree>> tree = parse_or_fail(state, source);
  if (!tree) return tree.error();
  std::vector<LabelledCheck> checks;
  LabelledTraceRule a("a", checks), b("b", checks);
  Rule* rules[] = {&a, &b};
  // These arrays line up with rules by index: "a" gets Assign statements and Name expressions, "b"
  // gets Assign and Return statements and Call and Name expressions.
  const StmtKinds stmt_kinds[] = {stmt_kinds_of<Assign>(), stmt_kinds_of<Assign, Return>()};
  const ExprKinds expr_kinds[] = {expr_kinds_of<Name>(), expr_kinds_of<Call, Name>()};
  const KindLists lists(stmt_kinds, expr_kinds);
  // Passing the dispatch built from the lists makes the driver offer each rule only its declared
  // kinds.
  Result<Findings> findings = run_rules((*tree)->module, source, rules, lists.dispatch());
  if (!findings) return findings.error();
  Ref list = expect_object(PyList_New(0));
  for (const LabelledCheck& c : checks) {
    // "s#" takes each view with its length, so none of them needs a terminating null.
    Ref item = expect_object(Py_BuildValue("(s#s#s#)", c.label.data(), Py_ssize_t(c.label.size()),
                                           c.check.data(), Py_ssize_t(c.check.size()),
                                           c.kind.data(), Py_ssize_t(c.kind.size())));
    if (PyList_Append(list.get(), item.get()) < 0) return Error::raised();
  }
  return list;
}

// analyze_every_kind(source) -> what analyze_code returns when every rule of
// the catalogue is offered every node of its RuleKind, not only the kinds it
// declares: the same findings, if each declares every kind its checks read.
Result<Ref> analyze_every_kind(const ModuleState& state, ArgReader& in) {
  std::string_view source;
  if (Status s = in.read(0, source); !s) return s.error();
  Result<std::unique_ptr<Tree>> tree = parse_module(*state.parse, source);
  if (!tree) return tree.error();
  if (!*tree) return expect_object(PyList_New(0));
  // The full catalogue runs without a dispatch, so each rule is offered every node of its
  // RuleKind. The findings should then equal analyze_code's whenever each rule declares every kind
  // its checks read.
  std::unique_ptr<RuleSet> rule_set = make_rule_set();
  Result<Findings> findings = run_rules((*tree)->module, source, rule_set->rules());
  if (!findings) return findings.error();
  return findings_to_list(std::move(*findings), state.keys);
}

// Each Signature's count must match the length of its parameter array.
constexpr const char* SOURCE_PARAM[] = {"source"};
constexpr const char* LINE_COL_PARAMS[] = {"source", "offset"};
constexpr Signature TRACE_SIGNATURE{"trace", SOURCE_PARAM, 1};
constexpr Signature COUNTS_SIGNATURE{"check_counts", SOURCE_PARAM, 1};
constexpr Signature FINDINGS_SIGNATURE{"probe_findings", SOURCE_PARAM, 1};
constexpr Signature LINES_SIGNATURE{"line_starts", SOURCE_PARAM, 1};
constexpr Signature LINE_COL_SIGNATURE{"line_col", LINE_COL_PARAMS, 2};
constexpr Signature PARAMS_SIGNATURE{"parameters", SOURCE_PARAM, 1};
constexpr Signature IMPORTS_SIGNATURE{"imports", SOURCE_PARAM, 1};
constexpr Signature INTS_SIGNATURE{"int_texts", SOURCE_PARAM, 1};
constexpr Signature DISPATCH_SIGNATURE{"trace_dispatch", SOURCE_PARAM, 1};
constexpr Signature EVERY_KIND_SIGNATURE{"analyze_every_kind", SOURCE_PARAM, 1};

constexpr const char* TEXT_PARAM[] = {"text"};
constexpr Signature MAPS_SIGNATURE{"parse_maps", TEXT_PARAM, 1};
constexpr Signature PYINFO_SIGNATURE{"python_info", TEXT_PARAM, 1};

// The memory-map parser and interpreter detection on crafted text.
Result<Ref> parse_maps(const ModuleState&, ArgReader& in) {
  std::string_view text;
  if (Status s = in.read(0, text); !s) return s.error();
  // The parser reads the text it is given, not the running process's own maps, so tests can feed
  // crafted lines.
  return make_mapping_list(parse_maps_text(text));
}

Result<Ref> python_info(const ModuleState&, ArgReader& in) {
  std::string_view text;
  if (Status s = in.read(0, text); !s) return s.error();
  return make_python_info(parse_maps_text(text));
}

constexpr Signature CHILDREN_SIGNATURE{"children", SOURCE_PARAM, 1};

// children(source) -> the direct children of the module's first statement and,
// when that statement is an expression statement, of its expression:
// [(node kind, is a loop target, text)] in listing order.
Result<Ref> children(const ModuleState& state, ArgReader& in) {
  std::string_view source;
  if (Status s = in.read(0, source); !s) return s.error();
  Result<std::unique_ptr<Tree>> tree = parse_or_fail(state, source);
  if (!tree) return tree.error();
  const StmtList body = (*tree)->module.body;
  if (body.empty()) return Error::value_error("no statement");
  Ref out = expect_object(PyList_New(0));
  Status status;
  // status latches the first failed append. Later calls then do nothing, and the error is returned
  // once the walk ends.
  auto add = [&](std::string_view kind, ChildRole role, SourceRange range) {
    if (!status) return;
    Ref item = expect_object(Py_BuildValue("(OOO)", new_str(kind).get(),
                                           role == ChildRole::LoopTarget ? Py_True : Py_False,
                                           new_str(source_slice(range, source)).get()));
    if (PyList_Append(out.get(), item.get()) < 0) status = Error::raised();
  };
  auto on_expr = [&](const Expr& e, ChildRole role) { add(kind_name(e.kind), role, e.range); };
  const Stmt& first = *body.front();
  // For an expression statement only its expression's children are listed, not the statement's
  // own.
  if (const ExprStmt* statement = first.as<ExprStmt>()) {
    for_each_child(*statement->value, on_expr);
  } else {
    // Child statements are listed with role Part and so show False for loop target. Child
    // expressions carry the role the walk reports.
    for_each_child(
        first, [&](const Stmt& s) { add(kind_name(s.kind), ChildRole::Part, s.range); }, on_expr);
  }
  if (!status) return status.error();
  return out;
}

constexpr const char* SCAN_PARAMS[] = {"source", "offset"};
constexpr Signature SCAN_SIGNATURE{"scan", SCAN_PARAMS, 2};

// scan(source, offset) -> what the source scanners find from `offset`:
// (next code, past blanks, `;` after, `;` before, text shape of the whole
// source as (line break outside brackets, enclosed)); a `;` not found is None.
Result<Ref> scan(const ModuleState&, ArgReader& in) {
  std::string_view source;
  uint64_t offset = 0;
  if (Status s = in.read(0, source); !s) return s.error();
  if (Status s = in.read(1, offset); !s) return s.error();
  // An offset equal to the source's length is accepted, since the scanners answer the length
  // there.
  if (offset > source.size()) return Error::value_error("offset beyond the source");
  auto found = [](size_t at) {
    return at == std::string_view::npos ? Ref::borrow(Py_None)
                                        : expect_object(PyLong_FromSize_t(at));
  };
  // The text shape is taken over the whole source, whatever the offset.
  const TextShape shape = text_shape(source);
  return expect_object(Py_BuildValue(
      "(nnOO(OO))", static_cast<Py_ssize_t>(next_code(source, offset)),
      static_cast<Py_ssize_t>(skip_blanks(source, offset)),
      found(semicolon_after(source, offset)).get(), found(semicolon_before(source, offset)).get(),
      shape.open_line_break ? Py_True : Py_False, shape.enclosed ? Py_True : Py_False));
}

constexpr const char* COMMENTS_PARAMS[] = {"source"};
constexpr Signature COMMENTS_SIGNATURE{"comments", COMMENTS_PARAMS, 1};

// comments(source) -> ([comment], [literal end]): the comments the scanner
// finds, and for each quote that starts a literal in code the offset of that
// literal's last byte (None when it does not end).
Result<Ref> comments(const ModuleState&, ArgReader& in) {
  std::string_view source;
  if (Status s = in.read(0, source); !s) return s.error();
  Ref found = expect_object(PyList_New(0));
  for (std::string_view comment : comments_in(source)) {
    if (PyList_Append(found.get(), new_str(comment).get()) < 0) return Error::raised();
  }
  Ref ends = expect_object(PyList_New(0));
  // This walk mirrors the scanner. A '#' skips to the end of its line, and each quote reached in
  // code starts a literal. Jumping to the literal's last byte keeps quotes inside it from being
  // counted again.
  for (size_t at = 0; at < source.size(); ++at) {
    if (source[at] == '#') {
      at = line_end_of(source, at);
      continue;
    }
    if (source[at] != '\'' && source[at] != '"') continue;
    const size_t end = string_literal_end(source, at);
    Ref item = end == std::string_view::npos ? Ref::borrow(Py_None)
                                             : expect_object(PyLong_FromSize_t(end));
    if (PyList_Append(ends.get(), item.get()) < 0) return Error::raised();
    // An unterminated literal runs to the end of the text, so nothing after it is code and the
    // walk stops.
    if (end == std::string_view::npos) break;
    at = end;
  }
  return expect_object(Py_BuildValue("(OO)", found.get(), ends.get()));
}

constexpr const char* SPLICE_PARAMS[] = {"source", "fixes"};
constexpr Signature SPLICE_SIGNATURE{"splice", SPLICE_PARAMS, 2};

// splice(source, [(start, end, replacement)]) -> the spliced text, without
// the checks apply_fixes makes on its entries.
Result<Ref> splice(const ModuleState&, ArgReader& in) {
  std::string_view source;
  ListArg list;
  if (Status s = in.read(0, source); !s) return s.error();
  if (Status s = in.read(1, list); !s) return s.error();
  std::vector<Fix> fixes;
  // Each entry must be a 3-tuple; any failed conversion returns its error. The fixes reach
  // splice_fixes in the given order, unchecked.
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list.list); ++i) {
    PyObject* entry = PyList_GET_ITEM(list.list, i);
    if (!PyTuple_Check(entry) || PyTuple_GET_SIZE(entry) != 3) {
      return Error::type_error("a fix is a (start, end, replacement) tuple");
    }
    Fix fix;
    if (Status s = convert_arg(PyTuple_GET_ITEM(entry, 0), fix.start); !s) return s.error();
    if (Status s = convert_arg(PyTuple_GET_ITEM(entry, 1), fix.end); !s) return s.error();
    if (Status s = convert_arg(PyTuple_GET_ITEM(entry, 2), fix.replacement); !s) return s.error();
    fixes.push_back(std::move(fix));
  }
  return new_str(splice_fixes(source, fixes));
}

// ---------------------------------------------------------------------------
// with_failed_allocation(n, function) -> (whether an allocation failed,
// function()): calls `function` while allocation number n (from 0) of the
// interpreter's memory and object domains fails, that one only. The hooks
// wrap the interpreter's allocators for the call only.

struct AllocationFault {
  // mem and obj hold the allocators that were installed before the hooks. Each hook's ctx points
  // at one of them.
  PyMemAllocatorEx mem{}, obj{};  // the allocators wrapped
  // With left at 2, two allocations succeed and the third fails.
  uint64_t left = 0;              // allocations that succeed before the failing one
  bool armed = false;
  bool struck = false;
};
// A single global, so only one failure can be set up at a time, and both domains share one
// countdown.
AllocationFault fault;  // both domains are only used with the interpreter lock held

// This counts down left and fails the call that finds it at zero. It then disarms at once, so
// exactly one allocation fails and all later ones succeed.
bool strikes() {
  if (!fault.armed) return false;
  if (fault.left > 0) {
    --fault.left;
    return false;
  }
  fault.armed = false;
  fault.struck = true;
  return true;
}

void* fault_malloc(void* ctx, size_t size) {
  auto* wrapped = static_cast<PyMemAllocatorEx*>(ctx);
  // ctx is the saved allocator, which is called with its own ctx so it runs exactly as before the
  // hooks.
  return strikes() ? nullptr : wrapped->malloc(wrapped->ctx, size);
}

void* fault_calloc(void* ctx, size_t count, size_t size) {
  auto* wrapped = static_cast<PyMemAllocatorEx*>(ctx);
  return strikes() ? nullptr : wrapped->calloc(wrapped->ctx, count, size);
}

void* fault_realloc(void* ctx, void* block, size_t size) {
  auto* wrapped = static_cast<PyMemAllocatorEx*>(ctx);
  return strikes() ? nullptr : wrapped->realloc(wrapped->ctx, block, size);
}

void fault_free(void* ctx, void* block) {
  auto* wrapped = static_cast<PyMemAllocatorEx*>(ctx);
  // A free is never failed and never counted, so only allocations advance the countdown.
  wrapped->free(wrapped->ctx, block);
}

struct CallableArg {
  // The pointer is borrowed; it stays valid because the caller's argument outlives the call.
  PyObject* function = nullptr;  // borrowed from the caller for the call
};

Status convert_arg(PyObject* o, CallableArg& out) {
  if (!PyCallable_Check(o)) return Error::type_error(not_instance_text(o, "callable"));
  out.function = o;
  return {};
}

constexpr const char* FAILED_ALLOCATION_PARAMS[] = {"n", "function"};
constexpr Signature FAILED_ALLOCATION_SIGNATURE{"with_failed_allocation", FAILED_ALLOCATION_PARAMS, 2};

Result<Ref> with_failed_allocation(const ModuleState&, ArgReader& in) {
  uint64_t n = 0;
  CallableArg call;
  if (Status s = in.read(0, n); !s) return s.error();
  if (Status s = in.read(1, call); !s) return s.error();
  // A nested call is refused: it would overwrite the saved allocators with the hooks and lose the
  // originals.
  if (fault.armed) return Error::runtime_error("an allocation is already set to fail");
  // The current allocators are saved before the hooks go in. The hooks' ctx points at these global
  // copies, which outlive the local hook structs.
  PyMem_GetAllocator(PYMEM_DOMAIN_MEM, &fault.mem);
  PyMem_GetAllocator(PYMEM_DOMAIN_OBJ, &fault.obj);
  PyMemAllocatorEx mem_hook{&fault.mem, fault_malloc, fault_calloc, fault_realloc, fault_free};
  PyMemAllocatorEx obj_hook{&fault.obj, fault_malloc, fault_calloc, fault_realloc, fault_free};
  fault.left = n;
  fault.struck = false;
  // The countdown and flags are set before the hooks are installed, so the first hooked allocation
  // already counts.
  fault.armed = true;
  PyMem_SetAllocator(PYMEM_DOMAIN_MEM, &mem_hook);
  PyMem_SetAllocator(PYMEM_DOMAIN_OBJ, &obj_hook);
  Ref result = Ref::steal(PyObject_CallNoArgs(call.function));
  // The allocators are restored before the result is checked, so an exception from the function
  // still leaves them as they were. Disarming stops a countdown that was not reached from carrying
  // over.
  PyMem_SetAllocator(PYMEM_DOMAIN_MEM, &fault.mem);
  PyMem_SetAllocator(PYMEM_DOMAIN_OBJ, &fault.obj);
  fault.armed = false;
  if (!result) return Error::raised();
  // struck is False when the function made fewer than n + 1 allocations.
  Ref pair = Ref::steal(Py_BuildValue("(OO)", fault.struck ? Py_True : Py_False, result.get()));
  if (!pair) return Error::raised();
  return pair;
}

template <const Signature& Sig, FastImpl Impl>
PyMethodDef def() {
  // fast_call's real signature takes vector arguments. The cast passes through a plain function
  // pointer type, and METH_FASTCALL | METH_KEYWORDS tells the interpreter how to call it.
  return {Sig.name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&fast_call<Sig, Impl>)),
          METH_FASTCALL | METH_KEYWORDS, nullptr};
}

// The entry of nulls ends the table.
PyMethodDef METHODS[] = {
    def<TRACE_SIGNATURE, trace>(),
    def<COUNTS_SIGNATURE, check_counts>(),
    def<FINDINGS_SIGNATURE, probe_findings>(),
    def<LINES_SIGNATURE, line_starts>(),
    def<LINE_COL_SIGNATURE, line_col_of>(),
    def<PARAMS_SIGNATURE, parameters>(),
    def<IMPORTS_SIGNATURE, imports>(),
    def<INTS_SIGNATURE, int_texts>(),
    def<DISPATCH_SIGNATURE, trace_dispatch>(),
    def<EVERY_KIND_SIGNATURE, analyze_every_kind>(),
    def<MAPS_SIGNATURE, parse_maps>(),
    def<SPLICE_SIGNATURE, splice>(),
    def<CHILDREN_SIGNATURE, children>(),
    def<SCAN_SIGNATURE, scan>(),
    def<COMMENTS_SIGNATURE, comments>(),
    def<PYINFO_SIGNATURE, python_info>(),
    def<FAILED_ALLOCATION_SIGNATURE, with_failed_allocation>(),
    {nullptr, nullptr, 0, nullptr},
};

int probe_exec(PyObject* module) {
  // The module state is created when the module is executed, not at definition. A null from
  // finish_call fails the exec with -1.
  PyObject* none = finish_call(
      module,
      [](void* m) -> Result<Ref> {
        if (Status s = make_module_state(static_cast<PyObject*>(m)); !s) return s.error();
        return Ref::borrow(Py_None);
      },
      module);
  if (!none) return -1;
  Py_DECREF(none);
  return 0;
}

PyModuleDef_Slot SLOTS[] = {
    {Py_mod_exec, reinterpret_cast<void*>(&probe_exec)},
    {Py_mod_gil, Py_MOD_GIL_NOT_USED},
    {0, nullptr},
};

// The module carries state of MODULE_STATE_SIZE bytes, which the interpreter walks with
// traverse_module_state and releases with free_module_state. There is no clear function.
PyModuleDef MODULE = {PyModuleDef_HEAD_INIT, "_probe", "", MODULE_STATE_SIZE, METHODS, SLOTS,
                      &traverse_module_state, nullptr, &free_module_state};

}  // namespace
}  // namespace cv

// Multi-phase initialisation: only the definition is returned here, and probe_exec runs later on
// the created module.
PyMODINIT_FUNC PyInit__probe() { return PyModuleDef_Init(&cv::MODULE); }

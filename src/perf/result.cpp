// Viewing a profiler's store and building the result dict of a profiling
// run from the view. Every list is a fresh object,
// so a caller that edits a result changes neither the store nor any other
// result. Immutable values that repeat (the int of a frame id, the float of
// a tick's time, the int of a thread id) are shared within one result: a
// million samples then cost a million inner lists, not several million
// numbers.
#include "result.h"

#include <array>
#include <new>
#include <optional>
#include <unordered_map>
#include <vector>

namespace cv {

static StoreView view_of(const ProfState& state, const std::optional<MonotonicTime>& end) {
  StoreView view;
  view.duration_ms = end ? elapsed_ms(state.start, *end) : elapsed_ms(state.start);  // read before anything else
  view.frames = state.frames;
  view.stack_frame_ids = state.stack_frame_ids.prefix();
  view.stack_ends = state.stack_ends.prefix();
  view.ts = state.ts.prefix();
  view.tids = state.tids.prefix();
  view.rss = state.rss;
  view.spans = state.spans;
  view.queries = state.queries;
  view.truncated = state.truncated;
  return view;
}

StoreView view_store(std::shared_ptr<StoreLock> store, std::optional<MonotonicTime> end) {
  std::optional<StoreView> view;
  {
    StoreLock::Guard state(*store);
    // Caught inside the guard: the store is only read, so running out of
    // memory here breaks nothing and must not poison the lock.
    try {
      view.emplace(view_of(*state, end));
    } catch (const std::bad_alloc&) {
    }
  }
  if (!view) throw std::bad_alloc();  // the caller's MemoryError
  view->store = std::move(store);
  return std::move(*view);
}

// Each maker gives null, with the interpreter's error set, when the object
// cannot be made (a MemoryError): the build stops there and raises it.
static Ref new_list(size_t size) { return Ref::steal(PyList_New(static_cast<Py_ssize_t>(size))); }
static Ref new_float(double value) { return Ref::steal(PyFloat_FromDouble(value)); }
static Ref new_int(int64_t value) { return Ref::steal(PyLong_FromLongLong(value)); }
static Ref new_uint(uint64_t value) { return Ref::steal(PyLong_FromUnsignedLongLong(value)); }
static Ref new_str(std::string_view text) {
  return Ref::steal(PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "strict"));
}
// A frame key holds the bytes that the sampler took with surrogateescape
// from a name that is not UTF-8: decoded the same way, it is that name again.
static Ref new_frame_str(std::string_view text) {
  return Ref::steal(PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "surrogateescape"));
}
static Ref new_interned_str(const char* text) { return Ref::steal(PyUnicode_InternFromString(text)); }

static Status append(PyObject* list, const Ref& item) {
  if (!item || PyList_Append(list, item.get()) < 0) return Error::raised();
  return {};
}

static Status set_item(PyObject* dict, const Ref& key, const Ref& value) {
  if (!key || !value || PyDict_SetItem(dict, key.get(), value.get()) < 0) return Error::raised();
  return {};
}

// Puts `item` at `i` of a new list; an item that could not be made leaves
// the slot empty, which the list's release allows.
static Status set_slot(PyObject* list, size_t i, Ref item) {
  if (!item) return Error::raised();
  PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), item.release());
  return {};
}

static Result<Ref> frames_list(const StoreView& state) {
  Ref list = new_list(state.frames.size());
  if (!list) return Error::raised();
  for (size_t i = 0; i < state.frames.size(); ++i) {
    if (Status s = set_slot(list.get(), i, new_frame_str(*state.frames[i])); !s) return s.error();
  }
  return list;
}

static Result<Ref> stacks_list(const StoreView& state) {
  std::vector<Ref> id_objects;
  id_objects.reserve(state.frames.size());
  for (size_t id = 0; id < state.frames.size(); ++id) {
    id_objects.push_back(new_uint(id));
    if (!id_objects.back()) return Error::raised();
  }
  Ref outer = new_list(0);
  if (!outer) return Error::raised();
  for (size_t sample = 0; sample < state.sample_count(); ++sample) {
    uint64_t begin = state.stack_begin(sample);
    Ref inner = new_list(state.stack_end(sample) - begin);
    if (!inner) return Error::raised();
    for (uint64_t k = begin; k < state.stack_end(sample); ++k) {
      uint32_t id = state.stack_frame_ids[k];
      if (id >= id_objects.size()) fail_internal("a stored stack names a frame id that was never numbered");
      PyList_SET_ITEM(inner.get(), static_cast<Py_ssize_t>(k - begin), Py_NewRef(id_objects[id].get()));
    }
    if (Status s = append(outer.get(), inner); !s) return s.error();
  }
  return outer;
}

// All samples of one tick share a time, and they are stored next to each other.
static Result<Ref> ts_list(const StoreView& state) {
  Ref list = new_list(state.ts.size());
  if (!list) return Error::raised();
  Ref previous;
  for (size_t i = 0; i < state.ts.size(); ++i) {
    if (!previous || PyFloat_AS_DOUBLE(previous.get()) != state.ts[i]) {
      previous = new_float(state.ts[i]);
      if (!previous) return Error::raised();
    }
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), Py_NewRef(previous.get()));
  }
  return list;
}

static Result<Ref> tids_list(const StoreView& state) {
  Ref list = new_list(state.tids.size());
  if (!list) return Error::raised();
  std::unordered_map<uint64_t, Ref> by_tid;
  for (size_t i = 0; i < state.tids.size(); ++i) {
    Ref& tid = by_tid[state.tids[i]];
    if (!tid) {
      tid = new_uint(state.tids[i]);
      if (!tid) return Error::raised();
    }
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), Py_NewRef(tid.get()));
  }
  return list;
}

static Result<Ref> rss_list(const StoreView& state) {
  Ref outer = new_list(0);
  if (!outer) return Error::raised();
  for (const auto& [at_ms, bytes] : state.rss) {
    Ref pair = new_list(2);
    if (!pair) return Error::raised();
    if (Status s = set_slot(pair.get(), 0, new_float(at_ms)); !s) return s.error();
    if (Status s = set_slot(pair.get(), 1, new_float(static_cast<double>(bytes))); !s) return s.error();
    if (Status s = append(outer.get(), pair); !s) return s.error();
  }
  return outer;
}

// The keys of a record's dict, made once per result, in the dict's order.
template <size_t N>
static Result<std::array<Ref, N>> interned_keys(const std::array<const char*, N>& texts) {
  std::array<Ref, N> keys;
  for (size_t i = 0; i < N; ++i) {
    keys[i] = new_interned_str(texts[i]);
    if (!keys[i]) return Error::raised();
  }
  return keys;
}

static Result<Ref> spans_list(const StoreView& state) {
  Result<std::array<Ref, 5>> keys = interned_keys<5>({"method", "route", "status", "start_ms", "end_ms"});
  if (!keys) return keys.error();
  const auto& [method, route, status, start_ms, end_ms] = *keys;
  Ref outer = new_list(0);
  if (!outer) return Error::raised();
  for (const Span& span : state.spans) {
    Ref dict = Ref::steal(PyDict_New());
    if (!dict) return Error::raised();
    if (Status s = set_item(dict.get(), method, new_str(span.method)); !s) return s.error();
    if (Status s = set_item(dict.get(), route, new_str(span.route)); !s) return s.error();
    if (Status s = set_item(dict.get(), status, new_int(span.status)); !s) return s.error();
    if (Status s = set_item(dict.get(), start_ms, new_float(span.start_ms)); !s) return s.error();
    if (Status s = set_item(dict.get(), end_ms, new_float(span.end_ms)); !s) return s.error();
    if (Status s = append(outer.get(), dict); !s) return s.error();
  }
  return outer;
}

// A query dict leads with its time, although the record leads with its text.
static Result<Ref> queries_list(const StoreView& state) {
  Result<std::array<Ref, 4>> keys = interned_keys<4>({"ts_ms", "sql", "duration_ms", "origin"});
  if (!keys) return keys.error();
  const auto& [ts_ms, sql, duration_ms, origin] = *keys;
  Ref outer = new_list(0);
  if (!outer) return Error::raised();
  for (const Query& query : state.queries) {
    Ref dict = Ref::steal(PyDict_New());
    if (!dict) return Error::raised();
    if (Status s = set_item(dict.get(), ts_ms, new_float(query.ts_ms)); !s) return s.error();
    if (Status s = set_item(dict.get(), sql, new_str(query.sql)); !s) return s.error();
    if (Status s = set_item(dict.get(), duration_ms, new_float(query.duration_ms)); !s) return s.error();
    if (Status s = set_item(dict.get(), origin, new_str(query.origin)); !s) return s.error();
    if (Status s = append(outer.get(), dict); !s) return s.error();
  }
  return outer;
}

static Status set_entry(PyObject* dict, const char* key, const Ref& value) {
  if (!value || PyDict_SetItemString(dict, key, value.get()) < 0) return Error::raised();
  return {};
}

Result<Ref> build_perf_result(const StoreView& state) {
  Ref duration_ms = new_float(state.duration_ms);
  if (!duration_ms) return Error::raised();
  Result<Ref> frames = frames_list(state);
  if (!frames) return frames.error();
  Result<Ref> stacks = stacks_list(state);
  if (!stacks) return stacks.error();
  Result<Ref> ts = ts_list(state);
  if (!ts) return ts.error();
  Result<Ref> tids = tids_list(state);
  if (!tids) return tids.error();
  Result<Ref> rss = rss_list(state);
  if (!rss) return rss.error();
  Result<Ref> spans = spans_list(state);
  if (!spans) return spans.error();
  Result<Ref> queries = queries_list(state);
  if (!queries) return queries.error();

  Ref dict = Ref::steal(PyDict_New());
  if (!dict) return Error::raised();
  if (Status s = set_entry(dict.get(), "frames", *frames); !s) return s.error();
  if (Status s = set_entry(dict.get(), "stacks", *stacks); !s) return s.error();
  if (Status s = set_entry(dict.get(), "ts", *ts); !s) return s.error();
  if (Status s = set_entry(dict.get(), "tids", *tids); !s) return s.error();
  if (Status s = set_entry(dict.get(), "rss", *rss); !s) return s.error();
  if (Status s = set_entry(dict.get(), "spans", *spans); !s) return s.error();
  if (Status s = set_entry(dict.get(), "queries", *queries); !s) return s.error();
  if (Status s = set_entry(dict.get(), "duration_ms", duration_ms); !s) return s.error();
  if (Status s = set_entry(dict.get(), "sample_count", new_uint(state.sample_count())); !s) return s.error();
  if (Status s = set_entry(dict.get(), "truncated", Ref::borrow(state.truncated ? Py_True : Py_False)); !s) {
    return s.error();
  }
  return dict;
}

}  // namespace cv

// The six `attach_` functions. `attach_maps` and `attach_python_info` turn
// the parsed memory-map file into Python objects; the other four have no
// implementation on this platform and answer with fixed texts.
#include "attach.h"

namespace cv {

static Status set_item(PyObject* dict, const char* key, Ref value) {
  if (!value) return Error::raised();
  if (PyDict_SetItemString(dict, key, value.get()) < 0) return Error::raised();
  return {};
}

static Ref new_str(std::string_view text) {
  return Ref::steal(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
}

static Ref new_int(uint64_t value) {
  return Ref::steal(PyLong_FromUnsignedLongLong(static_cast<unsigned long long>(value)));
}

static Result<Ref> make_mapping_dict(const MapEntry& entry) {
  Ref dict = Ref::steal(PyDict_New());
  if (!dict) return Error::raised();
  if (Status s = set_item(dict.get(), "start", new_int(entry.start)); !s) return s.error();
  if (Status s = set_item(dict.get(), "end", new_int(entry.end)); !s) return s.error();
  if (Status s = set_item(dict.get(), "perms", new_str(entry.perms)); !s) return s.error();
  if (Status s = set_item(dict.get(), "offset", new_int(entry.offset)); !s) return s.error();
  if (Status s = set_item(dict.get(), "path", new_str(entry.path)); !s) return s.error();
  return dict;
}

Result<Ref> make_mapping_list(std::span<const MapEntry> entries) {
  Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(entries.size())));
  if (!list) return Error::raised();
  for (size_t i = 0; i < entries.size(); ++i) {
    Result<Ref> dict = make_mapping_dict(entries[i]);
    if (!dict) return dict.error();  // the list's empty slots are safe to free
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), dict->release());
  }
  return list;
}

Result<Ref> attach_maps(int32_t pid) {
  Result<std::vector<MapEntry>> entries = parse_maps(pid);
  if (!entries) return Error::os_error("parse_maps failed: " + entries.error().message);
  return make_mapping_list(*entries);
}

// ---------------------------------------------------------------------------
// Telling an interpreter from its mappings.

bool contains_interpreter_library_name(std::string_view text) {
  return text.find("libpython") != std::string_view::npos;
}

static std::string_view file_name_of(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The shared library (libpython…) or the executable (python…).
static bool is_interpreter_candidate(const MapEntry& entry) {
  std::string_view name = file_name_of(entry.path);
  return contains_interpreter_library_name(name) || name.starts_with("python");
}

// A library mapping beats the executable, since the executable of an
// embedding program need not be called python; otherwise the first wins.
static const MapEntry* choose_interpreter_mapping(std::span<const MapEntry> entries) {
  const MapEntry* first_candidate = nullptr;
  for (const MapEntry& entry : entries) {
    if (!is_interpreter_candidate(entry)) continue;
    if (contains_interpreter_library_name(entry.path)) return &entry;
    if (!first_candidate) first_candidate = &entry;
  }
  return first_candidate;
}

Result<Ref> make_python_info(std::span<const MapEntry> entries) {
  const MapEntry* chosen = choose_interpreter_mapping(entries);

  Ref dict = Ref::steal(PyDict_New());
  if (!dict) return Error::raised();
  Status s = set_item(dict.get(), "is_python", Ref::steal(PyBool_FromLong(chosen != nullptr)));
  if (!s) return s.error();
  s = set_item(dict.get(), "interpreter_path",
               chosen ? new_str(chosen->path) : Ref::borrow(Py_None));
  if (!s) return s.error();
  s = set_item(dict.get(), "base", chosen ? new_int(chosen->start) : Ref::borrow(Py_None));
  if (!s) return s.error();
  s = set_item(dict.get(), "maps_count", Ref::steal(PyLong_FromSize_t(entries.size())));
  if (!s) return s.error();
  return dict;
}

Result<Ref> attach_python_info(int32_t pid) {
  Result<std::vector<MapEntry>> entries = parse_maps(pid);
  if (!entries) return Error::os_error("python_info failed: " + entries.error().message);
  return make_python_info(*entries);
}

// ---------------------------------------------------------------------------
// Not implemented on this platform: the arguments are checked by the binding
// layer, and their values are never looked at.

static Result<Ref> read_remote_memory(int32_t, uint64_t, uint64_t) {
  return Error::os_error("remote memory reading is only implemented on Linux");
}

Result<Ref> attach_read_mem(int32_t pid, uint64_t addr, uint64_t len) {
  Result<Ref> bytes = read_remote_memory(pid, addr, len);
  if (!bytes) return Error::os_error("read_mem failed: " + bytes.error().message);
  return bytes;
}

Result<Ref> attach_interpreter_info(int32_t) {
  return Error::os_error("interpreter introspection is only implemented on Linux");
}

Result<Ref> attach_sample(int32_t) {
  return Error::os_error("remote sampling is only implemented on Linux");
}

Result<Ref> attach_forget(int32_t) { return Ref::borrow(Py_None); }

}  // namespace cv

// The reader of a process's memory-map file, /proc/<pid>/maps. Parsing is a
// pure function of the text, one line at a time, so crafted text tests it
// without a process behind it; only `parse_maps` touches the file system.
// Nothing here calls the interpreter.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../error.h"

namespace cv {

// One mapping, as one line of the file describes it.
struct MapEntry {
  std::string perms;   // second field, unchanged (may be empty)
  std::string path;    // sixth field without surrounding whitespace; "" when absent
  uint64_t start = 0;  // first field, before its first '-'
  uint64_t end = 0;    // first field, after that '-'
  uint64_t offset = 0;  // third field; 0 when it is not a hexadecimal number
};

// An optional single '+' and one or more hexadecimal digits, below 2^64.
std::optional<uint64_t> parse_hex(std::string_view text);

// One line without its line break. A line that describes no mapping gives an
// Error that names why; callers skip such lines, they never raise it.
Result<MapEntry> parse_maps_line(std::string_view line);

// Every mapping of the file's text (UTF-8), in file order.
std::vector<MapEntry> parse_maps_text(std::string_view text);

// Reads "/proc/{pid}/maps" afresh and parses all of it. The error is an
// OSError holding only the reason: "{strerror} (os error {errno})" or
// "stream did not contain valid UTF-8".
Result<std::vector<MapEntry>> parse_maps(int32_t pid);

}  // namespace cv

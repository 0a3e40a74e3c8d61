// Reading and parsing /proc/<pid>/maps. A line looks like
//   7f3a1c000000-7f3a1c021000 rw-p 00000000 00:00 0          [heap]
// and is cut into at most six fields; the sixth, the path, is the rest of the
// line, so blanks inside a file name survive. Lines that describe no mapping
// are dropped without a word: the file is the kernel's, and one odd line must
// not cost the caller every other mapping.
#include "maps.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "../text/unicode.h"
#include "../text/utf8.h"

namespace cv {

// ---------------------------------------------------------------------------
// Text: hexadecimal numbers.

std::optional<uint64_t> parse_hex(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    unsigned digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    if (value > (UINT64_MAX >> 4)) return std::nullopt;  // the next shift drops bits
    value = (value << 4) | digit;
  }
  return value;
}

// ---------------------------------------------------------------------------
// Lines.

namespace {

// Cuts fields off the front of one line. Every single whitespace character
// ends a field, so two in a row leave an empty field between them; the text
// after the last separator is a field even when it is empty.
class FieldCursor {
 public:
  explicit FieldCursor(std::string_view line) : rest_(line) {}

  std::optional<std::string_view> next() {
    if (done_) return std::nullopt;
    for (size_t i = 0; i < rest_.size(); ++i) {
      size_t width = white_space_width(rest_, i);
      if (width == 0) continue;
      std::string_view field = rest_.substr(0, i);
      rest_.remove_prefix(i + width);
      return field;
    }
    done_ = true;
    return rest_;
  }

  // Everything after the fields cut so far, or nothing when the last field
  // reached the end of the line.
  std::optional<std::string_view> remainder() const {
    if (done_) return std::nullopt;
    return rest_;
  }

 private:
  std::string_view rest_;
  bool done_ = false;
};

}  // namespace

Result<MapEntry> parse_maps_line(std::string_view line) {
  // address perms offset device inode [path]
  FieldCursor cursor(line);
  std::string_view fields[5];
  for (std::string_view& field : fields) {
    std::optional<std::string_view> next = cursor.next();
    if (!next) return Error::value_error("fewer than five fields");
    field = *next;
  }
  std::string_view range = fields[0];
  size_t dash = range.find('-');
  if (dash == std::string_view::npos) return Error::value_error("address range without '-'");
  std::optional<uint64_t> start = parse_hex(range.substr(0, dash));
  std::optional<uint64_t> end = parse_hex(range.substr(dash + 1));
  if (!start || !end) return Error::value_error("address is not a hexadecimal number");

  MapEntry entry;
  entry.start = *start;
  entry.end = *end;
  entry.offset = parse_hex(fields[2]).value_or(0);
  entry.perms.assign(fields[1]);
  entry.path.assign(trim_white_space(cursor.remainder().value_or(std::string_view())));
  return entry;
}

std::vector<MapEntry> parse_maps_text(std::string_view text) {
  std::vector<MapEntry> entries;
  entries.reserve(text.size() / 80);  // a typical line with a path
  size_t pos = 0;
  while (pos < text.size()) {  // text after the last LF is a line only when not empty
    size_t lf = text.find('\n', pos);
    std::string_view line;
    if (lf == std::string_view::npos) {
      line = text.substr(pos);  // a CR here stays: only CR LF ends a line
      pos = text.size();
    } else {
      line = text.substr(pos, lf - pos);
      if (line.ends_with('\r')) line.remove_suffix(1);
      pos = lf + 1;
    }
    Result<MapEntry> entry = parse_maps_line(line);
    if (entry) entries.push_back(std::move(*entry));
  }
  return entries;
}

// ---------------------------------------------------------------------------
// The file.

namespace {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);  // read-only: a failing close loses nothing
  }
  int get() const noexcept { return fd_; }

 private:
  int fd_;
};

}  // namespace

// Picks the right reading of whichever strerror_r the C library declares:
// GNU returns the text, XSI fills the buffer and returns a status.
[[maybe_unused]] static const char* strerror_text(const char* text, const char*) { return text; }
[[maybe_unused]] static const char* strerror_text(int status, const char* buffer) {
  return status == 0 ? buffer : "Unknown error";
}

static Error os_error_from(int number) {
  char buffer[256] = {};
  const char* text = strerror_text(strerror_r(number, buffer, sizeof buffer), buffer);
  return Error::os_error(std::string(text) + " (os error " + std::to_string(number) + ")");
}

// The whole file or an error, never a part. /proc files report size 0, so
// the buffer grows until a read returns nothing.
static Result<std::string> read_whole_file(const std::string& path) {
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return os_error_from(errno);
  FileDescriptor file(fd);

  std::string data(16384, '\0');
  size_t used = 0;
  for (;;) {
    if (data.size() - used < 4096) data.resize(data.size() * 2);
    ssize_t n = ::read(file.get(), data.data() + used, data.size() - used);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return os_error_from(errno);
    if (n == 0) break;
    used += static_cast<size_t>(n);
  }
  data.resize(used);
  return data;
}

Result<std::vector<MapEntry>> parse_maps(int32_t pid) {
  Result<std::string> text = read_whole_file("/proc/" + std::to_string(pid) + "/maps");
  if (!text) return text.error();
  // A file name may hold any bytes; refuse the whole file rather than hand
  // out paths that are not text.
  if (!is_valid_utf8(*text)) return Error::os_error("stream did not contain valid UTF-8");
  return parse_maps_text(*text);
}

}  // namespace cv

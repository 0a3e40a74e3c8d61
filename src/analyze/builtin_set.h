// The built-in names that fixes may rely on, as a set of bits. A fix that
// recognises a bare built-in callee (`len(x) == 0` becoming `not x`) or writes
// one into its replacement (`max(xs)`) holds only while the name means the
// built-in; the driver withholds it in a file that binds the name itself.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace cv {

// Sorted, for a binary search: every name the file binds is looked up.
inline constexpr auto RELIED_BUILTIN_NAMES = std::to_array<std::string_view>({
    "AssertionError", "BaseException", "Exception", "all", "any", "ascii", "bool",
    "bytes", "callable", "dict", "filter", "float", "frozenset", "hasattr", "int",
    "isinstance", "issubclass", "len", "list", "map", "max", "min", "print", "range", "repr",
    "reversed", "set", "sorted", "str", "sum", "tuple", "type", "zip",
});

static_assert(std::ranges::is_sorted(RELIED_BUILTIN_NAMES) &&
              std::ranges::adjacent_find(RELIED_BUILTIN_NAMES) == RELIED_BUILTIN_NAMES.end());
static_assert(RELIED_BUILTIN_NAMES.size() < 64, "one bit per name");

namespace detail {
// Not constexpr: naming a built-in that the table lacks stops the build.
inline void builtin_not_in_table() {}
}  // namespace detail

class BuiltinSet {
 public:
  constexpr BuiltinSet() = default;

  // The set of `names`, each of which must be in the table.
  static consteval BuiltinSet of(std::initializer_list<std::string_view> names) {
    BuiltinSet set;
    for (std::string_view name : names) {
      const auto* at = std::ranges::find(RELIED_BUILTIN_NAMES, name);
      if (at == RELIED_BUILTIN_NAMES.end()) detail::builtin_not_in_table();
      set.bits_ |= bit(static_cast<size_t>(at - RELIED_BUILTIN_NAMES.begin()));
    }
    return set;
  }

  // The set holding `name` when the table has it, else the empty set.
  static BuiltinSet named(std::string_view name) noexcept {
    const auto* at = std::ranges::lower_bound(RELIED_BUILTIN_NAMES, name);
    BuiltinSet set;
    if (at != RELIED_BUILTIN_NAMES.end() && *at == name) {
      set.bits_ = bit(static_cast<size_t>(at - RELIED_BUILTIN_NAMES.begin()));
    }
    return set;
  }

  static constexpr BuiltinSet all() {
    BuiltinSet set;
    set.bits_ = (uint64_t{1} << RELIED_BUILTIN_NAMES.size()) - 1;
    return set;
  }

  constexpr bool empty() const noexcept { return bits_ == 0; }
  constexpr bool overlaps(BuiltinSet other) const noexcept { return (bits_ & other.bits_) != 0; }
  constexpr BuiltinSet operator|(BuiltinSet other) const noexcept {
    BuiltinSet set;
    set.bits_ = bits_ | other.bits_;
    return set;
  }
  constexpr BuiltinSet& operator|=(BuiltinSet other) noexcept {
    bits_ |= other.bits_;
    return *this;
  }

 private:
  static constexpr uint64_t bit(size_t index) noexcept { return uint64_t{1} << index; }
  uint64_t bits_ = 0;
};

}  // namespace cv

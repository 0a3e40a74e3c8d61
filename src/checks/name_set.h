// The set of names that several rule families keep per scope or per loop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace cv {

// A set of names, held as views into the tree (which outlives every use within
// one call) in one open-addressed table: adding a name costs a hash and a
// probe, and allocates only when the table grows.
class NameSet {
 public:
  NameSet() = default;
  NameSet(NameSet&& other) noexcept
      : slots_(std::exchange(other.slots_, {})), size_(std::exchange(other.size_, 0)) {}
  NameSet& operator=(NameSet&& other) noexcept {
    slots_ = std::exchange(other.slots_, {});
    size_ = std::exchange(other.size_, 0);
    return *this;
  }

  void insert(std::string_view name);
  bool contains(std::string_view name) const noexcept;
  // Adds every name of `other`, whose contents are unspecified afterwards.
  void merge(NameSet& other);
  void clear() noexcept;

 private:
  struct Slot {
    std::string_view name;
    uint64_t hash = 0;
    bool occupied = false;
  };
  void insert_hashed(std::string_view name, uint64_t hash);
  void grow();

  std::vector<Slot> slots_;  // empty, or a power of two in size
  size_t size_ = 0;
};

}  // namespace cv

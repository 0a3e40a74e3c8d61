// An open-addressed hash set of name views: linear probing, load kept under
// three quarters, the hash stored beside each name so growing never rehashes.
#include "name_set.h"

#include <cstring>

namespace cv {

// Eight bytes a step, then a final mix so that the low bits, which pick the
// slot, depend on every byte. Every Name read goes through here.
static uint64_t hash_name(std::string_view name) noexcept {
  constexpr uint64_t MULTIPLIER = 0x9E3779B97F4A7C15ULL;
  uint64_t hash = name.size() * MULTIPLIER;
  size_t at = 0;
  for (; at + 8 <= name.size(); at += 8) {
    uint64_t word = 0;
    std::memcpy(&word, name.data() + at, 8);
    hash = (hash ^ word) * MULTIPLIER;
  }
  uint64_t tail = 0;
  for (size_t shift = 0; at < name.size(); ++at, shift += 8) {
    tail |= uint64_t{static_cast<unsigned char>(name[at])} << shift;
  }
  hash = (hash ^ tail) * MULTIPLIER;
  return hash ^ (hash >> 29);
}

void NameSet::insert(std::string_view name) { insert_hashed(name, hash_name(name)); }

void NameSet::insert_hashed(std::string_view name, uint64_t hash) {
  if ((size_ + 1) * 4 > slots_.size() * 3) grow();  // keep the load under 3/4
  const size_t mask = slots_.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    Slot& slot = slots_[i];
    if (!slot.occupied) {
      slot = Slot{name, hash, true};
      ++size_;
      return;
    }
    if (slot.hash == hash && slot.name == name) return;
  }
}

bool NameSet::contains(std::string_view name) const noexcept {
  if (size_ == 0 || slots_.empty()) return false;
  const uint64_t hash = hash_name(name);
  const size_t mask = slots_.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (!slot.occupied) return false;
    if (slot.hash == hash && slot.name == name) return true;
  }
}

void NameSet::merge(NameSet& other) {
  if (other.size_ > size_) {  // insert the smaller table into the larger
    std::swap(slots_, other.slots_);
    std::swap(size_, other.size_);
  }
  for (const Slot& slot : other.slots_) {
    if (slot.occupied) insert_hashed(slot.name, slot.hash);
  }
}

void NameSet::clear() noexcept {
  if (size_ == 0) return;
  for (Slot& slot : slots_) slot.occupied = false;
  size_ = 0;
}

void NameSet::grow() {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(old.empty() ? 16 : old.size() * 2, Slot{});
  size_ = 0;
  for (const Slot& slot : old) {
    if (slot.occupied) insert_hashed(slot.name, slot.hash);
  }
}

}  // namespace cv

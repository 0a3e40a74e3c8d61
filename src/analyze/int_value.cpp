// Decimal text of integer constants of any size. The interpreter's own
// int-to-str refuses very long numbers, so rules write them through this.
#include <algorithm>
#include <vector>

#include "tree.h"

namespace cv {

std::string IntValue::to_decimal() const {
  if (fits_u64()) return std::to_string(low_u64());
  // Repeatedly divide a copy of the magnitude by 10^19, collecting
  // nineteen-digit chunks from the least significant end.
  constexpr uint64_t CHUNK = 10'000'000'000'000'000'000ULL;
  std::vector<uint64_t> rest(limbs.begin(), limbs.end());
  std::vector<uint64_t> chunks;
  while (!rest.empty()) {
    unsigned __int128 remainder = 0;
    for (size_t i = rest.size(); i-- > 0;) {
      unsigned __int128 cur = (remainder << 64) | rest[i];
      rest[i] = static_cast<uint64_t>(cur / CHUNK);
      remainder = cur % CHUNK;
    }
    chunks.push_back(static_cast<uint64_t>(remainder));
    while (!rest.empty() && rest.back() == 0) rest.pop_back();
  }
  std::string out = std::to_string(chunks.back());
  for (size_t i = chunks.size() - 1; i-- > 0;) {
    std::string part = std::to_string(chunks[i]);
    out.append(19 - part.size(), '0');
    out += part;
  }
  return out;
}

}  // namespace cv

// CRC-32C (Castagnoli) of bytes that arrive in pieces: a check that a file
// holds the bytes it was written from, fast enough to read a large one back
// (the processor's own instruction where there is one).
#pragma once

#include <cstdint>
#include <string_view>

namespace orvane::local::util {

class Crc32c {
 public:
  void update(std::string_view bytes);
  std::uint32_t value() const { return ~state_; }
  static std::uint32_t of(std::string_view bytes) {
    Crc32c c;
    c.update(bytes);
    return c.value();
  }

 private:
  std::uint32_t state_ = 0xffffffffu;
};

}  // namespace orvane::local::util

/*
 * Computes CRC-32C over bytes that arrive in pieces, choosing once per process between the SSE4.2
 * crc32 instruction and a byte table. Both paths take and return the running state uninverted, so
 * Crc32c keeps it across update() calls and inverts it only in value().
 */
#include "util/crc32c.h"

#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <nmmintrin.h>
#endif

namespace orvane::local::util {

namespace {

constexpr std::uint32_t kPolynomial = 0x82f63b78u;  // reflected Castagnoli

constexpr std::array<std::uint32_t, 256> make_table() {
  std::array<std::uint32_t, 256> t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    // Shifts the byte out bit by bit, lowest first, folding in the polynomial each time a 1
    // leaves.
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ kPolynomial : c >> 1;
    t[i] = c;
  }
  return t;
}
constexpr auto kTable = make_table();

std::uint32_t portable(std::uint32_t crc, const unsigned char* p, std::size_t n) {
  while (n--) crc = kTable[(crc ^ *p++) & 0xff] ^ (crc >> 8);
  return crc;
}

#if defined(__x86_64__)
__attribute__((target("sse4.2"))) std::uint32_t with_sse42(std::uint32_t crc,
                                                           const unsigned char* p, std::size_t n) {
  std::uint64_t c = crc;
  // Eight bytes per instruction; memcpy reads the word at any alignment, and the leftover bytes go
  // one at a time below.
  for (; n >= 8; n -= 8, p += 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    c = _mm_crc32_u64(c, word);
  }
  // The 64-bit instruction leaves the upper half zero, so narrowing here loses nothing.
  std::uint32_t c32 = static_cast<std::uint32_t>(c);
  for (; n > 0; --n) c32 = _mm_crc32_u8(c32, *p++);
  return c32;
}

const bool kHasSse42 = __builtin_cpu_supports("sse4.2");
#endif

}  // namespace

void Crc32c::update(std::string_view bytes) {
  auto p = reinterpret_cast<const unsigned char*>(bytes.data());
#if defined(__x86_64__)
  if (kHasSse42) {
    state_ = with_sse42(state_, p, bytes.size());
    return;
  }
#endif
  state_ = portable(state_, p, bytes.size());
}

}  // namespace orvane::local::util

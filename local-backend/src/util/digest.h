// A digest of bytes that arrive in pieces (BLAKE2b, 32 bytes: several times
// faster than SHA-256 here), as lower-case hex.
#pragma once

#include <sodium.h>

#include <string>
#include <string_view>

#include "util/text.h"

namespace orvane::local::util {

class Digest {
 public:
  Digest() { crypto_generichash_init(&state_, nullptr, 0, kBytes); }
  void update(std::string_view bytes) {
    crypto_generichash_update(&state_, reinterpret_cast<const unsigned char*>(bytes.data()),
                              bytes.size());
  }
  // The digest of bytes all at hand.
  static std::string of(std::string_view bytes) {
    Digest d;
    d.update(bytes);
    return d.hex();
  }
  // Ends the digest; the object is spent afterwards.
  std::string hex() {
    unsigned char out[kBytes];
    crypto_generichash_final(&state_, out, kBytes);
    return text::hex(std::string_view(reinterpret_cast<const char*>(out), kBytes));
  }

 private:
  static constexpr std::size_t kBytes = 32;
  crypto_generichash_state state_;
};

}  // namespace orvane::local::util

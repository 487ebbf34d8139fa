// SHA-256 of bytes that arrive in pieces, as lower-case hex.
#pragma once

#include <sodium.h>

#include <string>
#include <string_view>

#include "util/text.h"

namespace orvane::local::util {

class Sha256 {
 public:
  Sha256() { crypto_hash_sha256_init(&state_); }
  void update(std::string_view bytes) {
    crypto_hash_sha256_update(&state_, reinterpret_cast<const unsigned char*>(bytes.data()),
                              bytes.size());
  }
  // Ends the digest; the object is spent afterwards.
  std::string hex() {
    unsigned char out[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&state_, out);
    return text::hex(std::string_view(reinterpret_cast<const char*>(out), sizeof out));
  }

 private:
  crypto_hash_sha256_state state_;
};

}  // namespace orvane::local::util

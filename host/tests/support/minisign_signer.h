// Makes minisign key pairs and signatures at test time.
#pragma once

#include <sodium.h>

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace orvane::host::testing {

inline std::string to_base64(const std::vector<uint8_t>& bytes) {
  // sodium_base64_ENCODED_LEN counts the terminating NUL, so the buffer starts one byte longer
  // than the text.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  // Trims to the text libsodium wrote and drops that NUL: for 3 input bytes the buffer is 5 long
  // and the result is 4.
  out.resize(std::strlen(out.c_str()));
  return out;
}

inline std::string to_base64(std::string_view text) {
  return to_base64(std::vector<uint8_t>(text.begin(), text.end()));
}

class MinisignSigner {
 public:
  MinisignSigner() {
    if (sodium_init() < 0) std::abort();
    crypto_sign_keypair(pk_, sk_);
    // Each signer gets a fresh random key id, which goes into its public key and into every
    // signature it makes.
    randombytes_buf(key_id_, sizeof key_id_);
  }

  // The base64 text of the public-key file, as the updater's settings hold it.
  std::string public_key() const {
    // The key line is two algorithm bytes, the 8-byte key id and the 32-byte public key. It is
    // base64-encoded inside a key file, and that file's whole text is encoded again.
    std::vector<uint8_t> raw = {'E', 'd'};
    raw.insert(raw.end(), key_id_, key_id_ + 8);
    raw.insert(raw.end(), pk_, pk_ + 32);
    return to_base64("untrusted comment: minisign public key\n" + to_base64(raw) + "\n");
  }

  // The base64 text of a signature file over `data`.
  std::string sign(std::span<const uint8_t> data, bool prehashed = true,
                   const std::string& trusted = "timestamp:1700000000\tfile:installer") const {
    uint8_t sig[64];
    // Prehashed mode signs the 64-byte BLAKE2b digest of the data and marks the line 'ED'. Plain
    // mode signs the data itself and marks it 'Ed'.
    if (prehashed) {
      uint8_t digest[64];
      crypto_generichash(digest, sizeof digest, data.data(), data.size(), nullptr, 0);
      crypto_sign_detached(sig, nullptr, digest, sizeof digest, sk_);
    } else {
      crypto_sign_detached(sig, nullptr, data.data(), data.size(), sk_);
    }
    std::vector<uint8_t> line = {'E', uint8_t(prehashed ? 'D' : 'd')};
    line.insert(line.end(), key_id_, key_id_ + 8);
    line.insert(line.end(), sig, sig + 64);
    // The global signature covers the 64 signature bytes followed by the trusted comment, so
    // changing that comment makes it fail.
    std::vector<uint8_t> global_input(sig, sig + 64);
    global_input.insert(global_input.end(), trusted.begin(), trusted.end());
    uint8_t global[64];
    crypto_sign_detached(global, nullptr, global_input.data(), global_input.size(), sk_);
    std::string file = "untrusted comment: signature from minisign secret key\n" + to_base64(line) +
                       "\ntrusted comment: " + trusted + "\n" +
                       to_base64(std::vector<uint8_t>(global, global + 64)) + "\n";
    return to_base64(file);
  }

  std::string sign(const std::string& text, bool prehashed = true) const {
    return sign(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), prehashed);
  }

 private:
  uint8_t pk_[crypto_sign_PUBLICKEYBYTES];
  uint8_t sk_[crypto_sign_SECRETKEYBYTES];
  uint8_t key_id_[8];
};

inline std::vector<uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

}  // namespace orvane::host::testing

// minisign signature checks (Ed25519, plain or BLAKE2b-512 prehashed), with
// the trusted comment's own signature.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace orvane::host::updater {

struct MinisignPublicKey {
  std::array<uint8_t, 8> key_id;
  std::array<uint8_t, 32> key;
};

// `text` is the base64 form of a minisign public-key file (the updater's
// configured `pubkey`).
std::variant<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view text);

// Checks `data` against `signature`, the base64 form of a minisign signature
// file. Returns the error text, or nothing when the signature holds.
std::optional<std::string> minisign_verify(const MinisignPublicKey& key, std::string_view signature,
                                           std::span<const uint8_t> data);

}  // namespace orvane::host::updater

// The sign-in settings of the project's config.toml, the file the hosted
// project is configured from, so that the local back end reads the same
// values instead of keeping copies: [auth] enable_signup, and [auth.email]
// enable_signup, otp_expiry and max_frequency.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orvane::local::auth {

struct SignInConfig {
  std::int64_t code_lifetime = 0;  // seconds a code stays valid
  std::int64_t code_pause = 0;     // seconds between two codes to one address
  bool signup = false;             // codes may create users for unknown addresses
};

struct ConfigError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Throws ConfigError naming the key that is missing or wrong.
SignInConfig parse_sign_in_config(std::string_view toml);
SignInConfig read_sign_in_config(const std::string& path);

// A duration as the file writes it ("60s", "1m30s", "2h"), in seconds.
std::optional<std::int64_t> parse_duration(std::string_view text);

}  // namespace orvane::local::auth

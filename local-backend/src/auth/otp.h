// The rules of e-mailed sign-in codes, apart from where they are stored:
// six digits, kept only as a keyed digest, one use, a bounded lifetime and a
// bounded number of wrong tries.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::local::auth {

inline constexpr int kCodeMaxAttempts = 5;
inline constexpr std::int64_t kCodeMaxLifetimeSeconds = 600;

std::string new_code();  // six decimal digits, uniformly drawn
// Keyed digest of (address, code): what the database keeps instead of the code.
std::string code_digest(std::string_view secret, std::string_view email, std::string_view code);

// Trimmed and lower-cased; nullopt when it does not look like an address.
std::optional<std::string> normalize_email(std::string_view email);

struct StoredCode {
  std::string digest;
  int attempts = 0;     // wrong tries so far
  bool expired = false;
};

enum class CodeVerdict {
  accepted,  // mark it used
  wrong,     // count one more wrong try
  killed,    // wrong, and that was the last try: mark it used
  expired,   // no live code
};

CodeVerdict judge_code(const std::optional<StoredCode>& stored, std::string_view typed_digest);

// Seconds to wait before another code may go to the same address, or 0.
std::int64_t send_wait_seconds(std::optional<double> seconds_since_last, std::int64_t rate_seconds);

}  // namespace orvane::local::auth

// The rules of e-mailed sign-in codes, apart from where they are stored:
// six digits, kept only as a keyed digest, one use, a bounded lifetime, a
// bounded number of wrong tries per code and per address, and a bounded
// number of codes per address.
//
// What the bounds give: each try hits with a chance of one in 10^6. One
// address gets at most 30 codes a day with 5 tries each, so at most 150
// tries a day can reach it: a chance of at most 0.015 % of guessing its code
// within a day. The 20 wrong tries an hour hold it under 0.05 % (480 a day)
// on their own, whatever the number of codes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::local::auth {

inline constexpr int kCodeMaxAttempts = 5;

// At most `count` events for one address in any `window_seconds`.
struct Bound {
  int count;
  std::int64_t window_seconds;
};
inline constexpr Bound kCodesPerDay{30, 24 * 3600};
inline constexpr Bound kWrongTriesPerHour{20, 3600};

std::string new_code();  // six decimal digits, uniformly drawn
// Keyed digest of (address, code): what the database keeps instead of the code.
std::string code_digest(std::string_view secret, std::string_view email, std::string_view code);

// Trimmed and lower-cased; nullopt when it does not look like an address.
std::optional<std::string> normalize_email(std::string_view email);

struct StoredCode {
  std::string digest;
  int attempts = 0;  // wrong tries so far
  bool expired = false;
};

enum class CodeVerdict {
  accepted,  // mark it used
  wrong,     // count one more wrong try
  killed,    // wrong, and that was the last try: mark it used
  expired,   // no live code
};

CodeVerdict judge_code(const std::optional<StoredCode>& stored, std::string_view typed_digest);

// Seconds to wait before one more event fits in a window of that many
// seconds, given how long ago the oldest event that still counts happened
// (the bound's count-th newest; nullopt when there were fewer), or 0.
std::int64_t wait_seconds(std::optional<double> age_of_oldest_counted, std::int64_t window_seconds);

}  // namespace orvane::local::auth

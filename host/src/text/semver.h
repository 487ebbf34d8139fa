// Semantic versions, compared in semantic-version precedence.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::host::text {

struct SemVer {
  uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;  // pre-release identifiers; empty for a release
  std::string build;             // ignored in comparisons

  // "x.y.z[-pre][+build]": numbers without leading zeros, identifiers of
  // letters, digits and "-"; nothing for any other text.
  static std::optional<SemVer> parse(std::string_view text);
  std::string to_string() const;
  // Every field, build metadata included (unlike the precedence below).
  friend bool operator==(const SemVer&, const SemVer&) = default;
};

// Precedence: numbers first, a pre-release below its release, identifiers
// compared numerically when both are numbers, else as text; build ignored.
std::strong_ordering compare(const SemVer& a, const SemVer& b);
inline bool operator<(const SemVer& a, const SemVer& b) { return compare(a, b) < 0; }
inline bool operator>(const SemVer& a, const SemVer& b) { return compare(a, b) > 0; }

}  // namespace orvane::host::text

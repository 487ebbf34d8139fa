// Semantic versions, compared in semantic-version precedence.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::host::updater {

struct SemVer {
  uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;  // pre-release identifiers; empty for a release
  std::string build;             // ignored in comparisons

  static std::optional<SemVer> parse(std::string_view text);
  std::string to_string() const;
};

// Precedence: numbers first, a pre-release below its release, identifiers
// compared numerically when both are numbers, else as text; build ignored.
std::strong_ordering compare(const SemVer& a, const SemVer& b);
inline bool operator<(const SemVer& a, const SemVer& b) { return compare(a, b) < 0; }
inline bool operator>(const SemVer& a, const SemVer& b) { return compare(a, b) > 0; }

}  // namespace orvane::host::updater

/*
 * Parses, prints and orders semantic versions: parse strips build metadata after the first '+',
 * then pre-release identifiers after the first '-', then needs exactly three canonical numbers;
 * compare applies precedence over the numeric core and then over the pre-release list.
 */
#include "text/semver.h"

#include <algorithm>
#include <cctype>

#include "text/text.h"

namespace orvane::host::text {
namespace {

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool identifier_ok(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-';
  });
}

}  // namespace

std::optional<SemVer> SemVer::parse(std::string_view text) {
  SemVer v;
  // Build is cut first so that a '-' inside it, as in "1.0.0+exp-sha", is not read as the start of
  // a pre-release.
  if (size_t plus = text.find('+'); plus != std::string_view::npos) {
    std::string_view build = text.substr(plus + 1);
    for (std::string_view id : split(build, '.'))
      if (!identifier_ok(id)) return std::nullopt;
    v.build = std::string(build);
    text = text.substr(0, plus);
  }
  if (size_t dash = text.find('-'); dash != std::string_view::npos) {
    // Text after the dash may hold more dashes, which identifier_ok accepts; an empty tail such as
    // "1.2.3-" splits into one empty identifier and fails.
    for (std::string_view id : split(text.substr(dash + 1), '.')) {
      if (!identifier_ok(id)) return std::nullopt;
      // parse_canonical_u64 also fails past the uint64 range, so such a numeric identifier is
      // refused rather than kept as text.
      if (all_digits(id) && !parse_canonical_u64(id)) return std::nullopt;  // leading zero
      v.pre.emplace_back(id);
    }
    text = text.substr(0, dash);
  }
  std::vector<std::string_view> core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  auto a = parse_canonical_u64(core[0]), b = parse_canonical_u64(core[1]),
       c = parse_canonical_u64(core[2]);
  if (!a || !b || !c) return std::nullopt;
  v.major = *a;
  v.minor = *b;
  v.patch = *c;
  return v;
}

std::string SemVer::to_string() const {
  std::string s = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  for (size_t i = 0; i < pre.size(); ++i) s += (i == 0 ? "-" : ".") + pre[i];
  if (!build.empty()) s += "+" + build;
  return s;
}

std::strong_ordering compare(const SemVer& a, const SemVer& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  if (a.pre.empty() && b.pre.empty()) return std::strong_ordering::equal;
  // A release outranks any pre-release of the same core: 1.0.0 > 1.0.0-rc.1.
  if (a.pre.empty()) return std::strong_ordering::greater;
  if (b.pre.empty()) return std::strong_ordering::less;
  for (size_t i = 0; i < std::min(a.pre.size(), b.pre.size()); ++i) {
    auto na = parse_canonical_u64(a.pre[i]), nb = parse_canonical_u64(b.pre[i]);
    if (na && nb) {
      if (auto c = *na <=> *nb; c != 0) return c;
    } else if (na) {
      return std::strong_ordering::less;  // numbers sort below text
    } else if (nb) {
      return std::strong_ordering::greater;
    } else if (auto c = a.pre[i].compare(b.pre[i]); c != 0) {
      return c < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
    }
  }
  // When all shared identifiers are equal, more identifiers rank higher, so 1.0.0-alpha <
  // 1.0.0-alpha.1.
  return a.pre.size() <=> b.pre.size();
}

}  // namespace orvane::host::text

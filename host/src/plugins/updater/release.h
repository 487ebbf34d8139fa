// The updater's pure parts: the target it runs on, the endpoint's
// placeholders, the release manifest and the choice of its platform entry.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "text/semver.h"

namespace orvane::host::updater {

// What this executable is and how it was installed. The installed kind names
// the installer in the manifest's first platform key.
struct UpdaterTarget {
  std::string os;              // "windows", "linux"
  std::string arch;            // "x86_64"
  std::string installed_kind;  // "nsis" on Windows (the setup executable), "setup" on Linux
};

UpdaterTarget windows_target();
UpdaterTarget linux_target();
UpdaterTarget current_target();

// "<os>-<arch>-<kind>" then "<os>-<arch>".
std::vector<std::string> platform_keys(const UpdaterTarget& target);

// Fills "{{current_version}}", "{{target}}", "{{arch}}" and "{{bundle_type}}",
// also in their percent-encoded forms.
std::string substitute_endpoint(std::string_view endpoint, std::string_view current_version,
                                const UpdaterTarget& target);

// https always; plain http only to a loopback host (the local back end), where
// the signature still guards what is downloaded.
bool transport_allowed(std::string_view url);

struct PlatformEntry {
  std::string url;
  std::string signature;
};

struct ReleaseManifest {
  text::SemVer version;
  std::string version_text;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;  // RFC 3339
  std::optional<nlohmann::json> platforms;
  std::optional<PlatformEntry> top_level;  // a manifest without `platforms`
  nlohmann::json raw;
};

// The longest manifest read: far above a real one, which is a few hundred
// bytes besides its notes.
inline constexpr std::size_t kMaxManifestBytes = 1024 * 1024;
// The deepest nesting of objects and arrays a manifest may have; a real one
// has three levels.
inline constexpr int kMaxManifestDepth = 8;

// Parses the manifest's text. Copying and writing a JSON value recurse, so
// one nested deeper than kMaxManifestDepth is refused here, before either.
std::variant<nlohmann::json, std::string> parse_manifest_text(std::string_view text);

// Reads a manifest; the error is a text.
std::variant<ReleaseManifest, std::string> parse_manifest(const nlohmann::json& raw);

// The first of `keys` whose entry has both `url` and `signature`; for a
// manifest without `platforms`, its top-level pair.
std::variant<PlatformEntry, std::string> choose_platform(const ReleaseManifest& m,
                                                         const std::vector<std::string>& keys);

// Whether the text is an RFC 3339 date-time ("2024-05-01T12:00:00.000Z").
bool is_rfc3339(std::string_view text);

}  // namespace orvane::host::updater

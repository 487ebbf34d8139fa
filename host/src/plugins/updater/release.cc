/*
 * Pure helpers for the update check: the build's target and the platform keys derived from it,
 * endpoint placeholder filling, the transport rule for URLs, an RFC 3339 shape check, and manifest
 * parsing. Updater::check uses them in order: substitute_endpoint and transport_allowed on each
 * endpoint, parse_manifest_text and then parse_manifest on the answer, and choose_platform with
 * platform_keys to pick the url and signature.
 */
#include "plugins/updater/release.h"

#include <cctype>

#include "text/json_bounds.h"
#include "text/text.h"

namespace orvane::host::updater {

UpdaterTarget windows_target() { return {"windows", "x86_64", "nsis"}; }
UpdaterTarget linux_target() { return {"linux", "x86_64", "setup"}; }

// Chosen at compile time: a Windows build reports the Windows target, every other build the Linux
// one.
UpdaterTarget current_target() {
#ifdef _WIN32
  return windows_target();
#else
  return linux_target();
#endif
}

std::vector<std::string> platform_keys(const UpdaterTarget& t) {
  // Most specific key first, so choose_platform prefers it; Windows gives "windows-x86_64-nsis",
  // then "windows-x86_64".
  return {t.os + "-" + t.arch + "-" + t.installed_kind, t.os + "-" + t.arch};
}

namespace {

void replace_all(std::string& s, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a value that itself holds the placeholder is
  // not expanded again and the loop ends; "a{{arch}}b" becomes "ax86_64b".
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

}  // namespace

std::string substitute_endpoint(std::string_view endpoint, std::string_view current_version,
                                const UpdaterTarget& target) {
  std::string s(endpoint);
  const std::pair<const char*, std::string> values[] = {
      {"current_version", std::string(current_version)},
      {"target", target.os},
      {"arch", target.arch},
      {"bundle_type", target.installed_kind}};
  for (const auto& [name, value] : values) {
    // The brace, upper-case and lower-case percent-encoded forms are each replaced, so an endpoint
    // already URL-encoded still gets its values.
    replace_all(s, "{{" + std::string(name) + "}}", value);
    replace_all(s, "%7B%7B" + std::string(name) + "%7D%7D", value);
    replace_all(s, "%7b%7b" + std::string(name) + "%7d%7d", value);
  }
  return s;
}

bool transport_allowed(std::string_view url) {
  const std::string scheme = text::ascii_lower(url.substr(0, 8));
  if (scheme.starts_with("https://")) return true;
  if (!scheme.starts_with("http://")) return false;
  std::string_view rest = url.substr(7);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.find('@') != std::string_view::npos) return false;
  std::string host;
  if (!authority.empty() && authority[0] == '[') {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) return false;
    host = text::ascii_lower(authority.substr(0, close + 1));
  } else {
    host = text::ascii_lower(authority.substr(0, authority.find(':')));
  }
  return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
}

bool is_rfc3339(std::string_view t) {
  auto digits = [&](size_t at, size_t n) {
    if (t.size() < at + n) return false;
    for (size_t i = at; i < at + n; ++i)
      if (!std::isdigit(static_cast<unsigned char>(t[i]))) return false;
    return true;
  };
  // The fixed part "YYYY-MM-DDTHH:MM:SS" is 19 characters and a zone must follow, hence at least
  // 20; the separator may be T, t or a space.
  if (!digits(0, 4) || t.size() < 20 || t[4] != '-' || !digits(5, 2) || t[7] != '-' ||
      !digits(8, 2) || (t[10] != 'T' && t[10] != 't' && t[10] != ' ') || !digits(11, 2) ||
      t[13] != ':' || !digits(14, 2) || t[16] != ':' || !digits(17, 2))
    return false;
  size_t i = 19;
  // A dot needs at least one digit after it; any number of fraction digits is accepted.
  if (i < t.size() && t[i] == '.') {
    size_t start = ++i;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i;
    if (i == start) return false;
  }
  std::string_view zone = t.substr(i);
  if (zone == "Z" || zone == "z") return true;
  // A numeric offset is exactly six characters, such as "+03:00"; anything after it fails.
  return zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && digits(i + 1, 2) &&
         zone[3] == ':' && digits(i + 4, 2);
}

std::variant<nlohmann::json, std::string> parse_manifest_text(std::string_view text) {
  auto parsed = text::parse_json_within(text, kMaxManifestDepth);
  if (auto* value = std::get_if<nlohmann::json>(&parsed)) return std::move(*value);
  // Any refusal other than not-JSON is reported as nesting too deep.
  if (std::get<text::JsonRefusal>(parsed) == text::JsonRefusal::kNotJson)
    return std::string("the release manifest is not JSON");
  return "the release manifest nests deeper than " + std::to_string(kMaxManifestDepth) + " levels";
}

std::variant<ReleaseManifest, std::string> parse_manifest(const nlohmann::json& raw) {
  if (!raw.is_object()) return std::string("the release manifest is not a JSON object");
  ReleaseManifest m;
  m.raw = raw;
  auto v = raw.find("version");
  if (v == raw.end() || !v->is_string())
    return std::string("the release manifest has no `version`");
  m.version_text = v->get<std::string>();
  auto parsed = text::SemVer::parse(m.version_text);
  if (!parsed)
    return "the release manifest's `version` is not a semantic version: " + m.version_text;
  m.version = *parsed;
  // Notes that are not a text are dropped silently, while a pub_date that is a text must pass the
  // RFC 3339 check or the whole manifest is refused.
  if (auto n = raw.find("notes"); n != raw.end() && n->is_string()) m.notes = n->get<std::string>();
  if (auto d = raw.find("pub_date"); d != raw.end() && d->is_string()) {
    std::string date = d->get<std::string>();
    if (!is_rfc3339(date))
      return "the release manifest's `pub_date` is not an RFC 3339 date: " + date;
    m.pub_date = date;
  }
  // A present, non-null platforms must be an object; only without one is the top-level url and
  // signature pair read, and a manifest with neither still parses, leaving choose_platform to
  // report it.
  if (auto p = raw.find("platforms"); p != raw.end() && !p->is_null()) {
    if (!p->is_object()) return std::string("the release manifest's `platforms` is not an object");
    m.platforms = *p;
  } else {
    auto u = raw.find("url"), s = raw.find("signature");
    if (u != raw.end() && u->is_string() && s != raw.end() && s->is_string())
      m.top_level = PlatformEntry{u->get<std::string>(), s->get<std::string>()};
  }
  return m;
}

std::variant<PlatformEntry, std::string> choose_platform(const ReleaseManifest& m,
                                                         const std::vector<std::string>& keys) {
  if (!m.platforms) {
    if (m.top_level) return *m.top_level;
    return std::string("the release manifest has neither `platforms` nor `url` and `signature`");
  }
  for (const std::string& key : keys) {
    auto e = m.platforms->find(key);
    // Entries that are not objects or lack a text url or signature are skipped, so a broken
    // specific entry falls back to the generic key.
    if (e == m.platforms->end() || !e->is_object()) continue;
    auto u = e->find("url"), s = e->find("signature");
    if (u != e->end() && u->is_string() && s != e->end() && s->is_string())
      return PlatformEntry{u->get<std::string>(), s->get<std::string>()};
  }
  std::string list;
  // Example: the keys of the Windows target list as "`windows-x86_64-nsis`, `windows-x86_64`".
  for (const std::string& key : keys) list += (list.empty() ? "`" : ", `") + key + "`";
  return "none of the platforms " + list + " was found in the release manifest's `platforms`";
}

}  // namespace orvane::host::updater

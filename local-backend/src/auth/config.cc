/*
 * Reads the sign-in settings out of TOML text. A line scanner first turns the text into
 * "section.key" mapped to the raw value text. Typed helpers then fetch, check and convert each
 * required key into a SignInConfig. A missing or out-of-range key raises ConfigError, and
 * read_sign_in_config loads the whole file first and puts the file's path in front of any such
 * error. parse_duration handles durations written as quoted unit strings.
 */
#include "auth/config.h"

#include <charconv>
#include <fstream>
#include <map>
#include <sstream>

#include "util/text.h"

namespace orvane::local::auth {

namespace {

// The values of the file's plain `key = value` lines, as "section.key" to the
// value's text. Only what these settings need of TOML: sections, comments,
// integers, booleans and quoted texts; other lines are passed over.
std::map<std::string, std::string> read_values(std::string_view toml) {
  std::map<std::string, std::string> out;
  std::string section;
  std::istringstream lines{std::string(toml)};
  for (std::string raw; std::getline(lines, raw);) {
    std::string_view line = raw;
    bool quoted = false;
    // A '#' cuts the line only outside double quotes, which are tracked by toggling at each quote,
    // so a '#' inside a quoted value is kept.
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '"') quoted = !quoted;
      if (line[i] == '#' && !quoted) {
        line = line.substr(0, i);
        break;
      }
    }
    line = text::trim(line, " \t\r");
    // A header such as "[auth.email]" sets the prefix for the keys that follow; requiring more
    // than two characters passes over "[]".
    if (line.size() > 2 && line.front() == '[' && line.back() == ']') {
      section = std::string(text::trim(line.substr(1, line.size() - 2)));
      continue;
    }
    auto eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string key(text::trim(line.substr(0, eq)));
    // Keys before any header are stored bare, and a repeated key overwrites, so the last line
    // wins. The value keeps its quotes: max_frequency = "60s" is stored with both quote
    // characters.
    out[section.empty() ? key : section + "." + key] = std::string(text::trim(line.substr(eq + 1)));
  }
  return out;
}

std::string_view required(const std::map<std::string, std::string>& values,
                          const std::string& key) {
  auto it = values.find(key);
  if (it == values.end()) throw ConfigError(key + " is missing");
  return it->second;
}

bool boolean(const std::map<std::string, std::string>& values, const std::string& key) {
  auto v = required(values, key);
  if (v == "true") return true;
  if (v == "false") return false;
  throw ConfigError(key + " must be true or false");
}

std::optional<std::int64_t> integer(std::string_view s) {
  std::int64_t n = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  // Refuses partial parses as well as failures: "60s" fails because from_chars stops at 's', and
  // empty text fails outright.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return n;
}

}  // namespace

std::optional<std::int64_t> parse_duration(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::int64_t total = 0;
  while (!s.empty()) {
    std::size_t digits = 0;
    while (digits < s.size() && s[digits] >= '0' && s[digits] <= '9') ++digits;
    // Each part needs 1 to 9 digits and then a unit letter. Nine digits keep n below 10^9, so
    // n*3600 fits in 64 bits. "1m30s" gives 60+30 = 90, while "30" fails because it ends on
    // digits.
    if (digits == 0 || digits > 9 || digits == s.size()) return std::nullopt;
    std::int64_t n = *integer(s.substr(0, digits));
    switch (s[digits]) {
      case 'h':
        total += n * 3600;
        break;
      case 'm':
        total += n * 60;
        break;
      case 's':
        total += n;
        break;
      default:
        return std::nullopt;
    }
    s.remove_prefix(digits + 1);
  }
  return total;
}

SignInConfig parse_sign_in_config(std::string_view toml) {
  auto values = read_values(toml);
  SignInConfig c;
  // Both flags must be true. Because && stops early, auth.email.enable_signup is only read, and so
  // only required, when auth.enable_signup is true.
  c.signup = boolean(values, "auth.enable_signup") && boolean(values, "auth.email.enable_signup");
  // The hosted service keeps a code at most a day.
  auto lifetime = integer(required(values, "auth.email.otp_expiry"));
  if (!lifetime || *lifetime < 1 || *lifetime > 86400)
    throw ConfigError("auth.email.otp_expiry must be a number of seconds from 1 to 86400");
  c.code_lifetime = *lifetime;
  auto pause = required(values, "auth.email.max_frequency");
  // Only a quoted value is parsed, with its quotes stripped, so an unquoted 60s or a bare integer
  // raises ConfigError.
  auto seconds = pause.size() >= 2 && pause.front() == '"' && pause.back() == '"'
                     ? parse_duration(pause.substr(1, pause.size() - 2))
                     : std::nullopt;
  if (!seconds) throw ConfigError("auth.email.max_frequency must be a duration such as \"60s\"");
  c.code_pause = *seconds;
  return c;
}

SignInConfig read_sign_in_config(const std::string& path) {
  // Read as binary so the text reaches the scanner unchanged; the scanner trims a trailing '\r'
  // itself.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ConfigError("cannot read " + path);
  std::ostringstream all;
  all << in.rdbuf();
  try {
    return parse_sign_in_config(all.str());
  } catch (const ConfigError& e) {
    throw ConfigError(path + ": " + e.what());
  }
}

}  // namespace orvane::local::auth

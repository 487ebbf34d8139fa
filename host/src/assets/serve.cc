#include "assets/serve.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

namespace orvane::host::assets {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Lossy UTF-8: each maximal invalid subpart becomes one U+FFFD.
std::string utf8_lossy(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  std::size_t i = 0;
  const std::size_t n = in.size();
  while (i < n) {
    const auto b = static_cast<unsigned char>(in[i]);
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    int need = 0;
    unsigned char lower = 0x80, upper = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      if (b == 0xE0) lower = 0xA0;
      if (b == 0xED) upper = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      if (b == 0xF0) lower = 0x90;
      if (b == 0xF4) upper = 0x8F;
    } else {
      out += kReplacement;
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    int got = 0;
    while (got < need && j < n) {
      const auto c = static_cast<unsigned char>(in[j]);
      if (c < lower || c > upper) break;
      lower = 0x80;
      upper = 0xBF;
      ++j;
      ++got;
    }
    if (got == need) {
      out.append(in.substr(i, j - i));
    } else {
      out += kReplacement;
    }
    i = j;
  }
  return out;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

bool at(std::string_view content, std::size_t offset, std::string_view magic) {
  return content.size() >= offset + magic.size() && content.substr(offset, magic.size()) == magic;
}

using namespace std::string_view_literals;

struct Signature {
  std::size_t offset;
  std::string_view magic;
  std::string_view type;
};

// In the order that decides: executables, archives, images, video, audio,
// fonts, documents. Markup and script text come after, by their own rules.
constexpr Signature kSignatures[] = {
    {0, "MZ"sv, "application/vnd.microsoft.portable-executable"},
    {0, "\x7F" "ELF"sv, "application/x-executable"},
    {0, "\0asm"sv, "application/wasm"},
    {0, "dex\n"sv, "application/vnd.android.dex"},
    {0, "PK\x03\x04"sv, "application/zip"},
    {0, "PK\x05\x06"sv, "application/zip"},
    {0, "PK\x07\x08"sv, "application/zip"},
    {0, "\x1F\x8B"sv, "application/gzip"},
    {0, "BZh"sv, "application/x-bzip2"},
    {0, "\xFD" "7zXZ\0"sv, "application/x-xz"},
    {0, "7z\xBC\xAF\x27\x1C"sv, "application/x-7z-compressed"},
    {0, "Rar!\x1A\x07"sv, "application/vnd.rar"},
    {0, "\x28\xB5\x2F\xFD"sv, "application/zstd"},
    {257, "ustar"sv, "application/x-tar"},
    {0, "SQLite format 3\0"sv, "application/vnd.sqlite3"},
    {0, "\x89PNG\r\n\x1A\n"sv, "image/png"},
    {0, "\xFF\xD8\xFF"sv, "image/jpeg"},
    {0, "GIF87a"sv, "image/gif"},
    {0, "GIF89a"sv, "image/gif"},
    {8, "WEBP"sv, "image/webp"},
    {0, "II*\0"sv, "image/tiff"},
    {0, "MM\0*"sv, "image/tiff"},
    {0, "\0\0\1\0"sv, "image/vnd.microsoft.icon"},
    {4, "ftypavif"sv, "image/avif"},
    {4, "ftypheic"sv, "image/heif"},
    {0, "8BPS"sv, "image/vnd.adobe.photoshop"},
    {0, "BM"sv, "image/bmp"},
    {4, "ftypqt"sv, "video/quicktime"},
    {4, "ftypM4A"sv, "audio/mp4"},
    {4, "ftyp"sv, "video/mp4"},
    {0, "\x1A\x45\xDF\xA3"sv, "video/webm"},
    {8, "AVI "sv, "video/x-msvideo"},
    {0, "FLV\x01"sv, "video/x-flv"},
    {0, "\0\0\1\xBA"sv, "video/mpeg"},
    {0, "\0\0\1\xB3"sv, "video/mpeg"},
    {0, "ID3"sv, "audio/mpeg"},
    {0, "\xFF\xFB"sv, "audio/mpeg"},
    {0, "OggS"sv, "audio/ogg"},
    {0, "fLaC"sv, "audio/x-flac"},
    {8, "WAVE"sv, "audio/x-wav"},
    {0, "MThd"sv, "audio/midi"},
    {0, "#!AMR"sv, "audio/amr"},
    {0, "wOFF"sv, "application/font-woff"},
    {0, "wOF2"sv, "application/font-woff"},
    {0, "\0\1\0\0\0"sv, "application/font-sfnt"},
    {0, "OTTO\0"sv, "application/font-sfnt"},
    {0, "%PDF"sv, "application/pdf"},
    {0, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv, "application/x-ole-storage"},
    {0, "{\\rtf"sv, "application/rtf"},
    {0, "%!PS"sv, "application/postscript"},
};

// Leading tags that mark HTML, matched without regard to case and followed
// by a blank or ">".
constexpr std::string_view kHtmlTags[] = {
    "<!DOCTYPE HTML", "<HTML", "<HEAD", "<SCRIPT", "<IFRAME", "<H1",  "<DIV",  "<FONT",
    "<TABLE",         "<A",    "<STYLE", "<TITLE", "<B",      "<BODY", "<BR", "<P", "<!--",
};

bool is_html(std::string_view content) {
  std::size_t i = 0;
  while (i < content.size() && (content[i] == ' ' || content[i] == '\t' || content[i] == '\n' ||
                                content[i] == '\r' || content[i] == '\f')) {
    ++i;
  }
  std::string_view rest = content.substr(i);
  for (std::string_view tag : kHtmlTags) {
    if (rest.size() <= tag.size()) continue;
    bool same = true;
    for (std::size_t k = 0; k < tag.size() && same; ++k) {
      char c = rest[k];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      same = c == tag[k];
    }
    const char after = rest[tag.size()];
    if (same && (after == ' ' || after == '>')) return true;
  }
  return false;
}

}  // namespace

std::string percent_decode_lossy(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        bytes += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    bytes += text[i];
  }
  return utf8_lossy(bytes);
}

std::string lookup_key(std::string_view path) {
  std::string key;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view segment = path.substr(start, end - start);
    if (!segment.empty() && segment != ".") {
      key += '/';
      key += segment;
    }
    start = end + 1;
  }
  return key.empty() ? "/" : key;
}

std::optional<std::string> sniff_media_type(std::string_view content) {
  for (const auto& sig : kSignatures) {
    if (at(content, sig.offset, sig.magic)) return std::string(sig.type);
  }
  if (is_html(content)) return "text/html";
  if (at(content, 0, "<?xml")) return "text/xml";
  if (at(content, 0, "#!")) return "text/x-shellscript";
  return std::nullopt;
}

std::string media_type(std::string_view path, std::string_view content) {
  std::string ext;
  bool has_ext = false;
  if (auto dot = path.rfind('.'); dot != std::string_view::npos) {
    has_ext = true;
    ext = ascii_lower(path.substr(dot + 1));
  }
  if (has_ext) {
    static constexpr std::pair<std::string_view, std::string_view> kByExtension[] = {
        {"css", "text/css"},   {"less", "text/css"},          {"sass", "text/css"},
        {"styl", "text/css"},  {"csv", "text/csv"},           {"html", "text/html"},
        {"js", "text/javascript"}, {"mjs", "text/javascript"}, {"json", "application/json"},
        {"jsonld", "application/ld+json"}, {"svg", "image/svg+xml"}, {"txt", "text/plain"},
    };
    for (const auto& [e, type] : kByExtension) {
      if (ext == e) return std::string(type);
    }
  }
  if (auto sniffed = sniff_media_type(content); sniffed && *sniffed != "text/plain") {
    return *sniffed;
  }
  if (!has_ext || ext == "bin") return "application/octet-stream";
  if (ext == "ico") return "image/vnd.microsoft.icon";
  if (ext == "mp4") return "video/mp4";
  if (ext == "rtf") return "application/rtf";
  return "text/html";
}

std::string policy_with_hashes(std::string_view policy, const std::vector<std::string>& hashes) {
  struct Directive {
    std::string name;
    std::vector<std::string> sources;
  };
  std::vector<Directive> directives;
  std::size_t start = 0;
  while (start <= policy.size()) {
    std::size_t end = policy.find(';', start);
    if (end == std::string_view::npos) end = policy.size();
    std::string_view part = policy.substr(start, end - start);
    while (!part.empty() && std::isspace(static_cast<unsigned char>(part.front()))) part.remove_prefix(1);
    while (!part.empty() && std::isspace(static_cast<unsigned char>(part.back()))) part.remove_suffix(1);
    if (!part.empty()) {
      Directive d;
      std::size_t s = 0;
      bool first = true;
      while (s <= part.size()) {
        std::size_t e = part.find(' ', s);
        if (e == std::string_view::npos) e = part.size();
        std::string word(part.substr(s, e - s));
        if (first) {
          d.name = std::move(word);
          first = false;
        } else if (!word.empty()) {
          d.sources.push_back(std::move(word));
        }
        s = e + 1;
      }
      // A repeated directive: the first one counts, as in browsers.
      auto same = [&](const Directive& x) { return x.name == d.name; };
      if (std::find_if(directives.begin(), directives.end(), same) == directives.end()) {
        directives.push_back(std::move(d));
      }
    }
    start = end + 1;
  }
  if (!hashes.empty()) {
    auto it = std::find_if(directives.begin(), directives.end(),
                           [](const Directive& d) { return d.name == "script-src"; });
    if (it == directives.end()) {
      directives.push_back({"script-src", {}});
      it = directives.end() - 1;
    }
    if (std::find(it->sources.begin(), it->sources.end(), "'self'") == it->sources.end()) {
      it->sources.push_back("'self'");
    }
    it->sources.insert(it->sources.end(), hashes.begin(), hashes.end());
  }
  std::string out;
  for (const auto& d : directives) {
    if (!out.empty()) out += "; ";
    out += d.name;
    for (const auto& s : d.sources) {
      out += ' ';
      out += s;
    }
  }
  return out;
}

Response serve(const AssetTable& table, std::string_view origin,
               const std::optional<std::string>& policy, std::string_view uri) {
  // 1. Query and fragment are ignored.
  std::string_view address = uri.substr(0, uri.find_first_of("?#"));
  // 2. The raw path follows the origin; any other form of address has none.
  std::string_view raw;
  if (address.substr(0, origin.size()) == origin) {
    raw = address.substr(origin.size());
  }
  // 3.
  if (!raw.empty() && raw.back() == '/') raw.remove_suffix(1);
  // 4. and 5.
  std::string path = percent_decode_lossy(raw);
  if (path.empty()) {
    path = "index.html";
  } else if (path.front() == '/') {
    path.erase(0, 1);
  }
  // 6. and 7.
  std::optional<std::string> body;
  std::string key;
  for (const std::string& candidate :
       {path, path + ".html", path + "/index.html", std::string("index.html")}) {
    key = lookup_key(candidate);
    body = table.get(key);
    if (body) break;
  }
  Response r;
  if (!body) {
    r.status = 500;
    r.headers = {{"Access-Control-Allow-Origin", std::string(origin)},
                 {"Content-Type", "text/plain"}};
    r.body = "asset not found: " + path;
    return r;
  }
  // 9.
  r.headers.emplace_back("Access-Control-Allow-Origin", std::string(origin));
  r.headers.emplace_back("Content-Type", media_type(path, *body));
  // 10.
  if (ends_with(key, ".html") && policy) {
    r.headers.emplace_back("Content-Security-Policy",
                           policy_with_hashes(*policy, table.script_hashes(key)));
  }
  r.body = std::move(*body);
  return r;
}

}  // namespace orvane::host::assets

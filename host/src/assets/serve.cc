#include "assets/serve.h"

#include "text/policy.h"
#include "text/text.h"

namespace orvane::host::assets {
namespace {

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
    {0, "\177ELF"sv, "application/x-executable"},
    {0, "\0asm"sv, "application/wasm"},
    {0, "dex\n"sv, "application/vnd.android.dex"},
    {0, "PK\x03\x04"sv, "application/zip"},
    {0, "PK\x05\x06"sv, "application/zip"},
    {0, "PK\x07\x08"sv, "application/zip"},
    {0, "\x1F\x8B"sv, "application/gzip"},
    {0, "BZh"sv, "application/x-bzip2"},
    {0, "\3757zXZ\0"sv, "application/x-xz"},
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
    "<!DOCTYPE HTML", "<HTML", "<HEAD",  "<SCRIPT", "<IFRAME", "<H1",   "<DIV", "<FONT",
    "<TABLE",         "<A",    "<STYLE", "<TITLE",  "<B",      "<BODY", "<BR",  "<P",
    "<!--",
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
    const char after = rest[tag.size()];
    if (text::equals_ignoring_case(rest.substr(0, tag.size()), tag) &&
        (after == ' ' || after == '>')) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::string percent_decode_lossy(std::string_view text) {
  return text::utf8_lossy(text::percent_decode(text));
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
    ext = text::ascii_lower(path.substr(dot + 1));
  }
  if (has_ext) {
    static constexpr std::pair<std::string_view, std::string_view> kByExtension[] = {
        {"css", "text/css"},          {"less", "text/css"},
        {"sass", "text/css"},         {"styl", "text/css"},
        {"csv", "text/csv"},          {"html", "text/html"},
        {"js", "text/javascript"},    {"mjs", "text/javascript"},
        {"json", "application/json"}, {"jsonld", "application/ld+json"},
        {"svg", "image/svg+xml"},     {"txt", "text/plain"},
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
  text::SecurityPolicy parsed = text::SecurityPolicy::parse(policy);
  if (!hashes.empty()) {
    if (!parsed.has_source("script-src", "'self'")) parsed.add_sources("script-src", {"'self'"});
    parsed.add_sources("script-src", hashes);
  }
  return parsed.text();
}

Response serve(const AssetTable& table, std::string_view origin,
               const std::optional<std::string>& policy, std::string_view uri) {
  // Files are found by path alone: query and fragment play no part.
  std::string_view address = uri.substr(0, uri.find_first_of("?#"));
  // The raw path follows the origin; any other form of address has none and
  // so gets the page.
  std::string_view raw;
  if (address.starts_with(origin)) raw = address.substr(origin.size());
  // "/assets/" and "/assets" name the same place.
  if (!raw.empty() && raw.back() == '/') raw.remove_suffix(1);
  // The table holds decoded paths without their leading "/"; the bare origin
  // is the page.
  std::string path = percent_decode_lossy(raw);
  if (path.empty()) {
    path = "index.html";
  } else if (path.front() == '/') {
    path.erase(0, 1);
  }
  // Clean addresses ("/inicio", "/ajuda/") find their page; anything else
  // unknown falls back to the page, whose router decides what to show.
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
  // Every answer admits the application origin, so the page's module scripts
  // and fetches of its own files pass the web view's CORS check.
  r.headers.emplace_back("Access-Control-Allow-Origin", std::string(origin));
  r.headers.emplace_back("Content-Type", media_type(path, *body));
  // Only pages carry the policy, with the hashes of the scripts they may run.
  if (key.ends_with(".html") && policy) {
    r.headers.emplace_back("Content-Security-Policy",
                           policy_with_hashes(*policy, table.script_hashes(key)));
  }
  r.body = std::move(*body);
  return r;
}

}  // namespace orvane::host::assets

/*
 * Tests serve, which answers a URI from an asset table with a status, a body and headers, and the
 * helpers it is built from: percent_decode_lossy, lookup_key, media_type and policy_with_hashes.
 * Most cases use the table embedded in the program, whose hashed file names are looked up at test
 * time. A few use small TableFixture tables that hold missing or broken entries. The page comes
 * back with the configured Content-Security-Policy plus its script hashes, while other files and
 * error replies carry no policy header.
 */
#include <gtest/gtest.h>

#include <map>

#include "assets/serve.h"
#include "config/host_context.h"
#include "fixtures/table_fixture.h"

namespace orvane::host::assets {
namespace {

// Serves both as the expected Access-Control-Allow-Origin value and as the prefix of every request
// URI.
constexpr std::string_view kOrigin = "orvane://localhost";
const std::string kPolicy = config::content_security_policy("https://abc.example.co");

// Repeated header names collapse to their last value here, which is why the tests also check
// r.headers.size().
std::map<std::string, std::string> header_map(const Response& r) {
  std::map<std::string, std::string> m;
  for (const auto& [k, v] : r.headers) m[k] = v;
  return m;
}

// The real table's hashed file names change with every front-end build.
std::string embedded_path(std::string_view prefix, std::string_view suffix) {
  // Returns the first embedded path with the given prefix and suffix; when none matches,
  // ADD_FAILURE marks the test failed but lets it go on with an empty path.
  for (const auto& f : embedded_assets().files()) {
    if (f.path.starts_with(prefix) && f.path.ends_with(suffix)) return std::string(f.path);
  }
  ADD_FAILURE() << "no embedded file " << prefix << "*" << suffix;
  return {};
}

struct ServeCase {
  std::string name;
  std::string uri;
  std::string served;  // the table key whose bytes come back
  std::string type;
  // Whether the policy header is expected, which also sets the header count to 3 instead of 2.
  bool policy;
};

TEST(Serve, AnswersFromTheEmbeddedTable) {
  const std::string bundle = embedded_path("/assets/index-", ".js");
  const std::string style = embedded_path("/assets/index-", ".css");
  const std::string worker = embedded_path("/assets/pdf.worker", ".mjs");
  const std::string o(kOrigin);
  std::string encoded_bundle = bundle;
  // find('/', 1) skips the leading slash, so the separator after "/assets" becomes "%2F", e.g.
  // "/assets%2Findex-x.js"; serve must decode it and still find the file.
  encoded_bundle.replace(encoded_bundle.find('/', 1), 1, "%2F");
  std::string backslash_bundle = bundle;
  // Same, with the separator encoded as "%5C", a backslash, which lookup_key turns back into a
  // slash.
  backslash_bundle.replace(backslash_bundle.find('/', 1), 1, "%5C");

  // Any path the table lacks falls back to /index.html with text/html and the policy, which covers
  // the favicon, unknown routes, other hosts and the worker name without ".mjs".
  const std::vector<ServeCase> cases = {
      {"root with slash", o + "/", "/index.html", "text/html", true},
      {"bare origin", o, "/index.html", "text/html", true},
      {"the page", o + "/index.html", "/index.html", "text/html", true},
      {"page without extension", o + "/index", "/index.html", "text/html", true},
      {"bundle with query and fragment", o + bundle + "?v=3#top", bundle, "text/javascript", false},
      {"style sheet", o + style, style, "text/css", false},
      {"worker", o + worker, worker, "text/javascript", false},
      {"worker without .mjs", o + worker.substr(0, worker.size() - 4), "/index.html", "text/html",
       true},
      {"favicon", o + "/favicon.ico", "/index.html", "text/html", true},
      {"page in capitals", o + "/INDEX.HTML", "/index.html", "text/html", true},
      {"encoded folder separator", o + encoded_bundle, bundle, "text/javascript", false},
      {"encoded backslash", o + backslash_bundle, bundle, "text/javascript", false},
      {"dot and empty segments", o + "/./assets//" + bundle.substr(8), bundle, "text/javascript",
       false},
      {"dot-dot is kept, so it misses", o + "/assets/../index.html", "/index.html", "text/html",
       true},
      {"unknown route", o + "/setor/42", "/index.html", "text/html", true},
      {"other host", "orvane://elsewhere/assets/x.js", "/index.html", "text/html", true},
      {"pfb font", o + "/pdfjs/standard_fonts/FoxitSerif.pfb",
       "/pdfjs/standard_fonts/FoxitSerif.pfb", "text/html", false},
      {"ttf font", o + "/pdfjs/standard_fonts/LiberationSans-Bold.ttf",
       "/pdfjs/standard_fonts/LiberationSans-Bold.ttf", "application/font-sfnt", false},
      {"licence text", o + "/pdfjs/standard_fonts/LICENSE_FOXIT",
       "/pdfjs/standard_fonts/LICENSE_FOXIT", "application/octet-stream", false},
  };
  const AssetTable& table = embedded_assets();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Response r = serve(table, kOrigin, kPolicy, c.uri);
    EXPECT_EQ(r.status, 200);
    // get returns something dereferenceable, and each case's served key must exist in the table.
    EXPECT_EQ(r.body, *table.get(c.served));
    auto h = header_map(r);
    EXPECT_EQ(h["Access-Control-Allow-Origin"], kOrigin);
    EXPECT_EQ(h["Content-Type"], c.type);
    EXPECT_EQ(h.count("Content-Security-Policy"), c.policy ? 1u : 0u);
    EXPECT_EQ(r.headers.size(), c.policy ? 3u : 2u);
  }
}

TEST(Serve, PagePolicyKeepsEveryDirectiveAndAddsTheScriptHashes) {
  const AssetTable& table = embedded_assets();
  Response r = serve(table, kOrigin, kPolicy, std::string(kOrigin) + "/index.html");
  const std::string header = header_map(r)["Content-Security-Policy"];
  std::string script_src = "script-src 'self'";
  for (const auto& h : table.script_hashes("/index.html")) script_src += " " + h;
  std::string expected = kPolicy;
  // 17 is the length of "script-src 'self'", which is replaced by itself followed by the page's
  // hashes, each preceded by a space.
  expected.replace(expected.find("script-src 'self'"), 17, script_src);
  EXPECT_EQ(header, expected);
  EXPECT_NE(header.find("style-src 'self' 'unsafe-inline'"), std::string::npos);
}

TEST(Serve, TwoRequestsGetByteIdenticalBodies) {
  const std::string worker = embedded_path("/assets/pdf.worker", ".mjs");
  Response a = serve(embedded_assets(), kOrigin, kPolicy, std::string(kOrigin) + worker);
  Response b = serve(embedded_assets(), kOrigin, kPolicy, std::string(kOrigin) + worker);
  // The worker is larger than 1,000,000 bytes, so the comparison covers a large body.
  EXPECT_GT(a.body.size(), 1'000'000u);
  EXPECT_EQ(a.body, b.body);
}

TEST(Serve, BrokenStreamFallsBackToThePage) {
  // The second list holds entries whose stream is broken; serving one falls back to the page's
  // bytes.
  testing::TableFixture f({{"/index.html", "<!doctype html><p>ok"}}, {{"/a.js", "broken"}});
  Response r = serve(f.table, kOrigin, kPolicy, "orvane://localhost/a.js");
  EXPECT_EQ(r.body, "<!doctype html><p>ok");
  // The media type still follows the path that was asked for.
  EXPECT_EQ(header_map(r)["Content-Type"], "text/javascript");
}

TEST(Serve, NothingToServeIsA500WithoutPolicy) {
  testing::TableFixture f({{"/other.txt", "x"}});
  Response r = serve(f.table, kOrigin, kPolicy, "orvane://localhost/missing/thing");
  EXPECT_EQ(r.status, 500);
  // Only when /index.html is missing too is the reply a 500 with a plain-text reason that names
  // the path without its leading slash.
  EXPECT_EQ(r.body, "asset not found: missing/thing");
  auto h = header_map(r);
  EXPECT_EQ(h["Content-Type"], "text/plain");
  EXPECT_EQ(h["Access-Control-Allow-Origin"], kOrigin);
  EXPECT_EQ(h.count("Content-Security-Policy"), 0u);
}

TEST(Serve, NoPolicyConfiguredSendsNoPolicyHeader) {
  // Without a configured policy, even the page gets only the two headers.
  Response r = serve(embedded_assets(), kOrigin, std::nullopt, "orvane://localhost/");
  EXPECT_EQ(header_map(r).count("Content-Security-Policy"), 0u);
  EXPECT_EQ(r.headers.size(), 2u);
}

// Valid escapes decode to their bytes, and malformed escapes such as "%zz" or a trailing "%" stay
// literal. Decoded bytes that are not valid UTF-8 become U+FFFD: a truncated sequence gives one,
// while an overlong form or a surrogate gives one per byte.
TEST(PercentDecode, InvalidUtf8BecomesReplacementCharacters) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a%2Fb", "a/b"},
      {"%C3%A9", "\xC3\xA9"},
      {"%e2%82%ac", "\xE2\x82\xAC"},
      {"%FF", "\xEF\xBF\xBD"},
      {"%C3", "\xEF\xBF\xBD"},
      {"%E2%82x", "\xEF\xBF\xBDx"},
      {"%C0%AF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                 // overlong form
      {"%ED%A0%80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"%zz%4", "%zz%4"},
      {"100%", "100%"},
      {"plain", "plain"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(percent_decode_lossy(in), out) << in;
}

// A key always starts with a slash. Backslashes become slashes, and empty and "." segments are
// dropped, but ".." is kept; a trailing slash is removed, and empty input gives "/".
TEST(LookupKey, FormsTheTableKey) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "/"},
      {"index.html", "/index.html"},
      {"a\\b.js", "/a/b.js"},
      {"a//b/./c", "/a/b/c"},
      {"./a/../b", "/a/../b"},
      {"/a/", "/a"},
      {"\\", "/"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(lookup_key(in), out) << in;
}

// A known extension wins whatever the content, case-insensitively, e.g. "a.css" holding PNG bytes
// is text/css. Otherwise a content signature decides, and the last cases pin the defaults, which
// depend on the path.
TEST(MediaType, ExtensionThenSignatureThenDefaults) {
  const std::string html = "<!DOCTYPE html><html>";
  const std::string png = "\x89PNG\r\n\x1A\n....";
  // The length is passed explicitly because the bytes contain zeros, at which the C-string
  // constructor would stop.
  const std::string ttf = std::string("\0\1\0\0\0\x13", 6);
  struct Case {
    std::string path, content, type;
  };
  const std::vector<Case> cases = {
      {"a.css", png, "text/css"},
      {"a.LESS", "", "text/css"},
      {"a.csv", "", "text/csv"},
      {"a.Html", "", "text/html"},
      {"a.js", html, "text/javascript"},
      {"a.mjs", "", "text/javascript"},
      {"a.json", "", "application/json"},
      {"a.jsonld", "", "application/ld+json"},
      {"a.svg", "", "image/svg+xml"},
      {"a.txt", png, "text/plain"},
      {"a.png", png, "image/png"},
      {"a.dat", ttf, "application/font-sfnt"},
      {"noext", html, "text/html"},
      {"a.ico", html, "text/html"},
      {"noext", "just words", "application/octet-stream"},
      {"a.bin", "just words", "application/octet-stream"},
      {"a.ico", "just words", "image/vnd.microsoft.icon"},
      {"a.mp4", "just words", "video/mp4"},
      {"a.rtf", "just words", "application/rtf"},
      {"a.pfb", std::string("\1\0\4\2\0\1\1\1", 8), "text/html"},
      {"a.weird", "just words", "text/html"},
      {"dir.v2/file", "just words", "text/html"},
      {"x", "  \n<!-- note -->", "text/html"},
      {"x", "<?xml version=\"1.0\"?>", "text/xml"},
      {"x", "#!/bin/sh\n", "text/x-shellscript"},
      {"x", "%PDF-1.7", "application/pdf"},
      {"x", "PK\x03\x04", "application/zip"},
  };
  for (const auto& c : cases) EXPECT_EQ(media_type(c.path, c.content), c.type) << c.path;
}

// Adds 'self' and the hashes to script-src, appending the directive when it is absent. Spaces are
// trimmed and empty directives dropped, and with no hashes a policy lacking script-src gains none.
TEST(PolicyWithHashes, AddsHashesToScriptSrc) {
  const std::vector<std::string> h = {"'sha256-A'", "'sha256-B'"};
  struct Case {
    std::string policy;
    std::vector<std::string> hashes;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"default-src 'self'; script-src 'self'", h,
       "default-src 'self'; script-src 'self' 'sha256-A' 'sha256-B'"},
      {"default-src 'self'", h, "default-src 'self'; script-src 'self' 'sha256-A' 'sha256-B'"},
      {"script-src blob:", h, "script-src blob: 'self' 'sha256-A' 'sha256-B'"},
      {" img-src data: ;  script-src 'self' ;", {}, "img-src data:; script-src 'self'"},
      {"object-src 'none'", {}, "object-src 'none'"},
  };
  for (const auto& c : cases) EXPECT_EQ(policy_with_hashes(c.policy, c.hashes), c.out) << c.policy;
}

}  // namespace
}  // namespace orvane::host::assets

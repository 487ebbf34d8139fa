/*
 * Tests the asset table and the built-in assets. Lookups by exact path return freshly decompressed
 * copies of the stored files. Broken compressed streams read as missing. A page's script hashes
 * list the shared ones first, and decompression copes with any size hint. Two more tests check the
 * built-in table against the front end's build directory, file by file, and against SHA-256 hashes
 * computed here with libsodium.
 */
#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "assets/asset_table.h"
#include "fixtures/table_fixture.h"

namespace orvane::host::assets {
namespace {

using testing::TableFixture;

// Builds 20000 lines, each numbered i * 7919 % 10007; for example, i = 2 gives 15838 % 10007 =
// 5831.
std::string big_text() {
  std::string s;
  for (int i = 0; i < 20000; ++i) s += "linha " + std::to_string(i * 7919 % 10007) + "\n";
  return s;
}

TEST(AssetTable, GetReturnsThePlainBytesAnewOnEveryCall) {
  const std::string text = big_text();
  TableFixture f({{"/index.html", "<!doctype html>"}, {"/a/b.txt", text}});
  auto first = f.table.get("/a/b.txt");
  auto second = f.table.get("/a/b.txt");
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, text);
  EXPECT_EQ(*first, *second);
  // Different data pointers show that each get builds its own buffer instead of handing back a
  // shared one.
  EXPECT_NE(first->data(), second->data());
}

TEST(AssetTable, LookupsAreExactAndCaseSensitive) {
  TableFixture f({{"/index.html", "x"}, {"/a/b.txt", "y"}});
  // Each miss differs from a stored path in one way: letter case, no leading slash, a trailing or
  // doubled slash, only a prefix, empty, or the bare root, which does not map to index.html.
  for (const char* miss : {"/A/b.txt", "a/b.txt", "/a/b.txt/", "/a//b.txt", "/a/b", "", "/"}) {
    EXPECT_FALSE(f.table.get(miss)) << miss;
  }
  EXPECT_TRUE(f.table.get("/a/b.txt"));
}

TEST(AssetTable, BrokenStreamsCountAsMissing) {
  const std::string good = testing::brotli_compress(big_text());
  std::string corrupt = good;
  // Flips bits in every 97th byte from offset 10 on, so the length stays the same but the stream
  // is damaged.
  for (size_t i = 10; i < corrupt.size(); i += 97)
    corrupt[i] = static_cast<char>(corrupt[i] ^ 0x5A);
  // The plain list is empty, so every entry here is given as stored bytes: half a valid stream, a
  // damaged one, plain text and zero bytes.
  TableFixture f({}, {{"/truncated", good.substr(0, good.size() / 2)},
                      {"/corrupt", corrupt},
                      {"/garbage", "not brotli at all"},
                      {"/empty", ""}});
  for (const char* path : {"/truncated", "/corrupt", "/garbage", "/empty"}) {
    EXPECT_FALSE(f.table.get(path)) << path;
  }
}

TEST(AssetTable, ScriptHashesAreFollowedByThePageHashes) {
  std::vector<StoredFile> none;
  // No files, two hashes shared by all pages, and a per-page map in which index.html adds nothing.
  AssetTable t(none, {"'sha256-a'", "'sha256-b'"},
               {{"/index.html", {}}, {"/other.html", {"'sha256-page'"}}});
  EXPECT_EQ(t.script_hashes("/index.html"), (std::vector<std::string>{"'sha256-a'", "'sha256-b'"}));
  EXPECT_EQ(t.script_hashes("/other.html"),
            (std::vector<std::string>{"'sha256-a'", "'sha256-b'", "'sha256-page'"}));
}

TEST(AssetTable, DecompressionGrowsPastAWrongSizeHint) {
  const std::string text = big_text();
  const std::string stored = testing::brotli_compress(text);
  std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(stored.data()), stored.size());
  // Hints go from zero, through a third of the true size, up to four times it, and each must still
  // give back the same text.
  for (size_t hint : {size_t{0}, size_t{1}, text.size() / 3, text.size(), text.size() * 4}) {
    auto plain = brotli_decompress(bytes, hint);
    ASSERT_TRUE(plain) << hint;
    EXPECT_EQ(*plain, text) << hint;
  }
}

// The embedded table holds exactly the front end's build, byte for byte.
std::string read_file(const std::filesystem::path& p) {
  // Binary mode keeps line endings untranslated, so the bytes compare exactly with the table's.
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(EmbeddedAssets, HoldTheFrontEndBuildExactly) {
  const std::filesystem::path dist = ORVANE_TEST_WEB_DIST;
  const AssetTable& table = embedded_assets();
  size_t count = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dist)) {
    if (!e.is_regular_file()) continue;
    ++count;
    // Table keys are the path relative to the build root, with forward slashes on every platform
    // and a leading slash added.
    const std::string path = "/" + std::filesystem::relative(e.path(), dist).generic_string();
    auto plain = table.get(path);
    ASSERT_TRUE(plain) << path;
    EXPECT_EQ(*plain, read_file(e.path())) << path;
  }
  // Equal counts rule out table entries that the build directory lacks.
  EXPECT_EQ(table.files().size(), count);
  for (const char* path :
       {"/index.html", "/pdfjs/standard_fonts/LICENSE_FOXIT",
        "/pdfjs/standard_fonts/LICENSE_LIBERATION", "/pdfjs/standard_fonts/FoxitSerif.pfb"}) {
    EXPECT_TRUE(table.find(path)) << path;
  }
}

TEST(EmbeddedAssets, HashEveryScriptFileInByteOrder) {
  // libsodium must be initialised before hashing, and sodium_init returns a negative value only on
  // failure.
  ASSERT_EQ(sodium_init() >= 0, true);
  const AssetTable& table = embedded_assets();
  std::vector<std::string> expected;
  for (const auto& f : table.files()) {
    const std::string path(f.path);
    if (!path.ends_with(".js") && !path.ends_with(".mjs")) continue;
    const std::string plain = *table.get(path);
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(plain.data()), plain.size());
    char b64[64];
    // The 32 digest bytes give 44 padded base64 characters, which fit in the 64-byte buffer with
    // the terminator.
    sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
    expected.push_back("'sha256-" + std::string(b64) + "'");
  }
  // The expected list holds only file hashes in sorted byte order, so index.html must add no page
  // hashes of its own.
  std::sort(expected.begin(), expected.end());
  ASSERT_GE(expected.size(), 2u);  // the main bundle and the PDF worker at least
  const auto hashes = table.script_hashes("/index.html");
  EXPECT_EQ(hashes, expected);
  // Each entry is the 8-character prefix, 44 base64 characters and a closing quote, which makes
  // 53.
  for (const auto& h : hashes) EXPECT_EQ(h.size(), 53u) << h;
}

}  // namespace
}  // namespace orvane::host::assets

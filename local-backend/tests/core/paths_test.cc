/*
 * Tests how object names are judged, decoded and mapped to files. It covers valid_object_name's
 * rules, and how parse_object_ref splits a percent-encoded path into bucket and name. It also
 * covers where object_file places files under a root, the download Content-Disposition header, and
 * mime_allowed for bucket type lists.
 */
#include "storage/paths.h"

#include <gtest/gtest.h>

namespace orvane::local::storage {
namespace {

TEST(ObjectNames, AcceptsNamesTheSystemUses) {
  // Dots are refused only as whole segments, so "..a" and "...d" pass. Spaces and non-ASCII UTF-8
  // are allowed.
  for (const char* n :
       {"passos/conector-carga.png", "a0000000-0000-4000-8000-000000000003/c662.pdf",
        "Orvane-Duvo_1.4.0_x64-setup.exe", "latest.json", "pasta/nome com espaço.pdf",
        "ação/vídeo.mp4", "..a/b..c/...d"})
    EXPECT_TRUE(valid_object_name(n)) << n;
}

TEST(ObjectNames, RefusesNamesThatCouldEscapeOrConfuse) {
  // Refused: empty names, dot segments, absolute paths, empty segments, backslashes, control
  // characters, and bytes that are not valid UTF-8.
  for (const char* n :
       {"", "..", "../x", "a/../../etc/passwd", "a/..", "./a", "a/./b", "/etc/passwd", "a//b", "a/",
        "a\\..\\b", "a\nb", "a\tb", "\xff\xfe", "a/\xc0\xaf.pdf",
        "v\xed"
        "deo.mp4"})
    EXPECT_FALSE(valid_object_name(n)) << n;
  // A name of 1025 bytes is too long.
  EXPECT_FALSE(valid_object_name(std::string(1025, 'a')));
}

TEST(ObjectNames, DecodesBeforeJudging) {
  struct Case {
    const char* raw;
    bool ok;
    const char* bucket;
    const char* name;
  } cases[] = {
      {"materiais/passos/a%20b.png", true, "materiais", "passos/a b.png"},
      {"atualizacoes/latest.json", true, "atualizacoes", "latest.json"},
      {"materiais/%2e%2e/%2e%2e/x", false, "", ""},
      {"materiais/a%2F..%2F..%2Fx", false, "", ""},
      {"materiais/a%00b", false, "", ""},
      {"materiais/a%zz", false, "", ""},
      {"atualizacoes/%ff%fe", false, "", ""},  // not UTF-8: the database could not hold it
      {"materiais/v%C3%ADdeo.mp4", true, "materiais",
       "v\xC3\xAD"
       "deo.mp4"},
      {"%2e%2e/x", false, "", ""},
      {"materiais", false, "", ""},
  };
  // Decoding comes before judging, so encoded dots and slashes are judged as the segments they
  // become. %00 or a malformed escape fails the decode itself.
  for (const auto& c : cases) {
    auto ref = parse_object_ref(c.raw);
    EXPECT_EQ(ref.has_value(), c.ok) << c.raw;
    if (ref && c.ok) {
      EXPECT_EQ(ref->bucket, c.bucket);
      EXPECT_EQ(ref->name, c.name);
    }
  }
}

TEST(ObjectFiles, StayInsideTheRootWhateverTheName) {
  std::filesystem::path root = "/data/storage/objects";
  for (const char* n : {"../../etc/passwd", "/etc/passwd", "a/b/c.pdf", "..", ""}) {
    auto f = object_file(root, "materiais", n);
    // Whatever the name, the file sits two levels under the root with a 64-character file name.
    EXPECT_EQ(f.parent_path().parent_path(), root) << n;
    EXPECT_EQ(f.filename().string().size(), 64u) << n;
  }
  // Moving the slash between bucket and name gives a different file.
  EXPECT_NE(object_file(root, "a", "b/c"), object_file(root, "a/b", "c"));
}

TEST(Downloads, DispositionCarriesTheNameSafely) {
  EXPECT_EQ(attachment_disposition("Orvane-Dezi-instalador.exe"),
            "attachment; filename=\"Orvane-Dezi-instalador.exe\"; "
            "filename*=UTF-8''Orvane-Dezi-instalador.exe");
  // Quotes and line breaks in the name must not appear raw in the header.
  auto d = attachment_disposition("a\"b\r\nX: y.exe");
  EXPECT_EQ(d.find('\r'), std::string::npos);
  EXPECT_EQ(d.find('\n'), std::string::npos);
  EXPECT_EQ(d.find("a\"b"), std::string::npos);
  EXPECT_EQ(base_name("passos/x.png"), "x.png");
}

}  // namespace
}  // namespace orvane::local::storage

#include "storage/service.h"

namespace orvane::local::storage {
namespace {

TEST(Buckets, AllowedTypesIgnoreParametersAndCaseAndTakeWildcards) {
  const std::vector<std::string> materiais = {"application/pdf", "video/mp4", "image/png",
                                              "image/jpeg"};
  struct Case {
    const char* type;
    std::vector<std::string> allowed;
    bool ok;
  } cases[] = {
      {"application/pdf", materiais, true}, {"Application/PDF; charset=binary", materiais, true},
      {"image/gif", materiais, false},      {"", materiais, false},
      {"image/gif", {"image/*"}, true},     {"imagex/gif", {"image/*"}, false},
      {"anything/at-all", {}, true},  // no list: every type
  };
  for (const auto& c : cases) EXPECT_EQ(mime_allowed(c.type, c.allowed), c.ok) << c.type;
}

}  // namespace
}  // namespace orvane::local::storage

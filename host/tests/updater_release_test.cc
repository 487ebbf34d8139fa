/*
 * Tests the updater's release handling without any network: picking platform keys, filling
 * endpoint templates, deciding which URLs may be fetched, reading manifests and choosing an entry,
 * telling an installer's kind from its bytes or from a zip, naming the installer and its switches,
 * and verifying minisign signatures. Key pairs come from MinisignSigner for each test, and zip
 * input is built by stored_zip.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "plugins/updater/installer.h"
#include "plugins/updater/minisign.h"
#include "plugins/updater/release.h"
#include "support/minisign_signer.h"

namespace orvane::host::updater {
namespace {

using nlohmann::json;
using testing::bytes_of;
using testing::MinisignSigner;

// The bundle-specific key is tried before the plain platform key.
TEST(PlatformKeysTest, TriesTheInstalledKindFirst) {
  EXPECT_EQ(platform_keys(windows_target()),
            (std::vector<std::string>{"windows-x86_64-nsis", "windows-x86_64"}));
  EXPECT_EQ(platform_keys(linux_target()),
            (std::vector<std::string>{"linux-x86_64-setup", "linux-x86_64"}));
}

TEST(SubstituteEndpointTest, FillsPlaceholdersAlsoPercentEncoded) {
  // Both literal and percent-encoded placeholders are replaced. For the Windows target they become
  // windows, x86_64 and nsis.
  EXPECT_EQ(substitute_endpoint("https://h/{{target}}/{{arch}}/"
                                "{{current_version}}?k={{bundle_type}}&t=%7B%7Btarget%7D%7D",
                                "0.3.6", windows_target()),
            "https://h/windows/x86_64/0.3.6?k=nsis&t=windows");
  const char* plain = "https://x.example.co/storage/v1/object/public/atualizacoes/latest.json";
  EXPECT_EQ(substitute_endpoint(plain, "0.3.6", linux_target()), plain);
}

TEST(TransportAllowedTest, HttpsAlwaysPlainHttpOnlyOnLoopback) {
  struct Case {
    const char* url;
    bool ok;
  };
  for (const Case& c :
       {Case{"https://x.example.co/latest.json", true}, Case{"HTTPS://x.example.co/", true},
        Case{"http://127.0.0.1:54321/storage/v1/object/public/a", true},
        Case{"http://localhost:8/x", true}, Case{"http://[::1]:8/x", true},
        Case{"http://example.com/x", false}, Case{"http://127.0.0.1.example.com/x", false},
        Case{"http://user@127.0.0.1/x", false}, Case{"ftp://127.0.0.1/x", false},
        Case{"file:///etc/passwd", false}})
    EXPECT_EQ(transport_allowed(c.url), c.ok) << c.url;
}

// A manifest parse error is reported as a test failure. std::get then throws bad_variant_access,
// which ends that test as well.
ReleaseManifest manifest(const json& j) {
  auto m = parse_manifest(j);
  if (auto* e = std::get_if<std::string>(&m)) ADD_FAILURE() << *e;
  return std::get<ReleaseManifest>(m);
}

TEST(ChoosePlatformTest, PrefersTheInstalledKindAndFallsBackToThePlainKey) {
  json both = {{"version", "0.4.0"},
               {"platforms",
                {{"windows-x86_64", {{"url", "https://h/plain.exe"}, {"signature", "S1"}}},
                 {"windows-x86_64-nsis", {{"url", "https://h/nsis.exe"}, {"signature", "S2"}}}}}};
  // Both keys carry a url and a signature, and the nsis entry wins because its key comes first in
  // platform_keys.
  auto chosen = choose_platform(manifest(both), platform_keys(windows_target()));
  EXPECT_EQ(std::get<PlatformEntry>(chosen).url, "https://h/nsis.exe");

  json plain = {
      {"version", "0.4.0"},
      {"platforms", {{"windows-x86_64", {{"url", "https://h/plain.exe"}, {"signature", "S1"}}}}}};
  chosen = choose_platform(manifest(plain), platform_keys(windows_target()));
  EXPECT_EQ(std::get<PlatformEntry>(chosen).url, "https://h/plain.exe");

  // An entry that lacks its signature does not count.
  json partial = {{"version", "0.4.0"},
                  {"platforms",
                   {{"windows-x86_64-nsis", {{"url", "https://h/nsis.exe"}}},
                    {"windows-x86_64", {{"url", "https://h/plain.exe"}, {"signature", "S1"}}}}}};
  chosen = choose_platform(manifest(partial), platform_keys(windows_target()));
  EXPECT_EQ(std::get<PlatformEntry>(chosen).url, "https://h/plain.exe");

  json other = {{"version", "0.4.0"},
                {"platforms", {{"darwin-aarch64", {{"url", "u"}, {"signature", "s"}}}}}};
  // No key matches, so the result is an error text rather than an entry.
  EXPECT_TRUE(std::holds_alternative<std::string>(
      choose_platform(manifest(other), platform_keys(windows_target()))));
}

TEST(ChoosePlatformTest, AManifestWithoutPlatformsUsesItsTopLevelPair) {
  // Without a platforms member, the top-level url and signature form the entry. With neither, the
  // choice fails.
  json flat = {{"version", "0.4.0"}, {"url", "https://h/i.exe"}, {"signature", "S"}};
  auto chosen = choose_platform(manifest(flat), platform_keys(linux_target()));
  ASSERT_TRUE(std::holds_alternative<PlatformEntry>(chosen));
  EXPECT_EQ(std::get<PlatformEntry>(chosen).signature, "S");
  json bare = {{"version", "0.4.0"}};
  EXPECT_TRUE(std::holds_alternative<std::string>(
      choose_platform(manifest(bare), platform_keys(linux_target()))));
}

TEST(ParseManifestTest, ReadsTheFieldsAndRefusesWhatIsNotAManifest) {
  json j = {{"version", "1.4.0"},
            {"notes", "Novos guias"},
            {"pub_date", "2025-03-01T10:20:30.123Z"},
            {"platforms", json::object()}};
  ReleaseManifest m = manifest(j);
  EXPECT_EQ(m.version_text, "1.4.0");
  EXPECT_EQ(m.notes, "Novos guias");
  EXPECT_EQ(m.pub_date, "2025-03-01T10:20:30.123Z");
  // raw keeps the whole parsed document exactly as received.
  EXPECT_EQ(m.raw, j);
  // Refused: a non-object, no version, a version without three parts, an unreadable pub_date, and
  // a platforms member that is not an object.
  for (const json& bad : {json::array(), json{{"notes", "x"}}, json{{"version", "1.4"}},
                          json{{"version", "1.4.0"}, {"pub_date", "ontem"}},
                          json{{"version", "1.4.0"}, {"platforms", "x"}}})
    EXPECT_TRUE(std::holds_alternative<std::string>(parse_manifest(bad))) << bad.dump();
}

TEST(DecideInstallerTest, TakesTheKindFromTheFirstBytes) {
  // Maps a result to "msi", "setup" or the error text, so each line compares a single string.
  auto kind = [](const UpdaterTarget& t, std::vector<uint8_t> b) -> std::string {
    auto r = decide_installer(t, std::move(b));
    if (auto* e = std::get_if<std::string>(&r)) return *e;
    return std::get<Installer>(r).kind == InstallerKind::kMsiPackage ? "msi" : "setup";
  };
  const std::vector<uint8_t> ole = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1, 0};
  // On Windows only executable and MSI headers pass. On Linux an ELF binary or a shell script
  // passes, while an MZ header, empty input or HTML is refused.
  EXPECT_EQ(kind(windows_target(), bytes_of("MZ\x90\x00rest")), "setup");
  EXPECT_EQ(kind(windows_target(), ole), "msi");
  // The literal is split so that \x7f does not swallow the hex digits E and F that follow it.
  EXPECT_EQ(kind(windows_target(), bytes_of("\x7f"
                                            "ELF")),
            "invalid updater binary format");
  EXPECT_EQ(kind(linux_target(), bytes_of("\x7f"
                                          "ELF\x02\x01")),
            "setup");
  EXPECT_EQ(kind(linux_target(), bytes_of("#!/bin/sh\necho hi\n")), "setup");
  EXPECT_EQ(kind(linux_target(), bytes_of("MZ")), "invalid updater binary format");
  EXPECT_EQ(kind(linux_target(), {}), "invalid updater binary format");
  EXPECT_EQ(kind(linux_target(), bytes_of("<html>")), "invalid updater binary format");
}

// A zip archive with stored members, made by hand.
std::vector<uint8_t> stored_zip(const std::vector<std::pair<std::string, std::string>>& members) {
  // out receives each member's local record and data. dir gathers the matching central-directory
  // records, which are appended after all the data.
  std::vector<uint8_t> out, dir;
  // Multi-byte fields are written little-endian, low byte first.
  auto put16 = [](std::vector<uint8_t>& v, uint16_t x) {
    v.push_back(x & 0xff);
    v.push_back(x >> 8);
  };
  auto put32 = [&](std::vector<uint8_t>& v, uint32_t x) {
    put16(v, x & 0xffff);
    put16(v, x >> 16);
  };
  for (const auto& [name, data] : members) {
    // This is where the member's local record starts. Its directory record stores this offset so a
    // reader can find the data.
    uint32_t offset = out.size();
    put32(out, 0x04034b50);
    // Method 0 stores data uncompressed, which is why the compressed and plain sizes below are
    // both data.size().
    for (int i = 0; i < 5; ++i) put16(out, 0);  // version, flags, method 0, time, date
    put32(out, 0);                              // crc (not checked)
    put32(out, data.size());
    put32(out, data.size());
    put16(out, name.size());
    put16(out, 0);
    out.insert(out.end(), name.begin(), name.end());
    out.insert(out.end(), data.begin(), data.end());
    put32(dir, 0x02014b50);
    for (int i = 0; i < 6; ++i) put16(dir, 0);  // made by, needed, flags, method, time, date
    put32(dir, 0);
    put32(dir, data.size());
    put32(dir, data.size());
    put16(dir, name.size());
    for (int i = 0; i < 4; ++i) put16(dir, 0);  // extra, comment, disk, internal attrs
    put32(dir, 0);
    put32(dir, offset);
    dir.insert(dir.end(), name.begin(), name.end());
  }
  // The directory follows the last member's data. The closing record gives the directory's size
  // and offset, and the member count twice.
  uint32_t dir_offset = out.size();
  out.insert(out.end(), dir.begin(), dir.end());
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, members.size());
  put16(out, members.size());
  put32(out, dir.size());
  put32(out, dir_offset);
  put16(out, 0);
  return out;
}

TEST(DecideInstallerTest, AZipGivesItsFirstExeOrMsiMember) {
  // The text member is skipped and the .msi, listed before the .exe, is taken; its content is
  // returned as the installer bytes.
  auto r = decide_installer(
      windows_target(),
      stored_zip({{"LEIAME.txt", "leia"}, {"setup.msi", "OLEDATA"}, {"setup.exe", "MZDATA"}}));
  ASSERT_TRUE(std::holds_alternative<Installer>(r)) << std::get<std::string>(r);
  EXPECT_EQ(std::get<Installer>(r).kind, InstallerKind::kMsiPackage);
  EXPECT_EQ(std::get<Installer>(r).bytes, bytes_of("OLEDATA"));

  // A zip without an .exe or .msi member fails with the same text as an unknown format.
  r = decide_installer(windows_target(), stored_zip({{"LEIAME.txt", "leia"}}));
  EXPECT_EQ(std::get<std::string>(r), "invalid updater binary format");
}

TEST(InstallerNamesTest, NameAndPassiveSwitches) {
  // The name joins the app name, the version and "-installer". On Windows it gets .exe or .msi by
  // kind; on Linux it gets no extension.
  EXPECT_EQ(installer_file_name(windows_target(), "Orvane Dezi", "0.4.0",
                                InstallerKind::kSetupExecutable),
            "Orvane Dezi-0.4.0-installer.exe");
  EXPECT_EQ(
      installer_file_name(windows_target(), "Orvane Dezi", "0.4.0", InstallerKind::kMsiPackage),
      "Orvane Dezi-0.4.0-installer.msi");
  EXPECT_EQ(
      installer_file_name(linux_target(), "Orvane Dezi", "0.4.0", InstallerKind::kSetupExecutable),
      "Orvane Dezi-0.4.0-installer");
  // The passive switches come first. Each app argument follows as its own element, with its spaces
  // kept.
  EXPECT_EQ(setup_arguments({}), (std::vector<std::string>{"/P", "/UPDATE", "/R", "/ARGS"}));
  EXPECT_EQ(setup_arguments({"--a", "b c"}),
            (std::vector<std::string>{"/P", "/UPDATE", "/R", "/ARGS", "--a", "b c"}));
}

// The parameter chooses between prehashed and plain signatures, so every check runs in both modes.
class MinisignTest : public ::testing::TestWithParam<bool> {};

TEST_P(MinisignTest, AcceptsTheSignedBytesAndNothingElse) {
  const bool prehashed = GetParam();
  MinisignSigner signer;
  auto key = parse_minisign_public_key(signer.public_key());
  ASSERT_TRUE(std::holds_alternative<MinisignPublicKey>(key)) << std::get<std::string>(key);
  const MinisignPublicKey& pk = std::get<MinisignPublicKey>(key);
  std::vector<uint8_t> data = bytes_of("#!/bin/sh\necho instalador\n");
  std::string sig = signer.sign(data, prehashed);
  // nullopt means the signature verified.
  EXPECT_EQ(minisign_verify(pk, sig, data), std::nullopt);

  std::vector<uint8_t> tampered = data;
  // Flipping one bit of the last byte must fail with the exact verification text.
  tampered.back() ^= 1;
  EXPECT_EQ(minisign_verify(pk, sig, tampered), "The signature verification failed");

  MinisignSigner other;
  // A signature from another key pair is refused; only the presence of an error is checked.
  EXPECT_TRUE(minisign_verify(pk, other.sign(data, prehashed), data).has_value());
}

INSTANTIATE_TEST_SUITE_P(PrehashedAndPlain, MinisignTest, ::testing::Bool());

TEST(MinisignTrustedCommentTest, AChangedTrustedCommentIsRefused) {
  MinisignSigner signer;
  const MinisignPublicKey pk =
      std::get<MinisignPublicKey>(parse_minisign_public_key(signer.public_key()));
  std::vector<uint8_t> data = bytes_of("payload");
  std::string sig_b64 = signer.sign(data);
  // Decode, change the trusted comment, encode again.
  std::vector<uint8_t> file(sig_b64.size());
  size_t len = 0;
  // The decoded text is shorter than its base64, so a buffer the length of the base64 always
  // suffices. len receives the decoded size.
  sodium_base642bin(file.data(), file.size(), sig_b64.data(), sig_b64.size(), nullptr, &len,
                    nullptr, sodium_base64_VARIANT_ORIGINAL);
  std::string text(file.begin(), file.begin() + len);
  size_t at = text.find("file:installer");
  ASSERT_NE(at, std::string::npos);
  // Fourteen characters, the length of "file:installer", are replaced by a text of the same
  // length. Only the trusted comment differs, so the global signature no longer matches it.
  text.replace(at, 14, "file:outracois");
  auto err = minisign_verify(pk, testing::to_base64(text), data);
  ASSERT_TRUE(err);
  EXPECT_NE(err->find("trusted comment"), std::string::npos);
}

TEST(MinisignTest, RefusesMalformedKeysAndSignatures) {
  // An empty key, text that is not base64 and a short base64 text are all refused. The same three
  // kinds of signature text fail verification.
  for (const char* bad : {"", "not base64!", "aGVsbG8="})
    EXPECT_TRUE(std::holds_alternative<std::string>(parse_minisign_public_key(bad))) << bad;
  MinisignSigner signer;
  const MinisignPublicKey pk =
      std::get<MinisignPublicKey>(parse_minisign_public_key(signer.public_key()));
  for (const char* bad : {"", "@@@", "aGVsbG8="})
    EXPECT_TRUE(minisign_verify(pk, bad, bytes_of("x")).has_value()) << bad;
}

}  // namespace
}  // namespace orvane::host::updater

// Our signature check against signatures that our own code did not make, and
// our signers against the real minisign tool: a mistake in the format that
// both halves of our code shared would pass our other tests, but not these.
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "plugins/updater/minisign.h"
#include "support/minisign_signer.h"
#include "support/temp_folder.h"

namespace orvane::host::updater {
namespace {

using testing::bytes_of;
using testing::MinisignSigner;
using testing::TempFolder;
using testing::to_base64;

const std::string kPayload = "#!/bin/sh\necho instalador\n";

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string from_base64(const std::string& text) {
  // Decoded output is never longer than the text, so this buffer suffices; spaces and line breaks
  // are skipped, and out is cut to the decoded length.
  std::string out(text.size(), '\0');
  size_t len = 0;
  sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                    text.size(), " \r\n", &len, nullptr, sodium_base64_VARIANT_ORIGINAL);
  out.resize(len);
  return out;
}

// Runs a command line (paths come from a test folder and need no escaping);
// its exit status.
int run(const std::string& command) {
  const int status = std::system((command + " >/dev/null 2>&1").c_str());
  // The command's own exit status, or -1 unless the shell exited normally.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class MinisignToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // command -v is a shell builtin and exits 0 only if minisign is found on PATH.
    ASSERT_EQ(run("command -v minisign"), 0) << "minisign is not installed: run `make setup`";
    write_file(at("setup"), kPayload);
  }

  std::filesystem::path at(const char* name) const { return dir_.path() / name; }
  // Single quotes make the shell take the path as one word.
  std::string arg(const char* name) const { return "'" + at(name).string() + "'"; }

  // minisign's verdict on `setup` (or `file`) with the public key file and
  // signature file given.
  int tool_verifies(const char* file = "setup") const {
    // -V verifies; -p names the public key file, -m the file and -x the signature file.
    return run("minisign -V -p " + arg("key.pub") + " -m " + arg(file) + " -x " + arg("setup.sig"));
  }

 private:
  TempFolder dir_;
};

// Legacy (the file itself signed) and prehashed (its BLAKE2b-512 digest).
class ToolSignatures : public MinisignToolTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ToolSignatures, PassOurCheckForTheSignedBytesOnly) {
  const bool legacy = GetParam();
  // -G makes a key pair and -W stores it without a password, so signing below needs no prompt.
  ASSERT_EQ(run("minisign -G -W -p " + arg("key.pub") + " -s " + arg("key.sec")), 0);
  // -l asks for a legacy signature; -t sets the trusted comment to file:setup.
  ASSERT_EQ(run(std::string("minisign -S") + (legacy ? " -l" : "") + " -s " + arg("key.sec") +
                " -m " + arg("setup") + " -x " + arg("setup.sig") + " -t 'file:setup'"),
            0);
  // The public key file, comment line included, is handed over base64-encoded, as is each
  // signature file below.
  auto key = parse_minisign_public_key(to_base64(read_file(at("key.pub"))));
  ASSERT_TRUE(std::holds_alternative<MinisignPublicKey>(key)) << std::get<std::string>(key);
  const MinisignPublicKey& pk = std::get<MinisignPublicKey>(key);
  const std::string signature = read_file(at("setup.sig"));

  EXPECT_EQ(minisign_verify(pk, to_base64(signature), bytes_of(kPayload)), std::nullopt);
  // The payload with one extra newline must fail.
  EXPECT_EQ(minisign_verify(pk, to_base64(signature), bytes_of(kPayload + "\n")),
            "The signature verification failed");
  std::string forged = signature;
  // The replacement keeps the same 10-character length; the file signature still holds, but the
  // global signature covering the trusted comment must fail, which the error text reports.
  forged.replace(forged.find("file:setup"), 10, "file:other");
  auto err = minisign_verify(pk, to_base64(forged), bytes_of(kPayload));
  ASSERT_TRUE(err);
  EXPECT_NE(err->find("trusted comment"), std::string::npos) << *err;
}

INSTANTIATE_TEST_SUITE_P(LegacyAndPrehashed, ToolSignatures, ::testing::Bool());

class OurSignatures : public MinisignToolTest, public ::testing::WithParamInterface<bool> {};

TEST_P(OurSignatures, PassTheToolsCheckForTheSignedBytesOnly) {
  const bool prehashed = GetParam();
  MinisignSigner signer;
  // public_key and sign give base64, decoded here into the file text the tool reads.
  write_file(at("key.pub"), from_base64(signer.public_key()));
  write_file(at("setup.sig"), from_base64(signer.sign(kPayload, prehashed)));
  write_file(at("changed"), kPayload + "\n");
  EXPECT_EQ(tool_verifies(), 0);
  // The tool must reject the file that has one extra newline.
  EXPECT_NE(tool_verifies("changed"), 0);
}

INSTANTIATE_TEST_SUITE_P(PrehashedAndLegacy, OurSignatures, ::testing::Bool());

// The release signing tool (scripts/sign-release.mjs), with a key as
// scripts/config.mjs keeps it, satisfies both the updater and minisign.
TEST_F(MinisignToolTest, ReleaseToolSignaturesPassOurCheckAndTheTools) {
  ASSERT_EQ(run("node --version"), 0) << "node is not installed: run `make setup`";
  // A fresh Ed25519 key pair and a random 8-byte key id.
  uint8_t pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES], id[8];
  crypto_sign_keypair(pk, sk);
  randombytes_buf(id, sizeof id);
  // URL-safe base64 without padding, the form key.json uses; c_str drops the trailing NUL that
  // sodium_base64_ENCODED_LEN counts.
  auto b64url = [](const uint8_t* p, size_t n) {
    std::string s(sodium_base64_ENCODED_LEN(n, sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
    sodium_bin2base64(s.data(), s.size(), p, n, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    return std::string(s.c_str());
  };
  // 16 hex digits need 17 bytes, including sodium_bin2hex's terminating NUL, which resize then
  // drops.
  std::string id_hex(17, '\0');
  sodium_bin2hex(id_hex.data(), id_hex.size(), id, sizeof id);
  id_hex.resize(16);
  // libsodium's secret key begins with the 32-byte seed, so b64url(sk, 32) encodes the seed.
  write_file(at("key.json"), "{\"keyId\":\"" + id_hex + "\",\"seed\":\"" + b64url(sk, 32) +
                                 "\",\"publicKey\":\"" + b64url(pk, 32) + "\"}");
  // A minisign public key is the two bytes "Ed", the 8-byte key id and the 32-byte public key,
  // written as base64 under an untrusted comment line.
  std::vector<uint8_t> raw = {'E', 'd'};
  raw.insert(raw.end(), id, id + 8);
  raw.insert(raw.end(), pk, pk + 32);
  const std::string public_file =
      "untrusted comment: minisign public key\n" + to_base64(raw) + "\n";
  write_file(at("key.pub"), public_file);

  ASSERT_EQ(run("node '" ORVANE_SOURCE_DIR "/scripts/sign-release.mjs' " + arg("setup") +
                " --key " + arg("key.json")),
            0);
  const std::string signature = read_file(at("setup.sig"));  // already base64, as published
  const MinisignPublicKey key =
      std::get<MinisignPublicKey>(parse_minisign_public_key(to_base64(public_file)));
  // The signature text is passed as published, unlike the tool's signatures above, which were
  // base64-encoded first.
  EXPECT_EQ(minisign_verify(key, signature, bytes_of(kPayload)), std::nullopt);
  EXPECT_TRUE(minisign_verify(key, signature, bytes_of(kPayload + " ")).has_value());

  // Decoded back to the file text the minisign tool reads.
  write_file(at("setup.sig"), from_base64(signature));
  write_file(at("changed"), kPayload + " ");
  EXPECT_EQ(tool_verifies(), 0);
  EXPECT_NE(tool_verifies("changed"), 0);
}

}  // namespace
}  // namespace orvane::host::updater

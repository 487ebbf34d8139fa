// The storage service's files against its rows: an upload is committed only
// when the stored bytes are those received, and a start removes what no
// committed row names while keeping every file a row names.
#include "storage/service.h"

#include <gtest/gtest.h>
#include <sodium.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "../rest/pg_harness.h"
#include "auth/jwt.h"
#include "util/digest.h"

namespace orvane::local::storage {
namespace {

namespace fs = std::filesystem;
using testing::definition_cluster;

constexpr const char* kSecret = "a-secret-of-the-storage-tests-0123456789";

std::string read_file(const fs::path& p, std::uint64_t offset = 0,
                      std::uint64_t length = UINT64_MAX) {
  std::ifstream in(p, std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), {});
  return offset > all.size() ? "" : all.substr(offset, length);
}

class StorageServiceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_GE(sodium_init(), 0);
    pool_ = new db::Pool(definition_cluster().conninfo(), 4);
  }
  static void TearDownTestSuite() { delete pool_; }

  void SetUp() override {
    root_ = fs::temp_directory_path() / ("orvane-storage-test-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    service_ = std::make_unique<Service>(*pool_, Settings{root_, kSecret});
  }
  void TearDown() override {
    service_.reset();
    fs::remove_all(root_);
  }

  // An upload of `name` to the public bucket whose spooled file holds
  // `stored`, while the connection received `received`.
  http::Response upload(const std::string& name, std::string_view received, std::string_view stored,
                        bool upsert = true,
                        const std::string& content_type = "application/octet-stream") {
    std::string key = auth::sign_jwt({{"role", "service_role"}}, kSecret);
    http::Request req;
    req.method = "POST";
    req.headers = {{"apikey", key},
                   {"authorization", "Bearer " + key},
                   {"content-type", content_type},
                   {"x-upsert", upsert ? "true" : "false"}};
    req.body_file = (service_->spool_dir() / ("upload-" + std::to_string(++spools_))).string();
    std::ofstream(req.body_file, std::ios::binary) << stored;
    req.body_size = received.size();
    req.body_digest = util::Digest::of(received);
    auto res = service_->handle(req, "object/atualizacoes/" + name);
    fs::remove(req.body_file);
    return res;
  }
  // The object's bytes as a public read serves them, or nullopt.
  std::optional<std::string> read(const std::string& name) {
    http::Request req;
    req.method = "GET";
    auto res = service_->handle(req, "object/public/atualizacoes/" + name);
    if (res.status != 200 || !res.file) return std::nullopt;
    return read_file(res.file->path, res.file->offset, res.file->length);
  }
  std::size_t object_files() const {
    std::size_t n = 0;
    for (const auto& e : fs::recursive_directory_iterator(root_ / "objects"))
      n += e.is_regular_file();
    return n;
  }

  static db::Pool* pool_;
  fs::path root_;
  std::unique_ptr<Service> service_;
  int spools_ = 0;
};
db::Pool* StorageServiceTest::pool_ = nullptr;

TEST_F(StorageServiceTest, CommitsOnlyTheBytesReceivedAndKeepsThePreviousVersionOtherwise) {
  const std::string name = "conferido.bin";
  const std::string before = "versão anterior, inteira";
  ASSERT_EQ(upload(name, before, before).status, 200);
  const std::string sent = "0123456789abcdefghij";
  struct Case {
    const char* what;
    std::string stored;
  };
  for (const Case& c : {Case{"nothing stored", ""}, Case{"a shorter file", sent.substr(0, 19)},
                        Case{"other bytes of the same length", "0123456789ABCDEFGHIJ"}}) {
    auto res = upload(name, sent, c.stored);
    EXPECT_EQ(res.status, 500) << c.what;
    EXPECT_NE(res.body.find("does not match"), std::string::npos) << c.what;
    EXPECT_EQ(read(name), before) << c.what;
    EXPECT_EQ(object_files(), 1u) << c.what;
  }
  ASSERT_EQ(upload(name, sent, sent).status, 200);
  EXPECT_EQ(read(name), sent);
  EXPECT_EQ(object_files(), 1u);  // the replaced version went after the commit
}

TEST_F(StorageServiceTest, CommitsAFormOnlyWhenItsSpooledBytesAreThoseReceived) {
  const std::string name = "formulario.bin";
  const std::string before = "versão anterior";
  ASSERT_EQ(upload(name, before, before).status, 200);
  auto form = [](std::string_view file) {
    return "--b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"f.bin\"\r\n"
           "Content-Type: application/octet-stream\r\n\r\n" +
           std::string(file) + "\r\n--b--\r\n";
  };
  const std::string sent = form("0123456789");
  const std::string type = "multipart/form-data; boundary=b";
  for (const std::string& stored : {std::string(), sent.substr(0, sent.size() - 1),
                                    form("0123456789").replace(sent.find("0123"), 4, "abcd")}) {
    auto res = upload(name, sent, stored, true, type);
    EXPECT_EQ(res.status, 500) << stored;
    EXPECT_NE(res.body.find("does not match"), std::string::npos) << stored;
    EXPECT_EQ(read(name), before) << stored;
    EXPECT_EQ(object_files(), 1u) << stored;
  }
  ASSERT_EQ(upload(name, sent, sent, true, type).status, 200);
  EXPECT_EQ(read(name), "0123456789");
  EXPECT_EQ(object_files(), 1u);
}

TEST_F(StorageServiceTest, AStartRemovesWhatNoCommittedRowNamesAndKeepsWhatRowsName) {
  ASSERT_EQ(upload("atual.bin", "atual", "atual").status, 200);
  definition_cluster().psql(
      "insert into storage.objects (bucket_id, name, metadata) values ('atualizacoes', "
      "'antigo.bin', '{}')");  // a row from before versions: its file has no version
  fs::path objects = root_ / "objects";
  fs::path legacy = object_file(objects, "atualizacoes", "antigo.bin");
  fs::create_directories(legacy.parent_path());
  std::ofstream(legacy) << "antigo";
  struct Leftover {
    const char* what;
    fs::path file;
  };
  const Leftover leftovers[] = {
      {"a version whose row never committed",
       object_file(objects, "atualizacoes", "atual.bin", "00112233445566778899aabbccddeeff")},
      {"a version whose row was removed",
       object_file(objects, "atualizacoes", "removido.bin", "ffeeddccbbaa99887766554433221100")},
      {"a body spooled by a cut upload", root_ / "tmp" / "upload-0123456789abcdef01234567"},
      {"a form's file copied by a cut upload", root_ / "tmp" / "part-0123456789abcdef01234567"},
  };
  for (const auto& l : leftovers) {
    fs::create_directories(l.file.parent_path());
    std::ofstream(l.file) << "sobra";
  }

  service_ = std::make_unique<Service>(*pool_, Settings{root_, kSecret});

  for (const auto& l : leftovers) EXPECT_FALSE(fs::exists(l.file)) << l.what;
  EXPECT_EQ(read("atual.bin"), "atual");
  EXPECT_EQ(read("antigo.bin"), "antigo");
  definition_cluster().psql("delete from storage.objects where name = 'antigo.bin'");
}

}  // namespace
}  // namespace orvane::local::storage

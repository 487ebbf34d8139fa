// The storage service's files against its rows: an upload is committed only
// when the stored bytes are those received, and a start removes what no
// committed row names while keeping every file a row names.
#include "storage/service.h"
#include "storage/multipart.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sodium.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <mutex>
#include <regex>
#include <thread>

#include "../rest/pg_harness.h"
#include "auth/jwt.h"
#include "util/crc32c.h"
#include "util/digest.h"
#include "util/fd.h"

namespace orvane::local::storage {
namespace {

namespace fs = std::filesystem;
using testing::definition_cluster;

// Both the service settings and the token that `upload` signs use this secret, so the service_role
// key the helper sends verifies against every service built here. A change must reach both places.
constexpr const char* kSecret = "a-secret-of-the-storage-tests-0123456789";

// Reads the whole file, then slices it. The length is clamped by substr, so the default UINT64_MAX
// means "to the end". For a file "abcdef", offset 2 and length 3 give "cde", offset 6 gives "",
// and offset 7 gives "" through the guard rather than an out_of_range throw.
std::string read_file(const fs::path& p, std::uint64_t offset = 0,
                      std::uint64_t length = UINT64_MAX) {
  std::ifstream in(p, std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), {});
  return offset > all.size() ? "" : all.substr(offset, length);
}

// A way to the cluster that loses the link at a transaction's commit: either
// the commit reaches the server and its answer is dropped (it committed, the
// caller cannot know), or the link goes before the commit is sent (it did
// not). Armed for one commit at a time.
class CommitCut {
 public:
  enum class Mode { after_commit, before_commit };

  // Expects a conninfo with `host=<socket directory> port=<n>`. For host=/run/pg port=5432 the
  // real socket is /run/pg/.s.PGSQL.5432. The proxy listens on a socket of the same name in its
  // own per-process temp directory, so a libpq conninfo naming that directory and the same port
  // reaches the proxy instead.
  explicit CommitCut(const std::string& conninfo) {
    std::smatch m;
    std::regex_search(conninfo, m, std::regex("host=(\\S+) port=(\\d+)"));
    target_ = m[1].str() + "/.s.PGSQL." + m[2].str();
    dir_ = fs::temp_directory_path() / ("orvane-commit-cut-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    conninfo_ = "host=" + dir_.string() + " port=" + m[2].str() + " user=postgres dbname=postgres";
    listener_ = util::Fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    listening_ = ".s.PGSQL." + m[2].str();
    sockaddr_un addr = unix_address(dir_ / listening_);
    if (::bind(listener_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener_.get(), 8) != 0)
      throw std::runtime_error("commit cut: cannot listen");
    // The accepting thread starts only after bind and listen succeed, so a throw above leaves no
    // thread to join.
    accepter_ = std::thread([this] { accept_loop(); });
  }
  // accept4 blocks, so setting `stopping_` alone would not end the accept loop. The connection to
  // its own socket wakes it, and the loop then sees the flag. Relays poll with a 100 ms timeout,
  // so they also see the flag and return before the joins below.
  ~CommitCut() {
    stopping_ = true;
    util::Fd wake(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un addr = unix_address(dir_ / listening_);
    ::connect(wake.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    accepter_.join();
    for (auto& t : links_) t.join();
    fs::remove_all(dir_);
  }
  const std::string& conninfo() const { return conninfo_; }
  // `mode_` is stored before `armed_`, so a relay that sees the arm also sees the mode meant for
  // it.
  void arm(Mode mode) {
    mode_ = mode;
    armed_ = true;
  }
  bool cut() const { return cut_; }

 private:
  static sockaddr_un unix_address(const fs::path& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    return addr;
  }
  // Each accepted client gets its own connection to the real server and its own relay thread. If
  // that connection fails, the client's Fd is dropped, which closes it. `links_` is only touched
  // here and, after this thread is joined, by the destructor.
  void accept_loop() {
    for (;;) {
      util::Fd client(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!client || stopping_) return;
      util::Fd server(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
      sockaddr_un addr = unix_address(target_);
      if (::connect(server.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) continue;
      links_.emplace_back([this, c = std::move(client), s = std::move(server)]() mutable {
        relay(std::move(c), std::move(s));
      });
    }
  }
  // Copies both ways until either side ends, or until the armed commit.
  void relay(util::Fd client, util::Fd server) {
    // Matches "commit" followed by the NUL that ends a query's text in a protocol message, so
    // "commit" inside a longer statement does not match.
    static const std::string kCommit("commit\0", 7);
    // Holds the last 8 bytes the client sent, prepended to the next chunk so that a "commit\0"
    // split across reads is still found. For example, "…com" then "mit\0…" gives a seen string
    // containing the whole marker. The 7-byte marker never needs more than 6 carried bytes.
    std::string sent_tail;
    bool committing = false;
    char buf[64 * 1024];
    while (!stopping_) {
      pollfd fds[2] = {{client.get(), POLLIN, 0}, {server.get(), POLLIN, 0}};
      // The timeout lets the loop recheck `stopping_` at least every 100 ms when neither side is
      // sending.
      if (::poll(fds, 2, 100) <= 0) continue;
      if (fds[0].revents) {
        ssize_t n = ::read(client.get(), buf, sizeof buf);
        if (n <= 0) return;
        std::string_view chunk(buf, static_cast<std::size_t>(n));
        std::string seen = sent_tail + std::string(chunk);
        // Disarming at once means only the first matching commit after `arm` is cut; later commits
        // pass through untouched.
        if (armed_ && seen.find(kCommit) != std::string::npos) {
          armed_ = false;
          cut_ = true;
          // Returning here drops the chunk holding the commit, and both Fds close. The server
          // loses the link with its transaction still open and never committed.
          if (mode_ == Mode::before_commit) return;
          // The commit itself is forwarded; only the server's reply to it is suppressed further
          // down.
          committing = true;
        }
        // Keeps only the trailing bytes of what was already scanned. A chunk shorter than 8 bytes
        // keeps all of `seen`.
        sent_tail = seen.substr(seen.size() > 8 ? seen.size() - 8 : 0);
        if (!server.write_all(chunk)) return;
      }
      if (fds[1].revents) {
        ssize_t n = ::read(server.get(), buf, sizeof buf);
        if (n <= 0) return;
        std::string_view answer(buf, static_cast<std::size_t>(n));
        // The commit's answer: the server has committed; the caller never hears it.
        if (committing && answer.find(std::string_view("COMMIT\0", 7)) != std::string_view::npos)
          return;
        if (!client.write_all(answer)) return;
      }
    }
  }

  fs::path dir_;
  std::string listening_;
  // Path of the real server's socket, built in the constructor from the host and port of the given
  // conninfo.
  std::string target_;
  std::string conninfo_;
  util::Fd listener_;
  std::thread accepter_;
  // One relay thread per accepted connection, all joined in the destructor.
  std::vector<std::thread> links_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> armed_{false};
  // Set when an armed commit was met, so a test can confirm the cut happened rather than the
  // commit passing through.
  std::atomic<bool> cut_{false};
  std::atomic<Mode> mode_{Mode::after_commit};
};

// One pool of 4 connections serves the whole suite. Each test gets a fresh Service over a root
// directory named by process id.
class StorageServiceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // sodium_init returns 1 when already initialised and -1 on failure, so only failure is
    // refused.
    ASSERT_GE(sodium_init(), 0);
    pool_ = new db::Pool(definition_cluster().conninfo(), 4);
  }
  static void TearDownTestSuite() { delete pool_; }

  void SetUp() override {
    root_ = fs::temp_directory_path() / ("orvane-storage-test-" + std::to_string(::getpid()));
    // Every test in the process shares this path, so anything left by an earlier test is cleared
    // first.
    fs::remove_all(root_);
    service_ = std::make_unique<Service>(*pool_, Settings{root_, kSecret});
  }
  void TearDown() override {
    // The service is destroyed before the directory it works in is removed.
    service_.reset();
    fs::remove_all(root_);
  }

  // How the connection hands on a form.
  enum class Form {
    spooled,             // only spooled, read afterwards
    read_on_arrival,     // read as it arrived, as the plan asks
    written_on_arrival,  // read as it arrived, its file part written to a file of its own
  };
  // An upload of `name` to the public bucket, the connection having received
  // `received`, whose stored copy holds `stored`: the spooled file, or for a
  // form written on arrival, its file part's file.
  http::Response upload(const std::string& name, std::string_view received, std::string_view stored,
                        bool upsert = true,
                        const std::string& content_type = "application/octet-stream",
                        Service* via = nullptr, Form form = Form::spooled) {
    std::string key = auth::sign_jwt({{"role", "service_role"}}, kSecret);
    http::Request req;
    req.method = "POST";
    req.headers = {{"apikey", key},
                   {"authorization", "Bearer " + key},
                   {"content-type", content_type},
                   {"x-upsert", upsert ? "true" : "false"}};
    // The counter gives each upload in a test its own spool file name.
    req.body_file = (service_->spool_dir() / ("upload-" + std::to_string(++spools_))).string();
    // The spool holds `stored`, except for a form written on arrival. There it holds `received`,
    // and `stored` goes into the part's own file below. Size, CRC and digest always describe
    // `received`, so any difference between stored and received bytes is what the service has to
    // detect.
    std::ofstream(req.body_file, std::ios::binary)
        << (form == Form::written_on_arrival ? received : stored);
    req.body_size = received.size();
    req.body_check = util::Crc32c::of(received);
    if (form != Form::spooled) {
      // The reader is fed the whole received body at once, standing in for the connection reading
      // it as it arrived. `multipart_boundary` is dereferenced, so these forms need a content type
      // that carries a boundary.
      auto reader = std::make_shared<FormReader>(
          *multipart_boundary(content_type),
          form == Form::written_on_arrival ? service_->spool_dir() : fs::path());
      reader->take(received);
      if (form == Form::written_on_arrival)
        for (const Part& p : reader->parts().value_or(std::vector<Part>{}))
          if (!p.file.empty()) std::ofstream(p.file, std::ios::binary | std::ios::trunc) << stored;
      req.body_observer = reader;
    } else {
      req.body_digest = util::Digest::of(received);
    }
    auto res = (via ? via : service_.get())->handle(req, "object/atualizacoes/" + name);
    // The spool file is removed here whatever the outcome. The tests' later spool-directory checks
    // therefore concern only files left by the service or the form reader.
    fs::remove(req.body_file);
    return res;
  }
  http::Response read_response(const std::string& name, Service* via = nullptr) {
    http::Request req;
    req.method = "GET";
    return (via ? via : service_.get())->handle(req, "object/public/atualizacoes/" + name);
  }
  // The object's bytes as a public read serves them, or nullopt.
  std::optional<std::string> read(const std::string& name, Service* via = nullptr) {
    auto res = read_response(name, via);
    // A response without a file is treated like a failure. The slice follows the response's offset
    // and length rather than the whole file.
    if (res.status != 200 || !res.file) return std::nullopt;
    return read_file(res.file->path, res.file->offset, res.file->length);
  }
  // A service over the same files whose system calls are those given.
  std::unique_ptr<Service> service_with(
      FileCalls calls, std::chrono::milliseconds patience = std::chrono::seconds(5)) {
    Settings settings{root_, kSecret};
    settings.files = std::move(calls);
    settings.read_patience = patience;
    return std::make_unique<Service>(*pool_, std::move(settings));
  }
  // Yields 0 when the call fails, which matches no real file's inode in the comparisons below.
  static ino_t inode_of(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? st.st_ino : 0;
  }
  static ino_t inode_of(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
  }
  // Counts regular files at any depth under the objects directory, whatever their name or version.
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
  // An existing version is needed so each refused upload can be checked for leaving it served and
  // its file in place.
  ASSERT_EQ(upload(name, before, before).status, 200);
  const std::string sent = "0123456789abcdefghij";
  struct Case {
    const char* what;
    std::string stored;
  };
  // An empty file, one byte short of the 20 sent, and the same length with other bytes. Together
  // they cover a size check and a content check.
  for (const Case& c : {Case{"nothing stored", ""}, Case{"a shorter file", sent.substr(0, 19)},
                        Case{"other bytes of the same length", "0123456789ABCDEFGHIJ"}}) {
    auto res = upload(name, sent, c.stored);
    EXPECT_EQ(res.status, 500) << c.what;
    EXPECT_NE(res.body.find("does not match"), std::string::npos) << c.what;
    EXPECT_EQ(read(name), before) << c.what;
    // One file means the refused upload left no version file behind.
    EXPECT_EQ(object_files(), 1u) << c.what;
  }
  ASSERT_EQ(upload(name, sent, sent).status, 200);
  EXPECT_EQ(read(name), sent);
  EXPECT_EQ(object_files(), 1u);  // the replaced version went after the commit
}

TEST_F(StorageServiceTest, CommitsAFormOnlyWhenItsStoredBytesAreThoseReceived) {
  const std::string name = "formulario.bin";
  const std::string before = "versão anterior";
  ASSERT_EQ(upload(name, before, before).status, 200);
  // Builds a body with boundary "b" and a single file part named "file" holding the given bytes.
  auto form = [](std::string_view file) {
    return "--b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"f.bin\"\r\n"
           "Content-Type: application/octet-stream\r\n\r\n" +
           std::string(file) + "\r\n--b--\r\n";
  };
  const std::string sent = form("0123456789");
  const std::string type = "multipart/form-data; boundary=b";
  // Cuts the body five bytes into the file content. If "0123" starts at p, the result is
  // everything before p plus "01234".
  const std::string cut_in_file = sent.substr(0, sent.find("0123") + 5);
  // Same length as `sent`, with the file's first four bytes "0123" changed to "abcd".
  const std::string other_bytes = form("0123456789").replace(sent.find("0123"), 4, "abcd");
  struct Case {
    const char* what;
    Form form;
    std::vector<std::string> stored;
  };
  // The spooled and read-on-arrival cases hold whole bodies, including the body one byte short.
  // The written-on-arrival case holds only the part's content: empty, truncated, one byte extra,
  // and the same length with other bytes.
  for (const Case& c :
       {Case{"read from the spool",
             Form::spooled,
             {std::string(), sent.substr(0, sent.size() - 1), cut_in_file, other_bytes}},
        Case{
            "read as it arrived", Form::read_on_arrival, {std::string(), cut_in_file, other_bytes}},
        Case{"written as it arrived",
             Form::written_on_arrival,
             {std::string(), "01234", "0123456789+", "abcd456789"}}}) {
    for (const std::string& stored : c.stored) {
      auto res = upload(name, sent, stored, true, type, nullptr, c.form);
      EXPECT_EQ(res.status, 500) << c.what << ": " << stored;
      EXPECT_NE(res.body.find("does not match"), std::string::npos) << c.what << ": " << stored;
      EXPECT_EQ(read(name), before) << c.what << ": " << stored;
      EXPECT_EQ(object_files(), 1u) << c.what << ": " << stored;
      EXPECT_TRUE(fs::is_empty(service_->spool_dir())) << c.what << ": " << stored;
    }
  }
  for (Form f : {Form::spooled, Form::read_on_arrival, Form::written_on_arrival}) {
    // Written on arrival, the stored file holds only the part's content; otherwise it holds the
    // whole form. Either way, a read serves the part's bytes.
    const std::string stored = f == Form::written_on_arrival ? "0123456789" : sent;
    ASSERT_EQ(upload(name, sent, stored, true, type, nullptr, f).status, 200);
    EXPECT_EQ(read(name), "0123456789");
    EXPECT_EQ(object_files(), 1u);
    EXPECT_TRUE(fs::is_empty(service_->spool_dir()));
    // Restoring the old version makes each form replace a differing version, rather than the bytes
    // the previous form already stored.
    ASSERT_EQ(upload(name, before, before).status, 200);
  }
}

TEST_F(StorageServiceTest, AReplacementWhoseCommitOutcomeIsUnknownKeepsTheFileItsRowMayName) {
  CommitCut link(definition_cluster().conninfo());
  // A single connection, so every statement of `cut_service` passes through the proxy. The
  // fixture's `service_` keeps the direct pool and reads back what was committed.
  db::Pool cut_pool(link.conninfo(), 1);
  Service cut_service(cut_pool, Settings{root_, kSecret});
  struct Case {
    const char* what;
    CommitCut::Mode mode;
    bool committed;
  };
  for (const Case& c :
       {Case{"the commit done, its answer lost", CommitCut::Mode::after_commit, true},
        Case{"the link lost before the commit", CommitCut::Mode::before_commit, false}}) {
    // Each case uses its own object, so the second case does not start from the first case's
    // outcome.
    const std::string name = std::string("incerto-") + (c.committed ? "1" : "2") + ".bin";
    const std::string before = "versão anterior";
    const std::string sent = "versão nova, enviada inteira";
    ASSERT_EQ(upload(name, before, before).status, 200) << c.what;
    link.arm(c.mode);
    auto res = upload(name, sent, sent, true, "application/octet-stream", &cut_service);
    ASSERT_TRUE(link.cut()) << c.what;
    // Both cases answer 503, since the service cannot tell a lost answer from a lost commit.
    EXPECT_EQ(res.status, 503) << c.what;
    const std::string& stored = c.committed ? sent : before;
    EXPECT_EQ(read(name), stored) << c.what;
    // A start keeps what the committed row names, whichever it is.
    service_ = std::make_unique<Service>(*pool_, Settings{root_, kSecret});
    EXPECT_EQ(read(name), stored) << c.what;
  }
}

TEST_F(StorageServiceTest, AStartRemovesWhatNoCommittedRowNamesAndKeepsWhatRowsName) {
  ASSERT_EQ(upload("atual.bin", "atual", "atual").status, 200);
  // The row is inserted directly, bypassing the service. The file made below sits at the path
  // `object_file` gives without a version.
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
  // Two version files that no committed row names, one under a name that has a row and one under a
  // name that has none, plus two files left in the temporary directory.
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
  // The directly inserted row is deleted so it does not remain in the database.
  definition_cluster().psql("delete from storage.objects where name = 'antigo.bin'");
}

TEST_F(StorageServiceTest, AReadServesTheVersionCurrentWhenItOpensItHoweverManyAreReplacedBefore) {
  // Each of the first `lost` opens of a stored version finds it replaced (or,
  // last, removed) just before: the read follows the row to the newest one.
  struct Case {
    const char* what;
    int lost;
    bool removed_last;
    int status;
  };
  for (const Case& c : {Case{"replaced once", 1, false, 200},
                        Case{"replaced more times than a retry count would allow", 12, false, 200},
                        Case{"replaced, then removed", 12, true, 404}}) {
    const std::string name =
        "corrida-" + std::to_string(c.lost) + (c.removed_last ? "-r" : "") + ".bin";
    ASSERT_EQ(upload(name, "v0", "v0").status, 200) << c.what;
    int opens = 0;
    FileCalls calls;
    // Only opens under the objects directory are counted. Each of the first `lost` opens replaces
    // the object through the fixture's service (or deletes its row, on the last open when
    // `removed_last`) and then removes the file about to be opened, so the real open fails. With
    // lost = 12 the opens upload v1 to v12, and the 13th open finds v12's file, giving the
    // expected "v" + lost. With `removed_last`, v1 to v11 are uploaded and the row is then
    // deleted, so the read ends in 404.
    calls.open = [&](const char* path, int flags) {
      if (std::string_view(path).find("/objects/") != std::string_view::npos && opens < c.lost) {
        ++opens;
        if (c.removed_last && opens == c.lost)
          definition_cluster().psql("delete from storage.objects where name = '" + name + "'");
        else
          EXPECT_EQ(upload(name, "v" + std::to_string(opens), "v" + std::to_string(opens)).status,
                    200);
        fs::remove(path);  // what the replacement's clean-up or the removal does
      }
      return ::open(path, flags);
    };
    auto racing = service_with(calls);
    auto res = read_response(name, racing.get());
    // Exactly `lost` opens were intercepted, so the read kept going past every replacement.
    EXPECT_EQ(opens, c.lost) << c.what;
    EXPECT_EQ(res.status, c.status) << c.what << ": " << res.body;
    if (c.status == 200) {
      ASSERT_TRUE(res.file) << c.what;
      EXPECT_EQ(read_file(res.file->path, res.file->offset, res.file->length),
                "v" + std::to_string(c.lost))
          << c.what;
    } else {
      EXPECT_NE(res.body.find("\"statusCode\":\"404\""), std::string::npos) << c.what << res.body;
    }
  }
}

TEST_F(StorageServiceTest, AReadWhoseVersionNeverOpensAnswersNotFoundOnceItsPatienceEnds) {
  ASSERT_EQ(upload("sumido.bin", "v0", "v0").status, 200);
  int opens = 0;
  FileCalls calls;
  // Every open of an object file fails with ENOENT while other paths open normally. With 50 ms of
  // patience, more than one attempt shows the read retried before answering 404.
  calls.open = [&](const char* path, int flags) {
    if (std::string_view(path).find("/objects/") == std::string_view::npos)
      return ::open(path, flags);
    ++opens;
    errno = ENOENT;
    return -1;
  };
  auto res = read_response("sumido.bin", service_with(calls, std::chrono::milliseconds(50)).get());
  EXPECT_EQ(res.status, 404) << res.body;
  EXPECT_NE(res.body.find("\"error\":\"not_found\""), std::string::npos) << res.body;
  EXPECT_GT(opens, 1);
}

TEST_F(StorageServiceTest, AnUploadIsOnDiskBeforeItsRowCommitsAndRefusedWhenItCannotBe) {
  const std::string name = "no-disco.bin";
  const std::string before = "versão anterior";
  ASSERT_EQ(upload(name, before, before).status, 200);
  struct Case {
    const char* what;
    bool bytes_sync_fails;
    bool folder_sync_fails;
  };
  for (const Case& c :
       {Case{"both syncs succeed", false, false}, Case{"the bytes' sync fails", true, false},
        Case{"the folder's sync fails", false, true}}) {
    // The mutex serialises the hooks so the three vectors are appended one call at a time.
    std::vector<ino_t> synced_files, synced_folders;
    std::vector<std::optional<std::string>> served_while_syncing;
    std::mutex m;
    // A sync that notes what it syncs and what a read serves meanwhile.
    auto noting = [&](std::vector<ino_t>& synced, bool fails, int (*sync)(int)) {
      return [&, into = &synced, fails, sync](int fd) {
        std::lock_guard lock(m);
        into->push_back(inode_of(fd));
        served_while_syncing.push_back(read(name));
        if (fails) return errno = EIO, -1;
        return sync(fd);
      };
    };
    FileCalls calls;
    // Per the checks below, fdatasync should reach the new version's file and fsync its folder.
    calls.fdatasync = noting(synced_files, c.bytes_sync_fails, ::fdatasync);
    calls.fsync = noting(synced_folders, c.folder_sync_fails, ::fsync);
    auto syncing = service_with(calls);
    const std::string sent = std::string("versão nova: ") + c.what;
    auto res = upload(name, sent, sent, true, "application/octet-stream", syncing.get());
    // Nothing is served of the new version while it is still being put on disk.
    for (const auto& served : served_while_syncing) EXPECT_EQ(served, before) << c.what;
    // A failed sync of either kind must refuse the upload, keep the old version served and leave
    // no new file.
    if (c.bytes_sync_fails || c.folder_sync_fails) {
      EXPECT_EQ(res.status, 500) << c.what;
      EXPECT_EQ(read(name), before) << c.what;
      EXPECT_EQ(object_files(), 1u) << c.what;
      continue;
    }
    ASSERT_EQ(res.status, 200) << c.what << ": " << res.body;
    auto stored = read_response(name);
    ASSERT_TRUE(stored.file) << c.what;
    EXPECT_EQ(read_file(stored.file->path), sent) << c.what;
    // Exactly one data sync, on the file now served, and one folder sync, on its directory.
    EXPECT_EQ(synced_files, std::vector<ino_t>{inode_of(stored.file->path)}) << c.what;
    EXPECT_EQ(synced_folders,
              std::vector<ino_t>{inode_of(fs::path(stored.file->path).parent_path())})
        << c.what;
    // Restores the old version so the next case again replaces a known previous version.
    ASSERT_EQ(upload(name, before, before).status, 200);
  }
}

}  // namespace
}  // namespace orvane::local::storage

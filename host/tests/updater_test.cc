// The updater against a local HTTPS server, with a key pair and a certificate
// authority made at test time.
#include "plugins/updater/updater.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>

#include "bridge/bridge.h"
#include "fakes/fake_runtime.h"
#include "plugins/updater/updater_plugin.h"
#include "support/https_server.h"
#include "support/minisign_signer.h"
#include "support/temp_folder.h"

namespace orvane::host::updater {
namespace {

using nlohmann::json;
using testing::MinisignSigner;
using testing::TempFolder;
using testing::TlsServer;

// Reads the whole file as bytes. A file not yet created gives an empty string, which the polling
// loop in the death test relies on.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Each test runs against a local TLS server whose two handlers serve the manifest and the
// installer. The fields below choose how those handlers answer, and mu_ guards what the handlers
// share with the test. SetUp redirects TMPDIR, registers the handlers, starts the server and
// publishes 0.4.0. The make_updater, found and download_events helpers then drive an Updater one
// step at a time.
class UpdaterTest : public testing::HttpsSuite {
 protected:
  void SetUp() override {
    // Installers land in a temporary folder of this test only.
    old_tmpdir_ = getenv("TMPDIR") ? getenv("TMPDIR") : "";
    setenv("TMPDIR", tmp_.path().c_str(), 1);
    // The installer is a shell script that writes each argument on its own line into record_'s
    // args file, which the death test reads.
    installer_ =
        "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + (record_.path() / "args").string() + "'\n";
    server_ = tls_server();
    (*server_)->Get("/latest.json", [this](const httplib::Request& req, httplib::Response& res) {
      // A silent manifest holds this handler on the gate before it takes the lock, so installer
      // requests are not blocked in the meantime.
      if (manifest_silent_) silence_.wait();
      std::lock_guard lock(mu_);
      manifest_accept_ = req.get_header_value("Accept");
      res.status = manifest_status_;
      // Only status 200 carries a body; 204 and 404 answers come back empty.
      if (manifest_status_ == 200)
        res.set_content(manifest_text_ ? *manifest_text_ : manifest_.dump(), "application/json");
    });
    (*server_)->Get("/installer", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mu_);
      installer_accept_ = req.get_header_value("Accept");
      res.status = installer_status_;
      if (installer_status_ != 200) return;
      if (stalls_) {
        // The first piece, then silence.
        std::string body = served_installer();
        // Declaring twice the body's length leaves the client waiting for more bytes after the
        // first piece.
        const std::size_t length = 2 * body.size();
        silence_.stall_after(res, std::move(body), length);
        return;
      }
      if (drips_ || drip_bytes_ > 0) {
        // A byte every few milliseconds: never silent for long, never fast.
        const std::size_t total = drips_ ? std::size_t{1} << 20 : drip_bytes_;
        auto provider = [this, total](size_t offset, size_t, httplib::DataSink& sink) {
          if (offset >= total || silence_.is_open()) return false;
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
          sink.write("x", 1);
          return true;
        };
        res.set_content_provider(total, "application/octet-stream", provider);
        return;
      }
      if (overstated_) {
        // A length far beyond anything that could be held, then a few bytes
        // and the connection drops.
        std::string body = served_installer();
        // The answer announces 2^62 bytes and sends one copy of the body. Returning false on the
        // next call ends the response short.
        res.set_content_provider(kOverstatedLength, "application/octet-stream",
                                 [body](size_t offset, size_t, httplib::DataSink& sink) {
                                   if (offset > 0) return false;
                                   sink.write(body.data(), body.size());
                                   return true;
                                 });
        return;
      }
      if (chunked_) {
        std::string body = served_installer();
        res.set_chunked_content_provider(
            "application/octet-stream", [body](size_t, httplib::DataSink& sink) {
              // Three pieces, no length header.
              size_t third = body.size() / 3;
              sink.write(body.data(), third);
              sink.write(body.data() + third, third);
              // The last piece takes the remainder when the size is not divisible by three.
              sink.write(body.data() + 2 * third, body.size() - 2 * third);
              sink.done();
              return true;
            });
      } else {
        res.set_content(served_installer(), "application/octet-stream");
      }
    });
    server_->start();
    base_ = server_->base();
    // The manifest is published only after base_ is known, because its url points back at this
    // server.
    publish("0.4.0");
  }

  void TearDown() override {
    // The gate opens first, so any handler still waiting on it can return before the server is
    // destroyed.
    silence_.open();
    server_.reset();
    if (old_tmpdir_.empty())
      unsetenv("TMPDIR");
    else
      setenv("TMPDIR", old_tmpdir_.c_str(), 1);
  }

  // One extra byte makes the served installer differ from the bytes that publish signed.
  std::string served_installer() const { return tampered_ ? installer_ + "#" : installer_; }

  // The signature is always over installer_, never over the served bytes. The default key matches
  // linux_target.
  void publish(const std::string& version, const std::string& key = "linux-x86_64") {
    std::lock_guard lock(mu_);
    manifest_ = {
        {"version", version},
        {"notes", "Novos guias de placa"},
        {"pub_date", "2025-03-01T10:20:30.123Z"},
        {"platforms",
         {{key, {{"signature", signer_.sign(installer_)}, {"url", base_ + "/installer"}}}}}};
  }

  Updater make_updater(std::function<std::optional<std::string>(const std::filesystem::path&,
                                                                const std::vector<std::string>&)>
                           start = nullptr,
                       std::function<void()> exit = nullptr) {
    // The settings pass through the same parser as real configuration and must be valid, or
    // std::get throws.
    UpdaterSettings settings = std::get<UpdaterSettings>(
        parse_updater_settings({{"endpoints", {base_ + "/latest.json"}},
                                {"pubkey", signer_.public_key()},
                                {"windows", {{"installMode", "passive"}}}}));
    Updater::Environment env;
    env.app_name = "Orvane Dezi";
    env.current_version = "0.3.6";
    env.target = linux_target();
    env.app_args = {"--perfil", "dois nomes"};
    // The client starts from the suite's options, and tweak_client_ may then change its limits
    // before the client is built.
    platform::HttpClient::Options http = client_options();
    if (tweak_client_) tweak_client_(http);
    env.http = platform::HttpClient(http);
    // By default, starting and exiting only record what was asked, so tests can inspect the path,
    // the arguments and the exit.
    env.start_installer =
        start ? start
              : [this](const std::filesystem::path& p, const std::vector<std::string>& args) {
                  started_ = p;
                  started_args_ = args;
                  return std::optional<std::string>();
                };
    env.exit_process = exit ? exit : [this] { exited_ = true; };
    if (write_file_) env.write_file = write_file_;
    return Updater(std::move(settings), std::move(env));
  }

  FoundUpdate found(const Updater& u) {
    // Any failure to find an update is recorded, and an empty FoundUpdate is returned so the test
    // can continue to its own checks.
    auto r = u.check({});
    if (auto* e = std::get_if<std::string>(&r)) {
      ADD_FAILURE() << "the check failed: " << *e;
      return {};
    }
    auto f = std::get<std::optional<FoundUpdate>>(r);
    if (!f) ADD_FAILURE() << "no update found";
    return f.value_or(FoundUpdate{});
  }

  std::vector<json> download_events(const Updater& u, const FoundUpdate& f,
                                    std::variant<std::vector<uint8_t>, std::string>* out) {
    // Events are kept as JSON in arrival order, and the result variant is written to *out.
    std::vector<json> events;
    *out = u.download(f, {}, [&](const DownloadEvent& e) { events.push_back(e.to_json()); });
    return events;
  }

  // Downloads and installs with the real start and exit; never returns.
  void install_for_real() {
    // _Exit(0) from the exit hook gives the status the death test expects. Reaching _Exit(3) means
    // install returned instead of exiting.
    Updater u = make_updater(&start_installer, [] { std::_Exit(0); });
    FoundUpdate f = found(u);
    std::variant<std::vector<uint8_t>, std::string> bytes;
    download_events(u, f, &bytes);
    std::string err = u.install(f, std::get<std::vector<uint8_t>>(bytes));
    fprintf(stderr, "install returned: %s\n", err.c_str());
    std::_Exit(3);
  }

  // TMPDIR points at tmp_, so an empty folder means no installer or installer folder was left
  // behind.
  bool temp_is_empty() const { return std::filesystem::is_empty(tmp_.path()); }

  TempFolder tmp_, record_;
  std::string old_tmpdir_;
  MinisignSigner signer_;
  std::string installer_;
  std::unique_ptr<TlsServer> server_;
  std::string base_;
  std::mutex mu_;
  json manifest_;
  std::optional<std::string> manifest_text_;  // served as it is, in place of manifest_
  int manifest_status_ = 200;
  int installer_status_ = 200;
  bool chunked_ = false;
  bool overstated_ = false;
  static constexpr size_t kOverstatedLength = size_t{1} << 62;
  bool tampered_ = false;
  // manifest_silent_ is read by the manifest handler before it takes mu_.
  std::atomic<bool> manifest_silent_{false}, stalls_{false};
  testing::Gate silence_;
  // Changes the client's limits for the updaters made after it is set.
  std::function<void(platform::HttpClient::Options&)> tweak_client_;
  bool drips_ = false;          // the installer comes a byte at a time, without end
  std::size_t drip_bytes_ = 0;  // when not 0: the installer is this many dripped bytes
  std::string manifest_accept_, installer_accept_;
  std::optional<std::filesystem::path> started_;
  std::vector<std::string> started_args_;
  bool exited_ = false;
  decltype(Updater::Environment::write_file) write_file_;  // none: the real one
};

TEST_F(UpdaterTest, CheckFindsANewerReleaseAndAsksForJson) {
  Updater u = make_updater();
  FoundUpdate f = found(u);
  // The manifest request asks for JSON. host_update_info adds the given rid and the whole
  // published manifest as rawJson.
  EXPECT_EQ(manifest_accept_, "application/json");
  EXPECT_EQ(f.version, "0.4.0");
  EXPECT_EQ(f.current_version, "0.3.6");
  EXPECT_EQ(f.body, "Novos guias de placa");
  EXPECT_EQ(f.date, "2025-03-01T10:20:30.123Z");
  EXPECT_EQ(f.url, base_ + "/installer");
  json info = host_update_info(f, 7);
  EXPECT_EQ(info["rid"], 7);
  EXPECT_EQ(info["currentVersion"], "0.3.6");
  EXPECT_EQ(info["rawJson"], manifest_);
}

TEST_F(UpdaterTest, CheckGivesNoneForEqualOlderOrNoContent) {
  Updater u = make_updater();
  // Equal and older versions give an empty result, not an error.
  for (const char* v : {"0.3.6", "0.3.5", "0.2.9"}) {
    publish(v);
    auto r = u.check({});
    ASSERT_TRUE(std::holds_alternative<std::optional<FoundUpdate>>(r)) << v;
    EXPECT_FALSE(std::get<std::optional<FoundUpdate>>(r)) << v;
  }
  publish("0.4.0");
  // A 204 answer has no body and also means there is no update.
  manifest_status_ = 204;
  EXPECT_FALSE(std::get<std::optional<FoundUpdate>>(u.check({})));
}

TEST_F(UpdaterTest, CheckFailsOnABadStatusOrAMissingPlatform) {
  Updater u = make_updater();
  manifest_status_ = 404;
  EXPECT_TRUE(std::holds_alternative<std::string>(u.check({})));
  manifest_status_ = 200;
  // The manifest lists only a Windows key, which the Linux target cannot use, so the check fails.
  publish("0.4.0", "windows-x86_64");
  EXPECT_TRUE(std::holds_alternative<std::string>(u.check({})));
}

TEST_F(UpdaterTest, CheckRefusesAServerItsCertificateAuthorityDoesNotKnow) {
  UpdaterSettings settings = std::get<UpdaterSettings>(parse_updater_settings(
      {{"endpoints", {base_ + "/latest.json"}}, {"pubkey", signer_.public_key()}}));
  Updater::Environment env;
  env.app_name = "Orvane Dezi";
  env.current_version = "0.3.6";
  // No http options or target are set here, so the default client cannot verify the test server's
  // certificate and the check returns an error.
  Updater u(std::move(settings), std::move(env));  // the system's store only
  EXPECT_TRUE(std::holds_alternative<std::string>(u.check({})));
}

TEST_F(UpdaterTest, DownloadReportsStartedProgressInOrderAndFinished) {
  Updater u = make_updater();
  FoundUpdate f = found(u);
  std::variant<std::vector<uint8_t>, std::string> bytes;
  std::vector<json> events = download_events(u, f, &bytes);
  ASSERT_TRUE(std::holds_alternative<std::vector<uint8_t>>(bytes));
  EXPECT_EQ(installer_accept_, "application/octet-stream");
  // The events are at least Started, one Progress and Finished. Started reports the
  // Content-Length, and the Progress chunk lengths add up to the body size.
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front(),
            (json{{"event", "Started"}, {"data", {{"contentLength", installer_.size()}}}}));
  EXPECT_EQ(events.back(), (json{{"event", "Finished"}}));
  uint64_t sum = 0;
  for (size_t i = 1; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i]["event"], "Progress");
    sum += events[i]["data"]["chunkLength"].get<uint64_t>();
  }
  EXPECT_EQ(sum, installer_.size());
}

TEST_F(UpdaterTest, DownloadWithoutALengthHeaderStartsWithANullLength) {
  chunked_ = true;
  Updater u = make_updater();
  FoundUpdate f = found(u);
  std::variant<std::vector<uint8_t>, std::string> bytes;
  std::vector<json> events = download_events(u, f, &bytes);
  ASSERT_TRUE(std::holds_alternative<std::vector<uint8_t>>(bytes));
  // A chunked transfer sends no Content-Length, so Started carries a null length while the bytes
  // still arrive whole.
  EXPECT_EQ(events.front(), (json{{"event", "Started"}, {"data", {{"contentLength", nullptr}}}}));
  EXPECT_EQ(std::get<std::vector<uint8_t>>(bytes), testing::bytes_of(installer_));
}

TEST_F(UpdaterTest, DownloadStatusOutsideTheSuccessRangeFailsWithTheStatus) {
  Updater u = make_updater();
  FoundUpdate f = found(u);
  for (int status : {404, 500}) {
    installer_status_ = status;
    std::variant<std::vector<uint8_t>, std::string> bytes;
    std::vector<json> events = download_events(u, f, &bytes);
    ASSERT_TRUE(std::holds_alternative<std::string>(bytes));
    EXPECT_EQ(std::get<std::string>(bytes),
              "Download request failed with status: " + std::to_string(status));
    // A refused status fails before Started, so no event is sent at all.
    EXPECT_TRUE(events.empty());
  }
}

TEST_F(UpdaterTest, AnOverstatedLengthFailsTheDownloadInsteadOfTheProcess) {
  overstated_ = true;
  Updater u = make_updater();
  FoundUpdate f = found(u);
  std::variant<std::vector<uint8_t>, std::string> bytes;
  std::vector<json> events = download_events(u, f, &bytes);
  ASSERT_TRUE(std::holds_alternative<std::string>(bytes));
  // The error keeps its fixed prefix followed by the client's reason. Started still reports the
  // announced 2^62 bytes, and Finished never comes.
  EXPECT_EQ(std::get<std::string>(bytes).rfind("Download request failed: ", 0), 0u)
      << std::get<std::string>(bytes);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front(),
            (json{{"event", "Started"}, {"data", {{"contentLength", kOverstatedLength}}}}));
  EXPECT_NE(events.back(), (json{{"event", "Finished"}}));
}

const std::string kSilent =
    "O servidor de atualizações não respondeu a tempo. Verifique sua internet e tente de novo.";

TEST_F(UpdaterTest, AServerThatFallsSilentEndsTheCheckOrTheDownloadWithAPortugueseText) {
  const std::string& silent = kSilent;
  // Found with the client's own limits; each short limit below governs only
  // the wait that the server keeps silent.
  FoundUpdate f = found(make_updater());
  // An idle limit of 300 ms ends the download that stalls after its first piece.
  tweak_client_ = [](platform::HttpClient::Options& o) {
    o.idle_limit = std::chrono::milliseconds(300);
  };
  Updater u = make_updater();

  stalls_ = true;
  std::variant<std::vector<uint8_t>, std::string> bytes;
  // The download runs on another thread so the test can wait on it while silence_ stays shut.
  auto download = std::async(std::launch::async, [&] { return download_events(u, f, &bytes); });
  ASSERT_TRUE(silence_.ended_while_shut(download));
  std::vector<json> events = download.get();
  EXPECT_EQ(bytes, (std::variant<std::vector<uint8_t>, std::string>(silent)));
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front()["event"], "Started");
  EXPECT_NE(events.back(), (json{{"event", "Finished"}}));

  // A connect limit of 300 ms governs the wait on a manifest handler held on the gate. The check
  // fails with the same text as the stalled download.
  tweak_client_ = [](platform::HttpClient::Options& o) {
    o.connect_limit = std::chrono::milliseconds(300);
  };
  Updater quick_to_give_up = make_updater();
  manifest_silent_ = true;
  auto check = std::async(std::launch::async, [&] { return quick_to_give_up.check({}); });
  ASSERT_TRUE(silence_.ended_while_shut(check));
  auto checked = check.get();
  ASSERT_TRUE(std::holds_alternative<std::string>(checked));
  EXPECT_EQ(std::get<std::string>(checked), silent);
}

TEST_F(UpdaterTest, ADownloadBelowTheLeastPaceEndsWithTheSameTextAndAPoorLinkPasses) {
  FoundUpdate f = found(make_updater());
  struct Case {
    const char* name;
    std::size_t dripped;  // 0: without end
    uint64_t min_bytes;
    std::chrono::milliseconds window;
    bool passes;
  };
  // The server drips a byte every 10 ms at the most: a hundred bytes a second.
  const std::vector<Case> cases = {
      {"a drip without end, held to 1 KiB per 200 ms", 0, 1024, std::chrono::milliseconds(200),
       false},
      {"thirty dripped bytes, held to a byte per 2 s", 30, 1, std::chrono::milliseconds(2000),
       true},
  };
  // The server sends at most 100 bytes a second. The first case needs 1024 bytes per 200 ms, that
  // is 5120 a second, so it fails. The second needs one byte per 2 s, and its 30 bytes arrive in
  // about 300 ms, so it passes.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    drips_ = c.dripped == 0;
    drip_bytes_ = c.dripped;
    // The lambda captures c by reference; make_updater uses it at once, within the same iteration.
    tweak_client_ = [&](platform::HttpClient::Options& o) {
      o.min_bytes_per_window = c.min_bytes;
      o.pace_window = c.window;
    };
    Updater u = make_updater();
    std::variant<std::vector<uint8_t>, std::string> bytes;
    auto download = std::async(std::launch::async, [&] { return download_events(u, f, &bytes); });
    ASSERT_TRUE(silence_.ended_while_shut(download));
    std::vector<json> events = download.get();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front()["event"], "Started");
    if (c.passes) {
      EXPECT_EQ(
          bytes,
          (std::variant<std::vector<uint8_t>, std::string>(std::vector<uint8_t>(c.dripped, 'x'))));
      EXPECT_EQ(events.back(), (json{{"event", "Finished"}}));
    } else {
      EXPECT_EQ(bytes, (std::variant<std::vector<uint8_t>, std::string>(kSilent)));
      EXPECT_NE(events.back(), (json{{"event", "Finished"}}));
    }
  }
}

TEST_F(UpdaterTest, ATamperedInstallerIsRefusedWithNothingWrittenOrStarted) {
  tampered_ = true;
  Updater u = make_updater();
  FoundUpdate f = found(u);
  std::variant<std::vector<uint8_t>, std::string> bytes;
  download_events(u, f, &bytes);
  // The download itself succeeds. Verification happens in install, before anything is written,
  // started or exited.
  ASSERT_TRUE(std::holds_alternative<std::vector<uint8_t>>(bytes));
  std::string err = u.install(f, std::get<std::vector<uint8_t>>(bytes));
  EXPECT_EQ(err, "The signature verification failed");
  EXPECT_TRUE(temp_is_empty());
  EXPECT_FALSE(started_);
  EXPECT_FALSE(exited_);
}

TEST_F(UpdaterTest, AValidInstallerIsWrittenToANewFolderAndStartedWithTheSwitches) {
  Updater u = make_updater();
  FoundUpdate f = found(u);
  std::variant<std::vector<uint8_t>, std::string> bytes;
  download_events(u, f, &bytes);
  u.install(f, std::get<std::vector<uint8_t>>(bytes));
  ASSERT_TRUE(started_);
  EXPECT_TRUE(exited_);
  EXPECT_EQ(started_->filename(), "Orvane Dezi-0.4.0-installer");
  // The installer sits in a new folder directly under TMPDIR, whose name starts with the app name,
  // the current version and -updater-.
  EXPECT_EQ(started_->parent_path().parent_path(), tmp_.path());
  EXPECT_EQ(started_->parent_path().filename().string().rfind("Orvane Dezi-0.3.6-updater-", 0), 0u);
  EXPECT_EQ(read_file(*started_), installer_);
  // The passive switches come first, then the app's arguments unchanged.
  EXPECT_EQ(started_args_,
            (std::vector<std::string>{"/P", "/UPDATE", "/R", "/ARGS", "--perfil", "dois nomes"}));
}

TEST_F(UpdaterTest, AnInstallerNotWhollyOnDiskIsRemovedAndNeverStarted) {
  // A full disk that shows itself only when the file is closed: the bytes
  // went out, the last of them never reached the disk.
  std::filesystem::path written;
  // Writes half the bytes and then reports the error, as a disk that fills up would. install must
  // remove that partial file and give its own Portuguese text instead of the raw error.
  write_file_ = [&](const std::filesystem::path& p, std::span<const uint8_t> bytes,
                    std::filesystem::perms) {
    written = p;
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size() / 2));
    return std::optional<std::string>("No space left on device");
  };
  Updater u = make_updater();
  FoundUpdate f = found(u);
  std::variant<std::vector<uint8_t>, std::string> bytes;
  download_events(u, f, &bytes);
  EXPECT_EQ(u.install(f, std::get<std::vector<uint8_t>>(bytes)),
            "Não foi possível gravar o instalador no disco. Verifique o espaço livre e tente de "
            "novo.");
  // The writer ran, yet TMPDIR is empty afterwards, so both the partial file and its folder are
  // gone.
  EXPECT_FALSE(written.empty());
  EXPECT_TRUE(temp_is_empty());
  EXPECT_FALSE(started_);
  EXPECT_FALSE(exited_);
}

TEST_F(UpdaterTest, AFailedStartFailsTheCallAndKeepsRunning) {
  Updater u = make_updater([](const std::filesystem::path&, const std::vector<std::string>&) {
    return std::optional<std::string>("Permission denied");
  });
  FoundUpdate f = found(u);
  std::variant<std::vector<uint8_t>, std::string> bytes;
  download_events(u, f, &bytes);
  // The starter's error text is returned as is, and the exit hook is not called.
  EXPECT_EQ(u.install(f, std::get<std::vector<uint8_t>>(bytes)), "Permission denied");
  EXPECT_FALSE(exited_);
}

// The plug-in as the page reaches it: through the bridge, its workers and a
// progress channel.
class UpdaterPluginTest : public UpdaterTest {
 protected:
  // Builds a bridge with the invoke key "chave" and the permitted commands. It adds an updater
  // plug-in whose environment hook swaps in the test client, target, starter and exit, and host
  // settings that name this server. add and init_pending return a truthy value on failure, so
  // ASSERT_FALSE means success.
  void SetUp() override {
    UpdaterTest::SetUp();
    bridge::Bridge::Options o;
    o.invoke_key = "chave";
    o.commands = config::build_permitted_commands();
    o.app_origin = "orvane://localhost";
    o.own_schemes = {"orvane", "orvane-ipc"};
    bridge_ = std::make_unique<bridge::Bridge>(std::move(o), &rt_, &registry_);
    auto plugin = std::make_unique<plugins::UpdaterPlugin>([this](Updater::Environment& env) {
      env.http = platform::HttpClient(client_options());
      env.target = linux_target();
      env.start_installer = [this](const std::filesystem::path& p,
                                   const std::vector<std::string>&) {
        started_ = p;
        return std::optional<std::string>();
      };
      env.exit_process = [this] { exited_ = true; };
    });
    ASSERT_FALSE(registry_.add(std::move(plugin)));
    host_.version = "0.3.6";
    host_.package.name = "Orvane Dezi";
    host_.plugins["updater"] = {{"endpoints", {base_ + "/latest.json"}},
                                {"pubkey", signer_.public_key()},
                                {"windows", {{"installMode", "passive"}}}};
    ASSERT_FALSE(registry_.init_pending({&rt_, &host_, nullptr, nullptr, bridge_.get()}));
  }

  // Sends one page call and waits for its answer (given on a worker).
  bridge::Answer call(const std::string& key, const json& args) { return call(key, args.dump()); }
  bridge::Answer call(const std::string& key, std::string body) {
    // The answer may be given on a worker thread, so a shared promise carries it back. The wait is
    // capped at 10 seconds.
    auto answer = std::make_shared<std::promise<bridge::Answer>>();
    bridge::IncomingCall c;
    c.key = key;
    c.invoke_key = "chave";
    c.content_type = "application/json";
    c.body = std::move(body);
    c.page_url = "orvane://localhost/index.html";
    bridge_->dispatch(std::move(c),
                      [answer](bridge::Answer a) { answer->set_value(std::move(a)); });
    auto future = answer->get_future();
    EXPECT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    return future.get();
  }

  // The messages the page's channel `id` received, in order.
  std::vector<json> channel_messages(uint32_t id) {
    // Draining pending work puts scripts from worker threads into evaluated. Each channel message
    // is a runCallback script whose JSON argument sits between the prefix and the closing
    // parenthesis.
    rt_.drain();
    const std::string prefix =
        "window.__ORVANE_IPC__&&window.__ORVANE_IPC__.runCallback(" + std::to_string(id) + ",";
    std::vector<json> out;
    for (const std::string& script : rt_.evaluated) {
      if (script.rfind(prefix, 0) != 0) continue;
      // The length drops the final ')' as well as the prefix.
      out.push_back(json::parse(script.substr(prefix.size(), script.size() - prefix.size() - 1)));
    }
    return out;
  }

  testing::FakeRuntime rt_;
  plugins::PluginRegistry registry_;
  std::unique_ptr<bridge::Bridge> bridge_;
  config::HostContext host_;
};

TEST_F(UpdaterPluginTest, AFailedDownloadAndInstallEndsItsProgressChannel) {
  struct Case {
    const char* name;
    int status;
    bool tampered;
    std::string refusal;
    bool downloaded;  // Started ... Finished came before the end mark
  };
  const std::vector<Case> cases = {
      {"download refused", 404, false, "Download request failed with status: 404", false},
      {"tampered installer", 200, true, "The signature verification failed", true},
  };
  // Each case uses a new channel id, 41 and then 42, so one case's messages cannot count toward
  // the next.
  uint32_t channel = 40;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    installer_status_ = c.status;
    tampered_ = c.tampered;
    bridge::Answer info = call("plugin:updater|check", json::object());
    ASSERT_TRUE(info.ok) << info.body;
    const uint32_t rid = json::parse(info.body)["rid"];
    ++channel;
    bridge::Answer a = call("plugin:updater|download_and_install",
                            {{"onEvent", "__CHANNEL__:" + std::to_string(channel)}, {"rid", rid}});
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.body, c.refusal);
    std::vector<json> messages = channel_messages(channel);
    ASSERT_FALSE(messages.empty());
    // Messages carry indexes 0, 1 and so on, and the last is an end mark whose index equals the
    // number sent before it.
    const size_t sent = messages.size() - 1;
    for (size_t i = 0; i < sent; ++i) EXPECT_EQ(messages[i]["index"], i);
    EXPECT_EQ(messages.back(), (json{{"index", sent}, {"end", true}}));
    // Only the tampered case downloads, so its Started through Finished come before the end mark.
    // The refused download sends nothing but the end mark.
    if (c.downloaded) {
      ASSERT_GE(sent, 3u);
      EXPECT_EQ(messages.front()["message"]["event"], "Started");
      EXPECT_EQ(messages[sent - 1]["message"], (json{{"event", "Finished"}}));
    } else {
      EXPECT_EQ(sent, 0u);
    }
    EXPECT_FALSE(started_);
    EXPECT_FALSE(exited_);
  }
}

TEST_F(UpdaterPluginTest, ANewerFindReleasesTheUpdateItReplacesAndTheLatestStaysUntilClosed) {
  std::vector<uint32_t> rids;
  // Each of the 30 checks registers a new offer, yet only one resource remains, so each find
  // releases the one before it.
  for (int i = 0; i < 30; ++i) {
    bridge::Answer a = call("plugin:updater|check", json::object());
    ASSERT_TRUE(a.ok) << a.body;
    rids.push_back(json::parse(a.body)["rid"]);
  }
  EXPECT_EQ(bridge_->resources().size(), 1u);
  // A check that finds nothing leaves the offer the page shows in place.
  publish("0.3.6");
  // A check that finds nothing answers with the text null.
  bridge::Answer none = call("plugin:updater|check", json::object());
  ASSERT_TRUE(none.ok) << none.body;
  EXPECT_EQ(none.body, "null");
  EXPECT_EQ(bridge_->resources().size(), 1u);

  // The first rid was released by a later find, so closing it fails. Closing the latest empties
  // the table.
  bridge::Answer replaced = call("plugin:resources|close", {{"rid", rids.front()}});
  EXPECT_FALSE(replaced.ok);
  EXPECT_EQ(replaced.body, "resource id " + std::to_string(rids.front()) + " is invalid");
  EXPECT_TRUE(call("plugin:resources|close", {{"rid", rids.back()}}).ok);
  EXPECT_EQ(bridge_->resources().size(), 0u);
}

TEST_F(UpdaterPluginTest, ADownloadCallNestedTooDeepIsRefusedBeforeItIsRead) {
  bridge::Answer info = call("plugin:updater|check", json::object());
  ASSERT_TRUE(info.ok) << info.body;
  const std::string rid = json::parse(info.body)["rid"].dump();
  // The 300000 nested brackets in onEvent exceed the 32-level limit. The refusal comes before any
  // channel script or installer request, as the empty evaluated list and empty Accept header show.
  bridge::Answer a = call("plugin:updater|download_and_install",
                          "{\"onEvent\":" + std::string(300000, '[') + std::string(300000, ']') +
                              ",\"rid\":" + rid + "}");
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.body, "the call's arguments nest deeper than 32 levels");
  rt_.drain();
  EXPECT_TRUE(rt_.evaluated.empty());
  EXPECT_EQ(installer_accept_, "");
}

// The published manifest's text with one more member, `x`, made of `levels`
// arrays one inside the other.
std::string with_nested_member(const json& manifest, std::size_t levels) {
  std::string text = manifest.dump();
  // Drops the closing brace of the dumped object, then appends the member and closes the object
  // again.
  text.pop_back();
  // The object counts as one level, so 7 arrays give eight levels in all and 8 arrays give nine.
  return text + ",\"x\":" + std::string(levels, '[') + std::string(levels, ']') + "}";
}

TEST_F(UpdaterPluginTest, AManifestTooLongOrTooDeepFailsTheCheckAsAnyUnreadableOneDoes) {
  // The published manifest with notes that make its text exactly `length` bytes.
  auto of_length = [this](std::size_t length) {
    json m = manifest_;
    // The notes are emptied first, so the dump measures everything except their content. Then L
    // minus that size plain 'n' characters, which need no escaping, bring the text to exactly L
    // bytes.
    m["notes"] = "";
    m["notes"] = std::string(length - m.dump().size(), 'n');
    return m.dump();
  };
  struct Case {
    const char* name;
    std::string text;
    std::string refusal;  // empty: the update is offered with the whole manifest
  };
  const std::string deep = "the release manifest nests deeper than 8 levels";
  // Eight levels pass, while nine fail, as does very deep nesting whatever its version. The length
  // limit is inclusive: kMaxManifestBytes passes, and one byte more fails with a text naming
  // 1048576 bytes.
  const std::vector<Case> cases = {
      {"eight levels", with_nested_member(manifest_, 7), ""},
      {"nine levels", with_nested_member(manifest_, 8), deep},
      {"a hundred thousand levels",
       "{\"version\":\"9.9.9\",\"x\":" + std::string(100000, '[') + std::string(100000, ']') + "}",
       deep},
      {"exactly the longest text read", of_length(kMaxManifestBytes), ""},
      {"a byte longer", of_length(kMaxManifestBytes + 1),
       "could not fetch the release manifest: the answer is longer than 1048576 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // manifest_text_ replaces the published manifest for this and later cases. The accepted texts
    // all derive from manifest_, hence version 0.4.0 and a rawJson equal to the served text.
    manifest_text_ = c.text;
    bridge::Answer a = call("plugin:updater|check", json::object());
    if (c.refusal.empty()) {
      ASSERT_TRUE(a.ok) << a.body;
      const json info = json::parse(a.body);
      EXPECT_EQ(info["version"], "0.4.0");
      EXPECT_EQ(info["rawJson"], json::parse(c.text));
    } else {
      EXPECT_FALSE(a.ok);
      EXPECT_EQ(a.body, c.refusal);
    }
  }
}

using UpdaterDeathTest = UpdaterTest;

TEST_F(UpdaterDeathTest, TheInstallerRunsWithItsArgumentsAndTheProcessEndsWithStatusZero) {
  // Forked, so the child shares this test's server, key pair and folders.
  GTEST_FLAG_SET(death_test_style, "fast");
  const std::filesystem::path record = record_.path() / "args";
  // The empty pattern accepts any stderr, so only the exit status 0 is checked.
  EXPECT_EXIT(install_for_real(), ::testing::ExitedWithCode(0), "");
  // The installer outlives the process that started it: wait for its whole
  // record, however busy the machine.
  const std::string expected = "/P\n/UPDATE\n/R\n/ARGS\n--perfil\ndois nomes\n";
  std::string recorded;
  // Polls every 10 ms for up to 6000 rounds, about 60 seconds, until the record holds every
  // argument.
  for (int i = 0; i < 6000 && (recorded = read_file(record)) != expected; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(recorded, expected);
}

TEST(UpdaterSettingsTest, RefusesSettingsTheUpdaterCannotWorkWith) {
  MinisignSigner signer;
  const std::string key = signer.public_key();
  struct Case {
    json settings;
    bool ok;
  };
  // Accepted: https, or http on a loopback host. Refused: http elsewhere, no endpoints, no pubkey,
  // a pubkey that is not a key file, and null settings.
  for (const Case& c :
       {Case{{{"endpoints", {"https://x.example.co/latest.json"}}, {"pubkey", key}}, true},
        Case{{{"endpoints", {"http://127.0.0.1:54321/latest.json"}}, {"pubkey", key}}, true},
        Case{{{"endpoints", {"http://x.example.co/latest.json"}}, {"pubkey", key}}, false},
        Case{{{"endpoints", json::array()}, {"pubkey", key}}, false},
        Case{{{"endpoints", {"https://x.example.co/latest.json"}}}, false},
        Case{{{"endpoints", {"https://x.example.co/latest.json"}}, {"pubkey", "bm9wZQ=="}}, false},
        Case{json(nullptr), false}})
    EXPECT_EQ(std::holds_alternative<UpdaterSettings>(parse_updater_settings(c.settings)), c.ok)
        << c.settings.dump();
}

}  // namespace
}  // namespace orvane::host::updater

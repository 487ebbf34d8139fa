// The host's memory over repeated update checks of a large manifest: the
// updater plug-in behind the bridge, as the page reaches it, against a local
// server. Prints the resident size after the first check and after the last.
#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "bridge/bridge.h"
#include "plugins/updater/updater_plugin.h"
#include "support/minisign_signer.h"

namespace {

using nlohmann::json;
using namespace orvane::host;

// Kibibytes resident, from the kernel's own account.
long resident_kib() {
  // Reads Linux's /proc/self/status. In a line such as "VmRSS:   12345 kB", stol skips the spaces
  // after the 6-character prefix and stops at " kB". It gives -1 if the line is absent.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

// A manifest of about `bytes` bytes, most of them in many small keys.
std::string large_manifest(const std::string& base, std::size_t bytes) {
  json platforms = json::object();
  platforms["linux-x86_64"] = {{"url", base + "/installer"}, {"signature", "c2ln"}};
  // Each entry writes as "plataforma-<i>":{"signature":"s","url":"u"}, about 48 bytes.
  for (std::size_t i = 0; i < bytes / 48; ++i)
    platforms["plataforma-" + std::to_string(i)] = {{"url", "u"}, {"signature", "s"}};
  // For 1000 * 1000 bytes the loop adds 1000000 / 48 = 20833 entries.
  return json{{"version", "0.4.0"}, {"notes", "n"}, {"platforms", platforms}}.dump();
}

}  // namespace

int main(int argc, char** argv) {
  const int checks = argc > 1 ? std::stoi(argv[1]) : 30;
  httplib::Server server;
  // A free loopback port is chosen, and base carries it into both the manifest's URL and the
  // endpoint.
  const int port = server.bind_to_any_port("127.0.0.1");
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  const std::string manifest = large_manifest(base, 1000 * 1000);
  server.Get("/latest.json", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(manifest, "application/json");
  });
  // listen_after_bind blocks, so it runs on its own thread. The loop below waits until it is
  // serving before any check.
  std::thread serving([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  testing::MinisignSigner signer;
  bridge::Bridge::Options o;
  o.invoke_key = "chave";
  o.commands = config::build_permitted_commands();
  o.app_origin = "orvane://localhost";
  o.own_schemes = {"orvane", "orvane-ipc"};
  plugins::PluginRegistry registry;
  bridge::Bridge bridge(std::move(o), nullptr, &registry);
  // The updater is added after the bridge is built, and is set up by init_pending from the host
  // context. That context's updater entry holds the endpoint and the signer's public key.
  registry.add(std::make_unique<plugins::UpdaterPlugin>(
      [](updater::Updater::Environment& env) { env.target = updater::linux_target(); }));
  config::HostContext host;
  // Lower than the manifest's 0.4.0, so the manifest offers a newer version.
  host.version = "0.3.6";
  host.package.name = "Orvane Dezi";
  host.plugins["updater"] = {{"endpoints", {base + "/latest.json"}},
                             {"pubkey", signer.public_key()}};
  if (auto err = registry.init_pending({nullptr, &host, nullptr, nullptr, &bridge})) {
    std::fprintf(stderr, "%s\n", err->c_str());
    return 1;
  }

  // Builds a call as the page sends it, with the bridge's invoke key and a page URL on the app
  // origin. It then blocks on a promise until the answer callback fires, whichever thread calls
  // it.
  auto check = [&] {
    std::promise<bridge::Answer> answer;
    bridge::IncomingCall c;
    c.key = "plugin:updater|check";
    c.invoke_key = "chave";
    c.content_type = "application/json";
    c.body = "{}";
    c.page_url = "orvane://localhost/index.html";
    bridge.dispatch(std::move(c), [&](bridge::Answer a) { answer.set_value(std::move(a)); });
    bridge::Answer a = answer.get_future().get();
    if (!a.ok) std::fprintf(stderr, "check failed: %s\n", a.body.c_str());
    return a.ok;
  };

  std::printf("manifest: %zu bytes\n", manifest.size());
  if (!check()) return 1;
  // The size after the first check is the baseline, so the printed change covers only the
  // remaining checks - 1, 29 by default.
  const long first = resident_kib();
  for (int i = 1; i < checks; ++i)
    if (!check()) return 1;
  const long last = resident_kib();
  std::printf("resident after 1 check: %.1f MiB\n", first / 1024.0);
  std::printf("resident after %d checks: %.1f MiB (%+.1f MiB)\n", checks, last / 1024.0,
              (last - first) / 1024.0);
  // How many resources the bridge still holds once all checks are done.
  std::printf("updates kept: %zu\n", bridge.resources().size());
  // The server is stopped before the join, because listen_after_bind returns only after a stop.
  server.stop();
  serving.join();
  return 0;
}

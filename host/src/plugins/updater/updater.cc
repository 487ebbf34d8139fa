/*
 * Runs the update flow in three calls that share one FoundUpdate: check fetches a release manifest
 * from the configured endpoints and yields an update only for a newer version, download streams
 * the installer into memory while reporting events, and install verifies the minisign signature,
 * writes the installer to a new temporary directory, starts it and ends the process. Network, file
 * writing, process start and exit all go through the Environment. Settings come from
 * parse_updater_settings, which checks the endpoints and the public key up front.
 */
#include "plugins/updater/updater.h"

#include <algorithm>

#include "platform/fits_in_memory.h"
#include "platform/spawn.h"
#include "platform/temp_dir.h"
#include "text/text.h"

namespace orvane::host::updater {
namespace {

// A full disk, mostly; the page shows a text of its own for any failure.
constexpr const char* kInstallerNotWritten =
    "Não foi possível gravar o instalador no disco. Verifique o espaço livre e tente de novo.";

// A server that stops talking ends the check or the download with this.
constexpr const char* kServerSilent =
    "O servidor de atualizações não respondeu a tempo. Verifique sua internet e tente de novo.";

// The most that an announced length may reserve before the bytes arrive.
constexpr uint64_t kMaxReserve = 256ull * 1024 * 1024;

// The caller's Accept header wins; one is added only when none is present.
platform::HttpHeaders with_accept(const platform::HttpHeaders& headers, const char* accept) {
  platform::HttpHeaders out = headers;
  if (!text::find_header(out, "Accept")) out.emplace_back("Accept", accept);
  return out;
}

}  // namespace

std::variant<UpdaterSettings, std::string> parse_updater_settings(const nlohmann::json& s) {
  if (!s.is_object()) return std::string("the updater's settings are missing");
  UpdaterSettings out;
  auto e = s.find("endpoints");
  // At least one endpoint is required; each is tested for transport before placeholders are
  // filled, and check repeats the test on the filled URL.
  if (e == s.end() || !e->is_array() || e->empty())
    return std::string("the updater has no endpoints");
  for (const auto& v : *e) {
    if (!v.is_string()) return std::string("an updater endpoint is not a text");
    std::string url = v.get<std::string>();
    if (!transport_allowed(url)) return "the updater endpoint must use https: " + url;
    out.endpoints.push_back(std::move(url));
  }
  auto k = s.find("pubkey");
  if (k == s.end() || !k->is_string()) return std::string("the updater has no public key");
  // A malformed key fails the settings as a whole, so every Updater carries a parsed key.
  auto key = parse_minisign_public_key(k->get<std::string>());
  if (auto* err = std::get_if<std::string>(&key)) return *err;
  out.pubkey = std::get<MinisignPublicKey>(key);
  // installMode is optional, kept only when windows is an object and the mode a text.
  if (auto w = s.find("windows"); w != s.end() && w->is_object()) {
    if (auto m = w->find("installMode"); m != w->end() && m->is_string())
      out.install_mode = m->get<std::string>();
  }
  return out;
}

nlohmann::json host_update_info(const FoundUpdate& u, uint32_t rid) {
  // A missing date or missing notes become JSON null rather than absent keys.
  return {{"rid", rid},
          {"currentVersion", u.current_version},
          {"version", u.version},
          {"date", u.date ? nlohmann::json(*u.date) : nlohmann::json(nullptr)},
          {"body", u.body ? nlohmann::json(*u.body) : nlohmann::json(nullptr)},
          {"rawJson", u.raw_json}};
}

nlohmann::json DownloadEvent::to_json() const {
  switch (kind) {
    case Kind::kStarted:
      return {{"event", "Started"},
              {"data",
               {{"contentLength",
                 content_length ? nlohmann::json(*content_length) : nlohmann::json(nullptr)}}}};
    case Kind::kProgress:
      return {{"event", "Progress"}, {"data", {{"chunkLength", chunk_length}}}};
    case Kind::kFinished:
      break;
  }
  // kFinished, and any value the switch does not name, produce the Finished event with no data.
  return {{"event", "Finished"}};
}

std::optional<std::string> start_installer(const std::filesystem::path& file,
                                           const std::vector<std::string>& args) {
  // The program's path is also its first argument, as argv conventionally holds.
  std::vector<std::string> argv = {file.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  return platform::start_program(file.string(), argv);
}

Updater::Updater(UpdaterSettings settings, Environment env)
    : settings_(std::move(settings)), env_(std::move(env)) {}

std::variant<std::optional<FoundUpdate>, std::string> Updater::check(
    const platform::HttpHeaders& headers) const {
  auto current = text::SemVer::parse(env_.current_version);
  if (!current) return "the running version is not a semantic version: " + env_.current_version;
  std::string last_error = "no updater endpoint answered";
  // Endpoints are tried in order; transport errors, timeouts and non-2xx statuses move on to the
  // next one and keep the last error, while once a 2xx body arrives its result is final, errors
  // included.
  for (const std::string& endpoint : settings_.endpoints) {
    std::string url = substitute_endpoint(endpoint, env_.current_version, env_.target);
    if (!transport_allowed(url)) {
      last_error = "the updater endpoint must use https: " + url;
      continue;
    }
    std::string body;
    // The body is read whole but capped at kMaxManifestBytes.
    platform::HttpResult r = env_.http.get_all(
        {url, with_accept(headers, "application/json"), url.starts_with("http://")}, body,
        kMaxManifestBytes);
    if (r.timed_out) {
      last_error = kServerSilent;
      continue;
    }
    if (r.error) {
      last_error = "could not fetch the release manifest: " + *r.error;
      continue;
    }
    // 204 means the server has no update for this version.
    if (r.status == 204) return std::optional<FoundUpdate>();
    if (r.status < 200 || r.status > 299) {
      last_error = "the release manifest answered with status " + std::to_string(r.status);
      continue;
    }
    auto text = parse_manifest_text(body);
    if (auto* err = std::get_if<std::string>(&text)) return *err;
    auto parsed = parse_manifest(std::get<nlohmann::json>(text));
    if (auto* err = std::get_if<std::string>(&parsed)) return *err;
    ReleaseManifest& m = std::get<ReleaseManifest>(parsed);
    // Downgrades and reinstalls are never offered.
    if (!(m.version > *current)) return std::optional<FoundUpdate>();
    auto entry = choose_platform(m, platform_keys(env_.target));
    if (auto* err = std::get_if<std::string>(&entry)) return *err;
    PlatformEntry& pe = std::get<PlatformEntry>(entry);
    return std::optional<FoundUpdate>(FoundUpdate{env_.current_version, m.version_text, m.pub_date,
                                                  m.notes, m.raw, pe.url, pe.signature});
  }
  return last_error;
}

std::variant<std::vector<uint8_t>, std::string> Updater::download(
    const FoundUpdate& update, const platform::HttpHeaders& headers,
    const std::function<void(const DownloadEvent&)>& on_event) const {
  // The manifest's URL is tested here, since the settings test covered only the endpoints.
  if (!transport_allowed(update.url))
    return "the installer's address must use https: " + update.url;
  std::vector<uint8_t> buffer;
  bool started = false;
  bool out_of_memory = false;
  long bad_status = 0;
  platform::HttpResult r = env_.http.get(
      {update.url, with_accept(headers, "application/octet-stream"),
       update.url.starts_with("http://")},
      [&](const platform::HttpResponseHead& head, std::span<const uint8_t> piece) {
        // A non-2xx head stops the transfer at once and keeps its status for the message.
        if (head.status < 200 || head.status > 299) {
          bad_status = head.status;
          return false;
        }
        // Started is sent once, with the announced length, before the first progress event.
        if (!started) {
          started = true;
          on_event({DownloadEvent::Kind::kStarted, head.content_length, 0});
        }
        // The announced length is the server's word: it only sizes the first
        // allocation, within reason.
        if (!platform::fits_in_memory([&] {
              // Reserving happens only while capacity is zero; an announced 1 GiB reserves 256
              // MiB, and any growth past that comes from bytes actually inserted.
              if (buffer.capacity() == 0)
                buffer.reserve(std::min<uint64_t>(head.content_length.value_or(0), kMaxReserve));
              buffer.insert(buffer.end(), piece.begin(), piece.end());
            })) {
          out_of_memory = true;
          return false;
        }
        on_event({DownloadEvent::Kind::kProgress, std::nullopt, piece.size()});
        return true;
      });
  // A non-2xx response whose callback never ran, such as one with an empty body, is caught from
  // the final result.
  if (bad_status == 0 && !r.error && (r.status < 200 || r.status > 299)) bad_status = r.status;
  // Failures are reported in this order: bad status, memory, timeout, then other transport errors.
  if (bad_status != 0) return "Download request failed with status: " + std::to_string(bad_status);
  if (out_of_memory) return "Download request failed: the installer does not fit in memory";
  if (r.timed_out) return kServerSilent;
  if (r.error) return "Download request failed: " + *r.error;
  // Listeners see Started before Finished even when no bytes arrived.
  if (!started) on_event({DownloadEvent::Kind::kStarted, std::nullopt, 0});
  on_event({DownloadEvent::Kind::kFinished, std::nullopt, 0});
  return buffer;
}

std::string Updater::install(const FoundUpdate& update, std::vector<uint8_t> bytes) const {
  // Nothing touches the disk unless the signature holds.
  if (auto err = minisign_verify(settings_.pubkey, update.signature, bytes)) return *err;
  auto decided = decide_installer(env_.target, std::move(bytes));
  if (auto* err = std::get_if<std::string>(&decided)) return *err;
  Installer& installer = std::get<Installer>(decided);

  // The directory name begins with the app, the running version and "-updater-".
  auto made = platform::make_temp_dir(env_.app_name + "-" + env_.current_version + "-updater-");
  if (std::holds_alternative<std::string>(made)) return kInstallerNotWritten;
  const std::filesystem::path dir = std::get<std::filesystem::path>(made);
  const std::filesystem::path file =
      dir / installer_file_name(env_.target, env_.app_name, update.version, installer.kind);
  // Windows starts a file by its name; elsewhere it must be executable.
  const auto perms = env_.target.os == "windows"
                         ? std::filesystem::perms::owner_read | std::filesystem::perms::owner_write
                         : std::filesystem::perms::owner_all;
  // A true result from write_file counts as failure; the directory is then removed with errors
  // ignored and the disk message returned.
  if (env_.write_file(file, installer.bytes, perms)) {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return kInstallerNotWritten;
  }

  std::vector<std::string> args;
  // Only a setup executable is started, with the passive update arguments followed by the app's
  // own; an MSI package, already written to disk, ends here with an error.
  if (installer.kind == InstallerKind::kSetupExecutable) {
    args = setup_arguments(env_.app_args);
  } else {
    // An MSI package goes through msiexec; only on Windows.
    return "MSI packages can only be installed on Windows";
  }
  if (auto err = env_.start_installer(file, args)) return *err;
  // The text below is returned only if exit_process comes back.
  env_.exit_process();
  return "the process did not end after starting the installer";
}

}  // namespace orvane::host::updater

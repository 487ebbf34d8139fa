// The updater's operations: check the release manifest, download the
// installer with progress, verify it and hand over to it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/http_client.h"
#include "platform/new_file.h"
#include "plugins/updater/installer.h"
#include "plugins/updater/minisign.h"
#include "plugins/updater/release.h"

namespace orvane::host::updater {

// The "updater" section of the plug-in settings.
struct UpdaterSettings {
  std::vector<std::string> endpoints;
  MinisignPublicKey pubkey;
  std::string install_mode = "passive";
};

// Reads the settings; fails on a missing or malformed key, no endpoint, or an
// endpoint whose transport is not allowed.
std::variant<UpdaterSettings, std::string> parse_updater_settings(const nlohmann::json& settings);

// A release found by a check, kept on the host until the page releases it.
struct FoundUpdate {
  std::string current_version;
  std::string version;
  std::optional<std::string> date;
  std::optional<std::string> body;
  nlohmann::json raw_json;
  std::string url;
  std::string signature;
};

// What the page gets for a found update (its `rid` added by the caller).
nlohmann::json host_update_info(const FoundUpdate& update, uint32_t rid);

struct DownloadEvent {
  enum class Kind { kStarted, kProgress, kFinished } kind;
  std::optional<uint64_t> content_length;  // Started
  uint64_t chunk_length = 0;               // Progress
  nlohmann::json to_json() const;
};

// Starts a written installer with `args` after its path, without waiting;
// the error is the system's reason.
std::optional<std::string> start_installer(const std::filesystem::path& file,
                                           const std::vector<std::string>& args);

class Updater {
 public:
  struct Environment {
    std::string app_name;         // "Orvane Dezi"
    std::string current_version;  // "0.3.6"
    UpdaterTarget target = current_target();
    std::vector<std::string> app_args;  // the application's own arguments (after the program)
    platform::HttpClient http;
    // Writes the installer as a new file, every byte on disk before it
    // succeeds; the error is the system's reason.
    std::function<std::optional<std::string>(const std::filesystem::path&, std::span<const uint8_t>,
                                             std::filesystem::perms)>
        write_file = &platform::write_new_file;
    // Starts the written installer; the error is the system's reason.
    std::function<std::optional<std::string>(const std::filesystem::path&,
                                             const std::vector<std::string>&)>
        start_installer;
    // Ends the process at once with status 0.
    std::function<void()> exit_process;
  };

  Updater(UpdaterSettings settings, Environment env);

  // None when no newer release exists; the error is a text.
  std::variant<std::optional<FoundUpdate>, std::string> check(
      const platform::HttpHeaders& headers) const;

  // The whole installer in memory, reporting events as pieces arrive.
  std::variant<std::vector<uint8_t>, std::string> download(
      const FoundUpdate& update, const platform::HttpHeaders& headers,
      const std::function<void(const DownloadEvent&)>& on_event) const;

  // Verifies the bytes, writes the installer into a new temporary folder and
  // starts it; on success the process ends and this does not return. An
  // installer that cannot be wholly written is removed and never started.
  std::string install(const FoundUpdate& update, std::vector<uint8_t> bytes) const;

 private:
  UpdaterSettings settings_;
  Environment env_;
};

}  // namespace orvane::host::updater

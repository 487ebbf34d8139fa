// What to start from a downloaded installer, decided from its first bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "plugins/updater/release.h"

namespace orvane::host::updater {

enum class InstallerKind { kSetupExecutable, kMsiPackage };

struct Installer {
  InstallerKind kind;
  std::vector<uint8_t> bytes;  // the file to write (a zip's member, when zipped)
};

// Windows: "MZ" is the setup executable, an OLE compound file an MSI package, a
// zip archive gives its first member ending ".exe" or ".msi". Linux: an ELF
// executable or a "#!" script is the setup executable. Anything else fails
// with "invalid updater binary format".
std::variant<Installer, std::string> decide_installer(const UpdaterTarget& target,
                                                      std::vector<uint8_t> buffer);

// The installer's file name: "<app>-<version>-installer" with ".exe" or
// ".msi" on Windows, no extension elsewhere.
std::string installer_file_name(const UpdaterTarget& target, std::string_view app_name,
                                std::string_view version, InstallerKind kind);

// The setup executable's command line in passive mode: "/P", "/UPDATE",
// "/R", "/ARGS", then the application's own arguments.
std::vector<std::string> setup_arguments(const std::vector<std::string>& app_args);

// The members of a zip archive in directory order (name, uncompressed bytes),
// stopping at the first whose name satisfies `want`; the error is a text.
std::variant<std::pair<std::string, std::vector<uint8_t>>, std::string> extract_first_zip_member(
    const std::vector<uint8_t>& zip, bool (*want)(std::string_view name));

}  // namespace orvane::host::updater

#include "plugins/updater/installer.h"

#include <zlib.h>

#include <cstring>

namespace orvane::host::updater {
namespace {

constexpr uint8_t kOle[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr uint8_t kZip[] = {'P', 'K', 0x03, 0x04};
constexpr uint8_t kElf[] = {0x7F, 'E', 'L', 'F'};

bool starts_with(const std::vector<uint8_t>& b, const uint8_t* sig, size_t n) {
  return b.size() >= n && std::memcmp(b.data(), sig, n) == 0;
}

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

const std::string kInvalid = "invalid updater binary format";

}  // namespace

std::variant<std::pair<std::string, std::vector<uint8_t>>, std::string> extract_first_zip_member(
    const std::vector<uint8_t>& zip, bool (*want)(std::string_view)) {
  const std::string broken = "the installer archive is damaged";
  // The end-of-directory record sits in the last 22 + 65535 bytes.
  if (zip.size() < 22) return broken;
  size_t eocd = std::string::npos;
  size_t lowest = zip.size() > 22 + 65535 ? zip.size() - 22 - 65535 : 0;
  for (size_t i = zip.size() - 22 + 1; i-- > lowest;) {
    if (le32(&zip[i]) == 0x06054b50) {
      eocd = i;
      break;
    }
  }
  if (eocd == std::string::npos) return broken;
  uint16_t count = le16(&zip[eocd + 10]);
  size_t at = le32(&zip[eocd + 16]);
  for (uint16_t n = 0; n < count; ++n) {
    if (at + 46 > zip.size() || le32(&zip[at]) != 0x02014b50) return broken;
    uint16_t method = le16(&zip[at + 10]);
    uint32_t csize = le32(&zip[at + 20]), usize = le32(&zip[at + 24]);
    uint16_t name_len = le16(&zip[at + 28]), extra_len = le16(&zip[at + 30]),
             comment_len = le16(&zip[at + 32]);
    uint32_t local = le32(&zip[at + 42]);
    if (at + 46 + name_len > zip.size()) return broken;
    std::string name(reinterpret_cast<const char*>(&zip[at + 46]), name_len);
    at += 46 + size_t(name_len) + extra_len + comment_len;
    if (!want(name)) continue;

    if (size_t(local) + 30 > zip.size() || le32(&zip[local]) != 0x04034b50) return broken;
    size_t data = size_t(local) + 30 + le16(&zip[local + 26]) + le16(&zip[local + 28]);
    if (data + csize > zip.size()) return broken;
    std::vector<uint8_t> out;
    if (method == 0) {
      out.assign(zip.begin() + data, zip.begin() + data + csize);
    } else if (method == 8) {
      out.resize(usize);
      z_stream z{};
      if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return broken;
      z.next_in = const_cast<Bytef*>(&zip[data]);
      z.avail_in = csize;
      z.next_out = out.data();
      z.avail_out = usize;
      int rc = inflate(&z, Z_FINISH);
      inflateEnd(&z);
      if (rc != Z_STREAM_END || z.total_out != usize) return broken;
    } else {
      return std::string("the installer archive uses an unsupported compression method");
    }
    return std::make_pair(std::move(name), std::move(out));
  }
  return kInvalid;
}

std::variant<Installer, std::string> decide_installer(const UpdaterTarget& target,
                                                      std::vector<uint8_t> buffer) {
  if (target.os == "windows") {
    if (buffer.size() >= 2 && buffer[0] == 'M' && buffer[1] == 'Z')
      return Installer{InstallerKind::kSetupExecutable, std::move(buffer)};
    if (starts_with(buffer, kOle, sizeof kOle))
      return Installer{InstallerKind::kMsiPackage, std::move(buffer)};
    if (starts_with(buffer, kZip, sizeof kZip)) {
      auto member = extract_first_zip_member(buffer, [](std::string_view n) {
        return ends_with(n, ".exe") || ends_with(n, ".msi");
      });
      if (auto* err = std::get_if<std::string>(&member)) return *err;
      auto& [name, bytes] = std::get<0>(member);
      return Installer{ends_with(name, ".msi") ? InstallerKind::kMsiPackage
                                               : InstallerKind::kSetupExecutable,
                       std::move(bytes)};
    }
    return kInvalid;
  }
  if (starts_with(buffer, kElf, sizeof kElf) ||
      (buffer.size() >= 2 && buffer[0] == '#' && buffer[1] == '!'))
    return Installer{InstallerKind::kSetupExecutable, std::move(buffer)};
  return kInvalid;
}

std::string installer_file_name(const UpdaterTarget& target, std::string_view app_name,
                                std::string_view version, InstallerKind kind) {
  std::string name = std::string(app_name) + "-" + std::string(version) + "-installer";
  if (target.os == "windows") name += kind == InstallerKind::kMsiPackage ? ".msi" : ".exe";
  return name;
}

std::vector<std::string> setup_arguments(const std::vector<std::string>& app_args) {
  std::vector<std::string> args = {"/P", "/UPDATE", "/R", "/ARGS"};
  args.insert(args.end(), app_args.begin(), app_args.end());
  return args;
}

}  // namespace orvane::host::updater

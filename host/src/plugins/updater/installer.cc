/*
 * Works out what kind of installer a downloaded buffer is from its leading bytes and, for a zip
 * archive, pulls out the first member whose name passes a filter. decide_installer calls
 * extract_first_zip_member, which walks the archive's central directory and inflates a deflated
 * member through Inflater. installer_file_name and setup_arguments then give the name to write the
 * installer under and the setup command line. Errors come back as texts in each variant's second
 * alternative.
 */
#include "plugins/updater/installer.h"

#include <zlib.h>

namespace orvane::host::updater {
namespace {

using namespace std::string_view_literals;
// Leading bytes that decide_installer takes for an MSI package on Windows; kZip marks a zip
// archive and kElf a Linux executable.
constexpr std::string_view kOle = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv;
constexpr std::string_view kZip = "PK\x03\x04"sv;
constexpr std::string_view kElf = "\177ELF"sv;

// The bytes' leading part begins with `signature`.
bool begins_with(const std::vector<uint8_t>& bytes, std::string_view signature) {
  // A buffer shorter than the signature never matches, so an empty download falls through to the
  // invalid-format text.
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())
      .starts_with(signature);
}

// Little-endian reads, as zip fields are stored; the caller must leave four (or two) readable
// bytes at p. The last byte is widened before its shift so bit 31 never lands in a signed int.
uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

const std::string kInvalid = "invalid updater binary format";

// A raw deflate stream, ended on every path out.
class Inflater {
 public:
  // Negative window bits select a raw stream with no zlib header, the form zip members use; a
  // failed init leaves ok_ false, so inflate_all refuses and the destructor skips inflateEnd.
  Inflater() : ok_(inflateInit2(&z_, -MAX_WBITS) == Z_OK) {}
  ~Inflater() {
    if (ok_) inflateEnd(&z_);
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  // Inflates all of `in` into exactly `out`; false when the stream is broken
  // or its size is not `out`'s.
  bool inflate_all(const uint8_t* in, size_t in_size, std::vector<uint8_t>& out) {
    if (!ok_) return false;
    z_.next_in = const_cast<Bytef*>(in);
    z_.avail_in = static_cast<uInt>(in_size);
    z_.next_out = out.data();
    z_.avail_out = static_cast<uInt>(out.size());
    // Z_FINISH asks for the whole stream in one call; a stream longer than out stops with a buffer
    // error, and a shorter one fails the size test: usize 1000 but only 900 bytes inflated gives
    // false.
    return inflate(&z_, Z_FINISH) == Z_STREAM_END && z_.total_out == out.size();
  }

 private:
  z_stream z_{};
  bool ok_;
};

}  // namespace

std::variant<std::pair<std::string, std::vector<uint8_t>>, std::string> extract_first_zip_member(
    const std::vector<uint8_t>& zip, bool (*want)(std::string_view)) {
  const std::string broken = "the installer archive is damaged";
  // The end-of-directory record sits in the last 22 + 65535 bytes.
  if (zip.size() < 22) return broken;
  size_t eocd = std::string::npos;
  // The scan runs backwards from the last offset where a 22-byte record fits, down to 65535 bytes
  // further, so the record nearest the end wins; for a 100-byte archive i runs from 78 down to 0.
  size_t lowest = zip.size() > 22 + 65535 ? zip.size() - 22 - 65535 : 0;
  for (size_t i = zip.size() - 22 + 1; i-- > lowest;) {
    if (le32(&zip[i]) == 0x06054b50) {
      eocd = i;
      break;
    }
  }
  if (eocd == std::string::npos) return broken;
  // Only the entry count and the directory's start are read from the record; a wrong offset is
  // caught by the signature check on the first entry.
  uint16_t count = le16(&zip[eocd + 10]);
  size_t at = le32(&zip[eocd + 16]);
  for (uint16_t n = 0; n < count; ++n) {
    // Each central-directory entry has a 46-byte fixed part followed by name, extra field and
    // comment; a short entry or a wrong signature marks the archive damaged.
    if (at + 46 > zip.size() || le32(&zip[at]) != 0x02014b50) return broken;
    uint16_t method = le16(&zip[at + 10]);
    uint32_t csize = le32(&zip[at + 20]), usize = le32(&zip[at + 24]);
    uint16_t name_len = le16(&zip[at + 28]), extra_len = le16(&zip[at + 30]),
             comment_len = le16(&zip[at + 32]);
    uint32_t local = le32(&zip[at + 42]);
    if (at + 46 + name_len > zip.size()) return broken;
    std::string name(reinterpret_cast<const char*>(&zip[at + 46]), name_len);
    // The cursor moves past this entry before the name is judged, so a skipped member still
    // advances the walk.
    at += 46 + size_t(name_len) + extra_len + comment_len;
    if (!want(name)) continue;

    if (size_t(local) + 30 > zip.size() || le32(&zip[local]) != 0x04034b50) return broken;
    // Data starts after the 30-byte local header plus that header's own name and extra lengths,
    // which may differ from the directory's.
    size_t data = size_t(local) + 30 + le16(&zip[local + 26]) + le16(&zip[local + 28]);
    if (data + csize > zip.size()) return broken;
    std::vector<uint8_t> out;
    // Method 0 is stored and copied as is, 8 is deflate; any other method ends the search with its
    // own text even if a later member would do.
    if (method == 0) {
      out.assign(zip.begin() + data, zip.begin() + data + csize);
    } else if (method == 8) {
      out.resize(usize);
      if (!Inflater().inflate_all(&zip[data], csize, out)) return broken;
    } else {
      return std::string("the installer archive uses an unsupported compression method");
    }
    return std::make_pair(std::move(name), std::move(out));
  }
  // No member passed the filter, so a zip without an .exe or .msi counts as an invalid updater
  // binary.
  return kInvalid;
}

std::variant<Installer, std::string> decide_installer(const UpdaterTarget& target,
                                                      std::vector<uint8_t> buffer) {
  if (target.os == "windows") {
    // Windows checks run in order: executable, OLE file, then zip; other systems accept only an
    // ELF binary or a script starting with "#!".
    if (begins_with(buffer, "MZ"))
      return Installer{InstallerKind::kSetupExecutable, std::move(buffer)};
    if (begins_with(buffer, kOle)) return Installer{InstallerKind::kMsiPackage, std::move(buffer)};
    if (begins_with(buffer, kZip)) {
      auto member = extract_first_zip_member(
          buffer, [](std::string_view n) { return n.ends_with(".exe") || n.ends_with(".msi"); });
      if (auto* err = std::get_if<std::string>(&member)) return *err;
      auto& [name, bytes] = std::get<0>(member);
      // A zipped member's kind follows its name: "setup.msi" gives an MSI package, any ".exe" the
      // filter let through a setup executable.
      return Installer{
          name.ends_with(".msi") ? InstallerKind::kMsiPackage : InstallerKind::kSetupExecutable,
          std::move(bytes)};
    }
    return kInvalid;
  }
  if (begins_with(buffer, kElf) || begins_with(buffer, "#!"))
    return Installer{InstallerKind::kSetupExecutable, std::move(buffer)};
  return kInvalid;
}

std::string installer_file_name(const UpdaterTarget& target, std::string_view app_name,
                                std::string_view version, InstallerKind kind) {
  std::string name = std::string(app_name) + "-" + std::string(version) + "-installer";
  // Example: app "demo", version "1.2.0" and an MSI on Windows give "demo-1.2.0-installer.msi"; on
  // Linux the same call gives "demo-1.2.0-installer".
  if (target.os == "windows") name += kind == InstallerKind::kMsiPackage ? ".msi" : ".exe";
  return name;
}

std::vector<std::string> setup_arguments(const std::vector<std::string>& app_args) {
  std::vector<std::string> args = {"/P", "/UPDATE", "/R", "/ARGS"};
  args.insert(args.end(), app_args.begin(), app_args.end());
  return args;
}

}  // namespace orvane::host::updater

// The front end's files, stored brotli-compressed in the executable's
// read-only data, with the content-security hashes of the script files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::host::assets {

struct StoredFile {
  std::string_view path;                 // "/assets/x.js": leading "/", "/" between folders
  std::span<const std::uint8_t> stored;  // one brotli stream
  std::size_t plain_size = 0;            // a hint for the output buffer only
};

class AssetTable {
 public:
  AssetTable() = default;
  // `files` is kept as given (table order); lookups are exact and
  // case-sensitive. `script_hashes` must be sorted in byte order.
  AssetTable(std::vector<StoredFile> files, std::vector<std::string> script_hashes,
             std::map<std::string, std::vector<std::string>, std::less<>> page_hashes);

  // The plain bytes of the file whose path equals `key`, decompressed anew on
  // every call; nothing when there is no such file or its stream is broken.
  std::optional<std::string> get(std::string_view key) const;

  // Every file in table order.
  const std::vector<StoredFile>& files() const { return files_; }

  // The script hashes in list order, then the page hashes of `html_key`.
  std::vector<std::string> script_hashes(std::string_view html_key) const;

  const StoredFile* find(std::string_view key) const;

 private:
  std::vector<StoredFile> files_;
  std::vector<std::size_t> order_;  // indexes of files_ sorted by path
  std::vector<std::string> script_hashes_;
  std::map<std::string, std::vector<std::string>, std::less<>> page_hashes_;
};

// Decompresses one brotli stream; nothing when it is corrupt or ends early.
std::optional<std::string> brotli_decompress(std::span<const std::uint8_t> stored,
                                             std::size_t size_hint = 0);

// The table compiled into the executable (generated at build time).
const AssetTable& embedded_assets();

// The window icon set compiled into the executable: PNG files by pixel size.
struct EmbeddedIcon {
  int size = 0;
  std::span<const std::uint8_t> png;
};
std::span<const EmbeddedIcon> embedded_icons();

}  // namespace orvane::host::assets

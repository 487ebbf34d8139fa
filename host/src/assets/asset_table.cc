/*
 * Keeps the files in their given table order and builds a second, path-sorted index of them so
 * that find can binary-search by path. get decompresses the matching file's brotli stream on every
 * call, and script_hashes appends one page's own hashes to the shared list. brotli_decompress
 * grows its output buffer until the decoder reports the stream complete.
 */
#include "assets/asset_table.h"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

namespace orvane::host::assets {

AssetTable::AssetTable(std::vector<StoredFile> files, std::vector<std::string> script_hashes,
                       std::map<std::string, std::vector<std::string>, std::less<>> page_hashes)
    : files_(std::move(files)),
      script_hashes_(std::move(script_hashes)),
      page_hashes_(std::move(page_hashes)) {
  // order_ holds the indexes 0..n-1 sorted by path, so files_ keeps table order while lookups stay
  // logarithmic; paths "/b", "/a" give order_ {1, 0}.
  order_.resize(files_.size());
  for (std::size_t i = 0; i < order_.size(); ++i) order_[i] = i;
  std::sort(order_.begin(), order_.end(),
            [&](std::size_t a, std::size_t b) { return files_[a].path < files_[b].path; });
}

const StoredFile* AssetTable::find(std::string_view key) const {
  // lower_bound yields the first index whose path is not less than key; the equality test below
  // rejects a neighbour such as "/a.js" when "/a" is asked for.
  auto it = std::lower_bound(order_.begin(), order_.end(), key,
                             [&](std::size_t i, std::string_view k) { return files_[i].path < k; });
  if (it == order_.end() || files_[*it].path != key) return nullptr;
  return &files_[*it];
}

std::optional<std::string> AssetTable::get(std::string_view key) const {
  const StoredFile* file = find(key);
  if (!file) return std::nullopt;
  return brotli_decompress(file->stored, file->plain_size);
}

std::vector<std::string> AssetTable::script_hashes(std::string_view html_key) const {
  std::vector<std::string> out = script_hashes_;
  // A page with no entry gets only the shared hashes.
  if (auto it = page_hashes_.find(html_key); it != page_hashes_.end()) {
    out.insert(out.end(), it->second.begin(), it->second.end());
  }
  return out;
}

std::optional<std::string> brotli_decompress(std::span<const std::uint8_t> stored,
                                             std::size_t size_hint) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) return std::nullopt;
  // One allocation in the usual case: the table records each file's size.
  std::string out;
  // The buffer starts at the largest of the hint, the stored size and 4096 bytes; a hint of 0 with
  // 100 stored bytes gives 4096.
  out.resize(std::max<std::size_t>(size_hint, std::max<std::size_t>(stored.size(), 4096)));
  std::size_t avail_in = stored.size();
  const std::uint8_t* next_in = stored.data();
  std::size_t written = 0;
  for (;;) {
    // Doubling before each call ensures the decoder never gets zero output space.
    if (written == out.size()) out.resize(out.size() * 2);
    std::size_t avail_out = out.size() - written;
    auto* next_out = reinterpret_cast<std::uint8_t*>(out.data()) + written;
    BrotliDecoderResult r = BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in,
                                                          &avail_out, &next_out, nullptr);
    // The decoder lowers avail_out by what it wrote, so the unused tail gives the total written so
    // far.
    written = out.size() - avail_out;
    switch (r) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        out.resize(written);
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        continue;
      // All input was consumed without the stream's end marker, so the file is truncated.
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // the stream ends early
      case BROTLI_DECODER_RESULT_ERROR:
      default:
        return std::nullopt;
    }
  }
}

}  // namespace orvane::host::assets

// Answering the web view's requests to the application origin from the table.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "assets/asset_table.h"

namespace orvane::host::assets {

struct Response {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// Percent-decodes `text`; byte sequences that are not valid UTF-8 become U+FFFD.
std::string percent_decode_lossy(std::string_view text);

// The table key of a path: "/" and "\" separate folders, empty and "."
// segments are dropped, ".." is kept; always begins with "/".
std::string lookup_key(std::string_view path);

// The media type sent for `path` whose plain bytes are `content`.
std::string media_type(std::string_view path, std::string_view content);

// The type that the content's leading bytes name, if a signature matches.
std::optional<std::string> sniff_media_type(std::string_view content);

// The policy with `hashes` appended to "script-src" ("'self'" first, created
// when missing). Directives keep their order and sources.
std::string policy_with_hashes(std::string_view policy, const std::vector<std::string>& hashes);

// Answers one request for `uri` (the full address) from `table`.
Response serve(const AssetTable& table, std::string_view origin,
               const std::optional<std::string>& policy, std::string_view uri);

}  // namespace orvane::host::assets

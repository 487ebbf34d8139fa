// multipart/form-data as the client sends uploads: a cacheControl field, maybe
// a metadata field, and one file part with its own content type.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::local::storage {

struct Part {
  std::string name;
  std::optional<std::string> filename;
  std::string content_type;  // empty when the part has none
  std::size_t offset = 0;    // of the part's data within the body
  std::size_t size = 0;
};

std::optional<std::string> multipart_boundary(std::string_view content_type);
// nullopt for a body that does not follow the form (no closing delimiter, a
// part without the blank line after its headers, …).
std::optional<std::vector<Part>> parse_multipart(std::string_view body, std::string_view boundary);

}  // namespace orvane::local::storage

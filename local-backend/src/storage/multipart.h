// multipart/form-data as the client sends uploads: a cacheControl field, maybe
// a metadata field, and one file part with its own content type.
#pragma once

#include <cstddef>
#include <cstdint>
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

// A form read by its parser: small windows of it, and where each "\r\n--<boundary>" is.
class FormSource {
 public:
  virtual ~FormSource() = default;
  virtual std::uint64_t size() const = 0;
  // Up to n bytes from pos (fewer at the end).
  virtual std::string_view window(std::uint64_t pos, std::size_t n) = 0;
  virtual std::optional<std::uint64_t> next_delimiter(std::uint64_t from) const = 0;
};

std::optional<std::string> multipart_boundary(std::string_view content_type);
// nullopt for a body that does not follow the form (no closing delimiter, a
// part without the blank line after its headers, …).
std::optional<std::vector<Part>> parse_multipart(std::string_view body, std::string_view boundary);
// The same, through a source; a part's headers must lie within head_window bytes.
std::optional<std::vector<Part>> parse_multipart(FormSource& body, std::string_view boundary,
                                                 std::size_t head_window);

}  // namespace orvane::local::storage

// multipart/form-data as the client sends uploads: a cacheControl field, maybe
// a metadata field, and one file part with its own content type.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/message.h"
#include "util/crc32c.h"
#include "util/digest.h"

namespace orvane::local::storage {

struct Part {
  std::string name;
  std::optional<std::string> filename;
  std::string content_type;  // empty when the part has none
  std::size_t offset = 0;    // of the part's data within the body
  std::size_t size = 0;
  std::string digest;       // util::Digest of the data
  std::uint32_t check = 0;  // util::Crc32c of the data
  std::string value;        // the data's first bytes, for a part without a file name
};

std::optional<std::string> multipart_boundary(std::string_view content_type);

// A form read as it arrives, in pieces of any size, never held whole.
class FormReader : public http::BodyObserver {
 public:
  static constexpr std::size_t kHeadLimit = 64 * 1024;  // a part's headers
  static constexpr std::size_t kValueLimit = 4 * 1024;  // what is kept of a field's value
  static constexpr std::size_t kPartLimit = 4096;

  explicit FormReader(std::string_view boundary);
  void take(std::string_view bytes) override;
  // Once every byte was taken: nullopt for a body that does not follow the
  // form (no closing delimiter, a part without the blank line after its
  // headers, …).
  std::optional<std::vector<Part>> parts() const;

 private:
  enum class State { preamble, head, data, done, broken };
  void data(std::string_view bytes);
  // Reads the delimiter line's end and a part's headers out of head_; false
  // while more bytes are needed.
  bool read_head(std::string& rest);

  std::string delimiter_;  // "\r\n--" + boundary
  State state_ = State::preamble;
  std::string held_;           // bytes that may begin a delimiter
  std::int64_t held_at_ = -2;  // offset of held_ in the body
  std::string head_;           // what follows a delimiter, until the part's data
  std::int64_t head_at_ = 0;
  Part part_;
  util::Digest digest_;
  util::Crc32c check_;
  std::vector<Part> parts_;
};

// A whole form at once.
std::optional<std::vector<Part>> parse_multipart(std::string_view body, std::string_view boundary);

}  // namespace orvane::local::storage

// multipart/form-data as the client sends uploads: a cacheControl field, maybe
// a metadata field, and one file part with its own content type.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/message.h"
#include "util/crc32c.h"
#include "util/digest.h"
#include "util/fd.h"
#include "util/piece_thread.h"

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
  std::string file;         // a file of the data written as it arrived, when the reader made one
};

// Whether a part becomes the form's file, given whether an earlier one did:
// the last part with a file name, else the first field other than
// cacheControl and metadata.
bool takes_file_place(const Part& part, bool earlier);

std::optional<std::string> multipart_boundary(std::string_view content_type);

// A form read as it arrives, in pieces of any size, never held whole.
class FormReader : public http::BodyObserver {
 public:
  static constexpr std::size_t kHeadLimit = 64 * 1024;  // a part's headers
  static constexpr std::size_t kValueLimit = 4 * 1024;  // what is kept of a field's value
  static constexpr std::size_t kPartLimit = 4096;
  static constexpr std::uint64_t kWriteOutStep = 8 << 20;

  // With a folder, the data of the part that is the form's file so far goes
  // to a file of its own there as it arrives; the reader removes it unless
  // it was released.
  explicit FormReader(std::string_view boundary, std::filesystem::path write_dir = {});
  FormReader(const FormReader&) = delete;
  FormReader& operator=(const FormReader&) = delete;
  ~FormReader() override;
  void take(std::string_view bytes) override;
  // Once every byte was taken: nullopt for a body that does not follow the
  // form (no closing delimiter, a part without the blank line after its
  // headers, …).
  std::optional<std::vector<Part>> parts() const;
  // The file the form's file part was written to (empty if none), now the
  // caller's to remove.
  std::string release_file();

 private:
  enum class State { preamble, head, data, done, broken };
  void data(std::string_view bytes);
  // Reads the delimiter line's end and a part's headers out of head_; false
  // while more bytes are needed. past_head: the bytes of head_ after them.
  bool read_head(std::size_t& past_head);
  void start_file();
  void end_file(bool keep);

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

  std::filesystem::path write_dir_;
  bool file_chosen_ = false;  // a part so far takes the file's place
  std::string owned_;         // the file written for it, until released
  util::Fd out_;              // open while its part's data arrives
  std::uint64_t written_ = 0;
  std::uint64_t written_out_ = 0;
  // The file part's digest, taken on a thread of its own while this one
  // writes: the slower of the two sets the pace of the receiving.
  std::optional<util::PieceThread> digest_beside_;
};

// A whole form at once.
std::optional<std::vector<Part>> parse_multipart(std::string_view body, std::string_view boundary);

}  // namespace orvane::local::storage

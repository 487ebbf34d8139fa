/*
 * Reads a multipart/form-data body fed in pieces of any size. take() moves through preamble, head
 * and data states until the closing delimiter (done) or a malformed or oversized form (broken).
 * Bytes that may start a delimiter are held back between pieces. Each part's data is digested and
 * CRC32C-checked, and kept as a capped value when it has no filename. The single part chosen as
 * the file is written to a fresh file in write_dir_. parts() yields the parts only once done. The
 * reader owns that file until release_file(), and the destructor unlinks it otherwise.
 */
#include "storage/multipart.h"

#include <fcntl.h>
#include <unistd.h>

#include "util/text.h"

namespace orvane::local::storage {

namespace {

// Reads a parameter (name="value" or name=value) out of a header value.
std::optional<std::string> header_param(std::string_view value, std::string_view param) {
  // Each search starts after a ';', so the leading media or disposition type is never taken as a
  // parameter. The parameter name is compared lower-cased, so param must be lower-case.
  std::size_t i = 0;
  while (i < value.size()) {
    auto semi = value.find(';', i);
    if (semi == std::string_view::npos) return std::nullopt;
    i = semi + 1;
    std::string_view rest = text::trim(value.substr(i));
    auto eq = rest.find('=');
    if (eq == std::string_view::npos) continue;
    if (text::lower(text::trim(rest.substr(0, eq))) != param) continue;
    std::string_view v = text::trim(rest.substr(eq + 1));
    // A quoted value drops backslash escapes: name="a\"b" gives a"b. A quote that never closes
    // gives nullopt.
    if (!v.empty() && v.front() == '"') {
      std::string out;
      for (std::size_t k = 1; k < v.size(); ++k) {
        if (v[k] == '\\' && k + 1 < v.size()) {
          out.push_back(v[++k]);
        } else if (v[k] == '"') {
          return out;
        } else {
          out.push_back(v[k]);
        }
      }
      return std::nullopt;
    }
    // An unquoted value runs to the next ';'.
    auto end = v.find(';');
    return std::string(text::trim(v.substr(0, end)));
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> multipart_boundary(std::string_view content_type) {
  auto semi = content_type.find(';');
  // The media type is compared case-insensitively. Parameters are ignored here.
  if (text::lower(text::trim(content_type.substr(0, semi))) != "multipart/form-data")
    return std::nullopt;
  auto b = header_param(content_type, "boundary");
  // An empty boundary, or one longer than 200 bytes, is refused.
  if (!b || b->empty() || b->size() > 200) return std::nullopt;
  return b;
}

namespace {

// Lines are split at CRLF, and a line without a colon is skipped. A later header of the same name
// replaces an earlier one, and a missing name becomes "".
void read_part_head(std::string_view head, Part& part) {
  while (!head.empty()) {
    auto eol = head.find("\r\n");
    std::string_view line = head.substr(0, eol);
    head = eol == std::string_view::npos ? std::string_view{} : head.substr(eol + 2);
    auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string name = text::lower(text::trim(line.substr(0, colon)));
    std::string_view value = text::trim(line.substr(colon + 1));
    if (name == "content-disposition") {
      part.name = header_param(value, "name").value_or("");
      part.filename = header_param(value, "filename");
    } else if (name == "content-type") {
      part.content_type = std::string(value);
    }
  }
}

}  // namespace

// cacheControl never becomes the file. A part with a filename always does, replacing any earlier
// one. Otherwise only the first part that is not metadata does: for parts "metadata" then "x", x
// is chosen.
bool takes_file_place(const Part& part, bool earlier) {
  if (part.name == "cacheControl") return false;
  return part.filename || (part.name != "metadata" && !earlier);
}

// The body is read as if "\r\n" came before it, so that a form opening with
// its delimiter and one after a preamble are found alike.
FormReader::FormReader(std::string_view boundary, std::filesystem::path write_dir)
    : delimiter_("\r\n--" + std::string(boundary)),
      held_("\r\n"),
      write_dir_(std::move(write_dir)) {}

FormReader::~FormReader() {
  // The descriptor is closed before the file is removed.
  out_.reset();
  if (!owned_.empty()) ::unlink(owned_.c_str());
}

// After this the caller owns the path, and the destructor no longer removes it.
std::string FormReader::release_file() { return std::exchange(owned_, {}); }

void FormReader::start_file() {
  // file_chosen_ is set even when write_dir_ is empty, so later parts still compete by the same
  // rule.
  if (!takes_file_place(part_, file_chosen_)) return;
  file_chosen_ = true;
  if (write_dir_.empty()) return;
  if (!owned_.empty()) {  // an earlier part's, which this one replaces as the file
    ::unlink(owned_.c_str());
    // Earlier parts no longer point at the removed file.
    for (auto& p : parts_)
      if (p.file == owned_) p.file.clear();
    owned_.clear();
  }
  std::string path = (write_dir_ / ("part-" + text::random_hex(12))).string();
  // O_EXCL makes creation fail rather than reuse an existing name. The file is readable only by
  // its owner.
  out_ = util::Fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!out_) return;  // the data is then copied out of the spooled form
  owned_ = path;
  part_.file = path;
  written_ = written_out_ = 0;
  // While this is set, data() passes bytes through it instead of updating digest_ itself. It is
  // reset at the part's end, before digest_.hex() is read.
  digest_beside_.emplace([this](std::string_view bytes) { digest_.update(bytes); });
}

// keep: the part's data is all in the file.
void FormReader::end_file(bool keep) {
  if (!out_) return;
  // A failed close counts as losing the data, so the file is removed and the part reports none.
  if (!out_.close()) keep = false;
  if (keep) return;
  ::unlink(owned_.c_str());
  owned_.clear();
  part_.file.clear();
}

void FormReader::data(std::string_view bytes) {
  // Preamble bytes and empty pieces reach no digest, check or file.
  if (state_ != State::data || bytes.empty()) return;
  if (digest_beside_)
    digest_beside_->add(bytes);
  else
    digest_.update(bytes);
  check_.update(bytes);
  if (out_) {
    if (!out_.write_all(bytes)) {
      end_file(false);
    } else if ((written_ += bytes.size()) - written_out_ >= kWriteOutStep) {
      // Written out as it goes, without waiting: its sync then has little left.
      ::sync_file_range(out_.get(), static_cast<off_t>(written_out_),
                        static_cast<off_t>(written_ - written_out_), SYNC_FILE_RANGE_WRITE);
      written_out_ = written_;
    }
  }
  // Only parts without a filename keep a value, capped at kValueLimit bytes. Later bytes are still
  // digested and written, but not kept.
  if (!part_.filename && part_.value.size() < kValueLimit)
    part_.value.append(bytes.substr(0, kValueLimit - part_.value.size()));
}

// Returns false when more bytes are needed. head_ holds everything after the delimiter seen so
// far.
bool FormReader::read_head(std::size_t& past_head) {
  std::string_view h = head_;
  if (h.size() < 2) return false;
  if (h.starts_with("--")) {  // closing delimiter
    state_ = State::done;
    return true;
  }
  // transport padding, then the line break that ends the delimiter line
  std::size_t i = 0;
  while (i < h.size() && (h[i] == ' ' || h[i] == '\t')) ++i;
  if (h.size() - i < 2) return false;
  // After the delimiter, only spaces, tabs and a line break may follow. Anything else breaks the
  // form.
  if (h.substr(i, 2) != "\r\n") {
    state_ = State::broken;
    return true;
  }
  i += 2;
  if (h.size() - i < 2) return false;
  std::size_t data_at;
  if (h.substr(i, 2) == "\r\n") {  // a part without headers
    data_at = i + 2;
  } else {
    auto end = h.find("\r\n\r\n", i);
    if (end == std::string_view::npos) return false;
    read_part_head(h.substr(i, end - i), part_);
    data_at = end + 4;
  }
  // head_at_ is the body offset of head_[0], so this is the body offset of the part's first data
  // byte.
  part_.offset = static_cast<std::size_t>(head_at_ + static_cast<std::int64_t>(data_at));
  digest_ = util::Digest();
  check_ = util::Crc32c();
  start_file();
  state_ = State::data;
  // These bytes were taken into head_ but belong to the part's data. take() steps back over them.
  past_head = head_.size() - data_at;
  head_.clear();
  return true;
}

void FormReader::take(std::string_view in) {
  std::string work;  // what is left of this piece once held bytes come before it
  // offset of in[0] in the body
  std::int64_t at = state_ == State::head ? head_at_ + static_cast<std::int64_t>(head_.size())
                                          : held_at_ + static_cast<std::int64_t>(held_.size());
  // Held bytes go in front of the piece in one copy: handing them on alone
  // would double the writes and digest hand-offs, which measured slower.
  if ((state_ == State::preamble || state_ == State::data) && !held_.empty()) {
    work.reserve(held_.size() + in.size());
    work.append(held_).append(in);
    held_.clear();
    in = work;
    at = held_at_;
  }
  while (!in.empty()) {
    switch (state_) {
      case State::done:
      case State::broken:
        return;
      case State::preamble:
      case State::data: {
        auto found = in.find(delimiter_);
        if (found == std::string_view::npos) {
          // A delimiter may straddle pieces, so up to its length minus one bytes are kept back.
          // For "\r\n--XYZ" (7 bytes), the last 6 bytes wait for the next piece.
          std::size_t keep = std::min(in.size(), delimiter_.size() - 1);
          data(in.substr(0, in.size() - keep));
          held_ = std::string(in.substr(in.size() - keep));
          held_at_ = at + static_cast<std::int64_t>(in.size() - keep);
          return;
        }
        data(in.substr(0, found));
        // In the preamble the first delimiter only opens a part, so nothing is stored.
        if (state_ == State::data) {
          end_file(true);
          digest_beside_.reset();  // every piece digested
          // The part ends where its delimiter starts.
          part_.size =
              static_cast<std::size_t>(at + static_cast<std::int64_t>(found)) - part_.offset;
          part_.digest = digest_.hex();
          part_.check = check_.value();
          parts_.push_back(std::move(part_));
          part_ = Part();
          // More than kPartLimit parts break the form.
          if (parts_.size() > kPartLimit) {
            state_ = State::broken;
            return;
          }
        }
        std::size_t past = found + delimiter_.size();
        state_ = State::head;
        head_at_ = at + static_cast<std::int64_t>(past);
        at += static_cast<std::int64_t>(past);
        in.remove_prefix(past);
        break;
      }
      case State::head: {
        std::size_t before = head_.size();
        // head_ never grows past kHeadLimit + 8 bytes, so a head with no end breaks the form once
        // it exceeds kHeadLimit.
        head_.append(in.substr(0, kHeadLimit + 8 - std::min(head_.size(), kHeadLimit + 8)));
        std::size_t used = head_.size() - before;
        std::size_t rest = 0;
        if (!read_head(rest)) {
          if (head_.size() > kHeadLimit) state_ = State::broken;
          in.remove_prefix(used);
          at += static_cast<std::int64_t>(used);
          break;
        }
        // Done or broken: the rest of the piece is ignored.
        if (state_ != State::data) return;
        // what of this piece lies past the headers is the part's data
        std::size_t consumed = used - rest;
        in.remove_prefix(consumed);
        at += static_cast<std::int64_t>(consumed);
        break;
      }
    }
  }
  // When the piece ends with nothing held back, this records where the next piece starts.
  if (state_ == State::preamble || state_ == State::data) held_at_ = at;
}

std::optional<std::vector<Part>> FormReader::parts() const {
  // A form cut off before its closing delimiter gives nothing.
  if (state_ != State::done) return std::nullopt;
  return parts_;
}

std::optional<std::vector<Part>> parse_multipart(std::string_view body, std::string_view boundary) {
  // With no write directory nothing is written to disk. A part with a filename is then described
  // only by its offset, size, digest and check.
  FormReader reader(boundary);
  reader.take(body);
  return reader.parts();
}

}  // namespace orvane::local::storage

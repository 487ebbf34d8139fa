#include "storage/multipart.h"

#include "util/text.h"

namespace orvane::local::storage {

namespace {

// Reads a parameter (name="value" or name=value) out of a header value.
std::optional<std::string> header_param(std::string_view value, std::string_view param) {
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
    auto end = v.find(';');
    return std::string(text::trim(v.substr(0, end)));
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> multipart_boundary(std::string_view content_type) {
  auto semi = content_type.find(';');
  if (text::lower(text::trim(content_type.substr(0, semi))) != "multipart/form-data")
    return std::nullopt;
  auto b = header_param(content_type, "boundary");
  if (!b || b->empty() || b->size() > 200) return std::nullopt;
  return b;
}

namespace {

class MemorySource : public FormSource {
 public:
  MemorySource(std::string_view body, std::string delimiter)
      : body_(body), delimiter_(std::move(delimiter)) {}
  std::uint64_t size() const override { return body_.size(); }
  std::string_view window(std::uint64_t pos, std::size_t n) override {
    return pos >= body_.size() ? std::string_view() : body_.substr(pos, n);
  }
  std::optional<std::uint64_t> next_delimiter(std::uint64_t from) const override {
    auto at = body_.find(delimiter_, from);
    if (at == std::string_view::npos) return std::nullopt;
    return at;
  }

 private:
  std::string_view body_;
  std::string delimiter_;
};

}  // namespace

std::optional<std::vector<Part>> parse_multipart(std::string_view body, std::string_view boundary) {
  MemorySource source(body, "\r\n--" + std::string(boundary));
  return parse_multipart(source, boundary, body.size());
}

std::optional<std::vector<Part>> parse_multipart(FormSource& body, std::string_view boundary,
                                                 std::size_t head_window) {
  const std::string delim = "--" + std::string(boundary);
  std::vector<Part> parts;
  std::uint64_t pos;
  if (body.window(0, delim.size()) == delim) {
    pos = 0;
  } else {
    auto first = body.next_delimiter(0);  // a preamble before the first delimiter
    if (!first) return std::nullopt;
    pos = *first + 2;
  }
  for (;;) {
    pos += delim.size();
    // the part's start: its delimiter line's end, its headers and the blank line
    std::string_view w = body.window(pos, head_window);
    if (w.substr(0, 2) == "--") return parts;  // closing delimiter
    // transport padding, then the line break that ends the delimiter line
    std::size_t i = 0;
    while (i < w.size() && (w[i] == ' ' || w[i] == '\t')) ++i;
    if (w.substr(i, 2) != "\r\n") return std::nullopt;
    i += 2;
    std::size_t head_end;
    Part part;
    std::string_view head;
    if (w.substr(i, 2) == "\r\n") {  // a part without headers
      head_end = i - 2;
    } else {
      head_end = w.find("\r\n\r\n", i);
      if (head_end == std::string_view::npos) return std::nullopt;
      head = w.substr(i, head_end - i);
    }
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
    std::uint64_t data = pos + head_end + 4;
    auto end = body.next_delimiter(data);
    if (!end) return std::nullopt;
    part.offset = data;
    part.size = *end - data;
    parts.push_back(std::move(part));
    pos = *end + 2;
  }
}

}  // namespace orvane::local::storage

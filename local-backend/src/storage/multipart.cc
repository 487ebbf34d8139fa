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

std::optional<std::vector<Part>> parse_multipart(std::string_view body, std::string_view boundary) {
  const std::string delim = "--" + std::string(boundary);
  const std::string next_delim = "\r\n" + delim;
  std::vector<Part> parts;
  std::size_t pos;
  if (body.starts_with(delim)) {
    pos = 0;
  } else {
    pos = body.find(next_delim);  // a preamble before the first delimiter
    if (pos == std::string_view::npos) return std::nullopt;
    pos += 2;
  }
  for (;;) {
    pos += delim.size();
    if (body.substr(pos, 2) == "--") return parts;  // closing delimiter
    // transport padding, then the line break that ends the delimiter line
    while (pos < body.size() && (body[pos] == ' ' || body[pos] == '\t')) ++pos;
    if (body.substr(pos, 2) != "\r\n") return std::nullopt;
    pos += 2;
    auto head_end = body.find("\r\n\r\n", pos);
    Part part;
    std::string_view head;
    if (body.substr(pos, 2) == "\r\n") {  // a part without headers
      head = {};
      head_end = pos - 2;
    } else {
      if (head_end == std::string_view::npos) return std::nullopt;
      head = body.substr(pos, head_end - pos);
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
    std::size_t data = head_end + 4;
    auto end = body.find(next_delim, data);
    if (end == std::string_view::npos) return std::nullopt;
    part.offset = data;
    part.size = end - data;
    parts.push_back(std::move(part));
    pos = end + 2;
  }
}

}  // namespace orvane::local::storage

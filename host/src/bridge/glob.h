// Glob patterns over labels and addresses: "*" stands for any run of
// characters ("/" included); everything else matches itself, case-sensitively,
// and the pattern must cover the whole text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvane::host::bridge {

class GlobPattern {
 public:
  explicit GlobPattern(std::string_view text);

  bool matches(std::string_view text) const;
  const std::string& text() const { return text_; }

 private:
  std::string text_;
  // The literal runs between the stars, compiled once.
  std::vector<std::string> pieces_;
  bool leading_star_ = false;
  bool trailing_star_ = false;
};

}  // namespace orvane::host::bridge

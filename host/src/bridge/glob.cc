/*
 * Compiles a pattern into its literal runs and two star flags. Matching anchors the first run at
 * the start and the last run at the end unless a star frees them, and finds the middle runs from
 * left to right.
 */
#include "bridge/glob.h"

namespace orvane::host::bridge {

GlobPattern::GlobPattern(std::string_view text) : text_(text) {
  leading_star_ = !text.empty() && text.front() == '*';
  trailing_star_ = !text.empty() && text.back() == '*';
  std::string piece;
  for (char c : text) {
    if (c == '*') {
      if (!piece.empty()) pieces_.push_back(std::move(piece));
      piece.clear();
    } else {
      piece.push_back(c);
    }
  }
  if (!piece.empty()) pieces_.push_back(std::move(piece));
}

bool GlobPattern::matches(std::string_view s) const {
  if (text_.find('*') == std::string::npos) return s == text_;
  size_t pos = 0;
  // A pattern made only of stars has no pieces, so the loop is skipped and any text matches.
  for (size_t i = 0; i < pieces_.size(); ++i) {
    const std::string& p = pieces_[i];
    const bool first = i == 0, last = i + 1 == pieces_.size();
    if (first && !leading_star_) {
      if (!s.starts_with(p)) return false;
      pos = p.size();
      if (last && !trailing_star_) return s.size() == p.size();
      continue;
    }
    // The size check stops the end run from overlapping text already used by earlier runs: "a*a"
    // rejects "a" because 1 < 1 + 1.
    if (last && !trailing_star_) {
      // The last run is anchored at the end, after whatever came before.
      return s.size() >= pos + p.size() && s.ends_with(p);
    }
    size_t found = s.find(p, pos);
    if (found == std::string_view::npos) return false;
    pos = found + p.size();
  }
  return true;
}

}  // namespace orvane::host::bridge

// Content security policies: the text of directives separated by ";", each a
// name followed by its sources separated by blanks.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvane::host::text {

struct PolicyDirective {
  std::string name;
  std::vector<std::string> sources;
};

class SecurityPolicy {
 public:
  // Blank directives are dropped; of a repeated directive the first counts,
  // as in browsers.
  static SecurityPolicy parse(std::string_view text);

  // Appends `sources` to the directive `name`, which is added at the end
  // when missing.
  void add_sources(std::string_view name, const std::vector<std::string>& sources);
  bool has_source(std::string_view name, std::string_view source) const;

  // Directives joined by "; ", name and sources by single blanks.
  std::string text() const;

  const std::vector<PolicyDirective>& directives() const { return directives_; }

 private:
  PolicyDirective& directive(std::string_view name);
  std::vector<PolicyDirective> directives_;
};

}  // namespace orvane::host::text

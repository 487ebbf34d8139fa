/*
 * Holds a content security policy as an ordered list of directives: parse splits the text on ';'
 * and blanks, add_sources appends to a directive found or created through directive, has_source
 * looks a source up, and text writes the list back out in its stored order.
 */
#include "text/policy.h"

#include <algorithm>

#include "text/text.h"

namespace orvane::host::text {

SecurityPolicy SecurityPolicy::parse(std::string_view text) {
  SecurityPolicy policy;
  for (std::string_view part : split(text, ';')) {
    part = trim(part);
    if (part.empty()) continue;
    std::vector<std::string_view> words = split(part, ' ');
    // A trimmed non-empty part starts with a non-blank, so split gives at least one piece and
    // front is the name; a tab inside a part stays part of a word.
    const std::string name(words.front());
    const auto same = [&](const PolicyDirective& d) { return d.name == name; };
    if (std::ranges::any_of(policy.directives_, same)) continue;
    PolicyDirective d{name, {}};
    for (std::size_t i = 1; i < words.size(); ++i) {
      // Doubled blanks give empty pieces from split; skipping them keeps "a  b" as two sources.
      if (!words[i].empty()) d.sources.emplace_back(words[i]);
    }
    policy.directives_.push_back(std::move(d));
  }
  return policy;
}

PolicyDirective& SecurityPolicy::directive(std::string_view name) {
  auto it = std::ranges::find(directives_, name, &PolicyDirective::name);
  if (it != directives_.end()) return *it;
  return directives_.emplace_back(PolicyDirective{std::string(name), {}});
}

void SecurityPolicy::add_sources(std::string_view name, const std::vector<std::string>& sources) {
  std::vector<std::string>& list = directive(name).sources;
  list.insert(list.end(), sources.begin(), sources.end());
}

bool SecurityPolicy::has_source(std::string_view name, std::string_view source) const {
  auto it = std::ranges::find(directives_, name, &PolicyDirective::name);
  return it != directives_.end() && std::ranges::find(it->sources, source) != it->sources.end();
}

std::string SecurityPolicy::text() const {
  std::string out;
  for (const PolicyDirective& d : directives_) {
    if (!out.empty()) out += "; ";
    out += d.name;
    for (const std::string& s : d.sources) {
      out += ' ';
      out += s;
    }
  }
  return out;
}

}  // namespace orvane::host::text

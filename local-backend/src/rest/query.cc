/*
 * Turns a raw query string into the Query tree, which knows nothing of the database. split_query
 * cuts the string into decoded key/value pairs. parse_query then sorts each key into reserved
 * parameters, scoped order, limit and offset terms, logic groups, plain filters or, for
 * procedures, plain arguments. Keys are dot paths: the last segment is the operation or column,
 * and the earlier segments name the embedded resource it applies to. Select lists go through a
 * recursive-descent SelectParser, and logic trees through LogicParser, which cuts each leaf out of
 * the nested text and hands it to the same leaf reader as plain filters. Every malformed input
 * throws ParseError with a message and a detail.
 */
#include "rest/query.h"

#include <charconv>

#include "util/text.h"

namespace orvane::local::rest {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Always returns at least one piece: an empty string gives one empty segment, and a..b gives {a,
// "", b}. So callers may take back() without checking, but they must reject empty segments
// themselves.
std::vector<std::string> split_dots(std::string_view s) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // Running i up to size() makes the end of the text act as a final dot, so the last segment is
  // emitted by the same branch.
  for (std::size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || s[i] == '.') {
      out.emplace_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

// Recursive-descent reader over one select list.
class SelectParser {
 public:
  explicit SelectParser(std::string_view text) : s_(text) {}

  // Reads the whole list from depth 0, then demands that only whitespace remains, so a stray ")"
  // or any trailing text fails with the column where parsing stopped.
  std::vector<SelectItem> parse() {
    auto items = list(0);
    skip_ws();
    if (pos_ != s_.size()) fail("unexpected \"" + std::string(1, s_[pos_]) + "\"");
    return items;
  }

 private:
  // The column in the detail is 1-based: a failure at pos_ 0 is reported as column 1.
  [[noreturn]] void fail(const std::string& what) {
    throw ParseError("failed to parse select parameter (" + std::string(s_) + ")",
                     what + " at column " + std::to_string(pos_ + 1));
  }

  void skip_ws() {
    while (pos_ < s_.size() && is_space(s_[pos_])) ++pos_;
  }

  bool peek(char c) {
    skip_ws();
    return pos_ < s_.size() && s_[pos_] == c;
  }

  // Skips whitespace first, so tokens may be spaced freely; the token itself must then match byte
  // for byte.
  bool take(std::string_view token) {
    skip_ws();
    if (s_.substr(pos_, token.size()) == token) {
      pos_ += token.size();
      return true;
    }
    return false;
  }

  // A quoted name may hold any character, and a backslash takes the next one literally. An
  // unquoted name runs until whitespace or one of the characters the grammar gives meaning to, so
  // dots and dashes stay part of it.
  std::string name() {
    skip_ws();
    std::string out;
    if (pos_ < s_.size() && s_[pos_] == '"') {
      ++pos_;
      while (pos_ < s_.size() && s_[pos_] != '"') {
        if (s_[pos_] == '\\' && pos_ + 1 < s_.size()) ++pos_;
        out += s_[pos_++];
      }
      if (pos_ >= s_.size()) fail("unterminated quoted name");
      ++pos_;
      // An empty quoted name is refused just like a missing unquoted one.
      if (out.empty()) fail("empty name");
      return out;
    }
    while (pos_ < s_.size()) {
      char c = s_[pos_];
      if (c == ',' || c == '(' || c == ')' || c == '!' || c == ':' || c == '"' || c == '*' ||
          is_space(c))
        break;
      out += c;
      ++pos_;
    }
    if (out.empty()) fail("expected a name");
    return out;
  }

  std::vector<SelectItem> list(int depth) {
    // Caps recursion so a long run of nested parentheses cannot exhaust the stack; with the top
    // list at depth 0, at most 16 nested embeddings are read.
    if (depth > 16) fail("embedding nested too deeply");
    std::vector<SelectItem> items;
    items.push_back(item(depth));
    while (take(",")) items.push_back(item(depth));
    return items;
  }

  // One item is "*", or [alias ":"] name, then any number of "!hint", an optional "::cast" and an
  // optional "( list )". A bare "count()" is the only empty pair of parentheses accepted.
  SelectItem item(int depth) {
    SelectItem it;
    if (take("*")) {
      it.kind = SelectItem::Kind::kStar;
      return it;
    }
    std::string first = name();
    skip_ws();
    // "alias:name" but not "name::cast"
    if (pos_ < s_.size() && s_[pos_] == ':' && s_.substr(pos_, 2) != "::") {
      ++pos_;
      // With a:b the first name becomes the output key and the real column or relation is read
      // next, so full_name:name gives alias full_name and name name.
      it.alias = first;
      if (take("*")) fail("an alias cannot name \"*\"");
      first = name();
    }
    it.name = first;
    while (take("!")) it.hints.push_back(name());
    // Hints belong to embeddings and casts to columns, so an item with both, such as
    // author!fk::text, is refused.
    if (take("::")) {
      it.cast = name();
      if (!it.hints.empty()) fail("a cast cannot follow a relation hint");
    }
    if (take("(")) {
      // A cast followed by parentheses, as in author::text(id), is refused in the same way.
      if (!it.cast.empty()) fail("a cast cannot precede an embedding");
      if (take(")")) {
        // Only count() with no hints becomes a count item; x() or count!fk() is an embedding with
        // nothing to select and fails.
        if (it.name != "count" || !it.hints.empty()) fail("empty embedding");
        it.kind = SelectItem::Kind::kCount;
        return it;
      }
      it.kind = SelectItem::Kind::kEmbed;
      it.children = list(depth + 1);
      if (!take(")")) fail("expected \")\"");
      return it;
    }
    // A hint with no parentheses after it has nothing to steer, so author!fk on its own fails.
    if (!it.hints.empty()) fail("a relation hint needs an embedding");
    return it;
  }

  std::string_view s_;
  std::size_t pos_ = 0;
};

// Linear, exact and case-sensitive search over the sixteen names, so EQ is an unknown operator.
Op parse_op(std::string_view name, std::string_view whole) {
  static const std::pair<std::string_view, Op> kOps[] = {{"eq", Op::kEq},
                                                         {"neq", Op::kNeq},
                                                         {"gt", Op::kGt},
                                                         {"gte", Op::kGte},
                                                         {"lt", Op::kLt},
                                                         {"lte", Op::kLte},
                                                         {"like", Op::kLike},
                                                         {"ilike", Op::kIlike},
                                                         {"match", Op::kMatch},
                                                         {"imatch", Op::kImatch},
                                                         {"in", Op::kIn},
                                                         {"is", Op::kIs},
                                                         {"isdistinct", Op::kIsDistinct},
                                                         {"cs", Op::kCs},
                                                         {"cd", Op::kCd},
                                                         {"ov", Op::kOv}};
  for (const auto& [n, op] : kOps)
    if (n == name) return op;
  throw ParseError("\"failed to parse filter (" + std::string(whole) + ")\"",
                   "unknown operator \"" + std::string(name) + "\"");
}

// "(a,b,\"c,d\")" -> {a, b, c,d}
std::vector<std::string> parse_in_list(std::string_view v, std::string_view whole) {
  auto bad = [&](const std::string& why) -> ParseError {
    return ParseError("\"failed to parse filter (" + std::string(whole) + ")\"", why);
  };
  // The text must be wrapped in parentheses; () yields an empty list rather than one empty value.
  if (v.size() < 2 || v.front() != '(' || v.back() != ')')
    throw bad("expected a list in parentheses");
  std::string_view in = v.substr(1, v.size() - 2);
  std::vector<std::string> out;
  if (in.empty()) return out;
  std::size_t i = 0;
  while (true) {
    std::string item;
    // A quoted value may contain commas and parentheses, and a backslash takes the next character
    // literally. After the closing quote only a comma or the end may follow, so ("a"b) is refused.
    if (i < in.size() && in[i] == '"') {
      ++i;
      while (i < in.size() && in[i] != '"') {
        if (in[i] == '\\' && i + 1 < in.size()) ++i;
        item += in[i++];
      }
      if (i >= in.size()) throw bad("unterminated quoted value");
      ++i;
      if (i < in.size() && in[i] != ',') throw bad("expected \",\" after a quoted value");
    } else {
      while (i < in.size() && in[i] != ',') item += in[i++];
    }
    // An unquoted value keeps its spaces and may be empty: (a,,b) gives {a, "", b}, and (a,) gives
    // {a, ""}.
    out.push_back(std::move(item));
    if (i >= in.size()) break;
    ++i;  // the comma
  }
  return out;
}

// Reads the right side of one filter, [not.]op.value. The operator ends at the first dot and the
// rest is the value, dots included. So eq.1.5 compares with 1.5, and not.in.(1,2) is a negated in
// with the list {1, 2}. whole is used only in error messages.
Condition leaf(const std::string& column, std::string_view rest, std::string_view whole) {
  Condition c;
  c.column = column;
  if (rest.starts_with("not.")) {
    c.negate = true;
    rest.remove_prefix(4);
  }
  auto dot = rest.find('.');
  if (dot == std::string_view::npos)
    throw ParseError("\"failed to parse filter (" + std::string(whole) + ")\"",
                     "expected \"operator.value\"");
  c.op = parse_op(rest.substr(0, dot), whole);
  std::string_view value = rest.substr(dot + 1);
  if (c.op == Op::kIn) {
    c.list = parse_in_list(value, whole);
  } else if (c.op == Op::kIs) {
    // Only the five keywords pass; they are matched without regard to case and stored lower-cased,
    // so is.NULL is kept as null.
    std::string v = text::lower(value);
    if (v != "null" && v != "true" && v != "false" && v != "unknown" && v != "not_null")
      throw ParseError("\"failed to parse filter (" + std::string(whole) + ")\"",
                       "\"is\" takes null, not_null, true, false or unknown");
    c.value = v;
  } else {
    c.value = std::string(value);
  }
  return c;
}

// Reads the inside of "(…)" of a logic filter.
class LogicParser {
 public:
  explicit LogicParser(std::string_view text) : s_(text) {}

  // Conditions are separated by commas, and no whitespace is skipped anywhere in this reader, so
  // spaces become part of column names or values.
  std::vector<Condition> group(int depth) {
    if (depth > 16) fail("nested too deeply");
    if (!take('(')) fail("expected \"(\"");
    std::vector<Condition> out;
    out.push_back(condition(depth));
    while (take(',')) out.push_back(condition(depth));
    if (!take(')')) fail("expected \")\" or \",\"");
    return out;
  }

  // Public together with fail so parse_logic can refuse text left after the outer group.
  bool at_end() const { return pos_ == s_.size(); }
  [[noreturn]] void fail(const std::string& why) {
    throw ParseError("\"failed to parse logic tree (" + std::string(s_) + ")\"",
                     why + " at column " + std::to_string(pos_ + 1));
  }

 private:
  bool take(char c) {
    if (pos_ < s_.size() && s_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  Condition condition(int depth) {
    bool negate = false;
    if (s_.substr(pos_, 4) == "not.") {
      // "not.and(" / "not.or(" negate a group; "not.x…" otherwise is a column named "not"
      auto after = s_.substr(pos_ + 4);
      if (after.starts_with("and(") || after.starts_with("or(")) {
        negate = true;
        pos_ += 4;
      }
    }
    // The group kind comes from its first letter. Advancing 2 for or( and 3 for and( leaves pos_
    // on the "(" that group() expects.
    if (s_.substr(pos_, 4) == "and(" || s_.substr(pos_, 3) == "or(") {
      Condition g;
      g.is_group = true;
      g.negate = negate;
      g.group_or = s_[pos_] == 'o';
      pos_ += g.group_or ? 2 : 3;
      g.children = group(depth + 1);
      return g;
    }
    // column "." [not "."] op "." value; the value ends at "," or ")" unless quoted
    std::size_t start = pos_;
    // The column is everything up to the next dot ahead, cut from the raw text without regard to
    // commas or parentheses.
    auto dot = s_.find('.', pos_);
    if (dot == std::string_view::npos) fail("expected \"column.operator.value\"");
    std::string column(s_.substr(pos_, dot - pos_));
    if (column.empty()) fail("expected a column");
    pos_ = dot + 1;
    std::string prefix;
    if (s_.substr(pos_, 4) == "not.") {
      prefix = "not.";
      pos_ += 4;
    }
    auto dot2 = s_.find('.', pos_);
    if (dot2 == std::string_view::npos) fail("expected \"operator.value\"");
    std::string op(s_.substr(pos_, dot2 - pos_));
    pos_ = dot2 + 1;
    std::string value;
    // An in list is copied with its parentheses and quotes intact. A quoted flag keeps a ")"
    // inside quotes from ending the list. Inside quotes a backslash is copied together with the
    // next character, so parse_in_list decodes the escape later.
    if (op == "in") {
      if (!take('(')) fail("expected a list in parentheses");
      value = "(";
      bool quoted = false;
      while (pos_ < s_.size() && (quoted || s_[pos_] != ')')) {
        if (s_[pos_] == '"') quoted = !quoted;
        if (quoted && s_[pos_] == '\\' && pos_ + 1 < s_.size()) value += s_[pos_++];
        value += s_[pos_++];
      }
      if (!take(')')) fail("unterminated list");
      value += ")";
    } else if (pos_ < s_.size() && s_[pos_] == '"') {
      ++pos_;
      while (pos_ < s_.size() && s_[pos_] != '"') {
        if (s_[pos_] == '\\' && pos_ + 1 < s_.size()) ++pos_;
        value += s_[pos_++];
      }
      if (!take('"')) fail("unterminated quoted value");
    } else {
      while (pos_ < s_.size() && s_[pos_] != ',' && s_[pos_] != ')') value += s_[pos_++];
    }
    // The leaf is rebuilt as op.value text and sent through the same leaf() as plain filters, so
    // operators, is keywords and in lists are checked in one place.
    std::string whole(s_.substr(start, pos_ - start));
    return leaf(column, prefix + op + "." + value, whole);
  }

  std::string_view s_;
  std::size_t pos_ = 0;
};

// The whole text must be a non-negative integer. Empty text, a leading +, a negative value,
// trailing characters or a value beyond the int64 range all fail, so limit=10abc and limit=-1 are
// refused.
std::int64_t parse_count(std::string_view key, std::string_view v) {
  std::int64_t n = -1;
  auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  if (ec != std::errc() || p != v.data() + v.size() || n < 0)
    throw ParseError(
        "\"failed to parse " + std::string(key) + " parameter (" + std::string(v) + ")\"",
        "expected a whole number of zero or more");
  return n;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> split_query(std::string_view qs) {
  std::vector<std::pair<std::string, std::string>> out;
  std::size_t start = 0;
  // Skipping empty parts lets a&&b or a trailing & pass without empty pairs. A part with no =
  // becomes a key with an empty value.
  while (start <= qs.size()) {
    auto amp = qs.find('&', start);
    if (amp == std::string_view::npos) amp = qs.size();
    std::string_view part = qs.substr(start, amp - start);
    if (!part.empty()) {
      // The text is split on the raw & and the first = before decoding, so %26 and %3D end up
      // inside keys or values instead of separating them; any later = belongs to the value.
      auto eq = part.find('=');
      if (eq == std::string_view::npos)
        out.emplace_back(text::percent_decode_lenient(part), "");
      else
        out.emplace_back(text::percent_decode_lenient(part.substr(0, eq)),
                         text::percent_decode_lenient(part.substr(eq + 1)));
    }
    start = amp + 1;
  }
  return out;
}

std::vector<SelectItem> parse_select(std::string_view text) { return SelectParser(text).parse(); }

// The error context is rebuilt as column=value, the pair as it appeared once decoded.
Condition parse_filter_value(const std::string& column, std::string_view value) {
  return leaf(column, value, std::string(column) + "=" + std::string(value));
}

// value is the parenthesized part, e.g. (a.eq.1,b.gt.2); the key has already decided or versus
// and, and the negation. Text after the outer closing parenthesis is refused.
Condition parse_logic(bool is_or, bool negate, std::string_view value) {
  LogicParser p(value);
  Condition g;
  g.is_group = true;
  g.group_or = is_or;
  g.negate = negate;
  g.children = p.group(0);
  if (!p.at_end()) p.fail("unexpected text after \")\"");
  return g;
}

// Terms are comma-separated and trimmed, each being column[.asc|.desc][.nullsfirst|.nullslast]. A
// direction is accepted only straight after the column, so name.nullslast.desc fails while
// name.desc.nullslast passes. An empty text or a trailing comma gives an empty column and fails.
std::vector<OrderTerm> parse_order(std::string_view text) {
  std::vector<OrderTerm> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    std::string_view term = text.substr(start, comma - start);
    term = text::trim(term, " \t\n\r");
    auto parts = split_dots(term);
    auto bad = [&](const std::string& why) {
      return ParseError("\"failed to parse order (" + std::string(text) + ")\"", why);
    };
    if (parts.empty() || parts[0].empty()) throw bad("expected a column");
    if (parts.size() > 3) throw bad("too many modifiers in \"" + std::string(term) + "\"");
    OrderTerm t;
    t.column = parts[0];
    for (std::size_t i = 1; i < parts.size(); ++i) {
      const auto& m = parts[i];
      if (m == "asc" && i == 1)
        t.desc = false;
      else if (m == "desc" && i == 1)
        t.desc = true;
      else if (m == "nullsfirst")
        t.nulls = OrderTerm::Nulls::kFirst;
      else if (m == "nullslast")
        t.nulls = OrderTerm::Nulls::kLast;
      else
        throw bad("unknown modifier \"" + m + "\"");
    }
    out.push_back(std::move(t));
    start = comma + 1;
  }
  return out;
}

// Names are comma-separated, with optional whitespace around each; a quoted name keeps commas and
// spaces and decodes backslash escapes. An unquoted name stops at whitespace, so "a b" fails with
// expected ",". Empty text, a trailing comma or an empty quoted name all fail as an empty column
// name.
std::vector<std::string> parse_column_list(std::string_view text) {
  std::vector<std::string> out;
  std::size_t i = 0;
  auto bad = [&](const std::string& why) {
    return ParseError("\"failed to parse columns parameter (" + std::string(text) + ")\"", why);
  };
  while (i <= text.size()) {
    while (i < text.size() && is_space(text[i])) ++i;
    std::string name;
    if (i < text.size() && text[i] == '"') {
      ++i;
      while (i < text.size() && text[i] != '"') {
        if (text[i] == '\\' && i + 1 < text.size()) ++i;
        name += text[i++];
      }
      if (i >= text.size()) throw bad("unterminated quoted name");
      ++i;
    } else {
      while (i < text.size() && text[i] != ',' && !is_space(text[i])) name += text[i++];
    }
    while (i < text.size() && is_space(text[i])) ++i;
    if (name.empty()) throw bad("empty column name");
    out.push_back(std::move(name));
    if (i >= text.size()) break;
    if (text[i] != ',') throw bad("expected \",\"");
    ++i;
  }
  return out;
}

// select, columns and on_conflict are matched as whole keys, and a repeat replaces the earlier
// value. Filters, orders, limits and offsets accumulate in query-string order.
Query parse_query(std::string_view qs, bool keep_plain) {
  Query q;
  for (auto& [key, value] : split_query(qs)) {
    if (key == "select") {
      q.has_select = true;
      q.select = parse_select(value);
      continue;
    }
    if (key == "columns") {
      q.columns = parse_column_list(value);
      continue;
    }
    if (key == "on_conflict") {
      q.on_conflict = parse_column_list(value);
      continue;
    }
    auto parts = split_dots(key);
    std::string last = parts.back();
    parts.pop_back();
    bool negate_logic = false;
    // not negates a logic group only directly before or/and: not.or is a negated or on the top
    // resource, and author.not.and is a negated and under author.
    if ((last == "or" || last == "and") && !parts.empty() && parts.back() == "not") {
      negate_logic = true;
      parts.pop_back();
    }
    // An empty path segment, as in a..b.order or .limit, is refused before the key is used.
    for (const auto& p : parts)
      if (p.empty()) throw ParseError("\"failed to parse filter key (" + key + ")\"", "empty name");
    if (last == "order") {
      q.orders.push_back({{parts}, parse_order(value)});
    } else if (last == "limit") {
      q.limits.push_back({{parts}, parse_count(key, value)});
    } else if (last == "offset") {
      q.offsets.push_back({{parts}, parse_count(key, value)});
    } else if (last == "or" || last == "and") {
      q.filters.push_back({{parts}, parse_logic(last == "or", negate_logic, value)});
    } else if (keep_plain && parts.empty()) {
      q.plain.emplace_back(key, value);
    } else {
      // An empty column comes from a key such as a. or a bare =x.
      if (last.empty())
        throw ParseError("\"failed to parse filter key (" + key + ")\"", "empty name");
      // The last segment is the column and the rest is the path, so author.name=eq.x filters
      // column name within the author embedding.
      q.filters.push_back({{parts}, parse_filter_value(last, value)});
    }
  }
  return q;
}

}  // namespace orvane::local::rest

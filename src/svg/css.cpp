/*
 * Applies a document's style sheets to its elements and tells which declaration of a property
 * wins. The StyleSheet constructor does the whole work in a fixed order: it strips comments,
 * parses the rules, sorts them by precedence, matches them against each element and stores for
 * each element a run of declaration indices in rising precedence. find then only walks that run
 * from its end. inline_style_value needs no StyleSheet and applies the same idea, last one wins
 * and important beats normal, to the text of a style attribute.
 */
#include "svg/css.hpp"

#include <algorithm>
#include <tuple>
#include <unordered_map>

#include "svg/number.hpp"

namespace tolvik::svg {

namespace {

// One [name], [name=value] or [name~=value] test, its value already without quotes.
struct AttrTest {
  std::string name, value;
  char op = 0;  // 0: present, '=': equal, '~': one of the words
};

struct Compound {
  std::string type;  // empty: any
  std::vector<std::string> ids, classes;
  std::vector<AttrTest> attrs;
  bool first_child = false;
};

// combinators[k] joins parts[k] and parts[k + 1]. The specificity is a, b, c, compared in that
// order: ids, then classes with attribute tests and :first-child, then type names. For "g.x >
// path#p" it is 1, 1, 2.
struct Selector {
  std::vector<Compound> parts;  // left to right
  std::vector<char> combinators;  // between parts: ' ' descendant, '>' child
  int a = 0, b = 0, c = 0;
};

bool is_space(char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\f'; }
// Bytes from 0x80 up are accepted so that UTF-8 names stay whole. A backslash is kept in the name
// as written, with no escape decoded.
bool is_name_char(char ch) {
  return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '-' ||
         ch == '_' || static_cast<unsigned char>(ch) >= 0x80 || ch == '\\';
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& ch : out) ch = ascii_lower(ch);
  return out;
}

std::string strip_comments(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    if (s.compare(i, 2, "/*") == 0) {
      const std::size_t e = s.find("*/", i + 2);
      if (e == std::string_view::npos) break;
      i = e + 2;
      out += ' ';
    } else if (s.compare(i, 4, "<!--") == 0 || s.compare(i, 3, "-->") == 0) {
      i += s[i] == '<' ? 4 : 3;
    } else {
      out += s[i++];
    }
  }
  return out;
}

// Compounds of one selector; a longer one never matches (no sheet writes such).
constexpr std::size_t kMaxParts = 64;

// One selector of a list; false when it uses what is not supported, so the
// rule never matches rather than matching too much.
bool parse_selector(std::string_view s, Selector& out) {
  s = trim(s);
  if (s.empty()) return false;
  std::size_t i = 0;
  char pending = 0;
  while (i < s.size()) {
    if (is_space(s[i]) || s[i] == '>') {
      char comb = ' ';
      // A '>' anywhere in the run beats the spaces around it, so "g > path" has one child
      // combinator and "g path" a descendant one.
      while (i < s.size() && (is_space(s[i]) || s[i] == '>')) {
        if (s[i] == '>') comb = '>';
        ++i;
      }
      if (out.parts.empty()) return false;
      pending = comb;
      continue;
    }
    if (s[i] == '+' || s[i] == '~') return false;
    Compound c;
    bool any = false;
    auto name = [&] {
      const std::size_t b = i;
      while (i < s.size() && is_name_char(s[i])) ++i;
      return std::string(s.substr(b, i - b));
    };
    // The universal selector leaves the type empty and, unlike a type name, adds nothing to the
    // specificity.
    if (s[i] == '*') {
      ++i;
      any = true;
    } else if (is_name_char(s[i])) {
      c.type = name();
      ++out.c;
      any = true;
    }
    while (i < s.size() && !is_space(s[i]) && s[i] != '>') {
      const char k = s[i++];
      if (k == '#') {
        c.ids.push_back(name());
        ++out.a;
      } else if (k == '.') {
        c.classes.push_back(name());
        ++out.b;
      } else if (k == '[') {
        const std::size_t e = s.find(']', i);
        if (e == std::string_view::npos) return false;
        std::string_view body = s.substr(i, e - i);
        i = e + 1;
        AttrTest t;
        const std::size_t eq = body.find('=');
        if (eq == std::string_view::npos) {
          t.name = std::string(trim(body));
        } else {
          std::string_view n = body.substr(0, eq);
          t.op = '=';
          // The cut at '=' leaves the first character of a two-character operator at the end of
          // the name, so '~' has to be taken off here.
          if (!n.empty() && n.back() == '~') {
            t.op = '~';
            n.remove_suffix(1);
          } else if (!n.empty() && !is_name_char(n.back()) && !is_space(n.back())) {
            return false;  // ^= $= *= |=
          }
          t.name = std::string(trim(n));
          std::string_view v = trim(body.substr(eq + 1));
          if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
            v = v.substr(1, v.size() - 2);
          t.value = std::string(v);
        }
        c.attrs.push_back(std::move(t));
        ++out.b;
      } else if (k == ':') {
        const std::string p = lower(name());
        // Any other pseudo-class drops the whole selector, and so does a pseudo-element, whose
        // second ':' makes the name empty.
        if (p != "first-child") return false;
        c.first_child = true;
        ++out.b;
      } else {
        return false;
      }
      any = true;
    }
    if (!any) return false;
    if (!out.parts.empty()) out.combinators.push_back(pending ? pending : ' ');
    pending = 0;
    out.parts.push_back(std::move(c));
    if (out.parts.size() > kMaxParts) return false;
  }
  return !out.parts.empty() && out.combinators.size() + 1 == out.parts.size();
}

// Compares whole words of a list separated by white space: "ab cd" has the word "ab" but not "a".
// An empty word is never found.
bool has_word(std::string_view list, std::string_view word) {
  std::size_t i = 0;
  while (i < list.size()) {
    while (i < list.size() && is_space(list[i])) ++i;
    const std::size_t b = i;
    while (i < list.size() && !is_space(list[i])) ++i;
    if (i > b && list.substr(b, i - b) == word) return true;
  }
  return false;
}

// Tests element i alone, apart from :first-child, which asks the parent. Types, ids, classes and
// values are compared exactly, letter case included, and a missing attribute fails any test on it.
bool matches_compound(const XmlDocument& doc, std::uint32_t i, const Compound& c) {
  const XmlElement& e = doc.at(i);
  if (!c.type.empty() && e.local != c.type) return false;
  for (const std::string& id : c.ids) {
    const XmlAttr* a = find_attr(e, "id");
    if (!a || a->value != id) return false;
  }
  if (!c.classes.empty()) {
    const XmlAttr* a = find_attr(e, "class");
    if (!a) return false;
    for (const std::string& k : c.classes)
      if (!has_word(a->value, k)) return false;
  }
  for (const AttrTest& t : c.attrs) {
    const XmlAttr* a = find_attr(e, t.name);
    if (!a) return false;
    if (t.op == '=' && a->value != t.value) return false;
    if (t.op == '~' && !has_word(a->value, t.value)) return false;
  }
  if (c.first_child && (e.parent < 0 || doc.at(static_cast<std::uint32_t>(e.parent)).first_child != i)) return false;
  return true;
}

// What one rule's parts have been found to match, kept for the whole sheet:
// each (element, part) is decided once, so a selector of many descendant
// parts over deep nesting costs elements x parts, not a power of the depth.
struct RuleMemo {
  std::unordered_map<std::uint64_t, bool> at;     // parts 0..k match with part k at the element
  std::unordered_map<std::uint64_t, bool> above;  // ... at the element or one of its ancestors
};

// The element goes above the low eight bits and the part index into them: element 5 with part 2
// gives 5 * 256 + 2 = 1282. The index must stay below 256, which kMaxParts ensures. The key names
// no rule, so each rule needs its own RuleMemo.
std::uint64_t memo_key(std::uint32_t i, std::size_t k) { return (std::uint64_t{i} << 8) | k; }

bool matches_at(const XmlDocument& doc, std::uint32_t i, const Selector& s, std::size_t k, RuleMemo& memo);

// Parts 0..k match with part k at element i or one of its ancestors.
bool matches_at_or_above(const XmlDocument& doc, std::int64_t i, const Selector& s, std::size_t k, RuleMemo& memo) {
  // Elements passed on the way up, until a match, a remembered answer or the root ends the climb.
  // The outcome holds for each of them: a match higher up is above them too, and if there is none,
  // none of them has one.
  std::vector<std::uint32_t> climbed;
  bool found = false;
  for (; i >= 0; i = doc.at(static_cast<std::uint32_t>(i)).parent) {
    const auto e = static_cast<std::uint32_t>(i);
    if (const auto it = memo.above.find(memo_key(e, k)); it != memo.above.end()) {
      found = it->second;
      break;
    }
    climbed.push_back(e);
    if (matches_at(doc, e, s, k, memo)) {
      found = true;
      break;
    }
  }
  for (const std::uint32_t e : climbed) memo.above.emplace(memo_key(e, k), found);
  return found;
}

// Works from right to left: the element must pass part k, then the parts before it are sought in
// the parent for '>' or among all ancestors for a space. In "a > b c", a nearer b that is not a
// child of a does not end the search; the climb goes on to the next b. k falls with each nested
// match, so the recursion is bounded by the number of parts, not by the depth of the document.
bool matches_at(const XmlDocument& doc, std::uint32_t i, const Selector& s, std::size_t k, RuleMemo& memo) {
  if (k == 0) return matches_compound(doc, i, s.parts[0]);
  if (const auto it = memo.at.find(memo_key(i, k)); it != memo.at.end()) return it->second;
  bool r = matches_compound(doc, i, s.parts[k]);
  if (r) {
    const std::int64_t parent = doc.at(i).parent;
    r = parent >= 0 && (s.combinators[k - 1] == '>' ? matches_at(doc, static_cast<std::uint32_t>(parent), s, k - 1, memo)
                                                    : matches_at_or_above(doc, parent, s, k - 1, memo));
  }
  memo.at.emplace(memo_key(i, k), r);
  return r;
}

// One selector with its declarations as a range in decls_. The selectors of a comma list share
// that range but get a Rule each, since their specificities differ.
struct Rule {
  Selector sel;
  std::uint32_t first = 0, count = 0;  // its declarations
  std::uint32_t order = 0;
};

void parse_declarations(std::string_view block, std::vector<CssDeclaration>& out) {
  while (!block.empty()) {
    const std::size_t semi = block.find(';');
    const std::string_view decl = block.substr(0, semi);
    block = semi == std::string_view::npos ? std::string_view() : block.substr(semi + 1);
    const std::size_t colon = decl.find(':');
    if (colon == std::string_view::npos) continue;
    CssDeclaration d;
    d.name = lower(trim(decl.substr(0, colon)));
    std::string_view v = trim(decl.substr(colon + 1));
    // The last '!' marks a priority only if the word after it is "important", spaces allowed: "red
    // ! important" gives "red". Otherwise the value keeps the '!'.
    if (const std::size_t bang = v.rfind('!'); bang != std::string_view::npos &&
                                               lower(trim(v.substr(bang + 1))) == "important") {
      d.important = true;
      v = trim(v.substr(0, bang));
    }
    d.value = std::string(v);
    if (!d.name.empty()) out.push_back(std::move(d));
  }
}

// Skips a balanced {...} block starting at or after i; returns the index after it.
std::size_t skip_block(std::string_view s, std::size_t i) {
  // Nested blocks are counted, so an @media holding two rules ends at its own brace and not at
  // that of the first rule.
  int depth = 0;
  for (; i < s.size(); ++i) {
    if (s[i] == '{') ++depth;
    else if (s[i] == '}' && --depth <= 0) return i + 1;
  }
  return s.size();
}

}  // namespace

StyleSheet::StyleSheet(const XmlDocument& doc) {
  // offsets_ stays empty here, which find takes as the sign that there is nothing to look up.
  if (doc.style_sheets.empty()) return;
  std::vector<Rule> rules;
  std::uint32_t order = 0;
  for (const std::string& raw : doc.style_sheets) {
    const std::string text = strip_comments(raw);
    const std::string_view s = text;
    std::size_t i = 0;
    while (i < s.size()) {
      while (i < s.size() && is_space(s[i])) ++i;
      if (i >= s.size()) break;
      if (s[i] == '@') {
        // At-rules (media, font-face, import, ...) are passed over whole.
        const std::size_t semi = s.find(';', i), brace = s.find('{', i);
        i = (brace == std::string_view::npos || (semi != std::string_view::npos && semi < brace)) ? semi + 1
                                                                                                  : skip_block(s, brace);
        // With neither found, semi + 1 has wrapped round to 0; without the break the scan would
        // start the sheet again and never end.
        if (semi == std::string_view::npos && brace == std::string_view::npos) break;
        continue;
      }
      const std::size_t open = s.find('{', i);
      if (open == std::string_view::npos) break;
      const std::size_t close = s.find('}', open);
      const std::string_view prelude = s.substr(i, open - i);
      const std::string_view block =
          s.substr(open + 1, (close == std::string_view::npos ? s.size() : close) - open - 1);
      i = close == std::string_view::npos ? s.size() : close + 1;
      const auto first = static_cast<std::uint32_t>(decls_.size());
      parse_declarations(block, decls_);
      const auto count = static_cast<std::uint32_t>(decls_.size()) - first;
      if (count == 0) continue;
      std::size_t b = 0;
      for (;;) {
        const std::size_t comma = prelude.find(',', b);
        Rule r;
        if (parse_selector(prelude.substr(b, comma == std::string_view::npos ? std::string_view::npos : comma - b),
                           r.sel)) {
          r.first = first;
          r.count = count;
          // The numbering runs on from sheet to sheet, so at equal specificity a rule of a later
          // sheet wins.
          r.order = order++;
          rules.push_back(std::move(r));
        }
        if (comma == std::string_view::npos) break;
        b = comma + 1;
      }
    }
  }
  // Lowest precedence first: normal before important, then specificity, then order.
  std::stable_sort(rules.begin(), rules.end(), [](const Rule& x, const Rule& y) {
    // Importance is no sort key, because one rule can hold both kinds of declaration; they are
    // parted below, for each element. The tuple lets one id outrank any number of classes: 1, 0, 0
    // beats 0, 9, 0.
    return std::tie(x.sel.a, x.sel.b, x.sel.c, x.order) < std::tie(y.sel.a, y.sel.b, y.sel.c, y.order);
  });
  // Rules indexed by what their last compound needs (an id, else a class,
  // else a type), so an element is matched only against the rules it may
  // meet: drawing programs write a class rule per colour.
  std::unordered_map<std::string, std::vector<std::uint32_t>> by_id, by_class, by_type;
  std::vector<std::uint32_t> any_element;
  for (std::uint32_t k = 0; k < rules.size(); ++k) {
    const Compound& last = rules[k].sel.parts.back();
    // One requirement is enough to file a rule, even if the compound lists several ids or classes:
    // an element that matches must meet it, and matches_at still checks the rest.
    if (!last.ids.empty()) by_id[last.ids.front()].push_back(k);
    else if (!last.classes.empty()) by_class[last.classes.front()].push_back(k);
    else if (!last.type.empty()) by_type[last.type].push_back(k);
    else any_element.push_back(k);
  }
  auto add = [](std::vector<std::uint32_t>& to, const auto& map, std::string_view key) {
    if (const auto it = map.find(std::string(key)); it != map.end()) to.insert(to.end(), it->second.begin(), it->second.end());
  };
  // The indices of all elements share the array applied_. Those of element i run from offsets_[i]
  // up to, but not including, offsets_[i + 1]; the extra entry closes the run of the last element.
  offsets_.assign(doc.elements.size() + 1, 0);
  std::vector<RuleMemo> memos(rules.size());
  std::vector<std::uint32_t> important, candidates;
  for (std::uint32_t i = 0; i < doc.elements.size(); ++i) {
    offsets_[i] = static_cast<std::uint32_t>(applied_.size());
    important.clear();
    const XmlElement& e = doc.at(i);
    candidates = any_element;
    if (const XmlAttr* id = find_attr(e, "id")) add(candidates, by_id, id->value);
    if (const XmlAttr* cls = find_attr(e, "class")) {
      std::string_view list = cls->value;
      while (!list.empty()) {
        const std::size_t b = list.find_first_not_of(" \t\n\r\f");
        if (b == std::string_view::npos) break;
        list.remove_prefix(b);
        const std::size_t end = std::min(list.find_first_of(" \t\n\r\f"), list.size());
        add(candidates, by_class, list.substr(0, end));
        list.remove_prefix(end);
      }
    }
    add(candidates, by_type, e.local);
    // In precedence order, each rule once (a class may be listed twice).
    std::sort(candidates.begin(), candidates.end());
    // The numbers are positions in the sorted rules, so sorting them restores the precedence that
    // the separate lookups mixed up. unique drops only neighbours and needs that order.
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    for (const std::uint32_t k : candidates) {
      const Rule& r = rules[k];
      if (!matches_at(doc, i, r.sel, r.sel.parts.size() - 1, memos[k])) continue;
      for (std::uint32_t d = r.first; d < r.first + r.count; ++d)
        (decls_[d].important ? important : applied_).push_back(d);
    }
    // Placed after all normal declarations of the element, so that an important one outranks them
    // whatever their specificity. Among themselves they keep the order of the rules.
    applied_.insert(applied_.end(), important.begin(), important.end());
  }
  offsets_.back() = static_cast<std::uint32_t>(applied_.size());
}

const CssDeclaration* StyleSheet::find(std::uint32_t i, std::string_view name) const {
  if (offsets_.empty()) return nullptr;
  // Read backwards, so the first hit is the strongest: after red and blue, an important green
  // comes last in the run and is returned. i must be an element of the document the sheet was
  // built from. The result points into decls_ and lives no longer than the sheet.
  for (std::uint32_t k = offsets_[i + 1]; k > offsets_[i]; --k) {
    const CssDeclaration& d = decls_[applied_[k - 1]];
    if (iequals_ascii(d.name, name)) return &d;
  }
  return nullptr;
}

namespace {

// The position of `ch` in `s` outside comments, or npos; an unclosed comment
// runs to the end.
std::size_t find_outside_comments(std::string_view s, char ch) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s.compare(i, 2, "/*") == 0) {
      const std::size_t e = s.find("*/", i + 2);
      if (e == std::string_view::npos) return std::string_view::npos;
      // Stops on the closing slash, and the loop's own step moves past it.
      i = e + 1;
    } else if (s[i] == ch) {
      return i;
    }
  }
  return std::string_view::npos;
}

// `s` without the white space and comments around it.
std::string_view trim_css(std::string_view s) {
  // first and last enclose all that is neither white space nor comment. A comment between two
  // words stays in the result, as only the ends are trimmed.
  std::size_t first = std::string_view::npos, last = 0;
  for (std::size_t i = 0; i < s.size();) {
    if (s.compare(i, 2, "/*") == 0) {
      const std::size_t e = s.find("*/", i + 2);
      i = e == std::string_view::npos ? s.size() : e + 2;
      continue;
    }
    const char ch = s[i];
    if (ch != ' ' && ch != '\t' && ch != '\n' && ch != '\r' && ch != '\f') {
      if (first == std::string_view::npos) first = i;
      last = i + 1;
    }
    ++i;
  }
  return first == std::string_view::npos ? std::string_view() : trim_unicode(s.substr(first, last - first));
}

}  // namespace

std::optional<InlineDeclaration> inline_style_value(std::string_view s, std::string_view name) {
  // As in a style sheet: the last declaration wins, an !important one over
  // any normal one; a declaration without a colon is passed over, and
  // comments count as white space. Most style attributes hold no comment
  // and take the plain scan.
  const bool comments = s.find("/*") != std::string_view::npos;
  auto find = [&](std::string_view t, char ch) { return comments ? find_outside_comments(t, ch) : t.find(ch); };
  auto trim = [&](std::string_view t) { return comments ? trim_css(t) : trim_unicode(t); };
  std::optional<InlineDeclaration> best;
  for (;;) {
    const std::size_t semi = find(s, ';');
    const std::string_view decl = s.substr(0, semi);
    const std::size_t colon = find(decl, ':');
    if (colon != std::string_view::npos && iequals_ascii(trim(decl.substr(0, colon)), name)) {
      InlineDeclaration d{trim(decl.substr(colon + 1)), false};
      if (const std::size_t bang = d.value.rfind('!');
          bang != std::string_view::npos && iequals_ascii(trim(d.value.substr(bang + 1)), "important")) {
        d.important = true;
        d.value = trim(d.value.substr(0, bang));
      }
      // A normal declaration replaces the best one only while that is normal too:
      // "fill:red!important;fill:blue" stays red, and "fill:red;fill:blue" ends as blue.
      if (!best || d.important || !best->important) best = d;
    }
    if (semi == std::string_view::npos) return best;
    s.remove_prefix(semi + 1);
  }
}

}  // namespace tolvik::svg

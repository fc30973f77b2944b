#pragma once
// A small element tree over expat's events: local names, attributes in
// document order, children, parents and the byte range of each element's
// markup. Document type declarations are refused.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tolvik::svg {

struct XmlAttr {
  std::string local;
  std::string value;
  bool has_ns = false;
};

struct XmlElement {
  std::string local;
  std::vector<XmlAttr> attrs;
  std::vector<std::uint32_t> children;
  std::int64_t parent = -1;
  // From the '<' of the start tag to the end of the end (or empty-element) tag.
  std::size_t begin = 0;
  std::size_t end = 0;
};

struct XmlDocument {
  // Elements in document order; the root is element 0.
  std::vector<XmlElement> elements;

  const XmlElement& root() const { return elements.front(); }
  const XmlElement& at(std::uint32_t i) const { return elements[i]; }
};

// The first attribute whose local name is `name`, in any namespace; null when none.
const XmlAttr* find_attr(const XmlElement& e, std::string_view name);
// The first attribute without a namespace named `name`; null when none.
const XmlAttr* find_plain_attr(const XmlElement& e, std::string_view name);

// Parses a whole text; throws TolvikError(SvgParseError) with expat's message.
XmlDocument parse_xml(std::string_view text);

}  // namespace tolvik::svg

#pragma once
// A small element tree over expat's events: local names, attributes in
// document order, children, parents and the byte range of each element's
// markup. A document type declaration is read, its external DTD never
// fetched; entity declarations with replacement text are refused. Names and values live in
// the document's own text store; elements and attributes are compact records.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tolvik::svg {

inline constexpr std::uint32_t kNoElement = 0xffffffffu;

struct XmlAttr {
  std::string_view local;
  std::string_view value;
  bool has_ns = false;
};

struct XmlElement {
  std::string_view local;
  std::span<const XmlAttr> attrs;
  std::int64_t parent = -1;
  std::uint32_t first_child = kNoElement;
  std::uint32_t next_sibling = kNoElement;
  // From the '<' of the start tag to the end of the end (or empty-element) tag.
  std::size_t begin = 0;
  std::size_t end = 0;
};

struct XmlDocument;

// The children of one element in document order.
class XmlChildren {
 public:
  class iterator {
   public:
    iterator(const XmlDocument* d, std::uint32_t i) : doc_(d), i_(i) {}
    std::uint32_t operator*() const { return i_; }
    iterator& operator++();
    bool operator!=(const iterator& o) const { return i_ != o.i_; }

   private:
    const XmlDocument* doc_;
    std::uint32_t i_;
  };
  XmlChildren(const XmlDocument* d, std::uint32_t first) : doc_(d), first_(first) {}
  iterator begin() const { return {doc_, first_}; }
  iterator end() const { return {doc_, kNoElement}; }

 private:
  const XmlDocument* doc_;
  std::uint32_t first_;
};

struct XmlDocument {
  // Elements in document order; the root is element 0.
  std::vector<XmlElement> elements;
  std::vector<XmlAttr> attrs;
  // Blocks holding every name and value; views into them stay valid.
  std::vector<std::unique_ptr<char[]>> text_blocks;
  // The text of each <style> element, in document order.
  std::vector<std::string> style_sheets;

  const XmlElement& root() const { return elements.front(); }
  const XmlElement& at(std::uint32_t i) const { return elements[i]; }
  XmlChildren children(const XmlElement& e) const { return {this, e.first_child}; }
};

inline XmlChildren::iterator& XmlChildren::iterator::operator++() {
  i_ = doc_->elements[i_].next_sibling;
  return *this;
}

// The first attribute whose local name is `name`, in any namespace; null when none.
const XmlAttr* find_attr(const XmlElement& e, std::string_view name);
// The first attribute without a namespace named `name`; null when none.
const XmlAttr* find_plain_attr(const XmlElement& e, std::string_view name);

// Parses a whole text; throws TolvikError(SvgParseError) with expat's message.
// `cancelled`, when given, is asked before each megabyte of text; true throws
// TolvikError(Cancelled).
XmlDocument parse_xml(std::string_view text, const std::function<bool()>& cancelled = {});

}  // namespace tolvik::svg

#pragma once
// The style sheet of a document (its <style> elements): rules of type, class,
// id and attribute selectors with descendant and child combinators, matched
// against the element tree once, so a property lookup is a short scan.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "svg/xml.hpp"

namespace tolvik::svg {

struct CssDeclaration {
  std::string name;  // lower case
  std::string value;
  bool important = false;
};

class StyleSheet {
 public:
  StyleSheet() = default;
  // Parses the sheets and matches every rule against the document's elements.
  StyleSheet(const XmlDocument& doc);
  bool empty() const { return offsets_.empty(); }
  // The winning declaration of `name` for element i, or null.
  const CssDeclaration* find(std::uint32_t i, std::string_view name) const;

 private:
  std::vector<CssDeclaration> decls_;
  // Per element, the declarations that apply, lowest precedence first.
  std::vector<std::uint32_t> offsets_;
  std::vector<std::uint32_t> applied_;
};

// The declaration `name` of a style attribute, its !important marker taken off.
struct InlineDeclaration {
  std::string_view value;
  bool important = false;
};
std::optional<InlineDeclaration> inline_style_value(std::string_view style, std::string_view name);

}  // namespace tolvik::svg

/*
 * Parses the whole text as XML, then reads width, height and viewBox from the root element.
 * Lengths stay as a number and its unit, unconverted, and a missing attribute leaves its fields at
 * their defaults.
 */
#include "svg/metadata.hpp"

#include <vector>

#include "lib/error.hpp"
#include "svg/length.hpp"
#include "svg/number.hpp"
#include "svg/xml.hpp"

namespace tolvik::svg {

namespace {

// A decimal floating-point number, or inf/infinity/nan in any case.
std::optional<double> read_float(std::string_view t) { return parse_attr_number(t); }

}  // namespace

SvgMetadata extract_svg_metadata(std::string_view text) {
  const XmlDocument doc = parse_xml(text);
  const XmlElement& root = doc.root();
  if (root.local != "svg") throw lib::TolvikError(lib::ErrorKind::SvgParseError, "root element is not <svg>");
  SvgMetadata md;
  if (const XmlAttr* w = find_attr(root, "width")) {
    // A width that is present but blank is stored as 0 px, not left absent.
    SvgLength len = parse_svg_length(w->value);
    md.width = len.value;
    md.width_unit = std::move(len.unit);
  }
  if (const XmlAttr* h = find_attr(root, "height")) {
    SvgLength len = parse_svg_length(h->value);
    md.height = len.value;
    md.height_unit = std::move(len.unit);
  }
  if (const XmlAttr* vb = find_attr(root, "viewBox")) {
    std::vector<double> nums;
    std::string_view s = vb->value;
    while (!s.empty()) {
      while (std::size_t n = unicode_space_at(s)) s.remove_prefix(n);
      std::size_t i = 0;
      while (i < s.size() && !unicode_space_at(s.substr(i))) ++i;
      // Only trailing white space was left, as after the last number of "0 0 10 10 ".
      if (i == 0) break;
      if (auto v = read_float(s.substr(0, i))) nums.push_back(*v);
      s.remove_prefix(i);
    }
    // Three or five numbers leave the viewBox absent; four are kept in the order written.
    if (nums.size() == 4) md.viewbox = std::array<double, 4>{nums[0], nums[1], nums[2], nums[3]};
  }
  return md;
}

}  // namespace tolvik::svg

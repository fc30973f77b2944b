#pragma once
// SVG documents to Geometry: the walk of the element tree with its
// transforms, visibility rules and `use` expansion, flat or by layer.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "geo/geometry.hpp"
#include "geo/matrix.hpp"
#include "svg/xml.hpp"

namespace tolvik::svg {

// Nesting and `use` expansion together never go deeper than this; deeper
// subtrees draw nothing.
inline constexpr int kMaxWalkDepth = 256;
// Per document: elements walked through `use` expansion, and the commands
// they produce. Past either the call fails with SvgParseError. The commands
// are bounded by the memory they take (1 GiB, about 13.4 million), so that
// real drawings that reuse much import and a hostile fan-out still stops.
inline constexpr std::size_t kMaxExpandedElements = 1000000;
inline constexpr std::size_t kMaxExpandedCommandBytes = std::size_t{1} << 30;
inline constexpr std::size_t kMaxExpandedCommands = kMaxExpandedCommandBytes / sizeof(geo::Command);

// A parsed document with its id index, built on the first lookup.
class SvgDocument {
 public:
  explicit SvgDocument(std::string_view text, const std::function<bool()>& cancelled = {})
      : xml_(parse_xml(text, cancelled)) {}
  const XmlDocument& xml() const { return xml_; }
  const XmlElement& at(std::uint32_t i) const { return xml_.elements[i]; }
  std::optional<std::uint32_t> find_element_by_id(std::string_view id) const;

 private:
  XmlDocument xml_;
  mutable bool indexed_ = false;
  mutable std::unordered_map<std::string_view, std::uint32_t> ids_;
};

// The id a `use` points at: its first `href` (any namespace), leading '#'s removed.
std::optional<std::string> resolve_use_href(const XmlElement& e);

// Shared state of one call's walks: the expansion set and the caps.
struct WalkState {
  explicit WalkState(const SvgDocument& d, double sx = 1.0, double sy = 1.0) : doc(d), scale_x(sx), scale_y(sy) {}

  const SvgDocument& doc;
  double scale_x, scale_y;
  std::unordered_set<std::string> expanding;
  int use_level = 0;
  std::size_t expanded_elements = 0;
  std::size_t expanded_commands = 0;
  // Asked every kCancelEvery elements walked; true throws TolvikError(Cancelled).
  std::function<bool()> cancelled;
  std::size_t walked = 0;
  static constexpr std::size_t kCancelEvery = 256;

  // Counts an element visited inside a `use` expansion.
  void count_element();
  // Counts commands produced inside a `use` expansion.
  void count_commands(std::size_t n);
};

// Visits every drawable element with its accumulated matrix.
class ShapeVisitor {
 public:
  virtual ~ShapeVisitor() = default;
  virtual void shape(std::uint32_t element, const geo::Matrix& m, WalkState& st) = 0;
};

void traverse_impl(std::uint32_t element, const geo::Matrix& parent, ShapeVisitor& v, WalkState& st, int depth = 0);

// A shape's geometries (none when its path data is missing or rejected).
void append_shape_geometries(const XmlElement& e, const geo::Matrix& m, WalkState& st,
                             std::vector<geo::Geometry>& out);

// Commands concatenated, last move-to (0, 0, 0), flags ANDed.
geo::Geometry merge_geometries(std::vector<geo::Geometry>&& list);

// Zero or non-finite scale factors are refused (lib::ValueError naming them).
void check_scales(double scale_x, double scale_y);

// `cancelled`, when given, is asked as the text is parsed and walked; true
// throws TolvikError(Cancelled).
std::vector<geo::Geometry> svg_string_to_geometries(std::string_view text, double scale_x, double scale_y,
                                                    const std::function<bool()>& cancelled = {});
geo::Geometry svg_string_to_geometry(std::string_view text, double scale_x, double scale_y,
                                     const std::function<bool()>& cancelled = {});
std::vector<std::pair<std::string, std::vector<geo::Geometry>>> svg_string_to_geometries_by_layer(
    std::string_view text, double scale_x, double scale_y);
std::vector<std::pair<std::string, geo::Geometry>> svg_string_to_geometry_by_layer(std::string_view text,
                                                                                   double scale_x, double scale_y);

}  // namespace tolvik::svg

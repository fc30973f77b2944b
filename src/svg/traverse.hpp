#pragma once
// SVG documents to Geometry: the walk of the element tree with its
// transforms, visibility rules and `use` expansion, flat or by layer.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "geo/geometry.hpp"
#include "geo/matrix.hpp"
#include "lib/alloc.hpp"
#include "svg/css.hpp"
#include "svg/path.hpp"
#include "svg/number.hpp"
#include "svg/xml.hpp"

namespace tolvik::svg {

// Nesting and `use` expansion together never go deeper than this; deeper
// subtrees draw nothing and are named in a warning.
inline constexpr int kMaxWalkDepth = 256;
// Per document: elements walked through `use` expansion, and the commands
// they produce. Past either the call fails with SvgParseError. The commands
// are bounded by the memory they take (1 GiB, about 13.4 million), so that
// real drawings that reuse much import and a hostile fan-out still stops.
inline constexpr std::size_t kMaxExpandedElements = 1000000;
inline constexpr std::size_t kMaxExpandedCommandBytes = std::size_t{1} << 30;
inline constexpr std::size_t kMaxExpandedCommands = kMaxExpandedCommandBytes / sizeof(geo::Command);

// A parsed document with its style sheet and its id index, built on the first lookup.
class SvgDocument {
 public:
  explicit SvgDocument(std::string_view text, const std::function<bool()>& cancelled = {})
      : xml_(parse_xml(text, cancelled)), sheet_(xml_) {}
  const XmlDocument& xml() const { return xml_; }
  const XmlElement& at(std::uint32_t i) const { return xml_.elements[i]; }
  std::optional<std::uint32_t> find_element_by_id(std::string_view id) const;
  // A property set by CSS, in cascade order: an !important declaration of the
  // style attribute, an !important rule, the style attribute, the other rules.
  std::optional<std::string_view> style_value(std::uint32_t i, std::string_view name) const;
  // The same, else the presentation attribute of that name (trimmed).
  std::optional<std::string_view> property(std::uint32_t i, std::string_view name) const;
  // display is none, by attribute, style or style sheet.
  bool display_none(std::uint32_t i) const;
  // visibility is hidden or collapse on the element itself.
  bool own_visibility_hidden(std::uint32_t i) const;
  // The element's own visibility: false hidden or collapse, true visible, none when not set.
  std::optional<bool> own_visibility(std::uint32_t i) const;

 private:
  XmlDocument xml_;
  StyleSheet sheet_;
  mutable bool indexed_ = false;
  mutable std::unordered_map<std::string_view, std::uint32_t> ids_;
};

// The id a `use` points at: its first `href` (any namespace), leading '#'s removed.
std::optional<std::string> resolve_use_href(const XmlElement& e);

// What an element inherits from the walk above it.
struct WalkContext {
  geo::Matrix m;
  bool visible = true;  // computed visibility
  bool filled = true;   // the computed fill is a paint, not none
  // The fill covers something: not a colour of alpha 0, fill-opacity above 0.
  bool fill_transparent = false;
  bool fill_opacity_zero = false;
  std::string_view fill_ref;  // the id of a fill url(#id)
  std::string_view marker_refs[3];  // marker-start, marker-mid, marker-end ids
  bool stroke_none = false;  // the stroke is set to none (not merely unset)
  LengthContext len;
};

using UseFrames = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
// The warning's reason for a subtree past kMaxWalkDepth.
inline constexpr std::string_view kTooDeep = "nested deeper than 256 levels (with its content)";

// Content a reader leaves out or does not apply, told once per kind.
enum class LeftOut { Text, ClipPath, Mask, Marker, Switch, Image, PatternFill, kCount };
inline constexpr std::size_t kLeftOutKinds = static_cast<std::size_t>(LeftOut::kCount);
// Text (text, flowRoot) or Image for an element left out by its name; else kCount.
LeftOut left_out_kind(std::string_view local);

// Shared state of one call's walks: the expansion set and the caps.
struct WalkState {
  explicit WalkState(const SvgDocument& d, double sx = 1.0, double sy = 1.0, double tol = kDefaultTolerance)
      : doc(d), scale_x(sx), scale_y(sy), tolerance(tol) {}

  const SvgDocument& doc;
  double scale_x, scale_y;
  double tolerance;
  // Elements left out with the reason, the first kMaxWarnings of them.
  std::vector<std::string> warnings;
  std::size_t warnings_total = 0;
  static constexpr std::size_t kMaxWarnings = 20;
  void warn(std::uint32_t element, std::string_view reason);
  // Each kind's elements, each counted once however often `use` draws it.
  struct LeftOutCount {
    std::uint32_t first = 0;
    std::unordered_set<std::uint32_t> seen;
  };
  std::array<LeftOutCount, kLeftOutKinds> left_out;
  void leave_out(LeftOut kind, std::uint32_t element);
  std::unordered_set<std::string> expanding;
  // The `use` expansions being walked, outermost first: (target, use). A
  // target inherits its paint from its `use`, not from its own parents.
  UseFrames use_frames;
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

// False for the elements whose content is drawn only through a reference
// (defs, symbol, clipPath, mask, marker, pattern) or never (metadata, title,
// desc), which no walk enters in place.
bool walked_in_place(const XmlElement& e);

// Visits every drawable element with its accumulated matrix.
class ShapeVisitor {
 public:
  virtual ~ShapeVisitor() = default;
  virtual void shape(std::uint32_t element, const WalkContext& c, WalkState& st) = 0;
};

// The context at the root element: its viewport for percentages and its font
// size, the identity matrix.
WalkContext root_context(const SvgDocument& doc);

// The context of `element` below `parent`: its transform and the properties
// it sets; counts what of it is not applied (clip paths, masks).
WalkContext element_context(std::uint32_t element, const WalkContext& parent, WalkState& st);

// Walks `element` below the context `parent`. `use_w`/`use_h` are the width
// and height of the `use` that draws it (for an `svg` or `symbol` target).
void traverse_impl(std::uint32_t element, const WalkContext& parent, ShapeVisitor& v, WalkState& st, int depth = 0,
                   std::optional<double> use_w = std::nullopt, std::optional<double> use_h = std::nullopt);

// A shape's geometries (none when its path data is missing or rejected); an
// open subpath of a filled shape is closed, as it is filled.
void append_shape_geometries(std::uint32_t element, const WalkContext& c, WalkState& st,
                             std::vector<geo::Geometry>& out);

// Commands concatenated, last move-to (0, 0, 0), flags ANDed.
geo::Geometry merge_geometries(std::vector<geo::Geometry>&& list);

// Zero or non-finite scale factors are refused (lib::ValueError naming them).
void check_scales(double scale_x, double scale_y);
// A tolerance below kMinTolerance or not finite is refused (lib::ValueError).
inline constexpr double kMinTolerance = 1e-6;
void check_tolerance(double tolerance);

// Warnings of the last import on this thread (elements left out, and why).
struct ImportWarnings {
  std::vector<std::string> messages;
  std::size_t total = 0;
  // One per kind of content left out or not applied.
  std::vector<std::string> left_out;
};
ImportWarnings take_import_warnings();
// Keeps a finished walk's warnings for take_import_warnings.
void keep_walk_warnings(WalkState& st);

// Out of memory in any reader: one message, naming the document's size.
[[noreturn]] void import_out_of_memory(std::string_view text);
template <class F>
auto memory_guarded(std::string_view text, F&& work) -> decltype(work()) {
  try {
    return work();
  } catch (const lib::OutOfMemory&) {
    throw;
  } catch (const std::bad_alloc&) {
    import_out_of_memory(text);
  }
}

// `cancelled`, when given, is asked as the text is parsed and walked; true
// throws TolvikError(Cancelled). Curves are flattened to `tolerance` in output units.
std::vector<geo::Geometry> svg_string_to_geometries(std::string_view text, double scale_x, double scale_y,
                                                    const std::function<bool()>& cancelled = {},
                                                    double tolerance = kDefaultTolerance);
geo::Geometry svg_string_to_geometry(std::string_view text, double scale_x, double scale_y,
                                     const std::function<bool()>& cancelled = {},
                                     double tolerance = kDefaultTolerance);
std::vector<std::pair<std::string, std::vector<geo::Geometry>>> svg_string_to_geometries_by_layer(
    std::string_view text, double scale_x, double scale_y, const std::function<bool()>& cancelled = {},
    double tolerance = kDefaultTolerance);
std::vector<std::pair<std::string, geo::Geometry>> svg_string_to_geometry_by_layer(
    std::string_view text, double scale_x, double scale_y, const std::function<bool()>& cancelled = {},
    double tolerance = kDefaultTolerance);

// The map of a document's root user units to millimetres with y up, as a
// renderer lays the page out: output = (x / scale_x + offset_x,
// y / scale_y + offset_y), and the page size in mm.
struct PageMapping {
  double scale_x = 1.0, scale_y = -1.0, offset_x = 0.0, offset_y = 0.0;
  double width_mm = 0.0, height_mm = 0.0;
};
PageMapping svg_page_mapping(std::string_view text);

}  // namespace tolvik::svg

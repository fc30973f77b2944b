#include "svg/traverse.hpp"

#include <cmath>

#include "lib/alloc.hpp"
#include "lib/error.hpp"
#include "svg/number.hpp"
#include "svg/path.hpp"
#include "svg/shape.hpp"
#include "svg/transform.hpp"

namespace tolvik::svg {

std::optional<std::uint32_t> SvgDocument::find_element_by_id(std::string_view id) const {
  if (!indexed_) {
    // The first element of each id in document order, as a scan would find it.
    for (std::uint32_t i = 0; i < xml_.elements.size(); ++i)
      if (const XmlAttr* a = find_attr(xml_.elements[i], "id")) ids_.emplace(a->value, i);
    indexed_ = true;
  }
  const auto it = ids_.find(id);
  if (it == ids_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> resolve_use_href(const XmlElement& e) {
  const XmlAttr* a = find_attr(e, "href");
  if (!a) return std::nullopt;
  std::string_view v = a->value;
  while (!v.empty() && v.front() == '#') v.remove_prefix(1);
  return std::string(v);
}

void WalkState::count_element() {
  if (use_level > 0 && ++expanded_elements > kMaxExpandedElements)
    throw lib::TolvikError(lib::ErrorKind::SvgParseError,
                           "use expansion exceeds " + std::to_string(kMaxExpandedElements) + " elements");
}

void WalkState::count_commands(std::size_t n) {
  if (use_level > 0 && (expanded_commands += n) > kMaxExpandedCommands)
    throw lib::TolvikError(lib::ErrorKind::SvgParseError,
                           "use expansion exceeds " + std::to_string(kMaxExpandedCommands) + " output commands");
}

namespace {

bool walked_child(const XmlElement& c) { return c.local != "defs" && c.local != "symbol"; }

void expand_use(const XmlElement& e, const geo::Matrix& c, ShapeVisitor& v, WalkState& st, int depth) {
  std::optional<std::string> id = resolve_use_href(e);
  if (!id || st.expanding.count(*id)) return;
  const auto target = st.doc.find_element_by_id(*id);
  if (!target) return;
  double x = 0.0, y = 0.0;
  if (const XmlAttr* a = find_plain_attr(e, "x")) x = parse_attr_number(a->value).value_or(0.0);
  if (const XmlAttr* a = find_plain_attr(e, "y")) y = parse_attr_number(a->value).value_or(0.0);
  const geo::Matrix m = c * geo::Matrix::translation(x, y);
  st.expanding.insert(*id);
  ++st.use_level;
  traverse_impl(*target, m, v, st, depth + 1);
  --st.use_level;
  st.expanding.erase(*id);
}

class FlatVisitor final : public ShapeVisitor {
 public:
  explicit FlatVisitor(std::vector<geo::Geometry>& out) : out_(out) {}
  void shape(std::uint32_t element, const geo::Matrix& m, WalkState& st) override {
    append_shape_geometries(st.doc.at(element), m, st, out_);
  }

 private:
  std::vector<geo::Geometry>& out_;
};

}  // namespace

void traverse_impl(std::uint32_t element, const geo::Matrix& parent, ShapeVisitor& v, WalkState& st, int depth) {
  if (depth > kMaxWalkDepth) return;
  const XmlElement& e = st.doc.at(element);
  if (is_hidden(e)) return;
  if (st.cancelled && ++st.walked % WalkState::kCancelEvery == 0 && st.cancelled())
    throw lib::TolvikError(lib::ErrorKind::Cancelled);
  st.count_element();
  geo::Matrix c = parent;
  if (const XmlAttr* t = find_attr(e, "transform")) c = parent * parse_svg_transform(t->value);
  if (e.local == "use") {
    expand_use(e, c, v, st, depth);
    return;
  }
  if (is_shape_name(e.local)) v.shape(element, c, st);
  for (std::uint32_t child : st.doc.xml().children(e))
    if (walked_child(st.doc.at(child))) traverse_impl(child, c, v, st, depth + 1);
}

void append_shape_geometries(const XmlElement& e, const geo::Matrix& m, WalkState& st,
                             std::vector<geo::Geometry>& out) {
  std::vector<geo::Geometry> geoms;
  try {
    if (e.local == "path") {
      const XmlAttr* d = find_attr(e, "d");
      if (!d) return;
      geoms = parse_svg_path_data(d->value, m, st.scale_x, st.scale_y);
    } else {
      const std::optional<std::string> d = shape_path_data(e);
      if (!d) return;
      geoms = parse_svg_path_data(*d, m, st.scale_x, st.scale_y);
    }
  } catch (const lib::TolvikError&) {
    return;  // a bad element draws nothing
  }
  std::size_t n = 0;
  for (const geo::Geometry& g : geoms) n += g.commands.size();
  st.count_commands(n);
  for (geo::Geometry& g : geoms) out.push_back(std::move(g));
}

geo::Geometry merge_geometries(std::vector<geo::Geometry>&& list) {
  geo::Geometry out;
  std::size_t n = 0;
  for (const geo::Geometry& g : list) n += g.commands.size();
  out.commands.reserve(n);
  for (const geo::Geometry& g : list) {
    out.commands.insert(out.commands.end(), g.commands.begin(), g.commands.end());
    out.uniform_scalable = out.uniform_scalable && g.uniform_scalable;
  }
  list.clear();
  return out;
}

void check_scales(double scale_x, double scale_y) {
  if (scale_x == 0.0 || !std::isfinite(scale_x)) throw lib::ValueError("scale_x must be finite and non-zero");
  if (scale_y == 0.0 || !std::isfinite(scale_y)) throw lib::ValueError("scale_y must be finite and non-zero");
}

namespace {

// Out of memory: the message says what was being imported.
[[noreturn]] void import_out_of_memory(std::string_view text, const char* what) {
  lib::out_of_memory(std::string(what) + " of an SVG document of " + std::to_string(text.size()) + " bytes");
}

std::vector<geo::Geometry> geometries_of(std::string_view text, double scale_x, double scale_y,
                                         const std::function<bool()>& cancelled) {
  std::vector<geo::Geometry> out;
  std::optional<SvgDocument> doc;
  try {
    doc.emplace(text, cancelled);
  } catch (const lib::TolvikError& e) {
    if (e.kind() == lib::ErrorKind::Cancelled) throw;
    return out;
  }
  WalkState st(*doc, scale_x, scale_y);
  st.cancelled = cancelled;
  FlatVisitor v(out);
  traverse_impl(0, geo::Matrix::identity(), v, st);
  return out;
}

}  // namespace

std::vector<geo::Geometry> svg_string_to_geometries(std::string_view text, double scale_x, double scale_y,
                                                    const std::function<bool()>& cancelled) {
  check_scales(scale_x, scale_y);
  try {
    return geometries_of(text, scale_x, scale_y, cancelled);
  } catch (const std::bad_alloc&) {
    import_out_of_memory(text, "the geometries");
  }
}

geo::Geometry svg_string_to_geometry(std::string_view text, double scale_x, double scale_y,
                                     const std::function<bool()>& cancelled) {
  std::vector<geo::Geometry> list = svg_string_to_geometries(text, scale_x, scale_y, cancelled);
  try {
    return merge_geometries(std::move(list));
  } catch (const std::bad_alloc&) {
    import_out_of_memory(text, "the merged geometry");
  }
}

std::vector<std::pair<std::string, std::vector<geo::Geometry>>> svg_string_to_geometries_by_layer(
    std::string_view text, double scale_x, double scale_y) {
  check_scales(scale_x, scale_y);
  const SvgDocument doc(text);
  std::vector<std::pair<std::string, std::vector<geo::Geometry>>> out;
  WalkState st(doc, scale_x, scale_y);
  for (std::uint32_t child : doc.xml().children(doc.xml().root())) {
    const XmlElement& g = doc.at(child);
    if (g.local != "g") continue;
    const XmlAttr* id = find_attr(g, "id");
    if (!id || id->value.empty()) continue;
    std::vector<geo::Geometry> list;
    FlatVisitor v(list);
    st.expanding.clear();
    traverse_impl(child, geo::Matrix::identity(), v, st, 1);
    if (!list.empty()) out.emplace_back(id->value, std::move(list));
  }
  return out;
}

std::vector<std::pair<std::string, geo::Geometry>> svg_string_to_geometry_by_layer(std::string_view text,
                                                                                   double scale_x, double scale_y) {
  std::vector<std::pair<std::string, geo::Geometry>> out;
  for (auto& [id, list] : svg_string_to_geometries_by_layer(text, scale_x, scale_y))
    out.emplace_back(std::move(id), merge_geometries(std::move(list)));
  return out;
}

}  // namespace tolvik::svg

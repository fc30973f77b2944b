#include "svg/traverse.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

#include "lib/alloc.hpp"
#include "lib/error.hpp"
#include "svg/color_parse.hpp"
#include "svg/number.hpp"
#include "svg/path.hpp"
#include "svg/shape.hpp"
#include "svg/transform.hpp"
#include "svg/viewport.hpp"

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

std::optional<std::string_view> SvgDocument::style_value(std::uint32_t i, std::string_view name) const {
  const CssDeclaration* css = sheet_.empty() ? nullptr : sheet_.find(i, name);
  std::optional<InlineDeclaration> own;
  if (const XmlAttr* st = find_attr(at(i), "style")) own = inline_style_value(st->value, name);
  // The cascade: important inline, important rule, inline, rule.
  if (own && own->important) return own->value;
  if (css && css->important) return std::string_view(css->value);
  if (own) return own->value;
  if (css) return std::string_view(css->value);
  return std::nullopt;
}

std::optional<std::string_view> SvgDocument::property(std::uint32_t i, std::string_view name) const {
  if (auto v = style_value(i, name)) return v;
  if (const XmlAttr* a = find_attr(at(i), name)) return trim_unicode(a->value);
  return std::nullopt;
}

// CSS keywords are read without regard to case; a presentation attribute's
// value is compared byte for byte, as renderers compare it.
namespace {
enum class Keyword { None, Hidden, Visible, Other };
Keyword visibility_of(const SvgDocument& doc, std::uint32_t i, std::string_view name) {
  std::string_view v;
  bool css = false;
  if (const auto s = doc.style_value(i, name)) {
    v = *s;
    css = true;
  } else if (const XmlAttr* a = find_attr(doc.at(i), name)) {
    v = a->value;
  } else {
    return Keyword::Other;
  }
  auto is = [&](std::string_view k) { return css ? iequals_ascii(v, k) : v == k; };
  if (is("none")) return Keyword::None;
  if (is("hidden") || is("collapse")) return Keyword::Hidden;
  if (is("visible")) return Keyword::Visible;
  return Keyword::Other;
}
}  // namespace

bool SvgDocument::display_none(std::uint32_t i) const {
  return visibility_of(*this, i, "display") == Keyword::None;
}

bool SvgDocument::own_visibility_hidden(std::uint32_t i) const {
  return visibility_of(*this, i, "visibility") == Keyword::Hidden;
}

std::optional<bool> SvgDocument::own_visibility(std::uint32_t i) const {
  switch (visibility_of(*this, i, "visibility")) {
    case Keyword::Hidden:
      return false;
    case Keyword::Visible:
      return true;
    default:
      return std::nullopt;
  }
}

bool walked_in_place(const XmlElement& c) {
  // Only what a renderer draws: containers, `use` and the basic shapes. The
  // rest (defs, symbol, clipPath, mask, marker, pattern, metadata, title,
  // desc, Inkscape's flowed text, elements no renderer knows) holds nothing
  // drawn in place.
  const std::string_view n = c.local;
  return n == "g" || n == "svg" || n == "a" || n == "switch" || n == "use" || is_shape_name(n) ||
         left_out_kind(n) != LeftOut::kCount;
}

LeftOut left_out_kind(std::string_view n) {
  if (n == "text" || n == "flowRoot") return LeftOut::Text;
  if (n == "image") return LeftOut::Image;
  return LeftOut::kCount;
}

void WalkState::warn(std::uint32_t element, std::string_view reason) {
  if (warnings_total++ >= kMaxWarnings) return;
  const XmlElement& e = doc.at(element);
  std::string w = "<" + std::string(e.local);
  if (const XmlAttr* id = find_attr(e, "id")) w += " id=\"" + std::string(id->value) + "\"";
  w += "> (element " + std::to_string(element) + ") left out: ";  // as describe() names it
  w += reason;
  warnings.push_back(std::move(w));
}

void WalkState::leave_out(LeftOut kind, std::uint32_t element) {
  LeftOutCount& k = left_out[static_cast<std::size_t>(kind)];
  if (k.seen.empty()) k.first = element;
  k.seen.insert(element);
}

namespace {

// The element named in messages: its tag, id and index.
std::string describe(const XmlElement& e, std::uint32_t element) {
  std::string w = "<" + std::string(e.local);
  if (const XmlAttr* id = find_attr(e, "id")) w += " id=\"" + std::string(id->value) + "\"";
  return w + "> (element " + std::to_string(element) + ")";
}

// The id of a paint or reference property `url(#id)` (quotes allowed); empty for anything else.
std::string_view url_id(std::string_view v) {
  v = trim_unicode(v);
  if (v.substr(0, 4) != "url(") return {};
  v.remove_prefix(4);
  const std::size_t close = v.find(')');
  if (close == std::string_view::npos) return {};
  v = trim_unicode(v.substr(0, close));
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) v = v.substr(1, v.size() - 2);
  if (v.size() < 2 || v.front() != '#') return {};
  return v.substr(1);
}

// Whether `ref` names an element of that local name.
bool refers_to(const SvgDocument& doc, std::string_view ref, std::string_view local) {
  if (ref.empty()) return false;
  const auto t = doc.find_element_by_id(ref);
  return t && doc.at(*t).local == local;
}

// An opacity of 0 or less (a number or a percentage); unreadable values are not.
bool opacity_is_zero(std::string_view v) {
  v = trim_unicode(v);
  if (!v.empty() && v.back() == '%') v.remove_suffix(1);
  const auto x = parse_attr_number(v);
  return x && *x <= 0.0;
}

// font-size against the parent's font: lengths, em/ex/%, the keywords.
double font_size(std::string_view v, const LengthContext& parent) {
  static constexpr std::pair<std::string_view, double> kKeywords[] = {
      {"xx-small", 9.0}, {"x-small", 10.0}, {"small", 13.0}, {"medium", 16.0},
      {"large", 18.0},   {"x-large", 24.0}, {"xx-large", 32.0}, {"xxx-large", 48.0}};
  for (const auto& [k, px] : kKeywords)
    if (iequals_ascii(v, k)) return px;
  if (iequals_ascii(v, "larger")) return parent.font * 1.2;
  if (iequals_ascii(v, "smaller")) return parent.font / 1.2;
  LengthContext c = parent;
  c.vw = c.vh = parent.font;  // a percentage of the parent's font size
  const auto px = resolve_length(v, c, LengthAxis::X);
  return px && *px > 0.0 && std::isfinite(*px) ? *px : parent.font;
}

// One component of transform-origin: a length, a percentage of the viewport
// or a keyword.
double origin_component(std::string_view v, const LengthContext& c, bool x_axis) {
  const double size = x_axis ? c.vw : c.vh;
  if (iequals_ascii(v, "left") || iequals_ascii(v, "top")) return 0.0;
  if (iequals_ascii(v, "center")) return size / 2.0;
  if (iequals_ascii(v, "right") || iequals_ascii(v, "bottom")) return size;
  return resolve_length(v, c, x_axis ? LengthAxis::X : LengthAxis::Y).value_or(0.0);
}

// The element's own transform: the CSS `transform` property when set, else
// the attribute; about transform-origin when one is given.
// A CSS transform's angles in degrees: rad, grad and turn converted, deg and px dropped.
std::string css_transform_in_degrees(std::string_view t) {
  std::string out;
  out.reserve(t.size());
  std::size_t i = 0;
  while (i < t.size()) {
    const char ch = t[i];
    const bool starts = is_digit(ch) || ((ch == '.' || ch == '-' || ch == '+') && i + 1 < t.size() &&
                                         (is_digit(t[i + 1]) || t[i + 1] == '.'));
    if (!starts) {
      out += ch;
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    while (j < t.size() && (is_digit(t[j]) || t[j] == '.' ||
                            ((t[j] == 'e' || t[j] == 'E') && j + 1 < t.size() &&
                             (is_digit(t[j + 1]) || t[j + 1] == '-' || t[j + 1] == '+')) ||
                            ((t[j] == '-' || t[j] == '+') && (t[j - 1] == 'e' || t[j - 1] == 'E'))))
      ++j;
    std::size_t k = j;
    while (k < t.size() && is_ascii_letter(t[k])) ++k;
    const std::string_view unit = t.substr(j, k - j);
    double factor = 1.0;
    if (iequals_ascii(unit, "rad")) factor = 57.29577951308232;
    else if (iequals_ascii(unit, "grad")) factor = 0.9;
    else if (iequals_ascii(unit, "turn")) factor = 360.0;
    if (factor == 1.0) {
      out.append(t.substr(i, j - i));
    } else {
      const auto v = parse_attr_number(t.substr(i, j - i));
      append_number(out, v.value_or(0.0) * factor);
    }
    i = k;
  }
  return out;
}

std::optional<geo::Matrix> own_transform(const SvgDocument& doc, std::uint32_t i, const LengthContext& c) {
  std::optional<std::string_view> t = doc.style_value(i, "transform");
  if (t && iequals_ascii(*t, "none")) return geo::Matrix::identity();
  std::string css;
  if (t) {
    css = css_transform_in_degrees(*t);
    t = css;
  } else {
    const XmlAttr* a = find_attr(doc.at(i), "transform");
    if (!a) return std::nullopt;
    t = a->value;
  }
  geo::Matrix m = parse_svg_transform(*t);
  if (const auto o = doc.property(i, "transform-origin")) {
    std::vector<std::string_view> parts;
    std::string_view s = *o;
    while (!s.empty()) {
      const std::size_t b = s.find_first_not_of(" \t\r\n,");
      if (b == std::string_view::npos) break;
      s.remove_prefix(b);
      const std::size_t e = s.find_first_of(" \t\r\n,");
      parts.push_back(s.substr(0, e));
      s = e == std::string_view::npos ? std::string_view() : s.substr(e);
    }
    if (!parts.empty()) {
      // Keywords may come in either order ("top left").
      std::string_view px = parts[0], py = parts.size() > 1 ? parts[1] : std::string_view("center");
      if (iequals_ascii(px, "top") || iequals_ascii(px, "bottom") || iequals_ascii(py, "left") ||
          iequals_ascii(py, "right"))
        std::swap(px, py);
      const double ox = origin_component(px, c, true), oy = origin_component(py, c, false);
      if (ox != 0.0 || oy != 0.0) m = geo::Matrix::translation(ox, oy) * m * geo::Matrix::translation(-ox, -oy);
    }
  }
  return m;
}

void expand_use(std::uint32_t element, const WalkContext& c, ShapeVisitor& v, WalkState& st, int depth) {
  const XmlElement& e = st.doc.at(element);
  std::optional<std::string> id = resolve_use_href(e);
  if (!id || st.expanding.count(*id)) return;
  const auto target = st.doc.find_element_by_id(*id);
  if (!target) return;
  auto length = [&](const char* name, LengthAxis axis) -> std::optional<double> {
    const XmlAttr* a = find_plain_attr(e, name);
    if (!a) return std::nullopt;
    return resolve_length(a->value, c.len, axis);
  };
  const double x = length("x", LengthAxis::X).value_or(0.0), y = length("y", LengthAxis::Y).value_or(0.0);
  WalkContext inner = c;
  inner.m = c.m * geo::Matrix::translation(x, y);
  st.expanding.insert(*id);
  st.use_frames.emplace_back(*target, element);
  ++st.use_level;
  traverse_impl(*target, inner, v, st, depth + 1, length("width", LengthAxis::X), length("height", LengthAxis::Y));
  --st.use_level;
  st.use_frames.pop_back();
  st.expanding.erase(*id);
}

class FlatVisitor final : public ShapeVisitor {
 public:
  explicit FlatVisitor(std::vector<geo::Geometry>& out) : out_(out) {}
  void shape(std::uint32_t element, const WalkContext& c, WalkState& st) override {
    // A shape whose fill and stroke are both set to none (office programs
    // write such bounding boxes) is drawn by no renderer, so it bounds no
    // pocket. The colour readers keep it under its "_no_color" key.
    if (!c.filled && c.stroke_none) return;
    append_shape_geometries(element, c, st, out_);
  }

 private:
  std::vector<geo::Geometry>& out_;
};

}  // namespace

WalkContext root_context(const SvgDocument& doc) {
  WalkContext c;
  const XmlElement& root = doc.xml().root();
  if (const auto fs = doc.property(0, "font-size")) c.len.font = c.len.root_font = font_size(*fs, c.len);
  // What the layers inherit from the root, which the layer reader does not walk.
  if (const auto vis = doc.own_visibility(0)) c.visible = *vis;
  if (const auto f = doc.property(0, "fill"); f && !iequals_ascii(*f, "inherit")) c.filled = !iequals_ascii(*f, "none");
  if (const auto s = doc.property(0, "stroke"); s && !iequals_ascii(*s, "inherit"))
    c.stroke_none = iequals_ascii(*s, "none");
  double w = 100.0, h = 100.0;
  bool has_w = false, has_h = false;
  if (const XmlAttr* a = find_attr(root, "width"); a && a->value.find('%') == std::string_view::npos)
    if (auto v = resolve_length(a->value, c.len, LengthAxis::X); v && *v > 0.0) w = *v, has_w = true;
  if (const XmlAttr* a = find_attr(root, "height"); a && a->value.find('%') == std::string_view::npos)
    if (auto v = resolve_length(a->value, c.len, LengthAxis::Y); v && *v > 0.0) h = *v, has_h = true;
  const XmlAttr* vba = find_attr(root, "viewBox");
  const std::optional<ViewBox> vb = vba ? parse_viewbox(vba->value) : std::nullopt;
  if (vb) {
    if (!has_w && !has_h) w = vb->w, h = vb->h;
    else if (!has_w) w = h * vb->w / vb->h;
    else if (!has_h) h = w * vb->h / vb->w;
  }
  c.len.root_vw = w;
  c.len.root_vh = h;
  // Percentages inside the root are of its viewBox, else of its size.
  c.len.vw = vb ? vb->w : w;
  c.len.vh = vb ? vb->h : h;
  return c;
}

WalkContext element_context(std::uint32_t element, const WalkContext& parent, WalkState& st) {
  const SvgDocument& doc = st.doc;
  WalkContext c = parent;
  if (const auto vis = doc.own_visibility(element)) c.visible = *vis;
  if (const auto f = doc.property(element, "fill"); f && !iequals_ascii(*f, "inherit")) {
    c.filled = !iequals_ascii(*f, "none");
    c.fill_ref = url_id(*f);
    const auto rgba = c.fill_ref.empty() ? parse_css_color(*f) : std::nullopt;
    c.fill_transparent = rgba && rgba->a == 0;
  }
  if (const auto o = doc.property(element, "fill-opacity"); o && !iequals_ascii(*o, "inherit"))
    c.fill_opacity_zero = opacity_is_zero(*o);
  if (const auto s = doc.property(element, "stroke"); s && !iequals_ascii(*s, "inherit"))
    c.stroke_none = iequals_ascii(*s, "none");
  if (const auto mk = doc.property(element, "marker"); mk && !iequals_ascii(*mk, "inherit"))
    c.marker_refs[0] = c.marker_refs[1] = c.marker_refs[2] = url_id(*mk);
  static constexpr const char* kMarkers[3] = {"marker-start", "marker-mid", "marker-end"};
  for (int k = 0; k < 3; ++k)
    if (const auto mk = doc.property(element, kMarkers[k]); mk && !iequals_ascii(*mk, "inherit"))
      c.marker_refs[k] = url_id(*mk);
  if (const auto cp = doc.property(element, "clip-path"); cp && refers_to(doc, url_id(*cp), "clipPath"))
    st.leave_out(LeftOut::ClipPath, element);
  if (const auto mk = doc.property(element, "mask"); mk && refers_to(doc, url_id(*mk), "mask"))
    st.leave_out(LeftOut::Mask, element);
  if (element != 0)
    if (const auto fs = doc.property(element, "font-size")) c.len.font = font_size(*fs, parent.len);
  if (const auto t = own_transform(doc, element, c.len)) c.m = parent.m * *t;
  return c;
}

void traverse_impl(std::uint32_t element, const WalkContext& parent, ShapeVisitor& v, WalkState& st, int depth,
                   std::optional<double> use_w, std::optional<double> use_h) {
  const SvgDocument& doc = st.doc;
  if (depth > kMaxWalkDepth) {
    st.warn(element, std::string(kTooDeep));
    return;
  }
  const XmlElement& e = doc.at(element);
  if (doc.display_none(element)) return;
  if (st.cancelled && ++st.walked % WalkState::kCancelEvery == 0 && st.cancelled())
    throw lib::TolvikError(lib::ErrorKind::Cancelled);
  st.count_element();
  WalkContext c = element_context(element, parent, st);
  const std::string_view name = e.local;
  if (name == "use") {
    expand_use(element, c, v, st, depth);
    return;
  }
  if (const LeftOut k = left_out_kind(name); k != LeftOut::kCount) {
    if (c.visible) st.leave_out(k, element);
    return;
  }
  if (name == "switch") st.leave_out(LeftOut::Switch, element);
  if ((name == "svg" && element != 0) || (name == "symbol" && depth > 0)) {
    // A viewport: x, y, width, height (a `use` may give the last two), viewBox.
    auto length = [&](const char* n, LengthAxis axis) -> std::optional<double> {
      const XmlAttr* a = find_attr(e, n);
      if (!a) return std::nullopt;
      return resolve_length(a->value, parent.len, axis);
    };
    const double x = length("x", LengthAxis::X).value_or(0.0), y = length("y", LengthAxis::Y).value_or(0.0);
    std::optional<double> w = use_w ? use_w : length("width", LengthAxis::X);
    std::optional<double> h = use_h ? use_h : length("height", LengthAxis::Y);
    const double vw = w && *w > 0.0 ? *w : parent.len.vw, vh = h && *h > 0.0 ? *h : parent.len.vh;
    if ((w && *w <= 0.0) || (h && *h <= 0.0)) return;  // an empty viewport draws nothing
    const XmlAttr* vba = find_attr(e, "viewBox");
    const std::optional<ViewBox> vb = vba ? parse_viewbox(vba->value) : std::nullopt;
    if (vb) {
      const XmlAttr* par = find_attr(e, "preserveAspectRatio");
      c.m = c.m * viewbox_transform(*vb, par ? par->value : std::string_view(), x, y, vw, vh);
      c.len.vw = vb->w;
      c.len.vh = vb->h;
    } else {
      c.m = c.m * geo::Matrix::translation(x, y);
      c.len.vw = vw;
      c.len.vh = vh;
    }
  }
  if (c.visible && is_shape_name(name)) {
    if (c.filled && refers_to(doc, c.fill_ref, "pattern")) st.leave_out(LeftOut::PatternFill, element);
    // Markers are drawn on these four; a reference to no marker draws none.
    if (name == "path" || name == "line" || name == "polyline" || name == "polygon")
      for (const std::string_view ref : c.marker_refs)
        if (refers_to(doc, ref, "marker")) {
          st.leave_out(LeftOut::Marker, element);
          break;
        }
    v.shape(element, c, st);
  }
  for (std::uint32_t child : doc.xml().children(e))
    if (walked_in_place(doc.at(child))) traverse_impl(child, c, v, st, depth + 1);
}

namespace {
bool all_finite(const geo::Command& k) {
  for (double v : {k.end.x, k.end.y, k.a.x, k.a.y, k.b.x, k.b.y})
    if (!std::isfinite(v)) return false;
  return true;
}
// Whether a subpath bounds an area once closed: it curves, or not all of its
// points lie on one line (within rounding of the coordinates' size).
bool encloses_area(const geo::Geometry& g) {
  const std::vector<geo::Command>& k = g.commands;
  const geo::Point3 o = k.front().end;
  std::size_t far = 0;
  double far_d = 0.0, size = 0.0;
  for (std::size_t i = 1; i < k.size(); ++i) {
    if (k[i].kind != geo::CommandKind::Line) return true;
    const double dx = k[i].end.x - o.x, dy = k[i].end.y - o.y, dd = dx * dx + dy * dy;
    if (dd > far_d) far_d = dd, far = i;
    size = std::max({size, std::abs(k[i].end.x), std::abs(k[i].end.y)});
  }
  if (far == 0) return false;
  const double ux = k[far].end.x - o.x, uy = k[far].end.y - o.y, len = std::sqrt(far_d);
  const double eps = 1e-12 * std::max(size, len) + 1e-300;
  for (std::size_t i = 1; i < k.size(); ++i) {
    const double cross = (k[i].end.x - o.x) * uy - (k[i].end.y - o.y) * ux;
    if (std::abs(cross) / len > eps) return true;
  }
  return false;
}

}  // namespace

void append_shape_geometries(std::uint32_t element, const WalkContext& c, WalkState& st,
                             std::vector<geo::Geometry>& out) {
  const XmlElement& e = st.doc.at(element);
  std::vector<geo::Geometry> geoms;
  try {
    if (e.local == "path") {
      const XmlAttr* d = find_attr(e, "d");
      if (!d) return;
      geoms = parse_svg_path_data(d->value, c.m, st.scale_x, st.scale_y, st.tolerance, true, &st.cancelled);
    } else {
      std::string bad;
      const std::optional<std::string> d = shape_path_data(e, c.len, &bad);
      if (!bad.empty()) st.warn(element, bad);
      if (!d) return;
      geoms = parse_svg_path_data(*d, c.m, st.scale_x, st.scale_y, st.tolerance, true, &st.cancelled);
    }
  } catch (const lib::TolvikError& err) {
    if (err.kind() != lib::ErrorKind::SvgInvalidPath) throw;  // cancelled
    // A bad element draws nothing, as in a renderer, but not unseen.
    st.warn(element, "its path data has no valid command");
    return;
  }
  // A shape placed by a NaN or infinite number (a value, a transform or a
  // product that overflows) has no place to be cut: it is left out whole.
  for (const geo::Geometry& g : geoms)
    for (const geo::Command& k : g.commands) {
      const double sum = k.end.x + k.end.y + k.a.x + k.a.y + k.b.x + k.b.y;
      if (!std::isfinite(sum) && !all_finite(k)) {
        st.warn(element, "its coordinates are not finite numbers");
        return;
      }
    }
  // A renderer fills an open subpath as if it were closed; where it paints
  // no area (a fill of alpha 0 or fill-opacity 0, a subpath on one line)
  // the closing segment is not drawn, and so not cut.
  if (c.filled && !c.fill_transparent && !c.fill_opacity_zero && e.local != "line")
    for (geo::Geometry& g : geoms) {
      const std::size_t n = g.commands.size();
      if (n < 2) continue;
      const geo::Point3 d = g.commands.back().end - g.last_move_to;
      if (d.x == 0.0 && d.y == 0.0) continue;
      if (encloses_area(g)) g.commands.push_back(geo::Command::line(g.last_move_to));
    }
  std::size_t n = 0;
  for (const geo::Geometry& g : geoms) n += g.commands.size();
  st.count_commands(n);
  for (geo::Geometry& g : geoms) out.push_back(std::move(g));
}

geo::Geometry merge_geometries(std::vector<geo::Geometry>&& list) {
  geo::Geometry out;
  if (list.size() == 1) {
    // One subpath (a long path): taken over, not copied.
    out.commands = std::move(list.front().commands);
    out.uniform_scalable = list.front().uniform_scalable;
    list.clear();
    return out;
  }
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
thread_local ImportWarnings g_warnings;
}  // namespace

void check_tolerance(double tolerance) {
  if (!(tolerance >= kMinTolerance) || !std::isfinite(tolerance))
    throw lib::ValueError("tolerance must be finite and at least 1e-06");
}

void import_out_of_memory(std::string_view text) {
  lib::out_of_memory("the geometry of an SVG document of " + std::to_string(text.size()) + " bytes");
}

namespace {

std::vector<geo::Geometry> geometries_of(std::string_view text, double scale_x, double scale_y,
                                         const std::function<bool()>& cancelled, double tolerance) {
  std::vector<geo::Geometry> out;
  const SvgDocument doc(text, cancelled);
  WalkState st(doc, scale_x, scale_y, tolerance);
  st.cancelled = cancelled;
  FlatVisitor v(out);
  WalkContext root = root_context(doc);
  traverse_impl(0, root, v, st);
  keep_walk_warnings(st);
  return out;
}

// Top-level groups with an id are the layers; everything else the flat
// reader draws (shapes under the root, groups without an id, a `use`) goes,
// in document order, to the layer "", placed where its first content lies,
// so that the layers together are the flat import.
std::vector<std::pair<std::string, std::vector<geo::Geometry>>> layers_of(std::string_view text, double scale_x,
                                                                          double scale_y,
                                                                          const std::function<bool()>& cancelled,
                                                                          double tolerance) {
  const SvgDocument doc(text, cancelled);
  std::vector<std::pair<std::string, std::vector<geo::Geometry>>> out;
  WalkState st(doc, scale_x, scale_y, tolerance);
  st.cancelled = cancelled;
  // The root's own properties and transform, as the flat walk applies them.
  if (doc.display_none(0)) {
    keep_walk_warnings(st);
    return out;
  }
  const WalkContext root = element_context(0, root_context(doc), st);
  std::vector<geo::Geometry> rest;
  std::size_t rest_at = 0;
  for (std::uint32_t child : doc.xml().children(doc.xml().root())) {
    const XmlElement& g = doc.at(child);
    if (!walked_in_place(g)) continue;
    const XmlAttr* id = g.local == "g" ? find_attr(g, "id") : nullptr;
    st.expanding.clear();
    if (!id || id->value.empty()) {
      const bool first = rest.empty();
      FlatVisitor v(rest);
      traverse_impl(child, root, v, st, 1);
      if (first && !rest.empty()) rest_at = out.size();
      continue;
    }
    std::vector<geo::Geometry> list;
    FlatVisitor v(list);
    // A hidden layer draws nothing and so is left out.
    traverse_impl(child, root, v, st, 1);
    if (!list.empty()) out.emplace_back(id->value, std::move(list));
  }
  if (!rest.empty())
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(rest_at), std::pair{std::string(), std::move(rest)});
  keep_walk_warnings(st);
  return out;
}

}  // namespace

void keep_walk_warnings(WalkState& st) {
  g_warnings.messages = std::move(st.warnings);
  g_warnings.total = st.warnings_total;
  g_warnings.left_out.clear();
  // Singular and plural of what each kind counts, and what becomes of it.
  static constexpr const char* kWhat[kLeftOutKinds][3] = {
      {"text element", "text elements", "not imported (convert text to paths to import it)"},
      {"clip path", "clip paths", "not applied: the content is imported unclipped"},
      {"mask", "masks", "not applied: the content is imported unmasked"},
      {"shape with markers", "shapes with markers", "imported without them: markers are not drawn"},
      {"switch element", "switch elements", "not evaluated: every child is imported"},
      {"image", "images", "not imported"},
      {"shape filled with a pattern", "shapes filled with a pattern",
       "imported as outlines: the pattern is not drawn"},
  };
  for (std::size_t k = 0; k < kLeftOutKinds; ++k) {
    const WalkState::LeftOutCount& n = st.left_out[k];
    if (n.seen.empty()) continue;
    const bool one = n.seen.size() == 1;
    g_warnings.left_out.push_back(std::to_string(n.seen.size()) + " " + kWhat[k][one ? 0 : 1] + " " + kWhat[k][2] +
                                  " (the first: " + describe(st.doc.at(n.first), n.first) + ")");
  }
}

ImportWarnings take_import_warnings() { return std::exchange(g_warnings, ImportWarnings{}); }

std::vector<geo::Geometry> svg_string_to_geometries(std::string_view text, double scale_x, double scale_y,
                                                    const std::function<bool()>& cancelled, double tolerance) {
  check_scales(scale_x, scale_y);
  check_tolerance(tolerance);
  g_warnings = {};
  return memory_guarded(text, [&] { return geometries_of(text, scale_x, scale_y, cancelled, tolerance); });
}

geo::Geometry svg_string_to_geometry(std::string_view text, double scale_x, double scale_y,
                                     const std::function<bool()>& cancelled, double tolerance) {
  std::vector<geo::Geometry> list = svg_string_to_geometries(text, scale_x, scale_y, cancelled, tolerance);
  return memory_guarded(text, [&] { return merge_geometries(std::move(list)); });
}

std::vector<std::pair<std::string, std::vector<geo::Geometry>>> svg_string_to_geometries_by_layer(
    std::string_view text, double scale_x, double scale_y, const std::function<bool()>& cancelled,
    double tolerance) {
  check_scales(scale_x, scale_y);
  check_tolerance(tolerance);
  g_warnings = {};
  return memory_guarded(text, [&] { return layers_of(text, scale_x, scale_y, cancelled, tolerance); });
}

std::vector<std::pair<std::string, geo::Geometry>> svg_string_to_geometry_by_layer(
    std::string_view text, double scale_x, double scale_y, const std::function<bool()>& cancelled,
    double tolerance) {
  auto layers = svg_string_to_geometries_by_layer(text, scale_x, scale_y, cancelled, tolerance);
  return memory_guarded(text, [&] {
    std::vector<std::pair<std::string, geo::Geometry>> out;
    out.reserve(layers.size());
    for (auto& [id, list] : layers) out.emplace_back(std::move(id), merge_geometries(std::move(list)));
    return out;
  });
}

PageMapping svg_page_mapping(std::string_view text) {
  const SvgDocument doc(text);
  const XmlElement& root = doc.xml().root();
  if (root.local != "svg") throw lib::TolvikError(lib::ErrorKind::SvgParseError, "root element is not <svg>");
  LengthContext lc;
  if (const auto fs = doc.property(0, "font-size")) lc.font = lc.root_font = font_size(*fs, lc);
  auto size = [&](const char* n) -> std::optional<double> {
    const XmlAttr* a = find_attr(root, n);
    if (!a || a->value.find('%') != std::string_view::npos) return std::nullopt;
    const auto v = resolve_length(a->value, lc, LengthAxis::X);
    if (!v || !(*v > 0.0) || !std::isfinite(*v)) return std::nullopt;
    return v;
  };
  std::optional<double> w = size("width"), h = size("height");
  const XmlAttr* vba = find_attr(root, "viewBox");
  const std::optional<ViewBox> vb = vba ? parse_viewbox(vba->value) : std::nullopt;
  if (vb) {
    if (!w && !h) w = vb->w, h = vb->h;
    else if (!w) w = *h * vb->w / vb->h;
    else if (!h) h = *w * vb->h / vb->w;
  }
  if (!w || !h) {
    // No size to go by: the page reaches to the drawing's far edges, in px.
    std::vector<geo::Geometry> all;
    WalkState st(doc);
    FlatVisitor v(all);
    traverse_impl(0, root_context(doc), v, st);
    double mx = 0.0, my = 0.0;
    for (const geo::Geometry& g : all) {
      if (g.commands.size() < 2) continue;
      const geo::Rect r = geo::geometry_rect(g);
      if (std::isfinite(r.x_max)) mx = std::max(mx, r.x_max);
      if (std::isfinite(r.y_max)) my = std::max(my, r.y_max);
    }
    if (!w) w = mx;
    if (!h) h = my;
  }
  geo::Matrix m;  // root user units to px
  if (vb) {
    const XmlAttr* par = find_attr(root, "preserveAspectRatio");
    m = viewbox_transform(*vb, par ? par->value : std::string_view(), 0.0, 0.0, *w, *h);
  }
  constexpr double k = 25.4 / 96.0;
  // Lengths went through px and back: 120mm comes out as 120.00000000000001.
  // A value a few units in the last place from a number of 15 significant
  // digits is that number (no document gives more), so a page sizes its image
  // in whole pixels as written; a true fraction such as 1/3 is kept.
  auto clean = [](double v) {
    if (!std::isfinite(v) || v == 0.0) return v;
    char buf[32];
    const auto end = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 15).ptr;
    double out = v;
    std::from_chars(buf, end, out);
    const double ulp = std::nextafter(std::fabs(v), INFINITY) - std::fabs(v);
    return std::fabs(out - v) <= 4.0 * ulp ? out : v;
  };
  PageMapping p;
  p.width_mm = clean(*w * k);
  p.height_mm = clean(*h * k);
  p.scale_x = clean(1.0 / (m.e[0] * k));
  p.scale_y = clean(-1.0 / (m.e[4] * k));
  p.offset_x = clean(m.e[6] * k);
  p.offset_y = clean((*h - m.e[7]) * k);
  return p;
}

}  // namespace tolvik::svg

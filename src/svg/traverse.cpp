#include "svg/traverse.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

#include "lib/alloc.hpp"
#include "lib/error.hpp"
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
  const std::string_view n = c.local;
  return n != "defs" && n != "symbol" && n != "clipPath" && n != "mask" && n != "marker" && n != "pattern" &&
         n != "metadata" && n != "title" && n != "desc";
}

void WalkState::warn(std::uint32_t element, std::string_view reason) {
  if (warnings_total++ >= kMaxWarnings) return;
  const XmlElement& e = doc.at(element);
  std::string w = "<" + std::string(e.local);
  if (const XmlAttr* id = find_attr(e, "id")) w += " id=\"" + std::string(id->value) + "\"";
  w += "> (element " + std::to_string(element) + ") left out: ";
  w += reason;
  warnings.push_back(std::move(w));
}

namespace {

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
  WalkContext c = parent;
  if (const auto vis = doc.own_visibility(element)) c.visible = *vis;
  if (const auto f = doc.property(element, "fill"); f && !iequals_ascii(*f, "inherit"))
    c.filled = !iequals_ascii(*f, "none");
  if (const auto s = doc.property(element, "stroke"); s && !iequals_ascii(*s, "inherit"))
    c.stroke_none = iequals_ascii(*s, "none");
  if (element != 0)
    if (const auto fs = doc.property(element, "font-size")) c.len.font = font_size(*fs, parent.len);
  if (const auto t = own_transform(doc, element, c.len)) c.m = parent.m * *t;
  const std::string_view name = e.local;
  if (name == "use") {
    expand_use(element, c, v, st, depth);
    return;
  }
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
  if (c.visible && is_shape_name(name)) v.shape(element, c, st);
  for (std::uint32_t child : doc.xml().children(e))
    if (walked_in_place(doc.at(child))) traverse_impl(child, c, v, st, depth + 1);
}

namespace {
bool all_finite(const geo::Command& k) {
  for (double v : {k.end.x, k.end.y, k.a.x, k.a.y, k.b.x, k.b.y})
    if (!std::isfinite(v)) return false;
  return true;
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
      geoms = parse_svg_path_data(d->value, c.m, st.scale_x, st.scale_y, st.tolerance, true);
    } else {
      std::string bad;
      const std::optional<std::string> d = shape_path_data(e, c.len, &bad);
      if (!bad.empty()) st.warn(element, bad + " is not a length");
      if (!d) return;
      geoms = parse_svg_path_data(*d, c.m, st.scale_x, st.scale_y, st.tolerance, true);
    }
  } catch (const lib::TolvikError& err) {
    // A bad element draws nothing, as in a renderer, but not unseen.
    if (err.kind() == lib::ErrorKind::SvgInvalidPath) st.warn(element, "its path data has no valid command");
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
  // A renderer fills an open subpath as if it were closed.
  if (c.filled && e.local != "line")
    for (geo::Geometry& g : geoms) {
      const std::size_t n = g.commands.size();
      if (n < 2) continue;
      bool curved = false;
      for (std::size_t k = 1; k < n; ++k) curved = curved || g.commands[k].kind != geo::CommandKind::Line;
      if (n < 3 && !curved) continue;  // a lone line encloses nothing
      const geo::Point3 d = g.commands.back().end - g.last_move_to;
      if (d.x != 0.0 || d.y != 0.0) g.commands.push_back(geo::Command::line(g.last_move_to));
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
thread_local ImportWarnings g_warnings;
}  // namespace

void check_tolerance(double tolerance) {
  if (!(tolerance >= kMinTolerance) || !std::isfinite(tolerance))
    throw lib::ValueError("tolerance must be finite and at least 1e-06");
}

namespace {



// Out of memory: the message says what was being imported.
[[noreturn]] void import_out_of_memory(std::string_view text, const char* what) {
  lib::out_of_memory(std::string(what) + " of an SVG document of " + std::to_string(text.size()) + " bytes");
}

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

}  // namespace

void keep_walk_warnings(WalkState& st) {
  g_warnings.messages = std::move(st.warnings);
  g_warnings.total = st.warnings_total;
}

ImportWarnings take_import_warnings() { return std::exchange(g_warnings, ImportWarnings{}); }

std::vector<geo::Geometry> svg_string_to_geometries(std::string_view text, double scale_x, double scale_y,
                                                    const std::function<bool()>& cancelled, double tolerance) {
  check_scales(scale_x, scale_y);
  check_tolerance(tolerance);
  g_warnings = {};
  try {
    return geometries_of(text, scale_x, scale_y, cancelled, tolerance);
  } catch (const std::bad_alloc&) {
    import_out_of_memory(text, "the geometries");
  }
}

geo::Geometry svg_string_to_geometry(std::string_view text, double scale_x, double scale_y,
                                     const std::function<bool()>& cancelled, double tolerance) {
  std::vector<geo::Geometry> list = svg_string_to_geometries(text, scale_x, scale_y, cancelled, tolerance);
  try {
    return merge_geometries(std::move(list));
  } catch (const std::bad_alloc&) {
    import_out_of_memory(text, "the merged geometry");
  }
}

std::vector<std::pair<std::string, std::vector<geo::Geometry>>> svg_string_to_geometries_by_layer(
    std::string_view text, double scale_x, double scale_y, const std::function<bool()>& cancelled,
    double tolerance) {
  check_scales(scale_x, scale_y);
  check_tolerance(tolerance);
  g_warnings = {};
  const SvgDocument doc(text, cancelled);
  std::vector<std::pair<std::string, std::vector<geo::Geometry>>> out;
  WalkState st(doc, scale_x, scale_y, tolerance);
  st.cancelled = cancelled;
  const WalkContext root = root_context(doc);
  for (std::uint32_t child : doc.xml().children(doc.xml().root())) {
    const XmlElement& g = doc.at(child);
    if (g.local != "g") continue;
    const XmlAttr* id = find_attr(g, "id");
    if (!id || id->value.empty()) continue;
    std::vector<geo::Geometry> list;
    FlatVisitor v(list);
    st.expanding.clear();
    // A hidden layer draws nothing and so is left out.
    traverse_impl(child, root, v, st, 1);
    if (!list.empty()) out.emplace_back(id->value, std::move(list));
  }
  keep_walk_warnings(st);
  return out;
}

std::vector<std::pair<std::string, geo::Geometry>> svg_string_to_geometry_by_layer(
    std::string_view text, double scale_x, double scale_y, const std::function<bool()>& cancelled,
    double tolerance) {
  std::vector<std::pair<std::string, geo::Geometry>> out;
  for (auto& [id, list] : svg_string_to_geometries_by_layer(text, scale_x, scale_y, cancelled, tolerance))
    out.emplace_back(std::move(id), merge_geometries(std::move(list)));
  return out;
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

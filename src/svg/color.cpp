/*
 * Resolves the fill and stroke of SVG elements through style declarations, attributes and
 * inheritance, and turns them into colour keys. The keys serve two ends: grouping shape geometries
 * into one bucket per colour, and cutting shapes of other colours out of the SVG text. Both take
 * their keys from bucket_keys_for, so they agree on which shape has which colour. Paint inside a
 * `use` depends on the `use` that led there, so walks must push a use frame before entering the
 * target and pop it afterwards.
 */
#include "svg/color.hpp"

#include <algorithm>
#include <map>

#include "svg/number.hpp"
#include "svg/shape.hpp"

namespace tolvik::svg {

namespace {

std::string_view trim_ws(std::string_view s) { return trim_unicode(s); }

// Visibility is inherited and a child may set it back to visible, as in the
// walk; display none hides the whole subtree.
bool visible_below(const SvgDocument& doc, std::uint32_t i, bool parent_visible) {
  return doc.own_visibility(i).value_or(parent_visible);
}

}  // namespace

// Looks in the style attribute before the attribute of the same name. For stroke in
// style="fill:red; stroke:#00f" the first declaration does not match, and the second yields "#00f"
// after trimming. The result is a view, not a copy, so the document must outlive it.
std::optional<std::string_view> presentation_attr(const XmlElement& e, std::string_view name) {
  if (const XmlAttr* style = find_attr(e, "style")) {
    std::string_view s = style->value;
    bool stop = false;
    while (!stop) {
      const std::size_t semi = s.find(';');
      const std::string_view decl = s.substr(0, semi);
      const std::size_t colon = decl.find(':');
      if (iequals_ascii(trim_ws(decl.substr(0, colon)), name)) {
        // The declaration is split at its first colon only, so a value may contain further colons.
        if (colon != std::string_view::npos) return trim_ws(decl.substr(colon + 1));
        break;  // a declaration without a colon ends the style attribute
      }
      if (semi == std::string_view::npos) stop = true;
      else s.remove_prefix(semi + 1);
    }
  }
  if (const XmlAttr* a = find_attr(e, name)) return trim_ws(a->value);
  return std::nullopt;
}

// Empty text, none, url() references and text that is no CSS colour all give a default Paint, so
// gradients and patterns carry no colour of their own.
Paint parse_paint(std::string_view text) {
  const std::string_view t = trim_ws(text);
  if (t.empty() || iequals_ascii(t, "none")) return {};
  if (t.substr(0, 4) == "url(") return {};
  if (iequals_ascii(t, "inherit") || iequals_ascii(t, "currentColor")) return {Paint::Kind::Inherit, {}};
  if (auto c = parse_css_color(t)) return {Paint::Kind::Color, *c};
  return {};
}

namespace {

// The element a property is inherited from: the parent, or for the target of
// a `use` being expanded, that `use`. `frame` is the innermost expansion not
// yet climbed out of.
std::int64_t inherited_from(const SvgDocument& doc, std::uint32_t n, const UseFrames& frames, std::size_t& frame) {
  // Each frame pairs a target with the `use` that expands it. With frames {(7, 3)} and 9 a child
  // of 7, the climb goes 9, 7, 3 and then to the parent of 3. Lowering frame consumes the entry,
  // so an outer expansion is matched next.
  if (frame > 0 && frames[frame - 1].first == n) return frames[--frame].second;
  return doc.at(n).parent;
}

}  // namespace

// Climbs from the element until one sets the property to something other than inherit. If none
// does, the result is Inherit, which color_key reports as kNoColor.
Paint resolve_paint(const SvgDocument& doc, std::uint32_t element, std::string_view property, const UseFrames& frames) {
  std::int64_t n = element;
  std::size_t frame = frames.size();
  while (n >= 0) {
    const auto at = static_cast<std::uint32_t>(n);
    const auto v = doc.property(at, property);
    if (!v || iequals_ascii(*v, "inherit")) {
      n = inherited_from(doc, at, frames, frame);
      continue;
    }
    if (iequals_ascii(*v, "currentColor")) {
      // The search for color starts at the element that says currentColor and copies the frame
      // position, so expansions already climbed out of are not entered again. Values that give no
      // colour are passed over, and black is used if no ancestor has one.
      std::size_t cf = frame;
      for (std::int64_t m = n; m >= 0; m = inherited_from(doc, static_cast<std::uint32_t>(m), frames, cf)) {
        const auto c = doc.property(static_cast<std::uint32_t>(m), "color");
        if (!c || iequals_ascii(*c, "inherit") || iequals_ascii(*c, "currentColor")) continue;
        const Paint p = parse_paint(*c);
        if (p.kind == Paint::Kind::Color) return p;
      }
      return {Paint::Kind::Color, Rgba{0, 0, 0, 255}};
    }
    return parse_paint(*v);
  }
  return {Paint::Kind::Inherit, {}};
}

// Alpha is left out, so a half-transparent red and a solid red share "#ff0000". Each channel gives
// two digits: 171 has high half 10 and low half 11, hence "ab".
std::string color_key(const Paint& p) {
  if (p.kind != Paint::Kind::Color) return std::string(kNoColor);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string k = "#";
  for (std::uint8_t v : {p.color.r, p.color.g, p.color.b}) {
    k += kHex[v >> 4];
    k += kHex[v & 15];
  }
  return k;
}

// Returns at least one key, and two only for ANY when fill and stroke are different colours.
// kNoColor stands in when no colour is found.
std::vector<std::string> bucket_keys_for(const SvgDocument& doc, std::uint32_t element, ColorAttr attr,
                                         const UseFrames& frames) {
  switch (attr) {
    case ColorAttr::FILL:
      return {color_key(resolve_paint(doc, element, "fill", frames))};
    case ColorAttr::STROKE:
      return {color_key(resolve_paint(doc, element, "stroke", frames))};
    case ColorAttr::FILL_ELSE_STROKE: {
      const Paint f = resolve_paint(doc, element, "fill", frames);
      return {color_key(f.kind == Paint::Kind::Color ? f : resolve_paint(doc, element, "stroke", frames))};
    }
    case ColorAttr::ANY:
      break;
  }
  const Paint f = resolve_paint(doc, element, "fill", frames);
  const Paint s = resolve_paint(doc, element, "stroke", frames);
  std::vector<std::string> keys;
  if (f.kind == Paint::Kind::Color) keys.push_back(color_key(f));
  if (s.kind == Paint::Kind::Color) {
    std::string k = color_key(s);
    // A shape with equal fill and stroke would otherwise land twice in the same bucket.
    if (keys.empty() || keys.front() != k) keys.push_back(std::move(k));
  }
  if (keys.empty()) keys.emplace_back(kNoColor);
  return keys;
}

namespace {

using Buckets = std::map<std::string, std::vector<geo::Geometry>>;

class ColorVisitor final : public ShapeVisitor {
 public:
  ColorVisitor(ColorAttr attr, Buckets& buckets) : attr_(attr), buckets_(buckets) {}
  void shape(std::uint32_t element, const WalkContext& c, WalkState& st) override {
    const std::vector<std::string> keys = bucket_keys_for(st.doc, element, attr_, st.use_frames);
    std::vector<geo::Geometry> geoms;
    append_shape_geometries(element, c, st, geoms);
    if (geoms.empty()) return;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      std::vector<geo::Geometry>& bucket = buckets_[keys[i]];
      if (i + 1 < keys.size()) {
        // The second bucket holds a copy, which counts as output too.
        std::size_t n = 0;
        for (const geo::Geometry& g : geoms) n += g.commands.size();
        st.count_commands(n);
        bucket.insert(bucket.end(), geoms.begin(), geoms.end());
      } else {
        // The move must come with the last key, since earlier keys copy from geoms and would find
        // emptied geometries after it.
        for (geo::Geometry& g : geoms) bucket.push_back(std::move(g));
      }
    }
  }

 private:
  ColorAttr attr_;
  Buckets& buckets_;
};

// Collects the source ranges of visible shapes and `use` elements that do not have the key. A
// range may lie inside another, which filter_svg_by_color sorts out when cutting.
void collect_color_remove_ranges_impl(std::uint32_t element, ColorAttr attr, std::string_view key,
                                      std::vector<std::pair<std::size_t, std::size_t>>& ranges, WalkState& st,
                                      int depth, bool parent_visible) {
  const XmlElement& e = st.doc.at(element);
  if (depth > kMaxWalkDepth) {
    // As in the readers, which import nothing of it: the subtree goes.
    st.warn(element, std::string(kTooDeep));
    ranges.emplace_back(e.begin, e.end);
    return;
  }
  // Hidden content stays: it draws nothing.
  if (st.doc.display_none(element)) return;
  const bool visible = visible_below(st.doc, element, parent_visible);
  if (e.local == "use") {
    std::optional<std::string> id = resolve_use_href(e);
    // A `use` without a usable reference, or one whose target is already being expanded, is left
    // in place; the second test also stops endless recursion when a target contains a `use` of
    // itself.
    if (!id || st.expanding.count(*id)) return;
    st.expanding.insert(*id);
    if (const auto target = st.doc.find_element_by_id(*id)) {
      ++st.use_level;
      st.use_frames.emplace_back(*target, element);
      const bool matches = subtree_matches_color(*target, attr, key, st, depth + 1, visible);
      st.use_frames.pop_back();
      --st.use_level;
      // A `use` is kept or removed as a whole, so one matching shape anywhere in its target keeps
      // it.
      if (!matches && visible) ranges.emplace_back(e.begin, e.end);
    }
    st.expanding.erase(*id);
    return;
  }
  if (visible && is_shape_name(e.local)) {
    const auto keys = bucket_keys_for(st.doc, element, attr, st.use_frames);
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) ranges.emplace_back(e.begin, e.end);
  }
  for (std::uint32_t child : st.doc.xml().children(e))
    if (walked_in_place(st.doc.at(child)))
      collect_color_remove_ranges_impl(child, attr, key, ranges, st, depth + 1, visible);
}

}  // namespace

// Stops at the first visible shape that has the key. The state must be the caller's own, because
// its use frames and set of ids under expansion affect both the paint and the loop check.
bool subtree_matches_color(std::uint32_t element, ColorAttr attr, std::string_view key, WalkState& st, int depth,
                           bool parent_visible) {
  if (depth > kMaxWalkDepth) {
    st.warn(element, std::string(kTooDeep));
    return false;
  }
  const XmlElement& e = st.doc.at(element);
  if (st.doc.display_none(element)) return false;
  const bool visible = visible_below(st.doc, element, parent_visible);
  st.count_element();
  if (e.local == "use") {
    std::optional<std::string> id = resolve_use_href(e);
    if (!id || st.expanding.count(*id)) return false;
    const auto target = st.doc.find_element_by_id(*id);
    bool found = false;
    st.expanding.insert(*id);
    if (target) {
      ++st.use_level;
      st.use_frames.emplace_back(*target, element);
      // The result is stored instead of returned at once, so that the frame, level and id are
      // undone on a match too.
      found = subtree_matches_color(*target, attr, key, st, depth + 1, visible);
      st.use_frames.pop_back();
      --st.use_level;
    }
    st.expanding.erase(*id);
    return found;
  }
  if (visible && is_shape_name(e.local)) {
    const auto keys = bucket_keys_for(st.doc, element, attr, st.use_frames);
    if (std::find(keys.begin(), keys.end(), key) != keys.end()) return true;
  }
  for (std::uint32_t child : st.doc.xml().children(e))
    if (walked_in_place(st.doc.at(child)) && subtree_matches_color(child, attr, key, st, depth + 1, visible)) return true;
  return false;
}

std::vector<std::pair<std::string, std::vector<geo::Geometry>>> svg_string_to_geometries_by_color(
    std::string_view text, ColorAttr attr, double scale_x, double scale_y, const std::function<bool()>& cancelled,
    double tolerance) {
  check_scales(scale_x, scale_y);
  check_tolerance(tolerance);
  return memory_guarded(text, [&] {
    const SvgDocument doc(text, cancelled);
    Buckets buckets;
    WalkState st(doc, scale_x, scale_y, tolerance);
    st.cancelled = cancelled;
    ColorVisitor v(attr, buckets);
    traverse_impl(0, root_context(doc), v, st);
    keep_walk_warnings(st);
    std::vector<std::pair<std::string, std::vector<geo::Geometry>>> out;
    // The map is ordered by key, so the output order depends on the key text and not on the
    // document. Its keys are const and get copied, while the geometry lists are moved.
    for (auto& [k, list] : buckets)
      if (!list.empty()) out.emplace_back(k, std::move(list));
    return out;
  });
}

std::vector<std::pair<std::string, geo::Geometry>> svg_string_to_geometry_by_color(
    std::string_view text, ColorAttr attr, double scale_x, double scale_y, const std::function<bool()>& cancelled,
    double tolerance) {
  auto buckets = svg_string_to_geometries_by_color(text, attr, scale_x, scale_y, cancelled, tolerance);
  return memory_guarded(text, [&] {
    std::vector<std::pair<std::string, geo::Geometry>> out;
    out.reserve(buckets.size());
    for (auto& [k, list] : buckets) out.emplace_back(std::move(k), merge_geometries(std::move(list)));
    return out;
  });
}

std::string filter_svg_by_color(std::string_view text, ColorAttr attr, std::string_view key) {
  const SvgDocument doc(text);
  WalkState st(doc);
  std::vector<std::pair<std::size_t, std::size_t>> ranges;
  collect_color_remove_ranges_impl(0, attr, key, ranges, st, 0, true);
  keep_walk_warnings(st);
  std::stable_sort(ranges.begin(), ranges.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string out;
  out.reserve(text.size());
  std::size_t cursor = 0;
  for (const auto& [b, e] : ranges) {
    // A range that starts before the cursor lies in text already cut. With 10 to 50 and 20 to 30,
    // the first sets the cursor to 50 and the second is skipped; handling it would move the cursor
    // back to 30 and bring removed text back.
    if (b < cursor) continue;
    out.append(text.substr(cursor, b - cursor));
    cursor = e;
  }
  out.append(text.substr(cursor));
  return out;
}

}  // namespace tolvik::svg

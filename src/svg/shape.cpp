#include "svg/shape.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <vector>

#include "svg/number.hpp"
#include "svg/transform.hpp"

namespace tolvik::svg {

namespace {

// Reads the lengths of one shape; the first value that is no length is
// kept in `bad` as name="value", and the shape then draws nothing.
struct Reader {
  const XmlElement& e;
  const LengthContext& c;
  std::string* bad;
  bool failed = false;

  std::optional<double> num(const char* name, LengthAxis axis = LengthAxis::Other) {
    const XmlAttr* a = find_attr(e, name);
    // Empty and auto stand for the value's default (a rect of auto width draws nothing).
    if (!a || trim_unicode(a->value).empty() || iequals_ascii(trim_unicode(a->value), "auto")) return std::nullopt;
    if (auto v = resolve_length(a->value, c, axis)) return v;
    if (!failed && bad) *bad = std::string(name) + "=\"" + std::string(a->value) + "\" is not a length";
    failed = true;
    return std::nullopt;
  }
  // A position or corner radius that is no length (inherit, a typo) takes
  // its initial value, 0, as renderers draw it.
  double initial_or(const char* name, LengthAxis axis) {
    const XmlAttr* a = find_attr(e, name);
    if (!a) return 0.0;
    return resolve_length(a->value, c, axis).value_or(0.0);
  }
  // A negative size is an error: the shape draws nothing, named in a warning.
  bool negative(const char* name, std::optional<double> v) {
    if (!v || !(*v < 0.0)) return false;
    if (!failed && bad) *bad = std::string(name) + "=\"" + std::string(find_attr(e, name)->value) + "\" is negative";
    failed = true;
    return true;
  }
};

// Fills the `{}` marks of `tpl` left to right with `values`.
std::string fill(const char* tpl, std::initializer_list<double> values) {
  std::string out;
  out.reserve(96);
  auto v = values.begin();
  for (const char* p = tpl; *p; ++p) {
    if (p[0] == '{' && p[1] == '}') {
      append_number(out, *v++);
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

constexpr const char* kEllipse = "M {} {} A {} {} 0 1 1 {} {} A {} {} 0 1 1 {} {} Z";

// std::min with a NaN first argument gives the limit, as the radius rule wants.
double clamp_radius(double r, double limit) { return r < limit ? r : limit; }

}  // namespace

std::optional<std::string> circle_to_d(const XmlElement& e, const LengthContext& lc, std::string* bad) {
  Reader rd{e, lc, bad};
  const double cx = rd.initial_or("cx", LengthAxis::X), cy = rd.initial_or("cy", LengthAxis::Y);
  const auto r = rd.num("r");
  if (rd.failed || rd.negative("r", r) || !r || *r <= 0.0) return std::nullopt;
  return fill(kEllipse, {cx, cy - *r, *r, *r, cx, cy + *r, *r, *r, cx, cy - *r});
}

std::optional<std::string> ellipse_to_d(const XmlElement& e, const LengthContext& lc, std::string* bad) {
  Reader rd{e, lc, bad};
  const double cx = rd.initial_or("cx", LengthAxis::X), cy = rd.initial_or("cy", LengthAxis::Y);
  auto is_auto = [&](const char* n) {
    const XmlAttr* a = find_attr(e, n);
    return !a || iequals_ascii(trim_unicode(a->value), "auto") || trim_unicode(a->value).empty();
  };
  // A missing (or auto) radius takes the other one's value.
  double rx = 0.0, ry = 0.0;
  bool has_rx = false, has_ry = false;
  if (!is_auto("rx"))
    if (const auto v = rd.num("rx", LengthAxis::X)) rx = *v, has_rx = true;
  if (!is_auto("ry"))
    if (const auto v = rd.num("ry", LengthAxis::Y)) ry = *v, has_ry = true;
  if (rd.failed || (!has_rx && !has_ry)) return std::nullopt;
  if ((has_rx && rd.negative("rx", rx)) || (has_ry && rd.negative("ry", ry))) return std::nullopt;
  const double a = has_rx ? rx : ry, b = has_ry ? ry : rx;
  if (a <= 0.0 || b <= 0.0) return std::nullopt;
  return fill(kEllipse, {cx, cy - b, a, b, cx, cy + b, a, b, cx, cy - b});
}

std::optional<std::string> line_to_d(const XmlElement& e, const LengthContext& lc, std::string* bad) {
  Reader rd{e, lc, bad};
  const double x1 = rd.initial_or("x1", LengthAxis::X), y1 = rd.initial_or("y1", LengthAxis::Y);
  const double x2 = rd.initial_or("x2", LengthAxis::X), y2 = rd.initial_or("y2", LengthAxis::Y);
  if (rd.failed) return std::nullopt;
  return fill("M {} {} L {} {}", {x1, y1, x2, y2});
}

std::optional<std::string> poly_to_d(const XmlElement& e) {
  const XmlAttr* pts = find_attr(e, "points");
  if (!pts) return std::nullopt;
  const std::vector<double> v = parse_coords(pts->value);
  if (v.size() < 2) return std::nullopt;
  std::string out;
  out.reserve(v.size() * 8 + 8);
  out += "M ";
  append_number(out, v[0]);
  out += ' ';
  append_number(out, v[1]);
  for (std::size_t i = 2; i + 1 < v.size(); i += 2) {
    out += " L ";
    append_number(out, v[i]);
    out += ' ';
    append_number(out, v[i + 1]);
  }
  if (e.local == "polygon") out += " Z";
  return out;
}

std::optional<std::string> rect_to_d(const XmlElement& e, const LengthContext& lc, std::string* bad) {
  Reader rd{e, lc, bad};
  const double x = rd.initial_or("x", LengthAxis::X), y = rd.initial_or("y", LengthAxis::Y);
  const auto w = rd.num("width", LengthAxis::X), h = rd.num("height", LengthAxis::Y);
  // An unreadable corner radius is auto: the other one's, or none.
  const double rx0 = rd.initial_or("rx", LengthAxis::X), ry0 = rd.initial_or("ry", LengthAxis::Y);
  if (rd.failed || rd.negative("width", w) || rd.negative("height", h) || !w || !h) return std::nullopt;
  if (*w <= 0.0 || *h <= 0.0) return std::nullopt;
  const double width = *w, height = *h;
  const double rx = clamp_radius(rx0, width / 2.0);
  const double ry = clamp_radius(ry0, height / 2.0);
  double hr = 0.0, vr = 0.0;
  // A radius taken over from the other axis is the value as written, then
  // fitted to its own side: a 30 x 60 rect with rx 25 has corners of 15 x 25.
  if (rx > 0.0) {
    hr = rx;
    vr = ry > 0.0 ? ry : clamp_radius(rx0, height / 2.0);
  } else if (ry > 0.0) {
    vr = ry;
    hr = clamp_radius(ry0, width / 2.0);
  }
  if (!(hr > 0.0 && vr > 0.0))
    return fill("M {} {} L {} {} L {} {} L {} {} Z", {x, y, x + width, y, x + width, y + height, x, y + height});
  return fill(
      "M {} {} A {} {} 0 0 1 {} {} L {} {} A {} {} 0 0 1 {} {} L {} {} A {} {} 0 0 1 {} {} L {} {} A {} {} 0 0 1 {} {} Z",
      {x, y + vr, hr, vr, x + hr, y, x + width - hr, y, hr, vr, x + width, y + vr, x + width, y + height - vr, hr, vr,
       x + width - hr, y + height, x + hr, y + height, hr, vr, x, y + height - vr});
}

bool is_shape_name(std::string_view n) {
  return n == "path" || n == "rect" || n == "circle" || n == "ellipse" || n == "line" || n == "polyline" ||
         n == "polygon";
}

std::optional<std::string> shape_path_data(const XmlElement& e, const LengthContext& lc, std::string* bad) {
  const std::string_view n = e.local;
  if (n == "path") {
    const XmlAttr* d = find_attr(e, "d");
    if (!d) return std::nullopt;
    return std::string(d->value);
  }
  if (n == "rect") return rect_to_d(e, lc, bad);
  if (n == "circle") return circle_to_d(e, lc, bad);
  if (n == "ellipse") return ellipse_to_d(e, lc, bad);
  if (n == "line") return line_to_d(e, lc, bad);
  if (n == "polyline" || n == "polygon") return poly_to_d(e);
  return std::nullopt;
}

bool is_hidden(const XmlElement& e) {
  if (const XmlAttr* d = find_attr(e, "display"); d && d->value == "none") return true;
  if (const XmlAttr* v = find_attr(e, "visibility"); v && (v->value == "hidden" || v->value == "collapse")) return true;
  return false;
}

}  // namespace tolvik::svg

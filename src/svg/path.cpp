#include "svg/path.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "lib/error.hpp"
#include "svg/number.hpp"

namespace tolvik::svg {

using geo::Point;
using geo::Point3;

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kHalfPi = 1.5707963267948966;

inline bool is_wsp(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The path-data tokenizer: numbers, flags and separators of the SVG 1.1 grammar.
struct Scanner {
  const char* p;
  const char* end;

  void skip_wsp() {
    while (p < end && is_wsp(*p)) ++p;
  }
  // wsp* ','? wsp* after an argument; false for a comma not followed by a number start.
  void skip_comma_wsp() {
    skip_wsp();
    if (p < end && *p == ',') {
      ++p;
      skip_wsp();
    }
  }
  bool at_number_start() const { return p < end && (is_digit(*p) || *p == '+' || *p == '-' || *p == '.'); }

  bool number(double& out) {
    const char* s = p;
    const char* q = p;
    if (q < end && (*q == '+' || *q == '-')) ++q;
    std::size_t digits = 0;
    while (q < end && is_digit(*q)) ++q, ++digits;
    if (q < end && *q == '.') {
      ++q;
      while (q < end && is_digit(*q)) ++q, ++digits;
    }
    if (digits == 0) return false;
    if (q < end && (*q == 'e' || *q == 'E')) {
      const char* e = q + 1;
      if (e < end && (*e == '+' || *e == '-')) ++e;
      std::size_t exp_digits = 0;
      while (e < end && is_digit(*e)) ++e, ++exp_digits;
      // "1e" with no digits: the exponent is not part of the number.
      if (exp_digits > 0) q = e;
    }
    out = to_double(std::string_view(s, static_cast<std::size_t>(q - s)));
    p = q;
    return true;
  }
  bool flag(bool& out) {
    if (p < end && (*p == '0' || *p == '1')) {
      out = *p == '1';
      ++p;
      return true;
    }
    return false;
  }
  // Reads n numbers separated as the grammar allows, each followed by comma-wsp.
  bool numbers(double* out, int n) {
    for (int i = 0; i < n; ++i) {
      if (!number(out[i])) return false;
      skip_comma_wsp();
    }
    return true;
  }
};

struct Builder {
  std::vector<geo::Geometry> result;
  geo::Geometry current;
  bool has_current = false;
  // The current subpath's commands grow here and are copied out at their
  // exact size, so results carry no growth slack.
  std::vector<geo::Command> scratch;
  const geo::Matrix& m;
  double sx, sy;
  bool mirrored;
  // Whether circles stay circles under the output map; only then is a
  // native arc the true image of a circular arc.
  bool conformal;
  // The largest stretch of the output map, for the error of arcs drawn as cubics.
  double stretch;
  bool split_after_close;
  bool after_close = false;
  Point cur{}, start{};
  std::optional<Point> last_cubic, last_quad;

  double chord_tol;

  Builder(const geo::Matrix& mat, double scale_x, double scale_y, double tolerance, bool split)
      : m(mat), sx(scale_x), sy(scale_y), split_after_close(split), chord_tol(tolerance) {
    const bool neg_det = mat.e[0] * mat.e[4] < mat.e[1] * mat.e[3];
    mirrored = neg_det != (scale_x * scale_y < 0.0);
    const double ux = mat.e[0] / scale_x, uy = mat.e[1] / scale_y;  // image of (1, 0)
    const double vx = mat.e[3] / scale_x, vy = mat.e[4] / scale_y;  // image of (0, 1)
    const double uu = ux * ux + uy * uy, vv = vx * vx + vy * vy, uv = ux * vx + uy * vy;
    const double tol = 1e-9 * std::max(uu, vv);
    conformal = std::abs(uu - vv) <= tol && std::abs(uv) <= tol;
    const double half = (uu - vv) / 2.0;
    stretch = std::sqrt((uu + vv) / 2.0 + std::sqrt(half * half + uv * uv));
  }

  Point3 map(Point p) const {
    return {(p.x * m.e[0] + p.y * m.e[3] + m.e[6]) / sx, (p.x * m.e[1] + p.y * m.e[4] + m.e[7]) / sy, 0.0};
  }
  // Every segment follows a moveto: the tokenizer refuses anything else first.
  void push(const geo::Command& c) {
    if (after_close) [[unlikely]]
      reopen();
    scratch.push_back(c);
  }
  // Drawing on after a closepath: a new subpath from the start point. Kept
  // out of line, so that push stays small in the flattening loops.
  [[gnu::noinline, gnu::cold]] void reopen() {
    after_close = false;
    if (!split_after_close) return;
    finish();
    current = geo::Geometry{};
    has_current = true;
    const Point3 q = map(start);
    scratch.push_back(geo::Command::move(q));
    current.last_move_to = q;
    current.uniform_scalable = true;
  }
  void finish() {
    if (!has_current) return;
    current.commands.assign(scratch.begin(), scratch.end());
    scratch.clear();
    result.push_back(std::move(current));
    has_current = false;
  }
  void line(Point p) { push(geo::Command::line(map(p))); }

  void moveto(Point p) {
    last_cubic.reset();
    last_quad.reset();
    after_close = false;
    finish();
    current = geo::Geometry{};
    has_current = true;
    cur = start = p;
    const Point3 q = map(p);
    scratch.push_back(geo::Command::move(q));
    current.last_move_to = q;
    current.uniform_scalable = true;
  }
  void lineto(Point p) {
    last_cubic.reset();
    last_quad.reset();
    cur = p;
    line(p);
  }
  void close() {
    last_cubic.reset();
    last_quad.reset();
    if (after_close && split_after_close) return;  // closed already: nothing to draw
    push(geo::Command::line(current.last_move_to));
    after_close = true;
    cur = start;
  }
  void cubic(Point p1, Point p2, Point p) {
    // A uniform split into n chords strays at most max|B''| / (8 n^2) from
    // the curve, and |B''| <= 6 max(|q0 - 2 q1 + q2|, |q1 - 2 q2 + q3|) in
    // output units (the map is affine, so the bound maps with the points).
    const Point3 q0 = map(cur), q1 = map(p1), q2 = map(p2), q3 = map(p);
    const double ax = q0.x - 2.0 * q1.x + q2.x, ay = q0.y - 2.0 * q1.y + q2.y;
    const double bx = q1.x - 2.0 * q2.x + q3.x, by = q1.y - 2.0 * q2.y + q3.y;
    const double dd = std::sqrt(std::max(ax * ax + ay * ay, bx * bx + by * by));
    // So the count grows with the square root of the bend over the
    // tolerance: a short or flat curve takes one or two chords.
    const double need = std::ceil(std::sqrt(0.75 * dd / chord_tol));
    int n = need > 1.0 ? (need < kMaxCurveLines ? static_cast<int>(need) : kMaxCurveLines) : 1;
    // The curve lies in the hull of its points: with both controls within the
    // tolerance of the chord and beside it (a straight run written as a
    // curve), the chord itself is near enough, however unevenly it is run.
    if (n > 1) {
      const double cx = q3.x - q0.x, cy = q3.y - q0.y, c2 = cx * cx + cy * cy;
      auto beside = [&](const Point3& q) {
        const double ux = q.x - q0.x, uy = q.y - q0.y, along = ux * cx + uy * cy, across = ux * cy - uy * cx;
        return along >= 0.0 && along <= c2 && across * across <= chord_tol * chord_tol * c2;
      };
      if (c2 > 0.0 && beside(q1) && beside(q2)) n = 1;
    }
    const Point p0 = cur;
    const double dn = static_cast<double>(n);
    for (int i = 1; i <= n; ++i) {
      const double t = static_cast<double>(i) / dn, u = 1.0 - t;
      const double a = u * u * u, b = 3.0 * u * u * t, c = 3.0 * u * t * t, d = t * t * t;
      line({a * p0.x + b * p1.x + c * p2.x + d * p.x, a * p0.y + b * p1.y + c * p2.y + d * p.y});
    }
    cur = p;
  }
  void cubic_to(Point p1, Point p2, Point p) {
    last_quad.reset();
    last_cubic = p2;
    cubic(p1, p2, p);
  }
  void smooth_cubic_to(Point p2, Point p) {
    last_quad.reset();
    const Point p1 = last_cubic ? 2.0 * cur - *last_cubic : cur;
    last_cubic = p2;
    cubic(p1, p2, p);
  }
  void quad(Point q, Point p) {
    const Point c1 = cur + (q - cur) * 0.6666666666666666;
    const Point c2 = q + (p - q) * 0.3333333333333333;
    cubic(c1, c2, p);
  }
  void quadratic(Point q, Point p) {
    last_cubic.reset();
    last_quad = q;
    quad(q, p);
  }
  void smooth_quadratic(Point p) {
    last_cubic.reset();
    const Point q = last_quad ? 2.0 * cur - *last_quad : cur;
    last_quad = q;
    quad(q, p);
  }
  void arc(double rx, double ry, double rot, bool large, bool sweep, Point p) {
    last_cubic.reset();
    last_quad.reset();
    const auto c = get_arc_center(large, sweep, cur.x, cur.y, rx, ry, rot, p.x, p.y);
    if (!c || std::abs(c->dtheta) < 1e-12) {
      // A sweep this small strays from its chord by under 1e-12 of it.
      if (!(std::abs(p.x - cur.x) < 1e-9 && std::abs(p.y - cur.y) < 1e-9)) line(p);
    } else if (conformal && std::abs(c->rx - c->ry) / std::max(c->rx, c->ry) < 0.001 &&
               std::abs(c->dtheta) <= kPi + 1e-9) {
      const Point3 s = map(cur), e = map(p), ctr = map({c->cx, c->cy});
      const bool ccw = sweep != mirrored;
      push(geo::Command::arc(e, {ctr.x - s.x, ctr.y - s.y, 0.0}, {0.0, 0.0, ccw ? 1.0 : -1.0}));
      current.uniform_scalable = false;
    } else {
      // A quarter turn as one cubic strays up to 2.73e-4 of the radius from
      // the ellipse, and n pieces n^6 times less.
      const double err = 2.73e-4 * std::max(c->rx, c->ry) * stretch;
      const double need = std::ceil(std::pow(err / chord_tol, 1.0 / 6.0));
      const int pieces = need > 1.0 ? (need < 64.0 ? static_cast<int>(need) : 64) : 1;
      for (const CubicBezier& b : convert_arc_to_beziers(*c, pieces))
        push(geo::Command::bezier(map(b.p1), map(b.p2), map(b.p3)));
    }
    cur = p;
  }
};

// Runs the tokenizer over `d`, feeding the builder; returns whether any
// segment was delivered before the first malformed one (or the end).
bool run(std::string_view d, Builder& b, bool& error, const std::function<bool()>* cancelled) {
  Scanner s{d.data(), d.data() + d.size()};
  bool any = false;
  error = false;
  // Asked every kCheckSegments segments and every kCheckCommands commands
  // written, so that one long path or one fine curve stops soon too.
  constexpr std::size_t kCheckSegments = 4096, kCheckCommands = 1 << 16;
  std::size_t segments = 0, next_check = kCheckCommands;
  auto poll = [&] {
    if (++segments % kCheckSegments != 0 && b.scratch.size() + b.result.size() < next_check) return;
    next_check = b.scratch.size() + b.result.size() + kCheckCommands;
    if ((*cancelled)()) throw lib::TolvikError(lib::ErrorKind::Cancelled);
  };
  const bool polled = cancelled && *cancelled;
  s.skip_wsp();
  while (s.p < s.end) {
    if (polled) poll();
    const char letter = *s.p;
    const bool abs = letter >= 'A' && letter <= 'Z';
    const char cmd = ascii_lower(letter);
    if (!any && cmd != 'm') {
      error = true;
      return any;
    }
    ++s.p;
    s.skip_wsp();
    if (cmd == 'z') {
      b.close();
      any = true;
      if (s.at_number_start() || (s.p < s.end && *s.p == ',')) {
        error = true;
        return any;
      }
      continue;
    }
    char repeat = cmd;
    for (;;) {
      double a[7];
      const Point c = b.cur;
      bool ok = true;
      switch (repeat) {
        case 'm':
          if ((ok = s.numbers(a, 2))) b.moveto(abs ? Point{a[0], a[1]} : c + Point{a[0], a[1]});
          break;
        case 'l':
          if ((ok = s.numbers(a, 2))) b.lineto(abs ? Point{a[0], a[1]} : c + Point{a[0], a[1]});
          break;
        case 'h':
          if ((ok = s.numbers(a, 1))) b.lineto({abs ? a[0] : c.x + a[0], c.y});
          break;
        case 'v':
          if ((ok = s.numbers(a, 1))) b.lineto({c.x, abs ? a[0] : c.y + a[0]});
          break;
        case 'c':
          if ((ok = s.numbers(a, 6))) {
            const Point o = abs ? Point{} : c;
            b.cubic_to(o + Point{a[0], a[1]}, o + Point{a[2], a[3]}, o + Point{a[4], a[5]});
          }
          break;
        case 's':
          if ((ok = s.numbers(a, 4))) {
            const Point o = abs ? Point{} : c;
            b.smooth_cubic_to(o + Point{a[0], a[1]}, o + Point{a[2], a[3]});
          }
          break;
        case 'q':
          if ((ok = s.numbers(a, 4))) {
            const Point o = abs ? Point{} : c;
            b.quadratic(o + Point{a[0], a[1]}, o + Point{a[2], a[3]});
          }
          break;
        case 't':
          if ((ok = s.numbers(a, 2))) b.smooth_quadratic(abs ? Point{a[0], a[1]} : c + Point{a[0], a[1]});
          break;
        case 'a': {
          bool large = false, sweep = false;
          ok = s.numbers(a, 3) && s.flag(large);
          if (ok) {
            s.skip_comma_wsp();
            ok = s.flag(sweep);
          }
          if (ok) {
            s.skip_comma_wsp();
            ok = s.numbers(a + 3, 2);
          }
          if (ok) b.arc(a[0], a[1], a[2], large, sweep, abs ? Point{a[3], a[4]} : c + Point{a[3], a[4]});
          break;
        }
        default:
          ok = false;
      }
      if (!ok) {
        error = true;
        return any;
      }
      any = true;
      // Extra pairs after a moveto are linetos of the same absoluteness.
      if (repeat == 'm') repeat = 'l';
      if (!s.at_number_start()) break;
      if (polled) poll();
    }
    s.skip_wsp();
  }
  return any;
}

}  // namespace

std::array<Point, 20> flatten_cubic(Point p0, Point p1, Point p2, Point p3) {
  std::array<Point, 20> out;
  for (int i = 1; i <= 20; ++i) {
    const double t = static_cast<double>(i) / 20.0, u = 1.0 - t;
    const double a = u * u * u, b = 3.0 * u * u * t, c = 3.0 * u * t * t, d = t * t * t;
    out[i - 1] = {a * p0.x + b * p1.x + c * p2.x + d * p3.x, a * p0.y + b * p1.y + c * p2.y + d * p3.y};
  }
  return out;
}

std::optional<ArcCenter> get_arc_center(bool large_arc, bool sweep, double x1, double y1, double rx, double ry,
                                        double rotation_deg, double x2, double y2) {
  if (std::abs(rx) < 1e-9 || std::abs(ry) < 1e-9) return std::nullopt;
  if (std::abs(x1 - x2) < 1e-9 && std::abs(y1 - y2) < 1e-9) return std::nullopt;
  const double phi = rotation_deg * 0.017453292519943295;
  const double s = std::sin(phi), c = std::cos(phi);
  const double dx = (x1 - x2) / 2.0, dy = (y1 - y2) / 2.0;
  const double x1p = c * dx + s * dy, y1p = -s * dx + c * dy;
  // An infinite radius is the straight chord (no centre: a line).
  if (!std::isfinite(rx) || !std::isfinite(ry)) return std::nullopt;
  rx = std::abs(rx);
  ry = std::abs(ry);
  const double lambda = x1p * x1p / (rx * rx) + y1p * y1p / (ry * ry);
  if (lambda > 1.0) {
    const double k = std::sqrt(lambda);
    rx *= k;
    ry *= k;
  }
  const double den = rx * rx * y1p * y1p + ry * ry * x1p * x1p;
  const double num = rx * rx * ry * ry - rx * rx * y1p * y1p - ry * ry * x1p * x1p;
  double coef, cxp, cyp;
  if (std::isfinite(num) && den >= std::numeric_limits<double>::min() && std::isfinite(den)) {
    coef = std::sqrt(std::max(0.0, num) / den);
    if (large_arc == sweep) coef = -coef;
    cxp = coef * rx * y1p / ry;
    cyp = -coef * ry * x1p / rx;
  } else {
    // Radii so large (or a chord so short) that the squares overflow or
    // vanish: the same centre from the chord in radius units, which a
    // hypotenuse keeps in range; otherwise the centre fell on the chord's
    // midpoint and a nearly straight arc became a half circle.
    const double u = x1p / rx, v = y1p / ry, h = std::hypot(u, v);
    coef = h > 0.0 ? std::sqrt(std::max(0.0, (1.0 - h) * (1.0 + h))) / h : 0.0;
    if (large_arc == sweep) coef = -coef;
    cxp = (rx / ry) * y1p * coef;
    cyp = -(ry / rx) * x1p * coef;
  }
  ArcCenter a;
  a.cx = c * cxp - s * cyp + (x1 + x2) / 2.0;
  a.cy = s * cxp + c * cyp + (y1 + y2) / 2.0;
  a.rx = rx;
  a.ry = ry;
  a.phi = phi;
  a.theta1 = std::atan2((y1p - cyp) / ry, (x1p - cxp) / rx);
  const double theta2 = std::atan2((-y1p - cyp) / ry, (-x1p - cxp) / rx);
  double d = theta2 - a.theta1;
  if (sweep && d < 0.0) d += kTwoPi;
  if (!sweep && d > 0.0) d -= kTwoPi;
  a.dtheta = d;
  return a;
}

std::vector<CubicBezier> convert_arc_to_beziers(const ArcCenter& arc, int pieces_per_quarter) {
  std::vector<CubicBezier> out;
  if (!std::isfinite(arc.theta1) || !std::isfinite(arc.dtheta) || arc.dtheta == 0.0) return out;
  const bool pos = arc.dtheta > 0.0;
  const double quarter = pieces_per_quarter > 1 ? kHalfPi / pieces_per_quarter : kHalfPi;
  const double step = pos ? quarter : -quarter;
  const double end = arc.theta1 + arc.dtheta;
  const double cos_phi = std::cos(arc.phi), sin_phi = std::sin(arc.phi);
  auto rot = [&](double x, double y) { return Point{cos_phi * x - sin_phi * y, sin_phi * x + cos_phi * y}; };
  auto P = [&](double t) { return Point{arc.cx, arc.cy} + rot(arc.rx * std::cos(t), arc.ry * std::sin(t)); };
  auto E = [&](double t) { return rot(-arc.rx * std::sin(t), arc.ry * std::cos(t)); };
  double a = arc.theta1;
  for (;;) {
    const double b = pos ? std::min(a + step, end) : std::max(a + step, end);
    const double k = 1.3333333333333333 * std::tan((b - a) * 0.25);
    const Point pa = P(a), pb = P(b);
    out.push_back({pa, pa + k * E(a), pb - k * E(b), pb});
    if (b == end) break;
    a = b;
  }
  return out;
}

std::vector<geo::Geometry> parse_svg_path_data(std::string_view d, const geo::Matrix& m, double scale_x,
                                               double scale_y, double tolerance, bool split_after_close,
                                               const std::function<bool()>* cancelled) {
  Builder b(m, scale_x, scale_y, tolerance, split_after_close);
  bool error = false;
  const bool any = run(d, b, error, cancelled);
  if (error && !any) throw lib::TolvikError(lib::ErrorKind::SvgInvalidPath, "no valid SVG path commands found");
  b.finish();
  return std::move(b.result);
}

}  // namespace tolvik::svg

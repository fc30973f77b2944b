/*
 * Writes a geometry's commands as absolute M, L, C and A path commands with three decimals, scaled
 * to the pixel frame and flipped to y down. The loop carries each end point over to the next
 * command, because an arc is stored as its centre's offset from that point, while SVG wants radii,
 * flags and an end.
 */
#include "svg/export.hpp"

#include <cmath>

#include "svg/number.hpp"

namespace tolvik::svg {

namespace {

constexpr double kTwoPi = 6.283185307179586;

void put(std::string& out, double v) {
  out += ' ';
  append_fixed(out, v, 3);
}

}  // namespace

std::string geometry_to_svg_path(const geo::Geometry& g, std::int32_t width, std::int32_t height) {
  std::string out;
  if (g.commands.empty()) return out;
  out.reserve(g.commands.size() * 24);
  const double W = width, H = height;
  auto X = [W](double x) { return x * W; };
  // At height 200, y = 0.25 becomes 150.
  auto Y = [H](double y) { return (1.0 - y) * H; };
  geo::Point p{};
  bool first = true;
  for (const geo::Command& c : g.commands) {
    if (!first) out += ' ';
    first = false;
    const geo::Point e = c.end.xy();
    switch (c.kind) {
      case geo::CommandKind::Move:
      case geo::CommandKind::Line:
        out += c.kind == geo::CommandKind::Move ? 'M' : 'L';
        put(out, X(e.x));
        put(out, Y(e.y));
        break;
      case geo::CommandKind::Bezier:
        out += 'C';
        put(out, X(c.a.x));
        put(out, Y(c.a.y));
        put(out, X(c.b.x));
        put(out, Y(c.b.y));
        put(out, X(e.x));
        put(out, Y(e.y));
        break;
      case geo::CommandKind::Arc: {
        const double r = std::hypot(c.a.x, c.a.y);
        const geo::Point ctr{p.x + c.a.x, p.y + c.a.y};
        const double a1 = std::atan2(p.y - ctr.y, p.x - ctr.x);
        const double a2 = std::atan2(e.y - ctr.y, e.x - ctr.x);
        double s = a2 - a1;
        // Flipping y reverses the sense of positive angles, so a clockwise arc takes sweep flag 1.
        const bool cw = c.b.z < 0.0;
        // Equal start and end angles mean a full turn. Otherwise the difference moves by one turn
        // when its sign disagrees with the direction: clockwise from 10 to 100 degrees, +90
        // becomes -270.
        if (std::abs(s) < 1e-9) {
          s = cw ? -kTwoPi : kTwoPi;
        } else if (cw && s > 1e-9) {
          s -= kTwoPi;
        } else if (!cw && s < -1e-9) {
          s += kTwoPi;
        }
        // Width and height may differ, so the circle becomes an axis-aligned ellipse with rotation
        // 0. The large-arc limit lies just above pi, so half of a full turn gets 0.
        auto arc = [&](double sweep, double x, double y) {
          out += 'A';
          put(out, r * W);
          put(out, r * H);
          out += " 0 ";
          out += std::abs(sweep) > 3.141592654589793 ? '1' : '0';
          out += ' ';
          out += cw ? '1' : '0';
          put(out, X(x));
          put(out, Y(y));
        };
        // An SVG arc whose written end is its start draws nothing, so a full
        // turn (or one that rounds to it) is written as two halves.
        std::string from, to;
        append_fixed(from, X(p.x), 3), append_fixed(from, Y(p.y), 3);
        append_fixed(to, X(e.x), 3), append_fixed(to, Y(e.y), 3);
        if (from == to && r > 0.0) {
          const double mid = a1 + s / 2.0;
          arc(s / 2.0, ctr.x + r * std::cos(mid), ctr.y + r * std::sin(mid));
          out += ' ';
          arc(s / 2.0, e.x, e.y);
        } else {
          arc(s, e.x, e.y);
        }
        break;
      }
    }
    p = e;
  }
  return out;
}

}  // namespace tolvik::svg

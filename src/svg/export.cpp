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
        const bool cw = c.b.z < 0.0;
        if (std::abs(s) < 1e-9) {
          s = cw ? -kTwoPi : kTwoPi;
        } else if (cw && s > 1e-9) {
          s -= kTwoPi;
        } else if (!cw && s < -1e-9) {
          s += kTwoPi;
        }
        const int large = std::abs(s) > 3.141592654589793 ? 1 : 0;
        out += 'A';
        put(out, r * W);
        put(out, r * H);
        out += " 0 ";
        out += large ? '1' : '0';
        out += ' ';
        out += cw ? '1' : '0';
        put(out, X(e.x));
        put(out, Y(e.y));
        break;
      }
    }
    p = e;
  }
  return out;
}

}  // namespace tolvik::svg

// The per-command operations that follow arcs and Bezier curves through the
// curve primitives.
#include <algorithm>
#include <cmath>

#include "geo/command.hpp"
#include "geo/curve.hpp"

namespace tolvik::geo {

std::optional<Rect> bounding_box(const Command& c, Point3 s) {
  switch (c.kind) {
    case CommandKind::Move:
      return std::nullopt;
    case CommandKind::Line:
      // fmin/fmax: a coordinate that is not a number loses to the other point's.
      return Rect{std::fmin(s.x, c.end.x), std::fmin(s.y, c.end.y), std::fmax(s.x, c.end.x),
                  std::fmax(s.y, c.end.y)};
    case CommandKind::Arc:
      // The box is worked out in XY, so the normal contributes only its turning direction.
      return get_arc_bounds(c.clockwise(), s.xy(), c.end.xy(), c.a.xy());
    case CommandKind::Bezier:
      return bezier::get_bezier_bounds(s.xy(), c.a.xy(), c.b.xy(), c.end.xy());
  }
  return std::nullopt;
}

std::optional<ClosestPoint> closest_point_to(const Command& c, Point3 s, Point p) {
  switch (c.kind) {
    case CommandKind::Move:
      return std::nullopt;
    case CommandKind::Line: {
      Point d = c.end.xy() - s.xy();
      double dd = dot(d, d);
      // A line too short to project onto is treated as its start point. For a line from (0, 0) to
      // (10, 0) and p = (12, 3), t is 1.2, clamped to 1, giving squared distance 4 + 9 = 13.
      double t = dd < 1e-12 ? 0.0 : dot(p - s.xy(), d) / dd;
      t = std::clamp(t, 0.0, 1.0);
      Point q = s.xy() + d * t;
      Point r = p - q;
      return ClosestPoint{q, t, dot(r, r)};
    }
    case CommandKind::Arc: {
      auto r = get_arc_closest_point(c.end, c.a, c.b, s, p);
      // An empty result from the arc search is passed on, so callers must test even for arcs.
      if (!r) return std::nullopt;
      return ClosestPoint{r->point, r->t, r->dist_sq};
    }
    case CommandKind::Bezier: {
      auto r = bezier::get_bezier_closest_point(s.xy(), c.a.xy(), c.b.xy(), c.end.xy(), p.x, p.y);
      return ClosestPoint{r.point, r.t, r.dist_sq};
    }
  }
  return std::nullopt;
}

// A move leaves the buffer empty; the other kinds put at least one segment in it.
void linearize(const Command& c, Point3 s, double resolution, std::vector<Segment3>& out) {
  out.clear();
  switch (c.kind) {
    case CommandKind::Move:
      return;
    case CommandKind::Line:
      out.emplace_back(s, c.end);
      return;
    case CommandKind::Arc:
      // The capped variant is used because this function has no way to report a rejected
      // resolution.
      linearize_arc_capped(c.end, c.a, c.b, s, resolution, out);
      return;
    case CommandKind::Bezier: {
      // z runs linearly along the curve.
      Point3 c1 = c.a, c2 = c.b;
      // Controls at one third and two thirds of the rise make the cubic's z linear: from 0 to 3
      // they sit at 1 and 2. The z values stored in the command are ignored.
      c1.z = (2.0 / 3.0) * s.z + (1.0 / 3.0) * c.end.z;
      c2.z = (1.0 / 3.0) * s.z + (2.0 / 3.0) * c.end.z;
      double len = distance(s, c1) + distance(c1, c2) + distance(c2, c.end);
      // A length of 10 at resolution 0.5 gives 20 steps. The bound below matches the limit above
      // which linearize_bezier throws.
      double n = std::max(2.0, std::ceil(len / resolution));
      // This operation cannot fail: absurd counts are bounded instead.
      if (!(n <= static_cast<double>(bezier::kMaxLinearizeSteps)))
        n = static_cast<double>(bezier::kMaxLinearizeSteps);
      auto segs = bezier::linearize_bezier(s, c1, c2, c.end, static_cast<std::size_t>(n));
      out.assign(segs.begin(), segs.end());
      return;
    }
  }
}

}  // namespace tolvik::geo

/*
 * Rewrites one command as straight moves, appended to the caller's list. The command's type picks
 * the branch: arcs and Béziers are flattened into points, and a scan line is cut where its power
 * changes. Each move copies the extra axes of the source command, while the power commands carry
 * none. The caller tracks the position, since every curve and scan line is measured from the point
 * passed in.
 */
#include "ops/container/linearize.hpp"

#include <type_traits>
#include <variant>

#include "geo/shape/arc.hpp"
#include "geo/shape/bezier.hpp"

namespace tolvik::ops::container {

namespace {

using geo::Point3;

OpNode line(Point3 p, const ExtraAxes& extra) {
  OpNode n = OpNode::of(cmd::LineTo{p});
  n.extra_axes = extra;
  return n;
}

void append_bezier(Point3 start, Point3 c1, Point3 c2, Point3 end, const ExtraAxes& extra,
                   std::vector<OpNode>& out) {
  // Kept per thread so that its capacity is reused from one curve to the next.
  thread_local std::vector<Point3> pts;
  pts.clear();
  pts.push_back(start);
  geo::shape::bezier::flatten_bezier(start, c1, c2, end, 1e-4, 0, pts);
  // Entry 0 is the start, where the head already stands, so output begins at 1.
  for (std::size_t k = 1; k < pts.size(); ++k) out.push_back(line(pts[k], extra));
}

}  // namespace

void append_linearized(const OpNode& c, Point3 p, std::vector<OpNode>& out) {
  const ExtraAxes& extra = c.extra_axes;
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, cmd::MoveTo>) {
          OpNode n = OpNode::of(cmd::MoveTo{v.end});
          n.extra_axes = extra;
          out.push_back(std::move(n));
        } else if constexpr (std::is_same_v<T, cmd::LineTo>) {
          out.push_back(line(v.end, extra));
        } else if constexpr (std::is_same_v<T, cmd::ArcTo>) {
          thread_local geo::shape::ArcSegments segs;
          // The sign of the normal's z carries the direction: -1 for clockwise, 1 for
          // counter-clockwise.
          const Point3 normal{0.0, 0.0, v.arc->clockwise ? -1.0 : 1.0};
          geo::shape::linearize_arc_capped(v.end, {v.arc->i, v.arc->j, 0.0}, normal, p, kArcResolution, segs);
          for (const auto& s : segs) out.push_back(line(s.second, extra));
        } else if constexpr (std::is_same_v<T, cmd::BezierTo>) {
          append_bezier(p, v.controls->control1, v.controls->control2, v.end, extra, out);
        } else if constexpr (std::is_same_v<T, cmd::QuadraticBezierTo>) {
          // Degree elevation: the same curve as a cubic.
          const Point3 q = v.control, e = v.end;
          // Each cubic control lies two thirds of the way from its end point to q: x values 0, 3,
          // 6 give controls at 2 and 4.
          append_bezier(p, p + (q - p) * (2.0 / 3.0), e + (q - e) * (2.0 / 3.0), e, extra, out);
        } else if constexpr (std::is_same_v<T, cmd::ScanLine>) {
          const auto& b = *v.power_values;
          const std::size_t n = b.size();
          // Leaves the visitor before b[0] is read.
          if (n == 0) return;
          out.push_back(OpNode::of(cmd::SetPower{b[0] / 255.0}));
          const Point3 d = v.end - p;
          for (std::size_t i = 1; i < n; ++i) {
            // Byte i begins at fraction i/n of the line, so bytes 10, 10, 20, 20 give power
            // 10/255, a line to the midpoint, power 20/255 and a line to the end.
            if (b[i] == b[i - 1]) continue;
            out.push_back(line(p + d * (static_cast<double>(i) / static_cast<double>(n)), extra));
            out.push_back(OpNode::of(cmd::SetPower{b[i] / 255.0}));
          }
          out.push_back(line(v.end, extra));
        }
      },
      c.category);
}

}  // namespace tolvik::ops::container

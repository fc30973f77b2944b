// Whole-path measures and queries.
#include <algorithm>
#include <cmath>
#include <limits>

#include "geo/curve.hpp"
#include "geo/geometry.hpp"
#include "geo/math.hpp"
#include "geo/query.hpp"

namespace tolvik::geo {

// The end points are folded in first; two further passes then widen the box by the arcs and the
// Beziers, whose curves can bulge beyond their ends.
Rect geometry_rect(const Geometry& g) {
  if (g.empty()) return {};
  constexpr double inf = std::numeric_limits<double>::infinity();
  // The inverted infinities let the first folded point set all four sides. The early return above
  // keeps them from leaking out for an empty path.
  double x0 = inf, y0 = inf, x1 = -inf, y1 = -inf;
  auto fold = [&](double x, double y) {
    x0 = std::min(x0, x);
    y0 = std::min(y0, y);
    x1 = std::max(x1, x);
    y1 = std::max(y1, y);
  };
  for (const Command& c : g.commands) fold(c.end.x, c.end.y);
  Point prev{0, 0};
  for (const Command& c : g.commands) {
    if (c.is_arc()) {
      Rect r = get_arc_bounds(c.clockwise(), prev, c.end.xy(), c.a.xy());
      fold(r.x_min, r.y_min);
      fold(r.x_max, r.y_max);
    }
    // Updated for moves and lines as well, because whatever command comes before an arc supplies
    // its start.
    prev = c.end.xy();
  }
  prev = {0, 0};
  for (const Command& c : g.commands) {
    if (c.is_bezier()) {
      Rect r = bezier::get_bezier_bounds(prev, c.a.xy(), c.b.xy(), c.end.xy());
      fold(r.x_min, r.y_min);
      fold(r.x_max, r.y_max);
    }
    prev = c.end.xy();
  }
  return {x0, y0, x1, y1};
}

std::vector<std::size_t> segments_in_frame(const Geometry& g, double x1, double y1, double x2, double y2) {
  // The two corners may be given in any order, so they are sorted before the overlap test.
  double lx = std::min(x1, x2), ly = std::min(y1, y2), hx = std::max(x1, x2), hy = std::max(y1, y2);
  std::vector<std::size_t> out;
  Point3 prev;
  for (std::size_t i = 0; i < g.commands.size(); ++i) {
    const Command& c = g.commands[i];
    if (auto b = bounding_box(c, {prev.x, prev.y, 0.0})) {
      if (b->x_min <= hx && b->y_min <= hy && lx <= b->x_max && ly <= b->y_max) out.push_back(i);
    }
    prev = c.end;
  }
  return out;
}

// Two walks: the first sums the drawn length so that distances can be clamped to it, the second
// hands out positions. The cursor never goes back, so distances should be ascending. With a move
// and two lines of length 4, {5, 2} gives index 2 at t 0.25, then index 2 again at t 0.
std::vector<PathPositionAt> get_positions_at_distances(const Geometry& g, const std::vector<double>& distances) {
  std::vector<PathPositionAt> out;
  if (g.empty() || distances.empty()) return out;
  out.reserve(distances.size());
  double total = 0.0;
  Point3 prev;
  for (const Command& c : g.commands) {
    if (!c.is_move()) total += length(c, prev);
    prev = c.end;
  }
  // NaN totals would clamp every distance to NaN; walk with 0 instead.
  if (std::isnan(total)) total = 0.0;
  std::size_t cursor = 0;
  double cum = 0.0;
  prev = {};
  for (std::size_t i = 0; i < g.commands.size() && cursor < distances.size(); ++i) {
    const Command& c = g.commands[i];
    Point3 start = prev;
    prev = c.end;
    if (c.is_move()) continue;
    double len = length(c, start);
    // Skips commands too short to divide by; the negated form also skips a NaN length.
    if (!(len >= 1e-9)) continue;
    while (cursor < distances.size()) {
      double d = std::clamp(distances[cursor], 0.0, total);
      // The slack keeps a distance that falls on a joint with the earlier command, despite
      // rounding in the running sum; t is capped at 1 for the same reason.
      if (d > cum + len + 1e-9) break;
      double t = std::min(1.0, std::max(d - cum, 0.0) / len);
      auto p = point_at(c, start, t);
      out.push_back({i, t, p ? p->xy() : start.xy()});
      ++cursor;
    }
    cum += len;
  }
  const Command& last = g.commands.back();
  // Distances the walk could not place, such as those on a path made only of moves, land on the
  // end of the last command.
  for (; cursor < distances.size(); ++cursor) out.push_back({g.commands.size() - 1, 1.0, last.end.xy()});
  return out;
}

namespace query {

// Tracks the current point through moves without measuring them, so a list of moves alone gives no
// result. A NaN squared distance never compares below the best and is passed over.
std::optional<PathPosition> find_closest_point_on_path_from_array(std::span<const Command> commands, double x,
                                                                  double y) {
  double best = std::numeric_limits<double>::infinity();
  std::optional<PathPosition> result;
  Point3 cur;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    const Command& c = commands[i];
    if (!c.is_move()) {
      if (auto r = closest_point_to(c, cur, {x, y}); r && r->dist_sq < best) {
        best = r->dist_sq;
        result = PathPosition{i, r->t, r->point};
      }
    }
    cur = c.end;
  }
  return result;
}

}  // namespace query

namespace math {

namespace {

double at(const Matrix4x4& m, int r, int c) { return m[static_cast<std::size_t>(4 * c + r)]; }

}  // namespace

Point3 transform_point(const Matrix4x4& m, Point3 p) {
  return {at(m, 0, 0) * p.x + at(m, 0, 1) * p.y + at(m, 0, 2) * p.z + at(m, 0, 3),
          at(m, 1, 0) * p.x + at(m, 1, 1) * p.y + at(m, 1, 2) * p.z + at(m, 1, 3),
          at(m, 2, 0) * p.x + at(m, 2, 1) * p.y + at(m, 2, 2) * p.z + at(m, 2, 3)};
}

// Takes one of three routes for an arc: a pure translation moves only its end, a similarity also
// maps offset and normal, and anything else turns it into lines. The output can therefore hold
// more commands than the input, and indices into the two lists need not match.
std::vector<Command> apply_affine_transform_to_array(std::span<const Command> commands, const Matrix4x4& m) {
  std::vector<Command> out;
  if (commands.empty()) return out;
  double a = at(m, 0, 0), b = at(m, 1, 0), c = at(m, 0, 1), d = at(m, 1, 1);
  double sx2 = a * a + b * b, sy2 = c * c + d * d;
  // A circle maps to a circle only under a similarity: equal column lengths
  // and orthogonal columns (a shear of equal lengths would make wrong circles).
  double tol = 1e-9 * std::max(1.0, std::max(sx2, sy2));
  // Uniform scaling by 2 gives column lengths squared of 4 and 4 and passes; scaling by 2 and 1
  // gives 4 and 1 and fails.
  bool similarity = !(std::fabs(sx2 - sy2) > tol) && !(std::fabs(a * c + b * d) > tol);
  // A negative determinant means the map reverses the turning direction.
  bool mirrored = a * d - c * b < 0;
  // The linear part leaves 3D offsets and normals as they are.
  bool pure_translation = a == 1 && b == 0 && c == 0 && d == 1 && at(m, 2, 2) == 1 && at(m, 0, 2) == 0 &&
                          at(m, 1, 2) == 0 && at(m, 2, 0) == 0 && at(m, 2, 1) == 0;
  out.reserve(commands.size());
  Point3 cur;
  ArcSegments pieces;
  for (const Command& cmd : commands) {
    Command n = cmd;
    n.end = transform_point(m, cmd.end);
    if (cmd.is_bezier()) {
      n.a = transform_point(m, cmd.a);
      n.b = transform_point(m, cmd.b);
      out.push_back(n);
    } else if (cmd.is_arc()) {
      // Only a normal along z describes a circle lying in the XY plane.
      bool in_xy = cmd.b.x == 0 && cmd.b.y == 0;
      if (pure_translation) {
        out.push_back(n);
      } else if (similarity && in_xy) {
        // The offset is a vector from the start to the center, so it takes the linear part without
        // the translation.
        n.a = {a * cmd.a.x + c * cmd.a.y, b * cmd.a.x + d * cmd.a.y, 0.0};
        bool cw = cmd.clockwise();
        // Mirroring swaps the direction: a clockwise arc under x -> -x has cw and mirrored both
        // true, so it gets +1 and runs counterclockwise.
        n.b = {0.0, 0.0, (cw != mirrored) ? -1.0 : 1.0};
        out.push_back(n);
      } else {
        // The image is no circle in XY: follow it with lines.
        linearize_arc_capped(cmd.end, cmd.a, cmd.b, cur, 0.1, pieces);
        // The pieces are computed in source coordinates and mapped afterwards. Only the second
        // point of a piece is emitted, since a line starts where the previous command ended.
        for (const auto& seg : pieces) out.push_back(Command::line(transform_point(m, seg.second)));
      }
    } else {
      out.push_back(n);
    }
    // Must stay the unmapped end, because the next arc is cut up in source space.
    cur = cmd.end;
  }
  return out;
}

// Builds one matrix that takes the anchor to origin, one source width to p_width and one source
// height to p_height, then applies it to the commands.
Geometry map_geometry_to_frame(const Geometry& g, Point origin, Point p_width, Point p_height,
                               std::optional<double> anchor_x, std::optional<double> anchor_y,
                               std::optional<double> stable_src_width, std::optional<double> stable_src_height) {
  if (g.empty()) return {};
  Rect r = geometry_rect(g);
  double width = stable_src_width ? *stable_src_width : r.x_max - r.x_min;
  double height = stable_src_height ? *stable_src_height : r.y_max - r.y_min;
  // A straight horizontal or vertical path has no extent on one axis: that
  // axis is left unscaled rather than the whole path dropped.
  double sx = width < 1e-9 ? 1.0 : 1.0 / width;
  double sy = height < 1e-9 ? 1.0 : 1.0 / height;
  // The anchor is the source point that lands on origin; without one it is the low corner of the
  // box.
  double ax = anchor_x ? *anchor_x : r.x_min;
  double ay = anchor_y ? *anchor_y : r.y_min;
  Point u = p_width - origin, v = p_height - origin;
  // M = F * S * T, column-major, fourth row unused.
  Matrix4x4 m{};
  m[0] = u.x * sx;
  m[1] = u.y * sx;
  m[4] = v.x * sy;
  m[5] = v.y * sy;
  m[10] = 1.0;
  // Chosen so that the anchor maps exactly to origin. For a box from x = 10 to 30, with origin (0,
  // 0) and p_width (100, 0), m[0] is 5 and m[12] is -50, so 10 goes to 0 and 30 to 100.
  m[12] = origin.x - u.x * sx * ax - v.x * sy * ay;
  m[13] = origin.y - u.y * sx * ax - v.y * sy * ay;
  m[15] = 1.0;
  Geometry out;
  out.commands = apply_affine_transform_to_array(g.commands, m);
  // Mapped along with the commands so that a later close_path on the result returns to the mapped
  // start.
  out.last_move_to = transform_point(m, g.last_move_to);
  out.uniform_scalable = g.uniform_scalable;
  return out;
}

}  // namespace math

}  // namespace tolvik::geo

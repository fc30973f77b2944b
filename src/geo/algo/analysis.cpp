/*
 * Flattens a subpath of commands into XY vertices and reads its area, direction and outward side
 * from the shoelace sum over them. The sign of that sum decides both the winding and the side a
 * normal points to. Nothing is cached, so area, winding and normal queries flatten the subpath
 * again on each call.
 */
#include "geo/algo/analysis.hpp"

#include <cmath>
#include <stdexcept>

namespace tolvik::geo::algo {

namespace {
constexpr double kVertexResolution = 0.1;
constexpr double kClosedEps = 1e-9;
constexpr double kAreaEps = 1e-9;
}  // namespace

bool is_closed_vertex_list(const std::vector<Point>& v) {
  if (v.size() < 3) return false;
  return std::abs(v.front().x - v.back().x) < kClosedEps && std::abs(v.front().y - v.back().y) < kClosedEps;
}

double get_vertex_list_signed_area(const std::vector<Point>& v) {
  if (!is_closed_vertex_list(v)) return 0.0;
  double sum = 0.0;
  // For the square (0,0), (2,0), (2,2), (0,2), (0,0) the terms are 0, 4, 4, 0, so the sum is 8 and
  // the area 4.
  for (std::size_t k = 0; k + 1 < v.size(); ++k) sum += v[k].x * v[k + 1].y - v[k + 1].x * v[k].y;
  return 0.5 * sum;
}

std::vector<Point> get_subpath_vertices_from_array(const std::vector<Command>& commands, std::size_t start) {
  std::vector<Point> out;
  if (start >= commands.size()) return out;
  // Only the end point of command `start` is used, whatever its kind; its own shape adds no
  // vertices.
  const Point3 first = commands[start].end;
  out.push_back(first.xy());
  std::vector<Segment3> segs;
  for (std::size_t i = start + 1; i < commands.size() && !commands[i].is_move(); ++i) {
    const Point last = out.back();
    linearize(commands[i], Point3{last.x, last.y, first.z}, kVertexResolution, segs);
    for (const Segment3& s : segs) out.push_back(s.second.xy());
  }
  return out;
}

double get_subpath_area_from_array(const std::vector<Command>& commands, std::size_t start) {
  return get_vertex_list_signed_area(get_subpath_vertices_from_array(commands, start));
}

double get_area_from_array(const std::vector<Command>& commands) {
  if (commands.empty() || !commands.front().is_move()) return 0.0;
  double sum = 0.0;
  for (std::size_t i = 0; i < commands.size(); ++i)
    if (commands[i].is_move()) sum += get_subpath_area_from_array(commands, i);
  // The absolute value is taken after summing, so opposite windings subtract: a ccw outline of 100
  // with a cw hole of 20 gives 80, but 120 if both run the same way.
  return std::abs(sum);
}

std::optional<Point> get_outward_normal_at_from_array(const std::vector<Command>& commands, std::size_t index,
                                                      double t) {
  if (index >= commands.size()) throw std::out_of_range("command index out of range");
  std::size_t s = 0;
  // Counts down from `index` to 0 without unsigned wrap-around. With no Move found, s stays 0.
  for (std::size_t i = index + 1; i-- > 0;) {
    if (commands[i].is_move()) {
      s = i;
      break;
    }
  }
  const double a = get_subpath_area_from_array(commands, s);
  if (std::abs(a) < kAreaEps) return std::nullopt;
  const Point3 start = index == 0 ? Point3{} : commands[index - 1].end;
  const auto tan = tangent_at(commands[index], start, t);
  if (!tan) return std::nullopt;
  // A ccw subpath has its inside on the left of travel, so outward is the tangent turned right:
  // (1, 0) gives (0, -1).
  if (a > 0.0) return Point{tan->y, -tan->x};
  return Point{-tan->y, tan->x};
}

std::vector<Point> remove_duplicates(const std::vector<Point>& points) {
  std::vector<Point> out;
  for (const Point& p : points) {
    bool seen = false;
    for (const Point& q : out) {
      if (q.x == p.x && q.y == p.y) {
        seen = true;
        break;
      }
    }
    if (!seen) out.push_back(p);
  }
  return out;
}

Winding get_path_winding_order(const std::vector<Command>& commands, std::size_t start) {
  const double a = get_subpath_area_from_array(commands, start);
  if (std::abs(a) < kAreaEps) return Winding::Unknown;
  return a > 0.0 ? Winding::Ccw : Winding::Cw;
}

const char* winding_name(Winding w) {
  switch (w) {
    case Winding::Ccw: return "ccw";
    case Winding::Cw: return "cw";
    case Winding::Unknown: break;
  }
  return "unknown";
}

}  // namespace tolvik::geo::algo

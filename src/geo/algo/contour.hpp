#pragma once
// Contours of a command list and their containment hierarchy. Depth parity
// tells solids from holes: even depth bounds material, odd depth is a hole.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "geo/geometry.hpp"
#include "geo/types.hpp"

namespace tolvik::geo::algo {

// One contour per subpath; leading commands before the first Move form a
// contour of their own. Each gets last_move_to = its first end point.
std::vector<Geometry> split_into_contours(const Geometry& geometry);

// At least 2 commands, a leading Move, and first and last end point within
// 1e-6 in 3D.
bool is_contour_closed(const Geometry& contour);

struct ValidContour {
  const Geometry* contour = nullptr;  // points into the input list
  std::vector<Point> vertices;        // get_subpath_vertices_from_array(commands, 0)
  bool closed = true;
};
// Closed contours whose exact bounding box has width * height > 1e-9, in input order.
std::vector<ValidContour> get_valid_contours_data(const std::vector<Geometry>& contours);

struct ContourInfo {
  std::vector<Point> points;  // command end points of the first subpath
  Rect bbox;                  // exact box, curves included
  Point first_point;          // points[0], or (0, 0)
};

struct ContourEnvelope {
  Rect bbox;
  std::size_t index = 0;
};

inline constexpr std::size_t kNoParent = std::numeric_limits<std::size_t>::max();

struct ContourHierarchy {
  std::vector<std::optional<ContourInfo>> contours;  // absent: invalid contour
  std::vector<std::int32_t> depths;                  // -1: invalid contour
  std::vector<std::size_t> parents;                  // kNoParent: none

  // Detaches every contour that crosses its parent and re-attaches it to the
  // smallest non-crossing container of its first point, then recomputes all
  // depths from the parent chains.
  void filter_parents(const std::function<bool(std::size_t, std::size_t)>& crosses);
};

// Whether `ring` lies inside `container`, judged by its first point. A ring
// that starts on the container's boundary (a notch drawn against its outline,
// a part touching its hole) is judged by its first vertex off that boundary,
// or else by its first edge midpoint off it, so that where the ring happens
// to start does not decide; a ring lying wholly on the boundary is not inside.
bool ring_inside(const std::vector<Point>& ring, const std::vector<Point>& container);

ContourHierarchy build_hierarchy(const std::vector<const Geometry*>& contours);
ContourHierarchy build_hierarchy(const std::vector<Geometry>& contours);

using SolidHoleMap = std::unordered_map<std::size_t, std::vector<std::size_t>>;
// Every even-depth contour mapped to its direct (odd-depth) holes.
SolidHoleMap group_solids_and_holes(const ContourHierarchy& hierarchy);

// (inner indices, outer indices): odd depths first, even depths second;
// invalid contours in neither.
std::pair<std::vector<std::size_t>, std::vector<std::size_t>> split_inner_and_outer_contours(
    const std::vector<const Geometry*>& contours);
std::pair<std::vector<std::size_t>, std::vector<std::size_t>> split_inner_and_outer_contours(
    const std::vector<Geometry>& contours);

// Closed polygons of the linearised subpaths (tolerance bounds the pieces).
std::vector<Polygon> to_polygons(const Geometry& g, double tolerance);
// (outer polygons, island polygons) by containment depth (even, odd).
std::pair<std::vector<Polygon>, std::vector<Polygon>> split_inner_and_outer_polygons(const Geometry& g);

}  // namespace tolvik::geo::algo

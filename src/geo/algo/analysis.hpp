#pragma once
// Measures of command lists one subpath at a time: flattened vertex lists,
// signed and total areas, winding and outward normals.
#include <cstddef>
#include <optional>
#include <vector>

#include "geo/command.hpp"
#include "geo/types.hpp"

namespace tolvik::geo::algo {

// At least 3 points, first and last within 1e-9 on each axis (strictly).
bool is_closed_vertex_list(const std::vector<Point>& vertices);
// Shoelace sum without a closing term (the last vertex closes the ring);
// 0 for a vertex list that is not closed. Positive is counter-clockwise.
double get_vertex_list_signed_area(const std::vector<Point>& vertices);

// The subpath at `start`: command `start` and every later command up to the
// next Move. Arcs and Beziers are flattened at resolution 0.1; z is dropped.
// Empty when `start` is not a valid index.
std::vector<Point> get_subpath_vertices_from_array(const std::vector<Command>& commands, std::size_t start);
// Signed area of the subpath's vertex list.
double get_subpath_area_from_array(const std::vector<Command>& commands, std::size_t start);
// |sum of the signed areas of all subpaths|; 0 when the list does not start
// with a Move.
double get_area_from_array(const std::vector<Command>& commands);
// The unit normal pointing out of the subpath holding command `index`, at its
// parameter t. None for a Move or a subpath without area.
// Throws std::out_of_range when `index` is not a valid index.
std::optional<Point> get_outward_normal_at_from_array(const std::vector<Command>& commands, std::size_t index,
                                                      double t);
// First occurrence of every (x, y) kept, order preserved; exact comparison.
std::vector<Point> remove_duplicates(const std::vector<Point>& points);

enum class Winding { Ccw, Cw, Unknown };
// Unknown when |signed area| < 1e-9.
Winding get_path_winding_order(const std::vector<Command>& commands, std::size_t start);
// "ccw", "cw" or "unknown".
const char* winding_name(Winding w);

}  // namespace tolvik::geo::algo

#pragma once
// Affine transforms of command lists and the mapping of a path into a frame.
#include <optional>
#include <span>
#include <vector>

#include "geo/geometry.hpp"
#include "geo/matrix.hpp"

namespace tolvik::geo::math {

// Maps every end and control point by the 4x4 matrix (fourth row unread).
// Arcs stay arcs only under a similarity of the XY block; otherwise they
// become the lines that follow their true image.
std::vector<Command> apply_affine_transform_to_array(std::span<const Command> commands, const Matrix4x4& m);

Point3 transform_point(const Matrix4x4& m, Point3 p);

// Scales the path's box (or the stable size) to the unit square and lays that
// onto the parallelogram origin -> p_width, origin -> p_height.
Geometry map_geometry_to_frame(const Geometry& g, Point origin, Point p_width, Point p_height,
                               std::optional<double> anchor_x = {}, std::optional<double> anchor_y = {},
                               std::optional<double> stable_src_width = {},
                               std::optional<double> stable_src_height = {});

}  // namespace tolvik::geo::math

#pragma once
// Pocket triangulation and prism meshes.
#include <functional>
#include <string>
#include <variant>

#include "geo/types.hpp"
#include "mesh/types.hpp"

namespace tolvik::mesh {

// A constrained Delaunay mesh of `outer` (offset inward by `tool_radius`)
// with `holes` as constraints and a grid of Steiner points whose pitch
// follows from `min_angle`. Validation failures come back as the message;
// a triangulation failure (refused boundary point, crossing rings) throws
// std::runtime_error. `cancelled` is polled throughout; when it answers true
// the build throws lib::TolvikError of kind Cancelled.
std::variant<TriangleMesh, std::string> build_triangle_mesh(const geo::Polygon& outer, const geo::Polygons& holes,
                                                            double tool_radius, double min_angle,
                                                            const std::function<bool()>& cancelled = {});

// The `min_angle` that makes the grid pitch approach `target_edge_len`.
double uniform_min_angle(const geo::Polygon& outer, double target_edge_len);

// A counter-clockwise copy of the ring.
geo::Polygon to_ccw(const geo::Polygon& ring);

// Appends the wall quads of one ring; `next_index` counts the vertices.
void push_ring_walls(PrismMesh& mesh, const geo::Polygon& ring, bool flip, std::uint32_t& next_index, double z_top,
                     double z_bot, double uv_scale);

std::variant<PrismMesh, std::string> build_prism_mesh(const geo::Polygon& outer, const geo::Polygons& holes,
                                                      double thickness, double uv_scale, double z_top);

}  // namespace tolvik::mesh

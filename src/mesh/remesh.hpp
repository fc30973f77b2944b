#pragma once
// One refinement pass: halve every long edge with a free end and triangulate again.
#include <functional>

#include "geo/types.hpp"
#include "mesh/types.hpp"

namespace tolvik::mesh {

// Faces survive when their centroid lies inside `outer` and outside the
// islands of the input mesh (its inner-tagged boundary loops). A point or
// constraint the triangulation rejects throws std::runtime_error. `cancelled`
// is polled throughout; when it answers true the pass throws
// lib::TolvikError of kind Cancelled.
TriangleMesh remesh(const TriangleMesh& mesh, const geo::Polygon& outer, double max_edge_len,
                    const std::function<bool()>& cancelled = {});

}  // namespace tolvik::mesh

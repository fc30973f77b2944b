#pragma once
// A spiral toolpath traced across a mesh along the level curves of a field,
// drifting up its gradient.
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "geo/types.hpp"
#include "mesh/types.hpp"

namespace tolvik::mesh {

// `cancelled` is polled every few thousand crossings; when it answers true
// the trace ends with the path so far.
std::variant<std::vector<geo::Point3>, std::string> trace_spiral(const TriangleMesh& mesh, const std::vector<double>& u,
                                                                 double step_over,
                                                                 std::optional<geo::Point> start_point,
                                                                 const std::function<bool()>& cancelled = {});

}  // namespace tolvik::mesh

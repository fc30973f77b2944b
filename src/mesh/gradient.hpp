#pragma once
// The piecewise-constant gradient of a linearly interpolated vertex field.
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "mesh/types.hpp"

namespace tolvik::mesh {

using Gradient = std::pair<double, double>;

// The message when u does not have one value per vertex.
std::string field_length_message(const TriangleMesh& mesh, const std::vector<double>& u);

std::variant<std::vector<Gradient>, std::string> compute_gradient_field(const TriangleMesh& mesh,
                                                                        const std::vector<double>& u);

}  // namespace tolvik::mesh

#pragma once
// Affine maps of whole sequences. Arcs stay arcs under rotations, mirrors,
// translations and uniform XY scaling; when the matrix scales X and Y
// differently they become the 0.1 mm chords of their image.
#include <vector>

#include "geo/matrix.hpp"
#include "ops/container/ops.hpp"

namespace tolvik::ops::transform {

using container::Ops;
using geo::Matrix4x4;

// Column-major 4x4 (row r, column c at m[4c + r]); the fourth row is unread.
Matrix4x4 translation_matrix(double dx, double dy, double dz);
Matrix4x4 scaling_matrix(double sx, double sy, double sz);
// T(pivot)·R(angle)·T(−pivot), counter-clockwise for a positive angle.
Matrix4x4 rotation_matrix(double angle_deg, double pivot_x, double pivot_y);

// Appends the image of `commands` under `m` to `out`.
void transform_into(const std::vector<OpNode>& commands, const Matrix4x4& m, std::vector<OpNode>& out);
// In place (one new list, swapped in); the last move-to point is mapped too.
void transform(Ops& ops, const Matrix4x4& m);
void rotate(Ops& ops, double angle_deg, double pivot_x, double pivot_y);
void translate(Ops& ops, double dx, double dy, double dz);

}  // namespace tolvik::ops::transform

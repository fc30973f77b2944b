// Laplace cases Python cannot build: the mesh builders always tag an outer ring.
#include <gtest/gtest.h>

#include <stdexcept>

#include "mesh/laplace.hpp"

namespace {

using tolvik::mesh::BoundaryTag;
using tolvik::mesh::TriangleMesh;

// Four corners share the given tag and a Free centre vertex joins them as a fan of four triangles.
TriangleMesh square(BoundaryTag corner) {
  TriangleMesh m;
  m.vertices = {{0, 0}, {2, 0}, {2, 2}, {0, 2}, {1, 1}};
  m.triangles = {{0, 1, 4}, {1, 2, 4}, {2, 3, 4}, {3, 0, 4}};
  m.boundary_tags = {corner, corner, corner, corner, BoundaryTag::Free};
  return m;
}

TEST(MeshLaplace, NoOuterVertexGivesZerosAndOneResidual) {
  const auto [u, hist] = tolvik::mesh::solve_laplace_with_history(square(BoundaryTag::Inner));
  EXPECT_EQ(u, std::vector<double>(5, 0.0));
  // With nothing to solve, the history still has one entry, 0.
  EXPECT_EQ(hist, std::vector<double>{0.0});
}

TEST(MeshLaplace, CentreOfOuterSquareIsOne) {
  const auto u = tolvik::mesh::solve_laplace(square(BoundaryTag::Outer));
  // All corners are held at 1, so the centre, which balances them, must be 1 as well.
  EXPECT_NEAR(u[4], 1.0, 1e-12);
}

TEST(MeshLaplace, BrokenMeshIsAnError) {
  TriangleMesh m = square(BoundaryTag::Outer);
  // The mesh has 5 vertices, so index 9 does not exist.
  m.triangles.push_back({0, 1, 9});
  EXPECT_THROW(tolvik::mesh::solve_laplace(m), std::out_of_range);
}

TEST(MeshLaplace, SparseProductChecksColumns) {
  // Row 0 holds 2 in column 0; row 1 holds 1 and 3. Times (1, 2) this gives 2 and 1 + 6 = 7.
  tolvik::mesh::CsrMatrix a{2, 2, {0, 1, 3}, {0, 0, 1}, {2.0, 1.0, 3.0}};
  EXPECT_EQ(tolvik::mesh::sparse_mat_vec_mul(a, {1.0, 2.0}), (std::vector<double>{2.0, 7.0}));
  EXPECT_THROW(tolvik::mesh::sparse_mat_vec_mul(a, {1.0}), std::out_of_range);
}

}  // namespace

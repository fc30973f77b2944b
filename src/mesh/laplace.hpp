#pragma once
// Laplace's equation over a boundary-tagged mesh: linear elements, outer
// vertices held at 1, inner at 0, solved by unpreconditioned CG.
#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

#include "mesh/types.hpp"

namespace tolvik::mesh {

// Compressed-row matrix.
struct CsrMatrix {
  std::size_t rows = 0, cols = 0;
  std::vector<std::size_t> row_offsets;  // rows + 1
  std::vector<std::size_t> columns;
  std::vector<double> values;
};

// Throws std::out_of_range when a column is not below x.size().
std::vector<double> sparse_mat_vec_mul(const CsrMatrix& a, const std::vector<double>& x);

// `cancelled` is polled between iterations; when it answers true the solve
// stops and returns the iterate it has.
std::vector<double> solve_laplace(const TriangleMesh& mesh, std::size_t max_iter = 1000, double tolerance = 1e-8,
                                  const std::function<bool()>& cancelled = {});
std::pair<std::vector<double>, std::vector<double>> solve_laplace_with_history(
    const TriangleMesh& mesh, std::size_t max_iter = 1000, double tolerance = 1e-8,
    const std::function<bool()>& cancelled = {});

}  // namespace tolvik::mesh

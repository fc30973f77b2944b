// Eigen stays in this file: it converts the triplets (summing duplicates) and
// does the sparse products; the CG loop is ours, with an absolute tolerance.
#include <Eigen/SparseCore>

#include <cmath>
#include <stdexcept>

#include "mesh/laplace.hpp"

namespace tolvik::mesh {
namespace {

using SpMat = Eigen::SparseMatrix<double, Eigen::RowMajor, std::ptrdiff_t>;
using Vec = Eigen::VectorXd;

// A plain running sum, in index order.
double dot(const Vec& a, const Vec& b) {
  double s = 0.0;
  const double *pa = a.data(), *pb = b.data();
  for (Eigen::Index i = 0, n = a.size(); i < n; ++i) s += pa[i] * pb[i];
  return s;
}

// The linear system for the vertex values. Rows and columns of fixed vertices are reduced to the
// identity, which keeps the matrix symmetric as CG needs.
struct System {
  SpMat a;
  Vec rhs;
};

// Builds the stiffness entries triangle by triangle, then eliminates the fixed vertices, moving
// their known values to the right-hand side. A free vertex that no kept triangle touches ends with
// an empty row and a zero right-hand side, so CG leaves it at 0.
System assemble(const TriangleMesh& mesh) {
  const std::size_t n = mesh.vertices.size();
  check_mesh(mesh, false);
  std::vector<Eigen::Triplet<double, std::ptrdiff_t>> elem;
  elem.reserve(mesh.triangles.size() * 9);
  for (const Triangle& t : mesh.triangles) {
    const geo::Point &p0 = mesh.vertices[t[0]], &p1 = mesh.vertices[t[1]], &p2 = mesh.vertices[t[2]];
    const double b[3] = {p1.y - p2.y, p2.y - p0.y, p0.y - p1.y};
    const double c[3] = {p2.x - p1.x, p0.x - p2.x, p1.x - p0.x};
    // Twice the area, taken absolute so that the winding does not flip the sign of the element
    // matrix.
    const double d = std::fabs((p0.x - p2.x) * (p1.y - p2.y) - (p2.x - p1.x) * (p2.y - p0.y));
    if (d < 1e-30) continue;
    const double inv = 1.0 / d;
    for (int r = 0; r < 3; ++r)
      for (int s = 0; s < 3; ++s) {
        // K is symmetric: take (min, max) so mirrored entries are bit-identical.
        const int lo = std::min(r, s), hi = std::max(r, s);
        // For corners (0,0), (1,0), (0,1), d is 1 and the entry for corner 0 with itself is (1 +
        // 1) * 0.5 = 1.
        const double k = (b[lo] * b[hi] + c[lo] * c[hi]) * inv * 0.5;
        elem.emplace_back(static_cast<std::ptrdiff_t>(t[r]), static_cast<std::ptrdiff_t>(t[s]), k);
      }
  }

  std::vector<std::uint8_t> fixed(n, 0), present(n, 0);
  std::vector<double> value(n, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    const auto tag = static_cast<std::uint8_t>(mesh.boundary_tags[i]);
    if (tag == 0 || tag == 1) {
      fixed[i] = 1;
      value[i] = tag == 0 ? 1.0 : 0.0;
    }
  }
  System sys;
  sys.rhs = Vec::Zero(static_cast<Eigen::Index>(n));
  std::vector<Eigen::Triplet<double, std::ptrdiff_t>> reduced;
  reduced.reserve(elem.size() + n);
  for (const auto& e : elem) {
    const auto r = static_cast<std::size_t>(e.row()), c = static_cast<std::size_t>(e.col());
    if (fixed[r]) {
      // Duplicate triplets are summed, so the unit diagonal may go in just once: a vertex shared
      // by six triangles would otherwise get 6 there and solve to a sixth of its value.
      if (r == c && !present[r]) {
        reduced.emplace_back(e.row(), e.row(), 1.0);
        present[r] = 1;
      }
      // Each coupling occurs as (r, c) and (c, r); r <= c lets one of the two through, here or in
      // the branch below. With vertex 2 fixed at 1, vertex 5 free and k = -0.5, (2, 5) adds 0.5 to
      // rhs[5] and (5, 2) is skipped.
      if (r <= c && !fixed[c]) sys.rhs[e.col()] -= e.value() * value[r];
    } else if (fixed[c]) {
      if (r <= c) sys.rhs[e.row()] -= e.value() * value[c];
    } else {
      reduced.push_back(e);
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (!fixed[i]) continue;
    // A fixed vertex in no kept triangle has had no diagonal entry yet.
    if (!present[i]) {
      reduced.emplace_back(static_cast<std::ptrdiff_t>(i), static_cast<std::ptrdiff_t>(i), 1.0);
      present[i] = 1;
    }
    sys.rhs[static_cast<Eigen::Index>(i)] = value[i];
  }
  sys.a.resize(static_cast<Eigen::Index>(n), static_cast<Eigen::Index>(n));
  sys.a.setFromTriplets(reduced.begin(), reduced.end());
  return sys;
}

// Conjugate gradients from x = 0. Running out of iterations is not signalled: the last iterate is
// returned, which is all zeros, fixed vertices included, if no step was taken.
Vec cg(const System& sys, std::size_t max_iter, double tolerance, std::vector<double>* history,
       const std::function<bool()>& cancelled) {
  const Eigen::Index n = sys.rhs.size();
  Vec x = Vec::Zero(n);
  Vec r = sys.rhs;  // rhs - A·0
  Vec p = r;
  Vec q(n);
  double rho = dot(r, r);
  // Entry 0 is the starting residual norm and entry k the norm after k steps.
  if (history) history->push_back(std::sqrt(rho));
  for (std::size_t it = 0; it < max_iter; ++it) {
    // A caller's max_iter can keep a large solve going for minutes.
    if (cancelled && cancelled()) break;
    q.noalias() = sys.a * p;
    const double sigma = dot(p, q);
    // Guards the division below; a zero right-hand side, as when no vertex is held at 1, ends here
    // on the first pass.
    if (std::fabs(sigma) < 1e-30) break;
    const double alpha = rho / sigma;
    x += alpha * p;
    r -= alpha * q;
    const double rho2 = dot(r, r);
    if (history) history->push_back(std::sqrt(rho2));
    if (std::sqrt(rho2) < tolerance) break;
    // Needs the previous rho, so rho is overwritten only after the new direction is formed.
    const double beta = rho2 / rho;
    p = r + beta * p;
    rho = rho2;
  }
  return x;
}

std::vector<double> to_std(const Vec& v) { return std::vector<double>(v.data(), v.data() + v.size()); }

}  // namespace

// row_offsets must hold rows + 1 entries, since row i ends where row i + 1 starts; an empty row
// yields 0.
std::vector<double> sparse_mat_vec_mul(const CsrMatrix& a, const std::vector<double>& x) {
  std::vector<double> y(a.rows, 0.0);
  for (std::size_t i = 0; i < a.rows; ++i) {
    double s = 0.0;
    for (std::size_t k = a.row_offsets[i]; k < a.row_offsets[i + 1]; ++k) s += a.values[k] * x.at(a.columns[k]);
    y[i] = s;
  }
  return y;
}

std::vector<double> solve_laplace(const TriangleMesh& mesh, std::size_t max_iter, double tolerance,
                                  const std::function<bool()>& cancelled) {
  return to_std(cg(assemble(mesh), max_iter, tolerance, nullptr, cancelled));
}

std::pair<std::vector<double>, std::vector<double>> solve_laplace_with_history(const TriangleMesh& mesh,
                                                                               std::size_t max_iter,
                                                                               double tolerance,
                                                                               const std::function<bool()>& cancelled) {
  std::vector<double> history;
  Vec x = cg(assemble(mesh), max_iter, tolerance, &history, cancelled);
  return {to_std(x), std::move(history)};
}

}  // namespace tolvik::mesh

/*
 * Turns one value per vertex into one constant (d/dx, d/dy) pair per triangle, by differentiating
 * the linear interpolant across it. A field of the wrong length comes back as the message before
 * anything is indexed.
 */
#include "mesh/gradient.hpp"

#include <cmath>

namespace tolvik::mesh {

std::string field_length_message(const TriangleMesh& mesh, const std::vector<double>& u) {
  if (u.size() == mesh.vertices.size()) return {};
  return "u_field length " + std::to_string(u.size()) + " does not match vertex count " +
         std::to_string(mesh.vertices.size());
}

std::variant<std::vector<Gradient>, std::string> compute_gradient_field(const TriangleMesh& mesh,
                                                                        const std::vector<double>& u) {
  if (std::string err = field_length_message(mesh, u); !err.empty()) return err;
  std::vector<Gradient> g;
  g.reserve(mesh.triangles.size());
  for (const Triangle& t : mesh.triangles) {
    const geo::Point &p0 = mesh.vertices.at(t[0]), &p1 = mesh.vertices.at(t[1]), &p2 = mesh.vertices.at(t[2]);
    // Twice the signed area; the sign cancels in the division below, so either winding gives the
    // same gradient.
    const double det = (p0.x - p2.x) * (p1.y - p2.y) - (p2.y - p0.y) * (p2.x - p1.x);
    if (std::fabs(det) < 1e-30) {
      // A degenerate triangle still gets an entry, because g[i] must belong to triangle i.
      g.emplace_back(0.0, 0.0);
      continue;
    }
    const double b0 = p1.y - p2.y, b1 = p2.y - p0.y, b2 = p0.y - p1.y;
    const double c0 = p2.x - p1.x, c1 = p0.x - p2.x, c2 = p1.x - p0.x;
    const double u0 = u[t[0]], u1 = u[t[1]], u2 = u[t[2]];
    // With corners (0,0), (1,0), (0,1) and values 0, 1, 0, det is 1 and the result is (1, 0).
    g.emplace_back((b0 * u0 + b1 * u1 + b2 * u2) / det, (c0 * u0 + c1 * u1 + c2 * u2) / det);
  }
  return g;
}

}  // namespace tolvik::mesh

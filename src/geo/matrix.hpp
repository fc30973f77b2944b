#pragma once
// The 2D affine transform of the geometry layer: a 3x3 matrix acting on column
// vectors (x, y, 1), stored column by column (row r, column c is e[3c + r]).
#include <array>
#include <optional>

#include "geo/types.hpp"

namespace tolvik::geo {

inline constexpr double kDegToRad = 0.017453292519943295;
inline constexpr double kRadToDeg = 57.29577951308232;

// The 4x4 form used by 3D path operations: sixteen doubles as four columns
// (row r, column c is m[4c + r]); z passes through, the fourth row is 0 0 0 1.
using Matrix4x4 = std::array<double, 16>;

// Scale, rotation and skew read off the linear part; angles in radians.
struct Decomposition {
  double sx = 0.0;
  double sy = 0.0;
  double angle = 0.0;
  double skew = 0.0;
};

struct Matrix {
  std::array<double, 9> e{1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0};

  static Matrix identity() { return {}; }
  static Matrix translation(double tx, double ty) { return {{1.0, 0.0, 0.0, 0.0, 1.0, 0.0, tx, ty, 1.0}}; }
  static Matrix rotation(double angle_deg);
  static Matrix scaling(double sx, double sy) { return {{sx, 0.0, 0.0, 0.0, sy, 0.0, 0.0, 0.0, 1.0}}; }
  static Matrix shearing(double shx, double shy) { return {{1.0, shy, 0.0, shx, 1.0, 0.0, 0.0, 0.0, 1.0}}; }
  // T(tx, ty)·R(angle)·S(sx, sy)·K(skew).
  static Matrix from_compose(double tx, double ty, double angle_deg, double sx, double sy, double skew_angle_deg);
  // Rows [[a, c, tx], [b, d, ty], [..]] or [[a, c, _, tx], [b, d, _, ty, ...], [..], [..]];
  // throws lib::ValueError for any other shape.
  static Matrix from_rows(const std::vector<std::vector<double>>& rows);

  // Element in `row` and `col`; throws std::out_of_range (column tested first).
  double get(unsigned row, unsigned col) const;

  // Inverse of all nine elements, unchecked: a singular matrix gives inf/NaN.
  Matrix invert() const;
  // Inverse refused (lib::ValueError) for a zero scale, a non-finite element or
  // a non-finite result, so callers never get a silently unusable inverse.
  Matrix invert_checked() const;

  Matrix rotate_pre(double angle_deg, std::optional<Point> center = {}) const;
  Matrix rotate_post(double angle_deg, std::optional<Point> center = {}) const;
  Matrix scale_pre(double sx, double sy, std::optional<Point> center = {}) const;
  Matrix scale_post(double sx, double sy, std::optional<Point> center = {}) const;
  Matrix shear_pre(double shx, double shy, std::optional<Point> center = {}) const;
  Matrix shear_post(double shx, double shy, std::optional<Point> center = {}) const;

  Matrix with_translation(double tx, double ty) const;

  Decomposition decompose() const;
  double determinant_2x2() const { return e[0] * e[4] - e[1] * e[3]; }
  bool is_identity() const;
  bool is_flipped() const { return e[1] * e[3] > e[0] * e[4]; }
  bool has_zero_scale(double tolerance) const;
  // tol² above the sum of squared element differences.
  bool is_close(const Matrix& other, double tol) const;

  Point apply(Point p) const { return {e[0] * p.x + e[3] * p.y + e[6], e[1] * p.x + e[4] * p.y + e[7]}; }
  Point apply_vector(Point v) const { return {e[0] * v.x + e[3] * v.y, e[1] * v.x + e[4] * v.y}; }
  // Axis-aligned box (x, y, w, h) of the mapped corners of (x, y, w, h); NaN corners skipped.
  std::array<double, 4> transform_rectangle(double x, double y, double w, double h) const;

  Matrix4x4 to_4x4() const;
};

// a·b over all nine elements: b acts first.
Matrix operator*(const Matrix& a, const Matrix& b);
// Approximate: squared element differences summing below 1e-12; NaN is unequal.
bool operator==(const Matrix& a, const Matrix& b);
inline bool operator!=(const Matrix& a, const Matrix& b) { return !(a == b); }

// T(c)·m·T(−c): m acting about `center`; m itself without a center.
Matrix wrap_center(const Matrix& m, std::optional<Point> center);

}  // namespace tolvik::geo

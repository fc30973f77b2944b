/*
 * Composes, inverts, compares and takes apart 2D affine matrices. Points are column vectors, so in
 * a product the right-hand matrix acts first; the pre and post methods differ only in the side on
 * which they multiply. Centered operations go through wrap_center, while invert_checked and
 * has_zero_scale both rely on decompose to find a collapsed axis. The methods leave their object
 * unchanged and return a new value.
 */
#include "geo/matrix.hpp"

#include <cmath>
#include <stdexcept>

#include "lib/error.hpp"

namespace tolvik::geo {

namespace {

// A NaN element makes the sum NaN, and the callers' less-than tests then come out false.
double squared_distance(const Matrix& a, const Matrix& b) {
  double sum = 0.0;
  for (int i = 0; i < 9; ++i) {
    double d = a.e[i] - b.e[i];
    sum += d * d;
  }
  return sum;
}

}  // namespace

// Column c of the result is a applied to column c of b.
Matrix operator*(const Matrix& a, const Matrix& b) {
  Matrix r;
  for (int c = 0; c < 3; ++c)
    for (int row = 0; row < 3; ++row)
      r.e[3 * c + row] = a.e[row] * b.e[3 * c] + a.e[3 + row] * b.e[3 * c + 1] + a.e[6 + row] * b.e[3 * c + 2];
  return r;
}

bool operator==(const Matrix& a, const Matrix& b) { return squared_distance(a, b) < 1e-12; }

// Read right to left: center to the origin, m, then back. A 90 degree rotation about (1, 0) takes
// (2, 0) to (1, 0), (0, 1) and finally (1, 1).
Matrix wrap_center(const Matrix& m, std::optional<Point> center) {
  if (!center) return m;
  return Matrix::translation(center->x, center->y) * m * Matrix::translation(-center->x, -center->y);
}

Matrix Matrix::rotation(double angle_deg) {
  double a = angle_deg * kDegToRad;
  double c = std::cos(a), s = std::sin(a);
  return {{c, s, 0.0, -s, c, 0.0, 0.0, 0.0, 1.0}};
}

Matrix Matrix::from_compose(double tx, double ty, double angle_deg, double sx, double sy, double skew_angle_deg) {
  double a = angle_deg * kDegToRad;
  double t = std::tan(skew_angle_deg * kDegToRad);
  double c = std::cos(a), s = std::sin(a);
  // The skew acts before the scale, so its tangent is multiplied by sx, not sy, in the second
  // column.
  return {{sx * c, sx * s, 0.0, sx * t * c - sy * s, sx * t * s + sy * c, 0.0, tx, ty, 1.0}};
}

Matrix Matrix::from_rows(const std::vector<std::vector<double>>& rows) {
  static const char* const kShape = "Matrix data must be a 3x3 or 4x4 sequence";
  if (rows.size() == 3) {
    for (const auto& r : rows)
      if (r.size() != 3) throw lib::ValueError("Matrix data must be a 3x3 sequence");
    // The input is by rows and the storage by columns, so this transposes. The last row is
    // replaced by 0 0 1.
    return {{rows[0][0], rows[1][0], 0.0, rows[0][1], rows[1][1], 0.0, rows[0][2], rows[1][2], 1.0}};
  }
  if (rows.size() == 4 && rows[0].size() == 4) {
    if (rows[1].size() < 4) throw lib::ValueError(kShape);
    // Column 2 of the 4x4 form is z and is dropped; the translation comes from column 3.
    return {{rows[0][0], rows[1][0], 0.0, rows[0][1], rows[1][1], 0.0, rows[0][3], rows[1][3], 1.0}};
  }
  throw lib::ValueError(kShape);
}

double Matrix::get(unsigned row, unsigned col) const {
  if (col > 2) throw std::out_of_range("column index out of bounds");
  if (row > 2) throw std::out_of_range("index out of bounds");
  return e[3 * col + row];
}

Matrix Matrix::invert() const {
  const auto& m = e;
  // Cofactors of the transposed matrix, so r is adj(m) in column order.
  Matrix r;
  r.e[0] = m[4] * m[8] - m[7] * m[5];
  r.e[1] = m[7] * m[2] - m[1] * m[8];
  r.e[2] = m[1] * m[5] - m[4] * m[2];
  r.e[3] = m[6] * m[5] - m[3] * m[8];
  r.e[4] = m[0] * m[8] - m[6] * m[2];
  r.e[5] = m[3] * m[2] - m[0] * m[5];
  r.e[6] = m[3] * m[7] - m[6] * m[4];
  r.e[7] = m[6] * m[1] - m[0] * m[7];
  r.e[8] = m[0] * m[4] - m[3] * m[1];
  // Expands along the first row of m, reusing the cofactors just computed.
  double det = m[0] * r.e[0] + m[3] * r.e[1] + m[6] * r.e[2];
  double inv = 1.0 / det;
  for (double& v : r.e) v *= inv;
  return r;
}

Matrix Matrix::invert_checked() const {
  static const char* const kSingular = "Matrix is singular (zero scale) and cannot be inverted";
  for (double v : e)
    if (!std::isfinite(v)) throw lib::ValueError(kSingular);
  // Scales are tested rather than column lengths, because parallel columns are singular too: (1,
  // 2) and (2, 4) give sy = (1 * 4 - 2 * 2) / sx = 0.
  Decomposition d = decompose();
  // Written so that a NaN or an infinite scale fails the test.
  bool usable = std::abs(d.sx) >= 1e-12 && std::abs(d.sy) >= 1e-12 && std::isfinite(d.sx) && std::isfinite(d.sy);
  if (!usable) throw lib::ValueError(kSingular);
  Matrix r = invert();
  // Finite elements can still overflow in the products or the division.
  for (double v : r.e)
    if (!std::isfinite(v)) throw lib::ValueError(kSingular);
  return r;
}

Matrix Matrix::rotate_pre(double angle_deg, std::optional<Point> center) const {
  // Multiplying on the left acts after this matrix, so center is in mapped coordinates. The post
  // variants act first and take it in source coordinates.
  return wrap_center(rotation(angle_deg), center) * *this;
}
Matrix Matrix::rotate_post(double angle_deg, std::optional<Point> center) const {
  return *this * wrap_center(rotation(angle_deg), center);
}
Matrix Matrix::scale_pre(double sx, double sy, std::optional<Point> center) const {
  return wrap_center(scaling(sx, sy), center) * *this;
}
Matrix Matrix::scale_post(double sx, double sy, std::optional<Point> center) const {
  return *this * wrap_center(scaling(sx, sy), center);
}
Matrix Matrix::shear_pre(double shx, double shy, std::optional<Point> center) const {
  return wrap_center(shearing(shx, shy), center) * *this;
}
Matrix Matrix::shear_post(double shx, double shy, std::optional<Point> center) const {
  return *this * wrap_center(shearing(shx, shy), center);
}

Matrix Matrix::with_translation(double tx, double ty) const {
  Matrix r = *this;
  r.e[6] = tx;
  r.e[7] = ty;
  return r;
}

// Puts the whole first column into sx and angle; sy and skew then describe the second column
// relative to it.
Decomposition Matrix::decompose() const {
  Decomposition d;
  double n = e[0] * e[0] + e[1] * e[1];
  d.sx = std::sqrt(n);
  d.angle = std::atan2(e[1], e[0]);
  if (n != 0.0) {  // NaN takes this branch too
    // This is the determinant over sx, so a flip always shows as a negative sy. Scaling by (-1, 1)
    // reads back as sx 1, sy -1 and an angle of pi.
    d.sy = (e[0] * e[4] - e[1] * e[3]) / d.sx;
    // The projection of the second column on the first one's direction is sx times the skew
    // tangent, as from_compose builds it.
    d.skew = std::atan((e[3] * std::cos(d.angle) + e[4] * std::sin(d.angle)) / d.sx);
  } else {
    // With a zero first column there is no direction to measure against, so sy is a plain length
    // without sign.
    d.sy = std::sqrt(e[3] * e[3] + e[4] * e[4]);
    d.skew = 0.0;
  }
  return d;
}

bool Matrix::is_identity() const { return squared_distance(*this, Matrix{}) < 1e-12; }

bool Matrix::has_zero_scale(double tolerance) const {
  Decomposition d = decompose();
  return std::abs(d.sy) < tolerance || std::abs(d.sx) < tolerance;
}

bool Matrix::is_close(const Matrix& other, double tol) const { return tol * tol > squared_distance(*this, other); }

std::array<double, 4> Matrix::transform_rectangle(double x, double y, double w, double h) const {
  // All four corners are needed, since under rotation or skew any of them can be the extreme one.
  const Point corners[4] = {apply({x, y}), apply({x + w, y}), apply({x + w, y + h}), apply({x, y + h})};
  double x_min = corners[0].x, x_max = corners[0].x, y_min = corners[0].y, y_max = corners[0].y;
  for (int i = 1; i < 4; ++i) {
    // fmin/fmax return the other operand for a NaN.
    x_min = std::fmin(x_min, corners[i].x);
    x_max = std::fmax(x_max, corners[i].x);
    y_min = std::fmin(y_min, corners[i].y);
    y_max = std::fmax(y_max, corners[i].y);
  }
  return {x_min, y_min, x_max - x_min, y_max - y_min};
}

// Inserts a z row and column, which shifts the translation from the third column to the fourth.
Matrix4x4 Matrix::to_4x4() const {
  return {e[0], e[1], 0.0, 0.0, e[3], e[4], 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, e[6], e[7], 0.0, 1.0};
}

}  // namespace tolvik::geo

#pragma once
// The steering-angle bracket of the cut stepper: at most two evaluated trials,
// one on each side of zero cut-area error when such trials exist, and the
// linear interpolation between them that proposes the next trial angle.
#include <atomic>
#include <memory>
#include <numbers>
#include <optional>
#include <vector>

#include "geo/shape/ring_grid.hpp"
#include "geo/types.hpp"

namespace tolvik::ops::cut::interp {

using geo::Point;
using geo::Polygons;

struct InterpItem {
  double angle = 0.0;
  double error = 0.0;  // per-distance cut-area error; negative: too little cut
  Point pos;
};

struct Interpolation {
  std::optional<InterpItem> min;  // the sample with the smaller error
  std::optional<InterpItem> max;  // filled only when `min` is
  double min_bound = -std::numbers::pi / 4.0;
  double max_bound = std::numbers::pi / 4.0;

  void add(double error, double angle, Point pos);
  // The next trial angle: a bound while the bracket is not full, else the
  // zero-error angle of the line through both samples, clamped to [0.2, 0.8]
  // of the way from `min` to `max`.
  double interpolate() const;
  // One sample below zero error, the other at or above.
  bool joint_is_valid() const;
  // Exact comparison in both coordinates.
  bool has_pos(Point pos) const;
  // Limits to [-max_deflection, +max_deflection]; a negative or NaN bound is
  // an internal error. A NaN angle passes through.
  static double clamp_angle(double angle, double max_deflection);
};

// Inside at least one counter-clockwise ring and inside no other ring (edges
// count as inside); rings of fewer than three points are ignored.
bool point_in_valid_area(Point p, const Polygons& area);

// A valid area prepared once for many point tests (its ring orientations and
// an edge grid): contains(p) is point_in_valid_area(p, area). It refers to
// `area`, which must outlive it unchanged.
class ValidArea {
 public:
  // `remember_cells`: keep the answer of each grid cell that no edge meets
  // once it is asked, for an area that answers many points (a clearing's
  // steps and probes): a point in such a cell needs no ray cast.
  explicit ValidArea(const Polygons& area, bool remember_cells = false);
  bool contains(Point p) const;
  const Polygons* source() const noexcept { return source_; }

 private:
  bool cast(Point p) const;

  const Polygons* source_;
  std::vector<char> shell_;
  geo::shape::polygon::RingGrid grid_;
  // Per cell: 0 not asked, 1 outside, 2 inside. Readers on several threads
  // store the same value.
  std::unique_ptr<std::atomic<std::uint8_t>[]> cells_;
};

Point rotate(Point v, double angle);

}  // namespace tolvik::ops::cut::interp

#pragma once
// SVG path data to Geometry: one Geometry per subpath, every point mapped
// through a matrix and divided by two scale factors.
#include <array>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "geo/geometry.hpp"
#include "geo/matrix.hpp"

namespace tolvik::svg {

struct ArcCenter {
  double cx = 0.0, cy = 0.0;
  double rx = 0.0, ry = 0.0;
  double phi = 0.0;     // radians
  double theta1 = 0.0;  // start angle
  double dtheta = 0.0;  // signed sweep
};

struct CubicBezier {
  geo::Point p0, p1, p2, p3;
};

// The default chord tolerance of curve flattening, in output units.
inline constexpr double kDefaultTolerance = 0.01;
// Lines per cubic or quadratic: as many as keep the chord error within the
// tolerance (one for a straight curve), at most kMaxCurveLines.
inline constexpr int kMaxCurveLines = 10000;

// Throws TolvikError(SvgInvalidPath) when no segment at all can be read.
// Curves are flattened so that no chord strays more than `tolerance` (in
// output units) from the curve; an elliptical arc drawn as cubics is cut
// into pieces that keep within it too. With `split_after_close`, drawing on
// after a closepath starts a new Geometry at the subpath's start, as the
// document's subpaths are filled; without it, it goes on in the same one.
// `cancelled`, when given, is asked as the data is read (every few thousand
// segments or commands); true throws TolvikError(Cancelled).
std::vector<geo::Geometry> parse_svg_path_data(std::string_view d, const geo::Matrix& m, double scale_x,
                                               double scale_y, double tolerance = kDefaultTolerance,
                                               bool split_after_close = false,
                                               const std::function<bool()>* cancelled = nullptr);

// The cubic at t = i / 20, i = 1 .. 20.
std::array<geo::Point, 20> flatten_cubic(geo::Point p0, geo::Point p1, geo::Point p2, geo::Point p3);

std::optional<ArcCenter> get_arc_center(bool large_arc, bool sweep, double x1, double y1, double rx, double ry,
                                        double rotation_deg, double x2, double y2);

// One cubic per quarter turn, or `pieces_per_quarter` (at least 1) for a finer fit.
std::vector<CubicBezier> convert_arc_to_beziers(const ArcCenter& arc, int pieces_per_quarter = 1);

}  // namespace tolvik::svg

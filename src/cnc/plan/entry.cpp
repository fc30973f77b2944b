#include "cnc/plan/entry.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <optional>
#include <tuple>

#include "geo/algo/clipping.hpp"
#include "geo/algo/offset.hpp"
#include "geo/algo/polylabel.hpp"
#include "geo/shape/line.hpp"
#include "geo/shape/polygon.hpp"
#include "lib/error.hpp"
#include "lib/json_reader.hpp"
#include "lib/prof.hpp"
#include "ops/assembly/helix.hpp"
#include "ops/assembly/short_moves.hpp"
#include "ops/assembly/slot.hpp"
#include "ops/assembly/spiral.hpp"
#include "ops/assembly/toroid.hpp"
#include "ops/feature/ramp.hpp"

namespace tolvik::cnc::plan {

namespace {

namespace assembly = ops::assembly;
namespace polygon = geo::shape::polygon;

constexpr double kHelixThreshold = 4.0;
constexpr double kHelixToolFactor = 0.8;
constexpr double kHelixRegionFactor = 0.5;
constexpr double kSpiralMinGrowth = 0.01;
constexpr double kMaxRampAngle = 45.0;
constexpr double kSin15 = 0.25881904510252074;
constexpr double kSideClearance = 0.2;
constexpr double kMinToroidStepOver = 0.05;
constexpr double kLeastEntryShare = 0.25;
// The entry slot: the directions tried for its chord, how far its ends are
// kept off the tool-centre area's edge, mm, and how far beyond the area's
// diagonal the chords reach, mm.
constexpr std::size_t kSlotDirections = 32;
constexpr double kSlotEndInset = 0.01;
constexpr double kSlotReachMargin = 1.0;
constexpr double kOnChord = 1e-7;

// std::min/max would pass a NaN first operand through; these ignore it.
double min_ignoring_nan(double a, double b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::min(a, b); }
double max_ignoring_nan(double a, double b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::max(a, b); }

PlanStep step(const std::string& face_id, std::shared_ptr<const assembly::Assembler> spec) {
  return PlanStep{face_id, std::nullopt, std::move(spec)};
}

// The longest chord through `e` of the tool-centre area, its ends pulled in
// off the area's edge, as its start and its two ends, the end nearer `e`
// first: a slot along it ramps down
// to and fro along its start where no helix fits. Nothing when the chord is
// shorter than `least`.
std::optional<std::array<Point, 3>> entry_chord(const Polygon& region, const Polygons& islands, Point e, double r,
                                                double least) {
  const Polygons centre = geo::algo::offset::compute_inset_region(region, islands, r).first;
  if (centre.empty()) return std::nullopt;
  // The pole is found only to a precision: in a strip a few hundredths wide
  // it may lie beside it, and the chord starts at the strip's nearest point.
  if (polygon::get_signed_boundary_distance(centre, e.x, e.y) > 0.0) {
    const auto c = polygon::get_polygons_closest_point(centre, e.x, e.y);
    if (!c) return std::nullopt;
    e = c->second.point;
  }
  const geo::Rect b = polygon::get_polygon_group_bounds(centre);
  const double reach = std::hypot(b.x_max - b.x_min, b.y_max - b.y_min) + kSlotReachMargin;
  std::optional<std::pair<Point, Point>> best;
  double best_len = 0.0;
  for (std::size_t k = 0; k < kSlotDirections; ++k) {
    const double a = std::numbers::pi * static_cast<double>(k) / static_cast<double>(kSlotDirections);
    const Point d{std::cos(a) * reach, std::sin(a) * reach};
    for (const auto& [p, q] : geo::algo::clip_line_segment_with_polygons_2d(e - d, e + d, centre)) {
      const double len = std::hypot(q.x - p.x, q.y - p.y);
      const double via = std::hypot(p.x - e.x, p.y - e.y) + std::hypot(q.x - e.x, q.y - e.y);
      if (len <= best_len || std::fabs(via - len) > kOnChord * std::max(1.0, len)) continue;
      best_len = len;
      best = std::pair{p, q};
    }
  }
  if (!best || !(best_len - 2.0 * kSlotEndInset >= least)) return std::nullopt;
  const auto pulled = [&](Point p) {
    const double m = std::hypot(p.x - e.x, p.y - e.y);
    return m > kSlotEndInset ? p + (e - p) * (kSlotEndInset / m) : e;
  };
  Point near = pulled(best->first), far = pulled(best->second);
  if (std::hypot(far.x - e.x, far.y - e.y) < std::hypot(near.x - e.x, near.y - e.y)) std::swap(near, far);
  return std::array<Point, 3>{e, near, far};
}

// Distance from segment a-b to the nearest edge of the region or an island.
double wall_distance(Point a, Point b, const Polygon& region, const Polygons& islands) {
  double d = std::numeric_limits<double>::infinity();
  const auto ring = [&](const Polygon& p) {
    for (std::size_t i = 0, n = p.size(); i < n; ++i)
      d = std::min(d, geo::shape::line::get_segment_segment_distance(a, b, p[i], p[(i + 1) % n]));
  };
  ring(region);
  for (const Polygon& island : islands) ring(island);
  return d;
}

// The toroidal clear's loops swing their radius to either side of the carrier
// and beyond its ends, but the carrier keeps only the tool radius from the
// walls. The loops get the radius the carrier's side room allows (and no more
// than the step-over asks for), and both ends are pulled in by that radius so
// the loops fit past them. Returns the carrier and its step-over, or nothing
// when the smallest loops do not fit beside it with their side clearance.
std::optional<std::pair<std::pair<Point, Point>, double>> fit_loops(Point s, Point t, const Polygon& region,
                                                                    const Polygons& islands, double r,
                                                                    double step_over) {
  const auto loops = [&](double room) {
    return std::min(step_over, std::max(2.0 * room * kSin15, kMinToroidStepOver));
  };
  const auto room = [&](const std::pair<Point, Point>& c) {
    return std::max(0.0, wall_distance(c.first, c.second, region, islands) - r - kSideClearance);
  };
  const double m = std::hypot(t.x - s.x, t.y - s.y);
  const auto fitting = [&](std::pair<Point, Point> c, double so)
      -> std::optional<std::pair<std::pair<Point, Point>, double>> {
    // Only where the smallest loops fit with their side clearance (the loops
    // then keep it too): at the advance's floor, loops in less room would reach
    // past the walls, or hug them in hundreds of turns where one slot does.
    if (!(2.0 * room(c) * kSin15 >= kMinToroidStepOver)) return std::nullopt;
    return std::pair{c, so};
  };
  if (!(m >= 1e-12)) return fitting({s, t}, loops(0.0));
  const Point u{(t.x - s.x) / m, (t.y - s.y) / m};
  const auto inset = [&](double k) {
    return std::pair<Point, Point>{{s.x + k * u.x, s.y + k * u.y}, {t.x - k * u.x, t.y - k * u.y}};
  };
  // The middle half of the carrier is far enough from its end walls to tell the side room.
  const double radius = loops(room(inset(0.25 * m))) / (2.0 * kSin15);
  const auto carrier = inset(std::min(radius + kSideClearance, 0.25 * m));
  return fitting(carrier, std::min(loops(room(carrier)), 2.0 * radius * kSin15));
}

// The point of the region's tool-centre area farthest from its edge, and the
// radius of the largest disk there: where the tool fits in the region but not
// at its measured pole (found only to a precision, and a region formed round
// a part of the tool-centre area may have its pole elsewhere).
std::optional<std::pair<Point, double>> entry_where_tool_fits(const Polygon& region, const Polygons& islands,
                                                              double r) {
  constexpr double kPrecision = 0.01;
  constexpr int kScanLines = 16;
  Polygons shells, holes;
  for (Polygon& ring : geo::algo::offset::compute_inset_region(region, islands, r).first)
    if (ring.size() >= 3) (polygon::get_polygon_signed_area(ring) > 0.0 ? shells : holes).push_back(std::move(ring));
  const Polygon* best = nullptr;
  double best_area = 0.0;
  for (const Polygon& shell : shells)
    if (const double a = polygon::get_polygon_area(shell); a > best_area) best_area = a, best = &shell;
  if (!best) return std::nullopt;
  Polygons own;
  for (const Polygon& h : holes)
    if (polygon::is_point_in_polygon(*best, h.front().x, h.front().y)) own.push_back(h);
  Polygons part{*best};
  part.insert(part.end(), own.begin(), own.end());
  // The pole search grids the part's box in sixteenths of its longer side, and
  // finds no cell in a part narrower than that: the centroid and the middles of
  // the pieces of lines across the part are tried too.
  std::vector<Point> tries{polygon::get_polygon_centroid(*best)};
  if (const auto pole = geo::algo::polylabel::get_polylabel(*best, own, kPrecision)) tries.push_back(*pole);
  const geo::Rect b = polygon::get_polygon_bounds(*best);
  for (int k = 1; k < kScanLines; ++k) {
    const double t = static_cast<double>(k) / kScanLines;
    const double x = b.x_min + t * (b.x_max - b.x_min), y = b.y_min + t * (b.y_max - b.y_min);
    for (const auto& [p, q] : geo::algo::clip_line_segment_with_polygons_2d({b.x_min, y}, {b.x_max, y}, part))
      tries.push_back((p + q) * 0.5);
    for (const auto& [p, q] : geo::algo::clip_line_segment_with_polygons_2d({x, b.y_min}, {x, b.y_max}, part))
      tries.push_back((p + q) * 0.5);
  }
  std::optional<std::pair<Point, double>> out;
  for (const Point& p : tries) {
    const double room = -polygon::get_signed_boundary_distance(part, p.x, p.y);
    if (room > 0.0 && (!out || room > out->second - r)) out = std::pair{p, r + room};
  }
  return out;
}

// A helix of radius h down at the entry point, then a spiral out to the room
// the region leaves around it; the spiral's closing circle at depth also
// gives the helix a full turn at the bottom. `room`, when given, is the
// farthest the tool centre may go from the entry point: a tight helix already
// takes all of it, and the spiral's least growth would cut past the wall.
std::vector<PlanStep> helix_and_spiral(Point e, double big_r, const EntryWorkplanOptions& o,
                                       const std::string& face_id, double h,
                                       std::optional<double> room = std::nullopt) {
  const double r = o.tool_radius;
  std::vector<PlanStep> out;
  assembly::helix::HelixSpec helix;
  helix.center = e;
  helix.start_radius = h;
  helix.z_start = o.safe_z;
  helix.z_end = o.target_z;
  helix.pitch = o.plunge_pitch;
  helix.angular_step = o.angular_step;
  helix.ccw = false;
  out.push_back(step(face_id, std::make_shared<assembly::helix::HelixAssembler>(helix)));
  double end = max_ignoring_nan(big_r - r - o.safe_margin, h + kSpiralMinGrowth);
  if (room) end = std::min(end, *room);
  if (end - h > 0.0 && o.step_over > 0.0) {
    assembly::spiral::SpiralSpec spiral;
    spiral.center = e;
    spiral.z = o.target_z;
    spiral.start_radius = h;
    spiral.end_radius = end;
    spiral.revolutions = (end - h) / o.step_over;
    spiral.angular_step = o.angular_step;
    spiral.start_angle = 0.0;
    spiral.ccw = false;
    out.push_back(step(face_id, std::make_shared<assembly::spiral::SpiralAssembler>(spiral)));
  }
  return out;
}

}  // namespace

void check_heights(double safe_z, double target_z) {
  lib::require_finite(target_z, "target_z");
  lib::require_finite(safe_z, "safe_z");
  // Every retract and travel runs at safe_z: at or below the cut it runs through the material.
  if (!(safe_z > target_z))
    throw lib::ValueError("safe_z must be above target_z, got safe_z " + lib::json_float_text(safe_z) +
                          " and target_z " + lib::json_float_text(target_z) +
                          "; the retract would travel inside the material");
}

double least_entry_radius(double tool_radius, std::optional<double> min_entry_radius) {
  return min_entry_radius ? *min_entry_radius : kLeastEntryShare * tool_radius;
}

double entry_ramp_angle(double plunge_pitch, double least_radius) {
  const double circle = 2.0 * std::numbers::pi * least_radius;
  if (!(circle > 0.0)) return kMaxRampAngle;
  return std::min(kMaxRampAngle, std::atan(plunge_pitch / circle) * 180.0 / std::numbers::pi);
}

void check_min_entry_radius(std::optional<double> min_entry_radius) {
  if (!min_entry_radius) return;
  lib::require_finite(*min_entry_radius, "min_entry_radius");
  if (*min_entry_radius < 0.0)
    throw lib::ValueError("min_entry_radius must not be negative, got " + lib::json_float_text(*min_entry_radius));
}

void check_entry_options(const EntryWorkplanOptions& o) {
  lib::require_positive(o.tool_radius, "tool_radius");
  lib::require_positive(o.step_over, "step_over");
  lib::require_positive(o.plunge_pitch, "plunge_pitch");
  lib::require_positive(o.angular_step, "angular_step");
  lib::require_finite(o.safe_margin, "safe_margin");
  check_min_entry_radius(o.min_entry_radius);
  check_heights(o.safe_z, o.target_z);
}

// A tool going down into uncut stock cuts with its end only where its centre
// moves on a circle or along a ramp it can follow: a helix of a few
// hundredths of a millimetre is a plunge written as a hundred moves. Every
// entry here has a radius (a ramp its length) of at least the least entry
// radius and descends no steeper than one pitch over that circle's
// circumference; where none fits, the region gets no entry at all.
std::vector<PlanStep> plan_entry(const ops::feature::region::Region& region, const EntryWorkplanOptions& o,
                                 const std::string& face_id) {
  TOLVIK_PROF("tolvik::cnc::plan::entry::plan_entry");
  check_entry_options(o);
  const double r = o.tool_radius;
  const double least = least_entry_radius(r, o.min_entry_radius);
  const double angle = entry_ramp_angle(o.plunge_pitch, least);
  double big_r = region.r_max;
  Point e = region.entry_pt;
  std::vector<PlanStep> out;
  if (big_r >= kHelixThreshold * r) {
    const double h = min_ignoring_nan(kHelixToolFactor * r, kHelixRegionFactor * big_r);
    if (h >= least) return helix_and_spiral(e, big_r, o, face_id, h);
  }
  if (!(big_r >= r))
    if (const auto fits = entry_where_tool_fits(region.polygon, o.islands, r)) std::tie(e, big_r) = *fits;
  const auto carrier = ops::feature::ramp::find_ramp_carrier(region.polygon, o.islands, r, kMaxRampAngle);
  if (const auto fitted =
          carrier ? fit_loops(carrier->first, carrier->second, region.polygon, o.islands, r, o.step_over)
                  : std::nullopt) {
    const auto& [ends, step_over] = *fitted;
    // The loops ramp down along the carrier: it is the ramp's length, and it
    // must be one a cutter can follow.
    if (std::hypot(ends.second.x - ends.first.x, ends.second.y - ends.first.y) >= least) {
      assembly::toroid::ToroidalClearSpec t;
      t.carrier = {ends.first, ends.second};
      t.start = {ends.first.x, ends.first.y, o.safe_z};
      t.target_z = o.target_z;
      t.tool_radius = r;
      t.step_over = step_over;
      // The angle is taken along the carrier: the loops' own path down is about a twelfth as steep.
      t.max_ramp_angle_deg = kMaxRampAngle;
      t.angular_step = o.angular_step;
      t.ccw = false;
      out.push_back(step(face_id, std::make_shared<assembly::toroid::ToroidalClearAssembler>(std::move(t))));
      return out;
    }
  }
  // No carrier, but the tool fits at the entry point: a ramp zig-zagging by
  // 0.8 r about a chord a tool radius from the walls, lengthened past the
  // chord's ends when it is short, would cut into them, and it reaches depth
  // only at its end. A helix as wide as the room around the entry point goes
  // down there instead (within half the tool radius, so that the disk it
  // records lies under the tool at the bottom), where that room holds the
  // least entry circle.
  if (big_r >= r) {
    const double room = big_r - r;
    double h = assembly::helix::tight_helix_radius(room, 0.5 * r);
    if (h < least && least <= room) h = least;
    if (h >= least) return helix_and_spiral(e, big_r, o, face_id, h, room);
  }
  // Where the tool-centre area is a strip too thin for that circle, a slot
  // along its longest chord through the entry point ramps down to and fro
  // along the chord, at depth only once the whole descent is done.
  if (const auto chord = entry_chord(region.polygon, o.islands, e, r, least)) {
    assembly::slot::SlotSpec s;
    // An end within the path tolerance of the entry point would be a move of a hair there and back.
    const auto& [at, near, far] = *chord;
    s.carrier = std::hypot(near.x - at.x, near.y - at.y) < assembly::kMinMoveLength ? geo::Polyline{at, far}
                                                                                     : geo::Polyline{at, near, far};
    s.tool_radius = r;
    s.target_z = o.target_z;
    s.ramp_angle_deg = angle;
    s.min_ramp_length = least;
    out.push_back(step(face_id, std::make_shared<assembly::slot::SlotAssembler>(std::move(s))));
  }
  return out;
}

}  // namespace tolvik::cnc::plan

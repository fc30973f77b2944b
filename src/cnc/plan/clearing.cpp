#include "cnc/plan/clearing.hpp"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <memory>
#include <numbers>
#include <numeric>
#include <variant>

#include "ops/assembly/adaptive/adaptive_clearing.hpp"
#include "cnc/plan/entry.hpp"
#include "geo/algo/clipping.hpp"
#include "geo/algo/contour.hpp"
#include "geo/algo/narrow.hpp"
#include "geo/algo/offset.hpp"
#include "geo/shape/line.hpp"
#include "geo/shape/polygon.hpp"
#include "lib/error.hpp"
#include "lib/json_reader.hpp"
#include "lib/prof.hpp"
#include "lib/quoted.hpp"
#include "ops/assembly/helix.hpp"
#include "ops/assembly/profile/options.hpp"
#include "ops/assembly/slot.hpp"
#include "ops/assembly/toroid.hpp"
#include "ops/feature/ramp.hpp"
#include "ops/feature/slot_path.hpp"

namespace tolvik::cnc::plan {

namespace {

namespace assembly = ops::assembly;
namespace feature = ops::feature;
namespace polygon = geo::shape::polygon;
using feature::narrow::NarrowClass;
using feature::narrow::NarrowRegion;
using feature::region::Region;

constexpr double kAnalysisTolerance = 0.5;
constexpr double kTouchGrowth = 1.0;
constexpr double kMaxRampAngle = 45.0;
constexpr double kSin15 = 0.25881904510252074;
constexpr double kSideClearance = 0.2;
constexpr double kMinToroidStepOver = 0.05;
constexpr double kProbeHalfLength = 10000.0;
constexpr double kMaxStepOverShare = 0.9;  // of the tool diameter

bool touches(const Polygon& narrow, const Polygon& region) {
  geo::Rect n = polygon::get_polygon_bounds(narrow);
  const geo::Rect r = polygon::get_polygon_bounds(region);
  n = {n.x_min - kTouchGrowth, n.y_min - kTouchGrowth, n.x_max + kTouchGrowth, n.y_max + kTouchGrowth};
  return r.x_max > n.x_min && r.x_min < n.x_max && r.y_max > n.y_min && r.y_min < n.y_max;
}

bool boxes_overlap(const geo::Rect& a, const geo::Rect& b) {
  return a.x_max >= b.x_min && a.x_min <= b.x_max && a.y_max >= b.y_min && a.y_min <= b.y_max;
}

// The region polygon with the face's islands that reach into it, so that a
// confined step never cuts through an island.
StepRegion confine(const Polygon& region, const Polygons& islands) {
  StepRegion out{region, {}};
  const geo::Rect rb = polygon::get_polygon_bounds(region);
  for (const Polygon& island : islands) {
    if (island.size() < 3 || !boxes_overlap(rb, polygon::get_polygon_bounds(island))) continue;
    if (!polygon::get_polygons_group_intersection({island}, {region}).empty()) out.second.push_back(island);
  }
  return out;
}

double dist(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

BfsItem::Arrival arrival_of(NarrowClass c) {
  switch (c) {
    case NarrowClass::Slot: return BfsItem::Arrival::Slot;
    case NarrowClass::Unreachable: return BfsItem::Arrival::Unreachable;
    default: return BfsItem::Arrival::Narrow;
  }
}

// The smallest width across the passage, sampled at most 2 apart along the carrier.
std::optional<double> min_width(const Polygon& narrow, Point p0, Point p1) {
  const double dx = p1.x - p0.x, dy = p1.y - p0.y;
  const double m = std::hypot(dx, dy);
  if (m < 1e-12) return std::nullopt;
  const double half = std::ceil(0.5 * m);
  std::uint64_t n = 0;
  if (half >= 18446744073709551615.0) n = std::numeric_limits<std::uint64_t>::max();
  else if (half > 0.0) n = static_cast<std::uint64_t>(half);
  // A carrier lies inside the pocket, so n is bounded by its size; the cap keeps a
  // pathological coordinate from looping for ever.
  n = std::min<std::uint64_t>(n, 1'000'000);
  const Point u{-dy / m, dx / m};
  const Polygons region{narrow};
  double w = std::numeric_limits<double>::infinity();
  for (std::uint64_t i = 0; i <= n; ++i) {
    const double t = n == 0 ? 0.0 : static_cast<double>(i) / static_cast<double>(n);
    const Point c{p0.x + t * dx, p0.y + t * dy};
    const Point a{c.x + kProbeHalfLength * u.x, c.y + kProbeHalfLength * u.y};
    const Point b{c.x - kProbeHalfLength * u.x, c.y - kProbeHalfLength * u.y};
    double longest = 0.0;
    for (const auto& [t0, t1] : geo::algo::compute_kept_t_ranges(a, b, region, true))
      longest = std::max(longest, (t1 - t0) * 2.0 * kProbeHalfLength);
    w = std::min(w, longest);
  }
  return w;
}

std::shared_ptr<const assembly::Assembler> adaptive_spec(const ClearingWorkplanOptions& o, std::optional<Point> start) {
  assembly::adaptive::AdaptiveClearingSpec s;
  s.tool_radius = o.tool_radius;
  s.step_over = o.step_over;
  s.step_length = o.step_length;
  s.target_z = o.target_z;
  s.safe_z = o.safe_z;
  s.max_deflection_deg = o.max_deflection_deg;
  s.wall_margin = o.wall_margin;
  s.area_tolerance = o.area_tolerance;
  s.ccw = true;
  if (start) s.start_pos = Point3{start->x, start->y, o.target_z};
  s.expansion_batch_size = 20;
  s.tolerance = 0.01;
  return std::make_shared<assembly::adaptive::AdaptiveClearingAssembler>(std::move(s));
}

// Where the tool centre may stand in a region.
Polygons centre_area(const Polygon& region, const Polygons& islands, const ClearingWorkplanOptions& o) {
  return geo::algo::offset::compute_inset_region(region, islands, o.tool_radius + o.wall_margin).first;
}

// A slot along the longest chord through the entry point of the region's
// tool-centre area, where that area is narrower there than the adaptive
// clearing can turn in: its steps deflect by at most max_deflection, so it
// turns on a radius of step_length / max_deflection, and where it cannot loop
// out of the entry's disk every straight step into the stock is a full slot,
// beyond the stepper's limits. The slot opens the strip first. It starts and
// ends at the entry point, where the helix went down.
std::optional<PlanStep> strip_slot(const Polygons& centre, const std::vector<PlanStep>& entry,
                                   const ClearingWorkplanOptions& o, const std::string& face_id) {
  constexpr std::size_t kDirections = 32;
  constexpr double kEndInset = 0.01;  // the chord's ends kept off the area's edge, mm
  const assembly::helix::HelixAssembler* helix = nullptr;
  for (const PlanStep& s : entry)
    if (const auto* h = dynamic_cast<const assembly::helix::HelixAssembler*>(s.spec.get())) helix = h;
  if (!helix) return std::nullopt;
  const double turn = o.step_length / (o.max_deflection_deg * std::numbers::pi / 180.0);
  if (!(turn > 0.0) || !std::isfinite(turn)) return std::nullopt;
  const Point e = helix->spec().center;
  const double room = -polygon::get_signed_boundary_distance(centre, e.x, e.y);
  if (!(room > 0.0) || room >= turn) return std::nullopt;
  const geo::Rect b = polygon::get_polygon_group_bounds(centre);
  const double reach = std::hypot(b.x_max - b.x_min, b.y_max - b.y_min) + 1.0;
  std::optional<std::pair<Point, Point>> best;
  double best_len = 0.0;
  for (std::size_t k = 0; k < kDirections; ++k) {
    const double a = std::numbers::pi * static_cast<double>(k) / static_cast<double>(kDirections);
    const Point d{std::cos(a) * reach, std::sin(a) * reach};
    for (const auto& [p, q] : geo::algo::clip_line_segment_with_polygons_2d(e - d, e + d, centre)) {
      const double len = dist(p, q);
      if (len <= best_len || std::fabs(dist(p, e) + dist(e, q) - len) > 1e-9) continue;
      best_len = len;
      best = std::pair{p, q};
    }
  }
  if (!best || best_len < o.step_length + 2.0 * kEndInset) return std::nullopt;
  const auto pulled = [&](Point p) {
    const double m = dist(p, e);
    return m > kEndInset ? p + (e - p) * (kEndInset / m) : e;
  };
  assembly::slot::SlotSpec s;
  s.carrier = {e, pulled(best->first), pulled(best->second)};
  s.tool_radius = o.tool_radius;
  s.target_z = o.target_z;
  return PlanStep{face_id, std::nullopt, std::make_shared<assembly::slot::SlotAssembler>(std::move(s))};
}

std::shared_ptr<const assembly::Assembler> profile_spec(const ClearingWorkplanOptions& o) {
  assembly::profile::ProfileSpec s;
  s.kind = assembly::profile::ProfileKind::Inner;
  s.tool_radius = o.tool_radius;
  s.step_over = o.step_over;
  s.step_length = o.step_length;
  s.target_z = o.target_z;
  s.safe_z = o.safe_z;
  s.stock_to_leave = o.stock_to_leave;
  s.wall_margin = 0.0;
  s.cut_direction = assembly::profile::CutDirection::CounterClockwise;
  s.tolerance = 0.05;
  s.expansion_batch_size = 20;
  s.engagement_area_threshold = 1.0;
  s.engagement_angle_threshold = 30.0;
  s.feed_reduction_factor = 0.5;
  return std::make_shared<assembly::profile::ProfileAssembler>(std::move(s));
}

std::string point_text(const Point3& p) {
  return "(" + lib::json_float_text(p.x) + ", " + lib::json_float_text(p.y) + ")";
}

// Why a face's geometry gave no outer polygon, in terms of what the caller can change.
std::string outline_problem(const std::string& face_id, const geo::Geometry& geometry) {
  const std::string face = "part: the outline of face " + lib::quoted(face_id);
  const std::vector<geo::Geometry> contours = geo::algo::split_into_contours(geometry);
  bool drawn = false;
  std::size_t most_points = 0;  // of the contours made of lines only
  bool all_lines = true;
  for (const geo::Geometry& c : contours) {
    if (c.commands.size() < 2) continue;
    drawn = true;
    if (!geo::algo::is_contour_closed(c))
      return face + " is not a closed region: a contour starts at " + point_text(c.commands.front().end) +
             " and ends at " + point_text(c.commands.back().end) + "; end it with close_path";
    std::vector<Point3> points;
    for (const geo::Command& k : c.commands) {
      all_lines = all_lines && !k.is_arc() && !k.is_bezier();
      if (points.size() < 3 && std::find(points.begin(), points.end(), k.end) == points.end()) points.push_back(k.end);
    }
    most_points = std::max(most_points, points.size());
  }
  if (!drawn)
    return face + " is empty: the geometry draws no contour (an SVG without path or shape elements gives an "
                  "empty Geometry)";
  if (all_lines && most_points < 3)
    return face + " is not a region: its contour has only " + std::to_string(most_points) +
           " distinct points, and a region needs at least 3";
  return face + " is not a closed region: no contour encloses an area without crossing itself";
}

// A NaN or infinite vertex anywhere in the face, outline or island, would be
// dropped with its ring and the plan made as if the ring were not there.
void require_finite_face(const std::string& face_id, const geo::Geometry& geometry) {
  const auto finite = [](const Point3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); };
  for (std::size_t i = 0; i < geometry.commands.size(); ++i) {
    const geo::Command& c = geometry.commands[i];
    const bool curve = c.is_arc() || c.is_bezier();
    if (!finite(c.end) || (curve && !(finite(c.a) && finite(c.b))))
      throw lib::ValueError("part: the outline of face " + lib::quoted(face_id) +
                            " has a coordinate that is not finite: command " + std::to_string(i) + " ends at " +
                            point_text(c.end));
  }
}

[[noreturn]] void refuse_tool(double tool_radius) {
  throw lib::ValueError("tool_radius: no region of the pocket is wide enough for tool_radius " +
                        lib::json_float_text(tool_radius) + "; use a smaller tool");
}

// How far a passage is grown to meet the regions beside it (the region split
// leaves a 0.1 gap along each passage).
constexpr double kJoinGap = 0.2;
// A tool-centre piece smaller than this (mm2) is rounding noise of the offsets.
constexpr double kMinCentreArea = 1e-6;
// The region split grows each passage by this before it cuts it out.
constexpr double kBarrierGrowth = 0.1;
// A piece of the pocket beside the regions and passages smaller than this
// (mm2) is a sliver the offsets leave along their edges.
constexpr double kMinRestArea = 1e-3;

// One connected area: an outer ring with the hole rings inside it.
struct Piece {
  Polygon shell;
  Polygons holes;
};

double piece_area(const Piece& p) {
  double a = polygon::get_polygon_area(p.shell);
  for (const Polygon& h : p.holes) a -= polygon::get_polygon_area(h);
  return a;
}

// Rings as offsets and booleans return them (shells positive, holes
// negative), each hole given to the smallest shell around it.
std::vector<Piece> pieces_of(Polygons rings) {
  std::vector<Piece> out;
  Polygons holes;
  for (Polygon& ring : rings) {
    if (ring.size() < 3) continue;
    if (polygon::get_polygon_signed_area(ring) > 0.0) out.push_back({std::move(ring), {}});
    else holes.push_back(std::move(ring));
  }
  for (Polygon& h : holes) {
    Piece* best = nullptr;
    double best_area = std::numeric_limits<double>::infinity();
    for (Piece& p : out) {
      const double a = polygon::get_polygon_area(p.shell);
      if (a < best_area && polygon::is_point_in_polygon(p.shell, h.front().x, h.front().y)) {
        best = &p;
        best_area = a;
      }
    }
    if (best) best->holes.push_back(std::move(h));
  }
  return out;
}

Polygons rings_of(const Piece& p) {
  Polygons out{p.shell};
  out.insert(out.end(), p.holes.begin(), p.holes.end());
  return out;
}

// The connected parts of the tool-centre region of an area: where the tool
// can stand in it.
std::vector<Piece> centre_parts(const Piece& area, double r) {
  std::vector<Piece> parts = pieces_of(geo::algo::offset::compute_inset_region(area.shell, area.holes, r).first);
  std::erase_if(parts, [](const Piece& p) { return !(piece_area(p) > kMinCentreArea); });
  return parts;
}

Polygons positive(Polygon ring) {
  if (polygon::get_polygon_signed_area(ring) < 0.0) std::reverse(ring.begin(), ring.end());
  return {std::move(ring)};
}

Region region_of(Piece piece) {
  Region r = feature::region::measure_region(piece.shell, piece.holes);
  r.polygon = std::move(piece.shell);
  return r;
}

// The area grown by delta: shells outward, holes inward, round joins. A tool
// centre part grown by r is what the tool reaches: its arcs are as fine as the
// tool-centre area's own, so that shrinking the region again gives the part.
Polygons grow(const Piece& area, double delta) {
  constexpr double e = polygon::kToolPathChordError;
  Polygons shells = polygon::offset_polygon_within(area.shell, polygon::JoinStyle::Round, delta, e);
  Polygons holes;
  for (const Polygon& h : area.holes)
    for (Polygon& g : polygon::offset_polygon_within(h, polygon::JoinStyle::Round, -delta, e))
      holes.push_back(std::move(g));
  return holes.empty() ? shells : polygon::get_polygons_group_difference(shells, holes);
}

// What a tool standing in `centre` reaches of the free area: its disk swept
// over the part, the largest piece of it.
std::optional<Piece> reach_of(const Piece& centre, const Polygons& free, double r) {
  std::vector<Piece> parts = pieces_of(polygon::get_polygons_group_intersection(grow(centre, r), free));
  if (parts.empty()) return std::nullopt;
  return *std::max_element(parts.begin(), parts.end(),
                           [](const Piece& a, const Piece& b) { return piece_area(a) < piece_area(b); });
}

bool passage_path_exists(const NarrowRegion& n, const Polygons& islands, double r) {
  if (n.narrow_class == NarrowClass::Unreachable || n.polygon.size() < 3) return false;
  if (n.narrow_class == NarrowClass::Slot) {
    const auto path = feature::slot_path::find_slot_path(n.polygon, n.entry_edge_indices,
                                                         polygon::get_polygon_centroid(n.polygon), r);
    return path && !path->empty();
  }
  return feature::ramp::find_ramp_carrier(n.polygon, islands, r, kMaxRampAngle).has_value();
}

// What the tool reaches from each connected part of the pocket's
// tool-centre area, largest first.
std::vector<Piece> finishing_parts(const Polygon& boundary, const Polygons& islands, double r) {
  const Polygons free = polygon::get_polygons_group_difference(positive(boundary), islands);
  std::vector<Piece> out;
  for (const Piece& part : centre_parts(Piece{boundary, islands}, r))
    if (auto reach = reach_of(part, free, r)) out.push_back(std::move(*reach));
  std::stable_sort(out.begin(), out.end(),
                   [](const Piece& a, const Piece& b) { return piece_area(b) < piece_area(a); });
  return out;
}

// The regions the plan clears, from the wide regions and the passages. What
// is left of the pocket beside them and the passages a step can cut (narrow
// parts with no slot path or ramp carrier, parts too narrow for the tool, and
// the pieces too small to be a region) joins the regions it borders, or
// forms a region of its own; a passage that borders nothing is a region too.
// So some adaptive step clears all that the tool reaches. A region whose
// tool-centre area falls apart (two rooms joined by a corridor narrower than
// the tool) is split, one region per part, each entered on its own; and a
// part of the pocket's tool-centre area that no region holds becomes a region
// too. Only the passages that get a step stay in `narrows`.
void form_regions(std::vector<NarrowRegion>& narrows, std::vector<Region>& regions, const Polygon& boundary,
                  const Polygons& islands, double r) {
  const std::size_t nw = regions.size(), nn = narrows.size();
  const Polygons free = polygon::get_polygons_group_difference(positive(boundary), islands);
  std::vector<bool> stepped(nn), lone(nn, false);
  std::vector<geo::Rect> wide_box(nw);
  Polygons taken;
  for (std::size_t w = 0; w < nw; ++w) {
    wide_box[w] = polygon::get_polygon_bounds(regions[w].polygon);
    taken.push_back(positive(regions[w].polygon).front());
  }
  for (std::size_t n = 0; n < nn; ++n) {
    stepped[n] = passage_path_exists(narrows[n], islands, r);
    // Grown as the region split grew it, so that the rest meets the regions exactly.
    if (stepped[n])
      for (Polygon& g : polygon::offset_polygon(narrows[n].polygon, polygon::JoinStyle::Round, kBarrierGrowth))
        taken.push_back(std::move(g));
  }
  std::vector<Piece> rest = pieces_of(polygon::get_polygons_group_difference(free, taken));
  std::erase_if(rest, [](const Piece& p) { return !(piece_area(p) > kMinRestArea); });
  const std::size_t nr = rest.size();
  std::vector<Polygons> rest_grown(nr);
  std::vector<geo::Rect> rest_box(nr);
  for (std::size_t k = 0; k < nr; ++k) {
    rest_grown[k] = grow(rest[k], kJoinGap);
    rest_box[k] = polygon::get_polygon_group_bounds(rest_grown[k]);
  }
  const auto borders = [&](std::size_t k, const Polygon& other) {
    return boxes_overlap(rest_box[k], polygon::get_polygon_bounds(other)) &&
           !polygon::get_polygons_group_intersection(rest_grown[k], {other}).empty();
  };
  // Nodes: the wide regions, the rest pieces, then the passages.
  geo::algo::narrow::UnionFind groups(nw + nr + nn);
  for (std::size_t k = 0; k < nr; ++k)
    for (std::size_t w = 0; w < nw; ++w)
      if (boxes_overlap(rest_box[k], wide_box[w]) && borders(k, regions[w].polygon)) groups.unite(nw + k, w);
  for (std::size_t n = 0; n < nn; ++n) {
    if (!stepped[n]) continue;
    const bool near_wide = std::any_of(regions.begin(), regions.end(),
                                       [&](const Region& w) { return touches(narrows[n].polygon, w.polygon); });
    bool near_rest = false;
    for (std::size_t k = 0; k < nr && !near_rest; ++k) near_rest = borders(k, narrows[n].polygon);
    lone[n] = !near_wide && !near_rest;
  }

  std::vector<std::vector<std::size_t>> members(nw + nr + nn);
  for (std::size_t i = 0; i < nw + nr + nn; ++i)
    if (i < nw + nr || lone[i - nw - nr]) members[groups.find(i)].push_back(i);
  std::vector<Region> out;
  std::vector<Polygons> centres;  // the tool-centre area of each region of `out`
  const auto add = [&](Region region, const std::vector<Piece>& parts) {
    Polygons c;
    for (const Piece& p : parts) {
      Polygons rings = rings_of(p);
      c.insert(c.end(), rings.begin(), rings.end());
    }
    out.push_back(std::move(region));
    centres.push_back(std::move(c));
  };
  const auto add_split = [&](const Piece& area, std::optional<Region> as_is) {
    const std::vector<Piece> parts = centre_parts(area, r);
    if (parts.size() == 1) {
      add(as_is ? std::move(*as_is) : region_of(area), parts);
      return;
    }
    if (parts.empty()) {
      // A wide region always holds its pole; keep it should the offsets disagree.
      if (as_is) add(std::move(*as_is), {});
      return;
    }
    for (const Piece& part : parts)
      if (auto reach = reach_of(part, free, r)) add(region_of(std::move(*reach)), {part});
  };
  for (const std::vector<std::size_t>& group : members) {
    if (group.empty()) continue;
    if (group.size() == 1 && group.front() < nw) {
      Region& w = regions[group.front()];
      Polygons holes;
      for (const Polygon& island : islands)
        if (!island.empty() && polygon::is_point_in_polygon(w.polygon, island.front().x, island.front().y))
          holes.push_back(island);
      const Piece area{w.polygon, std::move(holes)};
      add_split(area, std::move(w));
      continue;
    }
    Polygons rings;
    for (std::size_t i : group) {
      Polygons part = i < nw        ? positive(regions[i].polygon)
                      : i < nw + nr ? rest_grown[i - nw]
                                    : polygon::offset_polygon(narrows[i - nw - nr].polygon, polygon::JoinStyle::Round,
                                                              kJoinGap);
      rings.insert(rings.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
    }
    const Polygons area = polygon::get_polygons_group_intersection(polygon::get_polygons_union(rings), free);
    for (const Piece& piece : pieces_of(area)) add_split(piece, std::nullopt);
  }
  // Where the tool fits but no region reaches.
  for (const Piece& part : pieces_of(geo::algo::offset::compute_inset_region(boundary, islands, r).first)) {
    if (!(piece_area(part) > kMinCentreArea)) continue;
    const Polygons rings = rings_of(part);
    const bool held = std::any_of(centres.begin(), centres.end(), [&](const Polygons& c) {
      return !c.empty() && !polygon::get_polygons_group_intersection(rings, c).empty();
    });
    if (!held)
      if (auto reach = reach_of(part, free, r)) add(region_of(std::move(*reach)), {part});
  }
  std::vector<std::size_t> order(out.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return out[b].area < out[a].area; });
  regions.clear();
  for (std::size_t i : order) regions.push_back(std::move(out[i]));

  std::vector<NarrowRegion> kept;
  for (std::size_t n = 0; n < nn; ++n)
    if (stepped[n] && !lone[n]) kept.push_back(std::move(narrows[n]));
  narrows = std::move(kept);
}

}  // namespace

std::string missing_face_message(const ops::part::part::Part& part, const std::string& face_id) {
  std::vector<std::string> ids;
  ids.reserve(part.faces.size());
  for (const auto& [id, face] : part.faces) ids.push_back(id);
  std::sort(ids.begin(), ids.end());
  std::string msg = "face_id: Part has no face " + lib::quoted(face_id) + "; its faces are";
  constexpr std::size_t kListed = 10;
  for (std::size_t k = 0; k < ids.size() && k < kListed; ++k) msg += (k ? ", " : " ") + lib::quoted(ids[k]);
  if (ids.size() > kListed) msg += ", ...";
  if (ids.empty()) msg += " none";
  return msg;
}

void check_clearing_options(const ClearingWorkplanOptions& o) {
  lib::require_positive(o.tool_radius, "tool_radius");
  lib::require_positive(o.step_over, "step_over");
  lib::require_positive(o.step_length, "step_length");
  lib::require_positive(o.plunge_pitch, "plunge_pitch");
  lib::require_positive(o.angular_step, "angular_step");
  lib::require_finite(o.wall_margin, "wall_margin");
  lib::require_finite(o.safe_margin, "safe_margin");
  lib::require_finite(o.stock_to_leave, "stock_to_leave");
  lib::require_finite(o.area_tolerance, "area_tolerance");
  lib::require_finite(o.max_deflection_deg, "max_deflection_deg");
  check_heights(o.safe_z, o.target_z);
  // The clearing's steps aim at the cut a step-over asks for and must stay
  // under the stepper's hard limit (0.95 of a full slot). Above this share of
  // the diameter the aim lies so close to that limit that most steps fail:
  // the run stops at its resume cap with a third of a plain rectangle uncut.
  const double largest = kMaxStepOverShare * 2.0 * o.tool_radius;
  if (o.step_over > largest * (1.0 + 1e-12))  // the share itself, rounded either way, passes
    throw lib::ValueError("step_over: " + lib::json_float_text(o.step_over) +
                          " is more than the clearing can hold with tool_radius " +
                          lib::json_float_text(o.tool_radius) + "; the largest that works is " +
                          lib::json_float_text(largest) + " (0.9 of the tool diameter)");
}

std::vector<std::size_t> sort_regions_by_size(const std::vector<Region>& regions) {
  std::vector<std::size_t> idx(regions.size());
  std::iota(idx.begin(), idx.end(), 0);
  std::stable_sort(idx.begin(), idx.end(), [&](std::size_t a, std::size_t b) { return regions[b].area < regions[a].area; });
  return idx;
}

namespace {

constexpr double kLoopWallGap = 0.02;  // mm the passage loops keep from the walls beyond the tool

// Distance from the segment a-b to the passage's walls: its edges that do not
// open onto the rest of the pocket, and the islands.
double passage_wall_distance(const NarrowRegion& narrow, const Polygons& islands, Point a, Point b) {
  double d = std::numeric_limits<double>::infinity();
  const Polygon& ring = narrow.polygon;
  for (std::size_t i = 0, n = ring.size(); i < n; ++i)
    if (!std::binary_search(narrow.entry_edge_indices.begin(), narrow.entry_edge_indices.end(), i))
      d = std::min(d, geo::shape::line::get_segment_segment_distance(a, b, ring[i], ring[(i + 1) % n]));
  for (const Polygon& island : islands)
    for (std::size_t i = 0, n = island.size(); i < n; ++i)
      d = std::min(d, geo::shape::line::get_segment_segment_distance(a, b, island[i], island[(i + 1) % n]));
  return d;
}

}  // namespace

std::optional<std::pair<Point, Point>> emit_passage_step(std::vector<PlanStep>& steps, const NarrowRegion& narrow,
                                                         const Polygons& islands, std::optional<Point> entry,
                                                         double tool_radius, double target_z, double safe_z,
                                                         const std::string& face_id) {
  TOLVIK_PROF("tolvik::cnc::plan::clearing::emit_passage_step");
  if (narrow.narrow_class == NarrowClass::Unreachable) return std::nullopt;
  if (narrow.narrow_class == NarrowClass::Slot) {
    auto path = feature::slot_path::find_slot_path(narrow.polygon, narrow.entry_edge_indices,
                                             polygon::get_polygon_centroid(narrow.polygon), tool_radius);
    if (!path || path->empty()) return std::nullopt;
    const std::pair<Point, Point> ends{path->front(), path->back()};
    assembly::slot::SlotSpec s;
    s.carrier = std::move(*path);
    s.tool_radius = tool_radius;
    s.target_z = target_z;
    steps.push_back({face_id, std::nullopt, std::make_shared<assembly::slot::SlotAssembler>(std::move(s))});
    return ends;
  }
  const auto carrier = feature::ramp::find_ramp_carrier(narrow.polygon, islands, tool_radius, kMaxRampAngle);
  if (!carrier) return std::nullopt;
  Point p0 = carrier->first, p1 = carrier->second;
  const double dx = p1.x - p0.x, dy = p1.y - p0.y;
  const double m = std::hypot(dx, dy);
  const std::optional<double> w = min_width(narrow.polygon, p0, p1);
  const double room = std::max(0.0, (w ? 0.5 * *w : 0.0) - tool_radius - kSideClearance);
  const Point mid{0.5 * (p0.x + p1.x), 0.5 * (p0.y + p1.y)};
  if (entry && m >= 1e-12 && room > 0.0) {
    const Point step{dx / m * room, dy / m * room};
    if (dist(p0, *entry) < dist(p1, *entry)) p1 = {p1.x - step.x, p1.y - step.y};
    else p0 = {p0.x + step.x, p0.y + step.y};
  }
  // The loops swing their radius about the carrier and past its ends, and a
  // passage that narrows or bends toward a wall leaves less room there than
  // its width says: they keep a tool radius from its walls (the edges that do
  // not open onto the pocket) and the islands. Where not even the smallest
  // loops fit, the passage is slotted from its end nearer the entry.
  const double side = passage_wall_distance(narrow, islands, p0, p1) - tool_radius - kLoopWallGap;
  double step_over = std::max(2.0 * room * kSin15, kMinToroidStepOver);
  if (step_over / (2.0 * kSin15) > side) {
    if (!(2.0 * side * kSin15 >= kMinToroidStepOver)) {
      assembly::slot::SlotSpec s;
      s.carrier = entry && dist(p1, *entry) < dist(p0, *entry) ? geo::Polyline{p1, p0} : geo::Polyline{p0, p1};
      s.tool_radius = tool_radius;
      s.target_z = target_z;
      steps.push_back({face_id, std::nullopt, std::make_shared<assembly::slot::SlotAssembler>(std::move(s))});
      return *carrier;
    }
    step_over = 2.0 * side * kSin15;
  }
  assembly::toroid::ToroidalClearSpec t;
  t.carrier = {p0, p1};
  t.start = {mid.x, mid.y, safe_z};
  t.target_z = target_z;
  t.tool_radius = tool_radius;
  t.step_over = step_over;
  t.max_ramp_angle_deg = kMaxRampAngle;
  t.angular_step = 0.1;
  t.ccw = false;
  steps.push_back({face_id, std::nullopt, std::make_shared<assembly::toroid::ToroidalClearAssembler>(std::move(t))});
  return *carrier;
}

Plan plan_clearing(const ops::part::part::Part& part, const std::string& face_id, const ClearingWorkplanOptions& o) {
  TOLVIK_PROF("tolvik::cnc::plan::clearing::plan_clearing");
  // A missing face, an outline that is no region and a tool too wide for the pocket
  // are the caller's to mend, so each names what to change.
  const auto face = part.faces.find(face_id);
  if (face == part.faces.end()) throw lib::ValueError(missing_face_message(part, face_id));
  if (!face->second.geometry) throw lib::ValueError(outline_problem(face_id, geo::Geometry{}));
  require_finite_face(face_id, *face->second.geometry);
  auto [outer, islands] = ops::part::part::FaceState::boundary_and_islands(*face->second.geometry);
  if (!outer) throw lib::ValueError(outline_problem(face_id, *face->second.geometry));
  check_clearing_options(o);
  // Offsets keep a ring's turning sense, and the regions are told from the
  // holes by their sign: a boundary drawn clockwise (a glyph, a path traced
  // that way) would leave no region at all.
  if (polygon::get_polygon_signed_area(*outer) < 0.0) std::reverse(outer->begin(), outer->end());
  for (Polygon& island : islands)
    if (polygon::get_polygon_signed_area(island) > 0.0) std::reverse(island.begin(), island.end());
  const Polygon& boundary = *outer;

  Plan plan;
  plan.pocket_boundary = boundary;
  plan.islands = islands;
  plan.safe_z = o.safe_z;

  // One passage analysis serves both the regions and the passages.
  auto analysed = feature::narrow::analyze_pocket(boundary, islands, {o.tool_radius, kAnalysisTolerance, 0.0});
  // The analysis fails only for a tool whose passage width is not finite.
  if (std::holds_alternative<std::string>(analysed)) refuse_tool(o.tool_radius);
  std::vector<NarrowRegion> narrows = std::move(std::get<std::vector<NarrowRegion>>(analysed));
  std::vector<Region> regions = feature::region::regions_from_passages(boundary, islands, o.tool_radius, narrows);
  form_regions(narrows, regions, boundary, islands, o.tool_radius);
  // A plan without a step would only fail later, when it is run.
  if (regions.empty()) refuse_tool(o.tool_radius);

  std::vector<PassageEdge> edges;
  std::vector<bool> is_passage(narrows.size(), false);
  for (std::size_t n = 0; n < narrows.size(); ++n) {
    std::vector<std::size_t> touched;
    for (std::size_t r = 0; r < regions.size(); ++r)
      if (touches(narrows[n].polygon, regions[r].polygon)) touched.push_back(r);
    if (touched.size() == 1) edges.push_back({n, touched[0], touched[0]});
    for (std::size_t i = 0; i < touched.size(); ++i)
      for (std::size_t j = i + 1; j < touched.size(); ++j) {
        edges.push_back({n, touched[i], touched[j]});
        is_passage[n] = true;
      }
  }

  EntryWorkplanOptions entry;
  entry.islands = islands;
  entry.tool_radius = o.tool_radius;
  entry.step_over = o.step_over;
  entry.safe_z = o.safe_z;
  entry.target_z = o.target_z;
  entry.plunge_pitch = o.plunge_pitch;
  entry.safe_margin = o.safe_margin;
  entry.angular_step = o.angular_step;

  std::vector<bool> visited(regions.size(), false);
  std::vector<bool> emitted(narrows.size(), false);
  std::deque<BfsItem> queue;
  std::vector<PlanStep>& steps = plan.steps;
  const auto walk = [&](std::size_t seed) {
    visited[seed] = true;
    queue.push_back({std::nullopt, seed, BfsItem::Arrival::Start});
    while (!queue.empty()) {
      const BfsItem item = queue.front();
      queue.pop_front();
      const Region& r = regions[item.region_index];
      const bool from_above =
          item.arrival_kind == BfsItem::Arrival::Start || item.arrival_kind == BfsItem::Arrival::Unreachable;
      if (!from_above) {
        steps.push_back({face_id, std::nullopt, adaptive_spec(o, item.arrival_point)});
      } else if (const Polygons centre = centre_area(r.polygon, islands, o); !centre.empty()) {
        // A region the tool fits nowhere in gets no steps from above: any entry
        // there would cut into its walls, and its clearing would have nothing to cut.
        const StepRegion confined = confine(r.polygon, islands);
        std::vector<PlanStep> down = plan_entry(r, entry, face_id);
        if (auto slot = strip_slot(centre, down, o, face_id)) down.push_back(std::move(*slot));
        for (PlanStep& s : down) {
          s.region = confined;
          steps.push_back(std::move(s));
        }
        steps.push_back({face_id, confined, adaptive_spec(o, std::nullopt)});
      }
      for (std::size_t n = 0; n < narrows.size(); ++n) {
        if (is_passage[n] || emitted[n] || !touches(narrows[n].polygon, r.polygon)) continue;
        emit_passage_step(steps, narrows[n], islands, r.entry_pt, o.tool_radius, o.target_z, o.safe_z, face_id);
        emitted[n] = true;
      }
      struct Next {
        std::size_t region;
        const PassageEdge* edge;
        double distance;
      };
      std::vector<Next> next;
      for (const PassageEdge& e : edges) {
        if (e.region_a == item.region_index && !visited[e.region_b]) next.push_back({e.region_b, &e, 0.0});
        else if (e.region_b == item.region_index && !visited[e.region_a]) next.push_back({e.region_a, &e, 0.0});
      }
      for (Next& x : next) x.distance = dist(r.entry_pt, polygon::get_polygon_centroid(regions[x.region].polygon));
      // NaN never sorts before anything.
      std::stable_sort(next.begin(), next.end(), [](const Next& a, const Next& b) { return a.distance < b.distance; });
      for (const Next& x : next) {
        visited[x.region] = true;
        const NarrowRegion& nr = narrows[x.edge->narrow_index];
        if (nr.narrow_class == NarrowClass::Unreachable) {
          queue.push_back({std::nullopt, x.region, BfsItem::Arrival::Unreachable});
          continue;
        }
        const auto ends =
            emit_passage_step(steps, nr, islands, std::nullopt, o.tool_radius, o.target_z, o.safe_z, face_id);
        if (ends) {
          emitted[x.edge->narrow_index] = true;
          const Point far = dist(ends->second, r.entry_pt) < dist(ends->first, r.entry_pt) ? ends->first : ends->second;
          queue.push_back({far, x.region, arrival_of(nr.narrow_class)});
        } else {
          queue.push_back({std::nullopt, x.region, arrival_of(nr.narrow_class)});
        }
      }
    }
  };
  // A region that no chain of passages links to the ones walked before (its
  // tool-centre area apart from theirs) is entered from above, largest first.
  for (std::size_t seed : sort_regions_by_size(regions))
    if (!visited[seed]) walk(seed);

  if (o.finishing) {
    // One walk along the walls of each connected part of the tool-centre
    // area, confined to what the tool reaches from it: a walk along all walls
    // would cross stock between the parts, and a walk per region left the
    // walls beside the passages, and the parts no region holds, unfinished
    // (the stems of serif letters).
    const std::vector<Piece> parts = finishing_parts(boundary, islands, o.tool_radius);
    if (parts.size() <= 1) {
      steps.push_back({face_id, std::nullopt, profile_spec(o)});
    } else {
      for (const Piece& part : parts)
        steps.push_back({face_id, StepRegion{part.shell, part.holes}, profile_spec(o)});
    }
  }
  return plan;
}

}  // namespace tolvik::cnc::plan

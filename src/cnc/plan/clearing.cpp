#include "cnc/plan/clearing.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <numeric>
#include <optional>
#include <variant>
#include <vector>

#include "cnc/plan/clearing_steps.hpp"
#include "cnc/plan/entry.hpp"
#include "geo/algo/contour.hpp"
#include "geo/algo/offset.hpp"
#include "geo/shape/polygon.hpp"
#include "lib/error.hpp"
#include "lib/json_reader.hpp"
#include "lib/prof.hpp"
#include "lib/quoted.hpp"
#include "ops/feature/narrow.hpp"
#include "ops/feature/region.hpp"
#include "ops/feature/region_geometry.hpp"

namespace tolvik::cnc::plan {

namespace {

namespace feature = ops::feature;
namespace polygon = geo::shape::polygon;
using feature::narrow::NarrowClass;
using feature::narrow::NarrowRegion;
using feature::region::Piece;
using feature::region::Region;

// The passage analysis's tolerance, mm.
constexpr double kAnalysisTolerance = 0.5;
// Above this share of the tool diameter a step-over is refused.
constexpr double kMaxStepOverShare = 0.9;
// The share itself, rounded either way, passes.
constexpr double kStepOverShareSlack = 1e-12;
// A finishing part this much inside the regions left out is left out with them.
constexpr double kLeftOutShare = 0.5;
// A missing face's message lists at most this many of the part's faces.
constexpr std::size_t kListedFaces = 10;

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

// The region polygon with the face's islands that reach into it, so that a
// confined step never cuts through an island.
StepRegion confine(const Polygon& region, const Polygons& islands) {
  StepRegion out{region, {}};
  const geo::Rect rb = polygon::get_polygon_bounds(region);
  for (const Polygon& island : islands) {
    if (island.size() < 3 || !feature::region::boxes_overlap(rb, polygon::get_polygon_bounds(island))) continue;
    if (!polygon::get_polygons_group_intersection({island}, {region}).empty()) out.second.push_back(island);
  }
  return out;
}

double dist(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

// A passage between two regions, or along one region only (region_a twice).
struct PassageEdge {
  std::size_t narrow_index = 0;
  std::size_t region_a = 0;
  std::size_t region_b = 0;
};

// A region waiting in the walk, and how the tool gets there.
struct Arrival {
  enum class Kind : std::uint8_t { Start, Narrow, Slot, Unreachable };
  std::optional<Point> point;  // where a passage step left the tool
  std::size_t region = 0;
  Kind kind = Kind::Start;
};

Arrival::Kind arrival_of(NarrowClass c) {
  switch (c) {
    case NarrowClass::Slot: return Arrival::Kind::Slot;
    case NarrowClass::Unreachable: return Arrival::Kind::Unreachable;
    default: return Arrival::Kind::Narrow;
  }
}

// The plan of one face, made in phases: the face and options checked, the
// regions formed from one passage analysis, the regions linked by the
// passages between them, the regions walked breadth first from the largest
// (each entered from above or through the passage it was reached by, and
// cleared), and the finishing walks.
class ClearingPlanner {
 public:
  ClearingPlanner(const ops::part::part::Part& part, const std::string& face_id, const ClearingWorkplanOptions& o)
      : part_(part), face_id_(face_id), o_(o) {}

  Plan run() {
    read_face();
    form_regions();
    link_regions();
    set_up_entry();
    // A region that no chain of passages links to the ones walked before (its
    // tool-centre area apart from theirs) is entered from above, largest first.
    for (std::size_t seed : regions_by_size())
      if (!visited_[seed]) walk(seed);
    refuse_if_nothing_entered();
    if (o_.finishing) add_finishing();
    return std::move(plan_);
  }

 private:
  // ---- the face and the options ----

  // A missing face, an outline that is no region and a tool too wide for the
  // pocket are the caller's to mend, so each names what to change.
  void read_face() {
    const auto face = part_.faces.find(face_id_);
    if (face == part_.faces.end()) throw lib::ValueError(missing_face_message(part_, face_id_));
    if (!face->second.geometry) throw lib::ValueError(outline_problem(face_id_, geo::Geometry{}));
    require_finite_face(face_id_, *face->second.geometry);
    auto [outer, islands] = ops::part::part::FaceState::boundary_and_islands(*face->second.geometry);
    if (!outer) throw lib::ValueError(outline_problem(face_id_, *face->second.geometry));
    check_clearing_options(o_);
    // Offsets keep a ring's turning sense, and the regions are told from the
    // holes by their sign: a boundary drawn clockwise (a glyph, a path traced
    // that way) would leave no region at all.
    if (polygon::get_polygon_signed_area(*outer) < 0.0) std::reverse(outer->begin(), outer->end());
    for (Polygon& island : islands)
      if (polygon::get_polygon_signed_area(island) > 0.0) std::reverse(island.begin(), island.end());
    boundary_ = std::move(*outer);
    islands_ = std::move(islands);
    plan_.pocket_boundary = boundary_;
    plan_.islands = islands_;
    plan_.safe_z = o_.safe_z;
  }

  // ---- regions and passages ----

  // One passage analysis serves both the regions and the passages.
  void form_regions() {
    auto analysed = feature::narrow::analyze_pocket(boundary_, islands_, {o_.tool_radius, kAnalysisTolerance, 0.0});
    // The analysis fails only for a tool whose passage width is not finite.
    if (std::holds_alternative<std::string>(analysed)) refuse_tool(o_.tool_radius);
    narrows_ = std::move(std::get<std::vector<NarrowRegion>>(analysed));
    regions_ = feature::region::regions_from_passages(boundary_, islands_, o_.tool_radius, narrows_);
    feature::region::form_regions(narrows_, regions_, boundary_, islands_, o_.tool_radius);
    // A plan without a step would only fail later, when it is run.
    if (regions_.empty()) refuse_tool(o_.tool_radius);
  }

  // The passages beside each region; one beside two regions or more links them.
  void link_regions() {
    is_passage_.assign(narrows_.size(), false);
    for (std::size_t n = 0; n < narrows_.size(); ++n) {
      std::vector<std::size_t> touched;
      for (std::size_t r = 0; r < regions_.size(); ++r)
        if (feature::region::touches(narrows_[n].polygon, regions_[r].polygon)) touched.push_back(r);
      if (touched.size() == 1) edges_.push_back({n, touched[0], touched[0]});
      for (std::size_t i = 0; i < touched.size(); ++i)
        for (std::size_t j = i + 1; j < touched.size(); ++j) {
          edges_.push_back({n, touched[i], touched[j]});
          is_passage_[n] = true;
        }
    }
    visited_.assign(regions_.size(), false);
    emitted_.assign(narrows_.size(), false);
  }

  // Indices by area, largest first; equal areas keep index order.
  std::vector<std::size_t> regions_by_size() const {
    std::vector<std::size_t> idx(regions_.size());
    std::iota(idx.begin(), idx.end(), 0);
    std::stable_sort(idx.begin(), idx.end(),
                     [&](std::size_t a, std::size_t b) { return regions_[b].area < regions_[a].area; });
    return idx;
  }

  // ---- the walk ----

  void walk(std::size_t seed) {
    visited_[seed] = true;
    queue_.push_back({std::nullopt, seed, Arrival::Kind::Start});
    while (!queue_.empty()) {
      const Arrival item = queue_.front();
      queue_.pop_front();
      const Region& r = regions_[item.region];
      // A region left out leads nowhere: its neighbours are entered on their own.
      if (item.kind == Arrival::Kind::Start || item.kind == Arrival::Kind::Unreachable) {
        if (!enter_from_above(r)) continue;
      } else {
        add_step(std::nullopt, adaptive_step_spec(o_, item.point));
      }
      cut_dead_ends(r);
      cross_passages(item.region, r);
    }
  }

  // The entry moves from the safe height and the clearing, both confined to
  // the region. A region the tool fits nowhere in gets no steps from above: any
  // entry there would cut into its walls, and its clearing would have nothing to cut.
  // False when the region is left out.
  bool enter_from_above(const Region& r) {
    const Polygons centre =
        geo::algo::offset::compute_inset_region(r.polygon, islands_, o_.tool_radius + o_.wall_margin).first;
    if (centre.empty()) return true;
    const StepRegion confined = confine(r.polygon, islands_);
    std::vector<PlanStep> down = plan_entry(r, entry_, face_id_);
    if (down.empty()) {
      leave_out(r);
      return false;
    }
    if (auto slot = strip_slot(centre, down, o_, face_id_)) down.push_back(std::move(*slot));
    for (PlanStep& s : down) {
      s.region = confined;
      plan_.steps.push_back(std::move(s));
    }
    add_step(confined, adaptive_step_spec(o_, std::nullopt));
    return true;
  }

  // A region no entry fits (the tool-centre area too small for the least
  // helix or ramp, and none of it beside ground the plan cut before) gets no
  // steps: a helix of a few hundredths of a millimetre would be a plunge into
  // solid stock. The finishing walks leave out its part of the tool-centre area.
  void leave_out(const Region& r) {
    left_out_.push_back(r.polygon);
    const double least = least_entry_radius(o_.tool_radius, o_.min_entry_radius);
    const Point at = r.entry_pt;
    plan_.warnings.push_back(
        "plan_clearing left stock uncut: face " + lib::quoted(face_id_) + ", the region near (" +
        lib::json_float_text(std::round(at.x * 1000.0) / 1000.0) + ", " +
        lib::json_float_text(std::round(at.y * 1000.0) / 1000.0) + ") of " +
        lib::json_float_text(std::round(polygon::get_polygon_area(r.polygon) * 100.0) / 100.0) +
        " mm2 is left out: no helix or ramp of at least " + lib::json_float_text(least) +
        " mm (min_entry_radius) fits the tool there; a smaller tool, or a smaller min_entry_radius, enters it");
  }

  // A face whose every region was left out has no plan: one without a step
  // would only fail when it is run, so it is refused as a tool too wide is.
  void refuse_if_nothing_entered() const {
    if (!plan_.steps.empty() || plan_.warnings.empty()) return;
    std::string why;
    for (const std::string& w : plan_.warnings) why += (why.empty() ? "" : "; ") + w.substr(w.find("the region"));
    throw lib::ValueError("tool_radius: no region of the pocket has room for an entry with tool_radius " +
                          lib::json_float_text(o_.tool_radius) + ": " + why);
  }

  // Whether a finishing part lies mostly in the regions that were left out
  // (what the tool reaches from a part may overlap a neighbour's).
  bool left_out(const Piece& part) const {
    if (left_out_.empty() || part.shell.size() < 3) return false;
    double inside = 0.0;
    for (const Polygon& ring : polygon::get_polygons_group_intersection({part.shell}, left_out_))
      inside += polygon::get_polygon_signed_area(ring);
    return inside >= kLeftOutShare * polygon::get_polygon_area(part.shell);
  }

  // The passages that lead from the region to no other, cut from its entry point's side.
  void cut_dead_ends(const Region& r) {
    for (std::size_t n = 0; n < narrows_.size(); ++n) {
      if (is_passage_[n] || emitted_[n] || !feature::region::touches(narrows_[n].polygon, r.polygon)) continue;
      passage_step(plan_.steps, narrows_[n], islands_, r.entry_pt, o_, face_id_);
      emitted_[n] = true;
    }
  }

  // The regions not yet visited beyond the region's passages, nearest first:
  // each passage cut, and its far end where the region beyond is cleared from.
  void cross_passages(std::size_t from, const Region& r) {
    struct Next {
      std::size_t region;
      const PassageEdge* edge;
      double distance;
    };
    std::vector<Next> next;
    for (const PassageEdge& e : edges_) {
      if (e.region_a == from && !visited_[e.region_b]) next.push_back({e.region_b, &e, 0.0});
      else if (e.region_b == from && !visited_[e.region_a]) next.push_back({e.region_a, &e, 0.0});
    }
    for (Next& x : next) x.distance = dist(r.entry_pt, polygon::get_polygon_centroid(regions_[x.region].polygon));
    // NaN never sorts before anything.
    std::stable_sort(next.begin(), next.end(), [](const Next& a, const Next& b) { return a.distance < b.distance; });
    for (const Next& x : next) {
      visited_[x.region] = true;
      const NarrowRegion& nr = narrows_[x.edge->narrow_index];
      if (nr.narrow_class == NarrowClass::Unreachable) {
        queue_.push_back({std::nullopt, x.region, Arrival::Kind::Unreachable});
        continue;
      }
      const auto ends = passage_step(plan_.steps, nr, islands_, std::nullopt, o_, face_id_);
      std::optional<Point> far;
      if (ends) {
        emitted_[x.edge->narrow_index] = true;
        far = dist(ends->second, r.entry_pt) < dist(ends->first, r.entry_pt) ? ends->first : ends->second;
      }
      queue_.push_back({far, x.region, arrival_of(nr.narrow_class)});
    }
  }

  // ---- finishing ----

  // One walk along the walls of each connected part of the tool-centre area,
  // confined to what the tool reaches from it: a walk along all walls would
  // cross stock between the parts, and a walk per region left the walls
  // beside the passages, and the parts no region holds, unfinished (the stems
  // of serif letters).
  void add_finishing() {
    const std::vector<Piece> parts = feature::region::finishing_parts(boundary_, islands_, o_.tool_radius);
    if (parts.size() <= 1 && left_out_.empty()) {
      add_step(std::nullopt, finishing_step_spec(o_));
      return;
    }
    for (const Piece& part : parts)
      if (!left_out(part)) add_step(StepRegion{part.shell, part.holes}, finishing_step_spec(o_));
  }

  void set_up_entry() {
    entry_.islands = islands_;
    entry_.tool_radius = o_.tool_radius;
    entry_.step_over = o_.step_over;
    entry_.safe_z = o_.safe_z;
    entry_.target_z = o_.target_z;
    entry_.plunge_pitch = o_.plunge_pitch;
    entry_.safe_margin = o_.safe_margin;
    entry_.angular_step = o_.angular_step;
    entry_.min_entry_radius = o_.min_entry_radius;
  }

  void add_step(std::optional<StepRegion> region, std::shared_ptr<const ops::assembly::Assembler> spec) {
    plan_.steps.push_back({face_id_, std::move(region), std::move(spec)});
  }

  const ops::part::part::Part& part_;
  const std::string& face_id_;
  const ClearingWorkplanOptions& o_;
  Plan plan_;
  Polygon boundary_;
  Polygons islands_;
  std::vector<NarrowRegion> narrows_;
  std::vector<Region> regions_;
  std::vector<PassageEdge> edges_;
  std::vector<bool> is_passage_;  // links two regions or more
  EntryWorkplanOptions entry_;
  std::vector<bool> visited_;
  std::vector<bool> emitted_;  // the passages that got their step, or were tried from a region
  std::deque<Arrival> queue_;
  Polygons left_out_;  // the regions left out
};

}  // namespace

std::string missing_face_message(const ops::part::part::Part& part, const std::string& face_id) {
  std::vector<std::string> ids;
  ids.reserve(part.faces.size());
  for (const auto& [id, face] : part.faces) ids.push_back(id);
  std::sort(ids.begin(), ids.end());
  std::string msg = "face_id: Part has no face " + lib::quoted(face_id) + "; its faces are";
  for (std::size_t k = 0; k < ids.size() && k < kListedFaces; ++k) msg += (k ? ", " : " ") + lib::quoted(ids[k]);
  if (ids.size() > kListedFaces) msg += ", ...";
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
  check_min_entry_radius(o.min_entry_radius);
  check_heights(o.safe_z, o.target_z);
  // The clearing's steps aim at the cut a step-over asks for and must stay
  // under the stepper's hard limit (0.95 of a full slot). Above this share of
  // the diameter the aim lies so close to that limit that most steps fail:
  // the run stops at its resume cap with a third of a plain rectangle uncut.
  const double largest = kMaxStepOverShare * 2.0 * o.tool_radius;
  if (o.step_over > largest * (1.0 + kStepOverShareSlack))
    throw lib::ValueError("step_over: " + lib::json_float_text(o.step_over) +
                          " is more than the clearing can hold with tool_radius " +
                          lib::json_float_text(o.tool_radius) + "; the largest that works is " +
                          lib::json_float_text(largest) + " (0.9 of the tool diameter)");
}

Plan plan_clearing(const ops::part::part::Part& part, const std::string& face_id, const ClearingWorkplanOptions& o) {
  TOLVIK_PROF("tolvik::cnc::plan::clearing::plan_clearing");
  return ClearingPlanner(part, face_id, o).run();
}

}  // namespace tolvik::cnc::plan

// The adaptive clearing assembler: one run with a region, otherwise a seeded
// run with a fallback of one run per wide region.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "geo/algo/polylabel.hpp"
#include "geo/shape/polygon.hpp"
#include "lib/error.hpp"
#include "ops/assembly/adaptive/adaptive_clearing.hpp"
#include "ops/assembly/adaptive/reachable_remaining.hpp"
#include "ops/assembly/defaults.hpp"
#include "ops/assembly/helix.hpp"
#include "ops/assembly/profile/inner.hpp"
#include "ops/assembly/spiral.hpp"
#include "ops/cut/stepper.hpp"
#include "ops/feature/region.hpp"

namespace tolvik::ops::assembly::adaptive {

namespace polygon = geo::shape::polygon;
using geo::Polygons;
using part::part::FaceState;

namespace {

constexpr const char* kName = "adaptive_clearing";
// A region's seed disk: this share of its inscribed radius, at least the tool.
constexpr double kSeedShare = 0.25;
// The bore's helix: at most this share of the tool radius, this much clear of
// the walls where the region is narrow, and no smaller than kMinHelix where
// the room allows it (kTinyHelix at the least), mm.
constexpr double kHelixShare = 0.8;
constexpr double kSideClearance = 0.2;
constexpr double kMinHelix = 0.05;
constexpr double kTinyHelix = 0.01;
// The precision of the point a piece of the tool-centre area is bored at, in tool radii.
constexpr double kPolePrecision = 0.01;
// The clearing's finish test leaves a band along the walls and an area
// tolerance uncut, which a finishing walk takes; without one, a run that
// leaves more than this share of the stock within the tool's reach walks the
// walls, and a share cleared below kLeastClearedShare after that is warned of.
constexpr double kWallsDoneShare = 0.98;
constexpr double kLeastClearedShare = 0.95;
// The walls' walk: its contour's tolerance, mm, and its engagement control,
// as the finishing walk of a plan has them.
constexpr double kWallsTolerance = 0.05;
constexpr double kWallsEngagementArea = 1.0;
constexpr double kWallsEngagementAngle = 30.0;
constexpr double kWallsFeedReduction = 0.5;

// A run's result, or the display text of its error.
std::variant<ClearingRun, std::string> run_once(FaceState& face, AssembleCtx& ctx, const AdaptiveClearingSpec& spec,
                                                Unentered unentered = Unentered::Fail,
                                                Approach approach = Approach::AtDepth) {
  // The loop polls the stage's cancellation at every step, so a cancelled
  // run stops within one step instead of at the end of the face.
  AdaptiveClearingSpec polled = spec;
  if (!polled.cancel_check && ctx.callbacks) polled.cancel_check = [&ctx] { return ctx.callbacks->is_cancelled(); };
  try {
    return adaptive_clearing(face, *ctx.tracelet, polled, *ctx.state, unentered, approach);
  } catch (const lib::TolvikError& e) {
    return e.message();
  } catch (const lib::ValueError& e) {
    return std::string(e.what());
  }
}

void warn(AssembleCtx& ctx, AssemblyWarningKind kind, std::optional<std::size_t> region, std::string detail) {
  if (ctx.warnings) ctx.warnings->push_back({kind, ctx.face_id, region, std::move(detail)});
}

void add_effect(AssembleCtx& ctx, const FaceState& face, double target_z) {
  if (ctx.effects && !face.cleared.fragments.empty())
    ctx.effects->push_back(material::VectorEffect{face.cleared.fragments, std::nullopt, target_z});
}

void progress(AssembleCtx& ctx, double fraction, const char* what) {
  if (ctx.callbacks) ctx.callbacks->report_progress(fraction, std::string(kName) + what);
}

bool cancelled(AssembleCtx& ctx) { return ctx.callbacks && ctx.callbacks->is_cancelled(); }

// A finished run's cap warning (the run stopped with material left).
void warn_cap(AssembleCtx& ctx, const ClearingRun& run, std::optional<std::size_t> region) {
  if (!run.cap_warning.empty()) warn(ctx, AssemblyWarningKind::FaceFailed, region, run.cap_warning);
}

void seed_at_pole(FaceState& face, double tool_radius) {
  const auto& region = face.stock_region;
  const auto p = geo::algo::polylabel::get_polylabel(region.boundary, region.islands, 0.1);
  if (!p) {
    face.seed_circle(0.0, 0.0, 0.0, tool_radius);
    return;
  }
  double best = std::numeric_limits<double>::max();
  auto closer = [&](const geo::Polygon& ring) {
    if (const auto c = polygon::get_polygon_closest_point(ring, p->x, p->y)) best = std::min(best, c->distance_squared);
  };
  closer(region.boundary);
  for (const auto& island : region.islands) closer(island);
  face.seed_circle(p->x, p->y, std::sqrt(best), tool_radius);
}

// The seed of a region run is cut before the run takes it for cleared: up
// from where the last run left the tool, across at safe_z, a helix down at
// the region's entry point no wider than the tool (it leaves no core), then a
// spiral out to the seed's radius. Its disk is the seed the face is given.
void bore_seed(FaceState& sub, AssembleCtx& ctx, const AdaptiveClearingSpec& spec, geo::Point at, double r_max) {
  const double r = spec.tool_radius;
  const double seed = std::fmax(kSeedShare * r_max, r);
  const double room = r_max - r;
  // Where the tool does not fit no run moves: nothing to bore.
  if (!(room > 0.0)) {
    sub.seed_circle(at.x, at.y, r_max, r);
    return;
  }
  const double h = std::fmin(kHelixShare * r, std::fmax(room - kSideClearance, std::fmin(room, kMinHelix)));
  Tracelet& t = *ctx.tracelet;
  if (t.ops.size() > 0 && t.position.z < spec.safe_z) {
    t.ops.move_to(t.position.x, t.position.y, spec.safe_z);
    t.position.z = spec.safe_z;
  }
  // The motions record their tool-centre disks; the seed below is the record.
  FaceState scratch;
  helix::HelixSpec bore{at, std::fmax(h, kTinyHelix), spec.safe_z, spec.target_z,
                        defaults::kPlungePitch, defaults::kAngularStep, false};
  helix::generate_helix(scratch, t, bore, ctx.state);
  if (seed - r > bore.start_radius) {
    spiral::SpiralSpec out{at, spec.target_z, bore.start_radius, seed - r,
                           (seed - r - bore.start_radius) / spec.step_over, defaults::kAngularStep, 0.0, false};
    spiral::generate_spiral(scratch, t, out, ctx.state);
  }
  sub.seed_circle(at.x, at.y, r_max, r);
}

std::string bounds_text(const geo::Polygons& rings) {
  const geo::Rect b = polygon::get_polygon_bounds(rings.front());
  char buf[160];
  std::snprintf(buf, sizeof buf, "x %.2f to %.2f, y %.2f to %.2f", b.x_min, b.x_max, b.y_min, b.y_max);
  return buf;
}

// The stock a run left in a part of the face that no entry reached.
std::string unreached_text(const UnenteredPart& part) {
  char buf[120];
  std::snprintf(buf, sizeof buf, "adaptive_clearing: %.3f mm2 of stock within reach of the tool-centre area at ",
                part.area);
  return buf + bounds_text(part.rings) + " left uncut: no entry reaches it";
}

// Without a finishing walk after it, the clearing's last pass goes along the
// walls where it left stock in reach (the band its finish test leaves, the
// cusps between passes ending at a wall, the round ends of a narrow stroke),
// and what the region still lacks of its reach is said. `mark`: where the
// run's moves begin in the tracelet; the run's poses take in the walk's.
// False when the stage was cancelled during the walk.
bool walk_walls_where_left(FaceState& face, AssembleCtx& ctx, const AdaptiveClearingSpec& spec, ClearingRun& run,
                           std::size_t mark) {
  if (!spec.walk_walls || face.cleared.fragments.empty()) return true;
  loop::Reach reach = loop::reach_of(face.stock_region, face.cleared, spec.tool_radius);
  if (!(reach.area > 0.0)) return true;
  if (reach.share() < kWallsDoneShare) {
    profile::ProfileSpec walls;
    walls.kind = profile::ProfileKind::Inner;
    walls.tool_radius = spec.tool_radius;
    walls.step_over = spec.step_over;
    walls.step_length = spec.step_length;
    walls.target_z = spec.target_z;
    walls.safe_z = spec.safe_z;
    walls.stock_to_leave = std::max(spec.wall_margin, 0.0);
    walls.wall_margin = 0.0;
    walls.cut_direction = profile::CutDirection::CounterClockwise;
    walls.tolerance = kWallsTolerance;
    walls.engagement_area_threshold = kWallsEngagementArea;
    walls.engagement_angle_threshold = kWallsEngagementAngle;
    walls.feed_reduction_factor = kWallsFeedReduction;
    walls.cancel_check = spec.cancel_check;
    if (!walls.cancel_check && ctx.callbacks) walls.cancel_check = [&ctx] { return ctx.callbacks->is_cancelled(); };
    const std::string failed = "adaptive_clearing: the walk along the walls failed: ";
    // Straight up first: the walk goes over to its start at safe_z, and a
    // rapid rising from the run's end would clip the stock beside it.
    Tracelet& t = *ctx.tracelet;
    const bool ran = t.ops.size() > mark;
    if (ran && t.position.z < spec.safe_z) {
      t.ops.move_to(t.position.x, t.position.y, spec.safe_z);
      t.position.z = spec.safe_z;
      run.end.pos.z = spec.safe_z;
    }
    const std::size_t before = t.ops.size();
    try {
      const Poses walked = profile::profile_inner(face, t, walls, ctx.state ? *ctx.state : State{});
      if (t.ops.size() > before) {
        if (!ran) run.start = walked.first;
        run.end = walked.second;
      }
    } catch (const lib::TolvikError& e) {
      if (e.kind() == lib::ErrorKind::Cancelled) return false;
      warn(ctx, AssemblyWarningKind::FaceFailed, std::nullopt, failed + e.message());
    } catch (const lib::ValueError& e) {
      warn(ctx, AssemblyWarningKind::FaceFailed, std::nullopt, failed + e.what());
    }
    reach = loop::reach_of(face.stock_region, face.cleared, spec.tool_radius);
  }
  if (reach.wide_share() < kLeastClearedShare)
    warn(ctx, AssemblyWarningKind::FaceFailed, std::nullopt, loop::short_of_reach_text(kName, reach));
  return true;
}

// The parts of the face that a run left because none of its travels at depth
// gets there (the tool-centre area splits into pieces that hold no cleared
// ground): each bored at the point of the piece farthest from its edges, as
// an unseeded region is, and cleared from there. A piece too narrow to bore,
// or whose run fails, is warned of with the stock it holds.
// Nothing when the stage was cancelled.
std::optional<ClearingRun> enter_unentered(FaceState& face, AssembleCtx& ctx, const AdaptiveClearingSpec& spec, ClearingRun run) {
  // Each bore enters one piece; a run may list pieces already bored (its
  // travels do not reach them either), which are not bored again.
  std::vector<geo::Point> bored;
  std::vector<UnenteredPart> parts = std::move(run.unentered);
  std::vector<UnenteredPart> left;
  const double r = spec.tool_radius;
  while (!parts.empty()) {
    std::stable_sort(parts.begin(), parts.end(),
                     [](const UnenteredPart& a, const UnenteredPart& b) { return b.area < a.area; });
    UnenteredPart part = std::move(parts.front());
    parts.erase(parts.begin());
    const Polygons holes(part.rings.begin() + 1, part.rings.end());
    const auto pole = geo::algo::polylabel::get_polylabel(part.rings.front(), holes, kPolePrecision * r);
    double room = 0.0;
    if (pole) {
      room = std::numeric_limits<double>::max();
      for (const geo::Polygon& ring : part.rings)
        if (const auto c = polygon::get_polygon_closest_point(ring, pole->x, pole->y))
          room = std::min(room, std::sqrt(c->distance_squared));
    }
    const bool again = pole && std::any_of(bored.begin(), bored.end(), [&](geo::Point q) {
      return std::hypot(q.x - pole->x, q.y - pole->y) < kPolePrecision * r + room;
    });
    if (!pole || !(room > 0.0) || again) {
      left.push_back(std::move(part));
      continue;
    }
    bored.push_back(*pole);
    // The bore records its disk as the seed of an empty face; the face holds
    // the cleared ground of the runs before, to which the disk is added.
    FaceState disk;
    bore_seed(disk, ctx, spec, *pole, room + r);
    Polygons united = face.cleared.fragments;
    united.insert(united.end(), disk.cleared.fragments.begin(), disk.cleared.fragments.end());
    face.cleared.set_fragments(polygon::get_polygons_union(united));
    AdaptiveClearingSpec from = spec;
    from.start_pos = geo::Point3{pole->x, pole->y, spec.target_z};
    from.start_heading.reset();
    auto next = run_once(face, ctx, from, Unentered::Leave);
    if (auto* e = std::get_if<std::string>(&next)) {
      if (*e == CANCELLED) return std::nullopt;
      warn(ctx, AssemblyWarningKind::FaceFailed, std::nullopt, *e);
      continue;
    }
    ClearingRun& ok = std::get<ClearingRun>(next);
    warn_cap(ctx, ok, std::nullopt);
    run.end = ok.end;
    parts = std::move(ok.unentered);
  }
  for (const UnenteredPart& part : left) warn(ctx, AssemblyWarningKind::FaceFailed, std::nullopt, unreached_text(part));
  run.unreached = 0.0;
  return run;
}

}  // namespace

AssembleResult AdaptiveClearingAssembler::assemble(AssembleCtx& ctx) const {
  progress(ctx, 0.0, ": assemble");
  if (cancelled(ctx)) return std::string(CANCELLED);
  // Refused before the face is seeded or anything is written.
  try {
    cut::stepper::check_step_length(spec_.step_length);
  } catch (const lib::ValueError& e) {
    return std::string(e.what());
  }
  FaceState& face = *ctx.face;
  auto success = [&](const ClearingRun& run) -> AssembleResult {
    warn_cap(ctx, run, std::nullopt);
    add_effect(ctx, face, spec_.target_z);
    progress(ctx, 1.0, ": done");
    return Poses{run.start, run.end};
  };
  if (ctx.region) {
    // A plan's step: its later steps cut what this run cannot reach.
    const std::size_t mark = ctx.tracelet->ops.size();
    auto run = run_once(face, ctx, spec_, Unentered::Warn);
    if (auto* e = std::get_if<std::string>(&run)) return *e;
    ClearingRun& done = std::get<ClearingRun>(run);
    if (!walk_walls_where_left(face, ctx, spec_, done, mark)) return std::string(CANCELLED);
    return success(done);
  }
  seed_at_pole(face, spec_.tool_radius);
  // A run that cut all its travels reach, with stock left only in parts of
  // the face it never entered, goes on to the regions as a failed run does;
  // without regions its work stands: those parts are entered from above by
  // steps of their own (a plan enters each region), never by this step.
  auto first = run_once(face, ctx, spec_, Unentered::Leave);
  const auto* done = std::get_if<ClearingRun>(&first);
  if (done && !(done->unreached > 0.0)) return success(*done);
  if (done) {
    const auto entered = enter_unentered(face, ctx, spec_, *done);
    if (!entered) return std::string(CANCELLED);
    return success(*entered);
  }
  const std::string error = done ? std::string() : std::get<std::string>(first);
  if (error == CANCELLED) return error;

  const auto& region_of = face.stock_region;
  const auto regions = feature::region::find_regions(region_of.boundary, region_of.islands, spec_.tool_radius,
                                                     spec_.area_tolerance);
  if (regions.empty()) return done ? success(*done) : AssembleResult(error);

  // Every fragment stays recorded (the Ops cut them), united with what the
  // region runs add.
  Polygons kept = face.cleared.fragments;
  auto finish_fragments = [&] { face.cleared.set_fragments(polygon::get_polygons_union(kept)); };

  ToolPose start, end;
  bool any = false;
  for (std::size_t i = 0; i < regions.size(); ++i) {
    FaceState sub = face.scoped_to(regions[i].polygon);
    // The cleared ground inside the region, whatever the fragments' shapes: a
    // fragment round the region (the cleared stroke of a ring) has its
    // centroid there and none of its area, and a run seeded from it went
    // down onto stock at that centroid.
    sub.cleared.set_fragments(polygon::get_polygons_group_intersection(face.cleared.fragments, {regions[i].polygon}));
    // Every region run starts elsewhere than the run before left the tool:
    // an unseeded region is bored at its entry point, and a run starts from
    // above over its start. A bored run starts at the bore's centre: a start
    // on the seed's edge would stand half in stock where the bore is narrower
    // than the seed's polygon reads.
    AdaptiveClearingSpec spec = spec_;
    if (sub.cleared.fragments.empty()) {
      bore_seed(sub, ctx, spec_, regions[i].entry_pt, regions[i].r_max);
      spec.start_pos = geo::Point3{regions[i].entry_pt.x, regions[i].entry_pt.y, spec_.target_z};
    } else if (spec.start_pos &&
               !polygon::is_point_in_polygon(regions[i].polygon, spec.start_pos->x, spec.start_pos->y)) {
      // The step's start lies in another region: this run starts on its own
      // cleared ground, and a feed from the given start would cross the wall
      // between the two.
      spec.start_pos.reset();
      spec.start_heading.reset();
    }
    auto run = run_once(sub, ctx, spec, Unentered::Fail, Approach::FromAbove);
    if (auto* e = std::get_if<std::string>(&run)) {
      warn(ctx, AssemblyWarningKind::RegionFailed, i, *e);
    } else {
      const auto& ok = std::get<ClearingRun>(run);
      if (!any) start = ok.start;
      end = ok.end;
      any = true;
      warn_cap(ctx, ok, i);
    }
    kept.insert(kept.end(), sub.cleared.fragments.begin(), sub.cleared.fragments.end());
    if (cancelled(ctx)) {
      finish_fragments();
      return std::string(CANCELLED);
    }
  }
  finish_fragments();
  progress(ctx, 1.0, ": done");
  add_effect(ctx, face, spec_.target_z);
  return Poses{start, end};
}

}  // namespace tolvik::ops::assembly::adaptive

// The adaptive clearing assembler: one run with a region, otherwise a seeded
// run with a fallback of one run per wide region.
#include <cmath>
#include <limits>

#include "geo/algo/polylabel.hpp"
#include "geo/shape/polygon.hpp"
#include "lib/error.hpp"
#include "ops/assembly/adaptive/adaptive_clearing.hpp"
#include "ops/cut/stepper.hpp"
#include "ops/feature/region.hpp"

namespace tolvik::ops::assembly::adaptive {

namespace polygon = geo::shape::polygon;
using geo::Polygons;
using part::part::FaceState;

namespace {

constexpr const char* kName = "adaptive_clearing";

// A run's result, or the display text of its error.
std::variant<ClearingRun, std::string> run_once(FaceState& face, AssembleCtx& ctx, const AdaptiveClearingSpec& spec,
                                                Unentered unentered = Unentered::Fail) {
  // The loop polls the stage's cancellation at every step, so a cancelled
  // run stops within one step instead of at the end of the face.
  AdaptiveClearingSpec polled = spec;
  if (!polled.cancel_check && ctx.callbacks) polled.cancel_check = [&ctx] { return ctx.callbacks->is_cancelled(); };
  try {
    return adaptive_clearing(face, *ctx.tracelet, polled, *ctx.state, unentered);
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
    auto run = run_once(face, ctx, spec_);
    if (auto* e = std::get_if<std::string>(&run)) return *e;
    return success(std::get<ClearingRun>(run));
  }
  seed_at_pole(face, spec_.tool_radius);
  // A run that cut all its travels reach, with stock left only in parts of
  // the face it never entered, goes on to the regions as a failed run does;
  // without regions its work stands: those parts are entered from above by
  // steps of their own (a plan enters each region), never by this step.
  auto first = run_once(face, ctx, spec_, Unentered::Leave);
  const auto* done = std::get_if<ClearingRun>(&first);
  if (done && !(done->unreached > 0.0)) return success(*done);
  const std::string error = done ? std::string() : std::get<std::string>(first);
  if (error == CANCELLED) return error;

  const auto& region_of = face.stock_region;
  const auto regions = feature::region::find_regions(region_of.boundary, region_of.islands, spec_.tool_radius,
                                                     spec_.area_tolerance);
  if (regions.empty()) return done ? success(*done) : AssembleResult(error);

  // Fragments that fall in no region stay recorded: the Ops cut them.
  Polygons kept;
  for (const auto& f : face.cleared.fragments) {
    const geo::Point c = polygon::get_polygon_centroid(f);
    bool in_region = false;
    for (const auto& rg : regions)
      if (polygon::is_point_in_polygon(rg.polygon, c.x, c.y)) {
        in_region = true;
        break;
      }
    if (!in_region) kept.push_back(f);
  }
  auto finish_fragments = [&] { face.cleared.set_fragments(kept); };

  ToolPose start, end;
  bool any = false;
  for (std::size_t i = 0; i < regions.size(); ++i) {
    FaceState sub = face.scoped_to(regions[i].polygon);
    sub.seed_circle(regions[i].entry_pt.x, regions[i].entry_pt.y, regions[i].r_max, spec_.tool_radius);
    auto run = run_once(sub, ctx, spec_);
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

#pragma once
// What the tool-motion assemblers (helix, ramp, spiral, slot, toroid,
// toroidal clear) share: poses from a point list, writing and recording a
// motion, the frame of assemble and the plunge-point prefix of the carriers.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lib/error.hpp"
#include "ops/assembly/mod.hpp"

namespace tolvik::ops::assembly::motion {

using geo::Point;
using geo::Point3;
using geo::Polygons;
using geo::Polyline;
using part::part::FaceState;

// The heading of the first segment; 0 for a single point or a vertical first step.
double start_heading(const std::vector<Point3>& points);

// Writes the state (when given) and the points as one travel move followed by
// cutting moves, then cuts `cleared` into the face's record.
void write_and_record(FaceState& face, Tracelet& tracelet, const std::vector<Point3>& points, const State* state,
                      const Polygons& cleared);

// The steps every motion assembler's assemble shares: the start message, the
// one cancellation poll, the generator, the end message. A generator error
// becomes its display text (a refused size its message).
template <class Generate>
AssembleResult run_assemble(AssembleCtx& ctx, const std::string& name, Generate&& generate) {
  if (ctx.callbacks) ctx.callbacks->report_progress(0.0, name + ": assemble");
  if (ctx.callbacks && ctx.callbacks->is_cancelled()) return std::string(CANCELLED);
  Poses poses;
  try {
    poses = generate(*ctx.face, *ctx.tracelet, ctx.state);
  } catch (const lib::TolvikError& e) {
    return e.message();
  } catch (const lib::ValueError& e) {
    return std::string(e.what());
  }
  if (ctx.callbacks) ctx.callbacks->report_progress(1.0, name + ": done");
  return poses;
}

// Whether the disk of radius r swept from a to b stays inside the stock
// boundary and out of its islands.
bool keeps_disk_inside(const part::stock_region::StockRegion& stock, Point a, Point b, double r);

// A point inside the face's cleared material within three tool radii of the
// carrier's first point, from which the straight move to that point keeps the
// tool inside the stock region.
std::optional<Point> plunge_point(const FaceState& face, const Polyline& carrier, double tool_radius);

// The carrier with its plunge point put in front, when it has one.
Polyline plunge_prefixed(const FaceState& face, const Polyline& carrier, double tool_radius);

// A path of tool centres held within `centres` (the tool-centre region): a
// path drawn as chords of curved walls, or a few hundredths of a millimetre
// off the centre where the tool barely fits, takes the disk into the walls.
// Every stretch that leaves the region is resampled finely and each sample
// outside pulled back in; a path that stays in the region is kept as it is,
// and so is a sample with no region within 2 mm.
Polyline held_within(const Polygons& centres, const Polyline& path);

// What a disk of radius r sweeps along the stretches of the path that run at
// depth z or below: what the motion cut to that depth.
Polygons swept_at_depth(const std::vector<Point3>& points, double z, double r);

// A descent from z_top to z_bottom that goes to and fro along the start of the
// path, each pass no steeper than max_angle_deg, ending over the path's first
// point at z_bottom: an entry into stock for a motion whose start holds no
// cleared ground. Empty for a path shorter than `least` mm.
std::vector<Point3> ramp_in_along(const Polyline& path, double z_top, double z_bottom, double max_angle_deg,
                                  double least);

}  // namespace tolvik::ops::assembly::motion

// tolvik.ops.assembly.adaptive.resume and .routing: the resume search, the
// resume travel and the travel smoother, driven from plain arguments.
#include <cctype>
#include <cmath>
#include <numbers>
#include <string>

#include "geo/algo/medial_axis.hpp"
#include "ops/assembly/adaptive/resume.hpp"
#include "lib/error.hpp"
#include "ops/assembly/adaptive/routing.hpp"
#include "python/bind/borrow.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/module.hpp"
#include "python/bind/named.hpp"
#include "python/bind/sequence.hpp"
#include "python/ops/assembly/adaptive/adaptive.hpp"
#include "python/ops/part/part_bind.hpp"

namespace tolvik::py {

namespace core_adaptive = ops::assembly::adaptive;
namespace core_resume = core_adaptive::resume;
using geo::algo::medial_axis::MedialAxis;
using ops::container::Ops;
using ops::part::cleared_area::ClearedArea;

namespace {

// Passes the argument's name along with the converter, so each scalar read in this file goes
// through the same named conversion.
double number(const char* name, nb::handle h) { return arg(name, to_float, h); }

// Tool radii size the marches and walks: refused unless positive and finite.
double radius_arg(nb::handle h) {
  const double r = number("radius", h);
  // The negated comparison also refuses NaN, for which r > 0.0 is false; infinity passes that test
  // and is stopped by isfinite.
  if (!(r > 0.0) || !std::isfinite(r))
    throw lib::ValueError("radius must be positive and finite, got " + std::to_string(r));
  return r;
}

geo::Point3 point3(const char* name, nb::handle h) {
  const auto v = arg(name, to_exact_tuple<3>, h);
  return {v[0], v[1], v[2]};
}

// The axis pointer is usable only while the borrow beside it lives, so a caller keeps the whole
// struct in scope until its last core call. Both members stay empty when no axis was given.
struct AxisArg {
  const MedialAxis* axis = nullptr;
  std::optional<SharedBorrow> borrow;
};
void take_axis(nb::handle h, AxisArg& out) {
  if (h.is_none()) return;
  out.axis = &bound_arg<const MedialAxis>("axis", h, "MedialAxis");
  out.borrow.emplace(out.axis);
}

// The result refers into the part's own face map, so it must not outlive that entry; both callers
// hold the part's borrow for their whole body.
const ops::part::part::FaceState& default_face(const ops::part::part::Part& part) {
  auto it = part.faces.find("");
  if (it == part.faces.end()) throw lib::ValueError("no default face");
  return it->second;
}

// Works on its own copy of the text and folds ASCII letters only: "CW" and "Cw" give true, while
// any other text, "ccw" included, gives false and so means counter-clockwise to the caller.
bool cuts_clockwise(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text == "cw";
}

std::string text_arg(const char* name, nb::handle h) { return arg(name, to_text, h); }

// Runs in three stages: read and borrow all arguments, search until a proposal has a usable
// approach, then build the travel apart and commit it. The caller's Ops is written only in the
// last stage, so a false return or an exception before it adds no moves.
bool try_resume(nb::handle part, nb::handle cleared, nb::handle ops, nb::handle tool, nb::handle radius,
                nb::handle step_over, nb::handle cut_z, nb::handle max_deflection_deg, nb::handle valid_tool_area,
                nb::handle axis, nb::handle last_resume_area, nb::handle cut_direction, nb::handle segment_start,
                nb::handle segment_heading) {
  const ops_part::PartRef p = ops_part::part_arg("part", part);
  // Held to the end of the function, because the face taken from the part is still read while the
  // travel is emitted.
  SharedBorrow bp(p.borrow_key);
  const ClearedArea& c = bound_arg<const ClearedArea>("cleared", cleared, "ClearedArea");
  SharedBorrow bc(&c);
  Ops& o = bound_arg<Ops>("ops", ops, "Ops");
  ExclusiveBorrow bo(&o);
  core_adaptive::tool::Tool& t = bound_arg<core_adaptive::tool::Tool>("tool", tool, "Tool");
  ExclusiveBorrow bt(&t);
  const double r = radius_arg(radius);
  const double over = number("step_over", step_over);
  core_adaptive::AdaptiveClearingSpec spec;
  spec.tool_radius = r;
  spec.step_over = over;
  spec.target_z = number("cut_z", cut_z);
  spec.max_deflection_deg = number("max_deflection_deg", max_deflection_deg);
  ops::cut::stepper::StepperOptions opts;
  // With None the option keeps its default value, and that same region is later given to the
  // approach search.
  if (!valid_tool_area.is_none()) opts.valid_area = arg("valid_tool_area", to_exact_polygon_list, valid_tool_area);
  AxisArg ax;
  take_axis(axis, ax);
  const double last_area = number("last_resume_area", last_resume_area);
  spec.ccw = !cuts_clockwise(text_arg("cut_direction", cut_direction));
  const geo::Point3 seg_start = point3("segment_start", segment_start);
  const double seg_heading = number("segment_heading", segment_heading);

  // A step is 40 % of the step-over but at least 0.1: a step-over of 1.5 gives 0.6, while 0.2
  // would give 0.08 and is raised to 0.1. The floor takes effect below a step-over of 0.25.
  const double step_len = std::max(0.4 * over, 0.1);
  // Depends on the final step length, so it has to follow the floor above.
  opts.target_area_pd = core_adaptive::target_area_per_distance(r, over, step_len);
  opts.step_length = step_len;
  opts.radius = r;
  // The spec keeps degrees and the stepper options take radians: 30 becomes about 0.524.
  opts.max_deflection = spec.max_deflection_deg * std::numbers::pi / 180.0;
  // Counter-clockwise is -1 and clockwise +1, so the default direction "ccw" steps with -1.
  opts.dir_sign = spec.ccw ? -1.0 : 1.0;
  const auto& face = default_face(*p.part);
  const std::vector<ops::ToolPose> wall_hug;
  // A proposal whose disk meets stock is reached by a feed from a point over
  // cleared area, as the clearing loop does; one without such a point is
  // passed over for the next proposal.
  std::vector<geo::Point3> tried;
  // These three live outside the loop, so each further search is given the same objects as the one
  // before.
  core_resume::Reasons reasons{};
  core_resume::Details details{};
  core_resume::Candidates candidates{};
  ops::ToolPose pose;
  std::optional<geo::Polyline> feed;
  // Each round asks for one proposal and then for a feed to it. The loop ends with a feed, or
  // through the return when the search has nothing more to offer. The context is built anew in
  // each round, after the list of tried points has grown.
  while (!feed) {
    const core_resume::ResumeContext ctx{spec,     opts,      face,        wall_hug,  tried, over, step_len,
                                         ax.axis,  seg_start, seg_heading, last_area, t.pos};
    const auto [source, found] = core_resume::try_resume(ctx, t, reasons, details, candidates);
    if (source == core_resume::kNoResume) return false;
    // Copied out because the structured binding ends with the round, while the pose is needed
    // after the loop.
    pose = found;
    // Recorded before the approach is tested, so a proposal that turns out to have no feed is
    // already in the list that the next search receives.
    tried.push_back(found.pos);
    feed = core_resume::approach_path(c, opts.valid_area, found.pos.xy(), found.heading, r, step_len);
  }
  // The travel aims at the start of the feed, not at the pose itself, so that the descent happens
  // over cleared area.
  const geo::Point approach = feed->front();
  ops::assembly::Tracelet tracelet;
  // Routed from the tool's old position, so the tool must not be moved before this call.
  core_resume::emit_resume_travel(tracelet, c, ax.axis, t.pos, {approach.x, approach.y, pose.pos.z}, face, spec);
  core_resume::descend_to_depth(tracelet, pose.pos.z);
  // Starts at the second point because the descent already ends at the first. A feed of three
  // points gives two moves, all at the pose's height; a single point gives none.
  for (std::size_t i = 1; i < feed->size(); ++i) tracelet.ops.line_to((*feed)[i].x, (*feed)[i].y, pose.pos.z);
  // The travel joins what the caller's Ops already holds.
  o.extend(tracelet.ops);
  // Updated last, once the moves have been handed over. The gyro is reset along with position and
  // heading because the new heading does not follow from the steps before the jump.
  t.pos = pose.pos;
  t.heading = pose.heading;
  t.reset_gyro();
  return true;
}

// Emits only the travel: unlike try_resume it runs no search, adds no descent or feed of its own
// and takes no Tool, so the start point comes from the caller.
void emit_resume_travel(nb::handle part, nb::handle ops, nb::handle to_pt, nb::handle radius, nb::handle cut_z,
                        nb::handle cleared, nb::handle from_pt, nb::handle axis) {
  const ops_part::PartRef p = ops_part::part_arg("part", part);
  SharedBorrow bp(p.borrow_key);
  Ops& o = bound_arg<Ops>("ops", ops, "Ops");
  ExclusiveBorrow bo(&o);
  const geo::Point3 to = point3("to_pt", to_pt);
  core_adaptive::AdaptiveClearingSpec spec;
  spec.tool_radius = radius_arg(radius);
  spec.target_z = number("cut_z", cut_z);
  // Stays null for None, which selects the face's own cleared area below; that one is covered by
  // the part's borrow, so only a separate object needs its own.
  const ClearedArea* c = nullptr;
  std::optional<SharedBorrow> bc;
  if (!cleared.is_none()) {
    c = &bound_arg<const ClearedArea>("cleared", cleared, "ClearedArea");
    bc.emplace(c);
  }
  const geo::Point3 from = point3("from_pt", from_pt);
  AxisArg ax;
  take_axis(axis, ax);
  const auto& face = default_face(*p.part);
  // Moves are gathered here first, so if the routing throws, the caller's Ops has gained nothing.
  ops::assembly::Tracelet tracelet;
  core_resume::emit_resume_travel(tracelet, c ? *c : face.cleared, ax.axis, from, to, face, spec);
  o.extend(tracelet.ops);
}

}  // namespace

void register_adaptive_resume(nb::module_& adaptive) {
  nb::module_ m = new_module("resume");
  // Lets None through nanobind's argument matching, so that the function itself decides whether it
  // means a default or a conversion error.
  const auto any = [](const char* n) { return nb::arg(n).none(); };
  // Defaults are Python objects because the parameters are raw handles; an omitted argument is
  // read exactly like a passed one. The signature text repeats the defaults by hand, so a change
  // has to be made in both places.
  def(m, "emit_resume_travel", emit_resume_travel, any("part"), any("ops"), any("to_pt"),
      any("radius") = nb::float_(3.0), any("cut_z") = nb::float_(-5.0), any("cleared") = nb::none(),
      any("from_pt") = nb::make_tuple(0.0, 0.0, 0.0), any("axis") = nb::none(),
      nb::sig("def emit_resume_travel(part, ops, to_pt, radius=3.0, cut_z=-5.0, cleared=None, from_pt=(0.0, 0.0, 0.0), "
              "axis=None)"),
      "Emit a resume travel to *to_pt* using the routing strategies.\n\n"
      ":param part: Part whose default face supplies the stock region, islands and, by default, the cleared area.\n"
      ":param ops: Ops that receives the travel moves, appended after its commands.\n"
      ":param to_pt: Travel destination (x, y, z).\n"
      ":param radius: Tool radius in mm.\n"
      ":param cut_z: Cutting height in mm.\n"
      ":param cleared: Cleared area for the obstacles; None: the default face's own.\n"
      ":param from_pt: The tool's current position (x, y, z).\n"
      ":param axis: Medial axis offered to the mat routing strategy, or None.");
  def(m, "try_resume", try_resume, any("part"), any("cleared"), any("ops"), any("tool"),
      any("radius") = nb::float_(3.0), any("step_over") = nb::float_(1.5), any("cut_z") = nb::float_(-5.0),
      any("max_deflection_deg") = nb::float_(30.0), any("valid_tool_area") = nb::none(), any("axis") = nb::none(),
      any("last_resume_area") = nb::float_(-1.0), any("cut_direction") = nb::str("ccw"),
      any("segment_start") = nb::make_tuple(0.0, 0.0, 0.0), any("segment_heading") = nb::float_(0.0),
      nb::sig("def try_resume(part, cleared, ops, tool, radius=3.0, step_over=1.5, cut_z=-5.0, "
              "max_deflection_deg=30.0, valid_tool_area=None, axis=None, last_resume_area=-1.0, cut_direction='ccw', "
              "segment_start=(0.0, 0.0, 0.0), segment_heading=0.0)"),
      "Try to recover after the tool stalls or is detected as stuck.\n\n"
      ":param part: Part whose default face is being cleared.\n"
      ":param cleared: Cleared area used for the obstacles of the travel.\n"
      ":param ops: Ops that receives the travel moves, appended after its commands; when the\n"
      "    pose's tool disk meets stock, the travel ends at depth over cleared area and one feed\n"
      "    move (not recorded in ``cleared``) takes the tool to the pose.\n"
      ":param tool: The adaptive Tool; moved to the resume pose on success.\n"
      ":param radius: Tool radius in mm.\n"
      ":param step_over: Step-over in mm.\n"
      ":param cut_z: Cutting height in mm.\n"
      ":param max_deflection_deg: Maximum steering deflection per step in degrees.\n"
      ":param valid_tool_area: Valid tool-centre region as polygons, or None for an empty region.\n"
      ":param axis: Medial axis for the mat strategy, or None.\n"
      ":param last_resume_area: Cleared area at the previous resume in mm².\n"
      ":param cut_direction: \"cw\" or \"ccw\".\n"
      ":param segment_start: Where the current cutting segment began (x, y, z).\n"
      ":param segment_heading: Heading at segment_start in radians.\n"
      ":returns: True when the tool was repositioned, False otherwise.");
  add_submodule(adaptive, m);
  enter_sys_modules("tolvik.ops.assembly.adaptive.resume", m);
}

void register_adaptive_routing(nb::module_& adaptive) {
  nb::module_ m = new_module("routing");
  // Needs no borrows, since points, route and obstacles are converted into local values before the
  // core call. Without obstacles the polygon list is simply empty.
  def(
      m, "smooth_route",
      [](nb::handle from_pt, nb::handle raw, nb::handle obstacles, nb::handle clearance) {
        const geo::Point3 from = arg("from_pt", to_point3d, from_pt);
        const std::vector<geo::Point3> route = arg("raw", to_point3d_seq, raw);
        geo::Polygons obs;
        if (!obstacles.is_none()) obs = arg("obstacles", to_exact_polygon_list, obstacles);
        const double cl = number("clearance", clearance);
        return to_py(core_adaptive::routing::smooth_route(from, route, obs, cl, nullptr));
      },
      nb::arg("from_pt").none(), nb::arg("raw").none(), nb::arg("obstacles").none() = nb::none(),
      nb::arg("clearance").none() = nb::float_(1.0),
      nb::sig("def smooth_route(from_pt, raw, obstacles=None, clearance=1.0)"),
      "Smooth and shorten a cleared-territory travel path.\n\n"
      ":param from_pt: Start point (x, y, z).\n"
      ":param raw: The route, a sequence of (x, y, z) points ending where the travel ends.\n"
      ":param obstacles: Polygons the tool must keep clear of, or None.\n"
      ":param clearance: Distance kept from the obstacles in mm.\n"
      ":returns: The smoothed path as (x, y, z) tuples.");
  // Attaching the module makes it reachable as an attribute of its parent; the entry under the
  // full dotted name lets an import statement find it.
  add_submodule(adaptive, m);
  enter_sys_modules("tolvik.ops.assembly.adaptive.routing", m);
}

}  // namespace tolvik::py

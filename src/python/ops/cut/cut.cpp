// tolvik.ops.cut: the cut stepper, the frontier engagement search and the
// steering-angle bracket, for single steps outside the clearing assembler.
#include <nanobind/stl/string.h>

#include <cstdio>
#include <numbers>
#include <optional>
#include <string>

#include "ops/cut/interp.hpp"
#include "ops/cut/search.hpp"
#include "ops/cut/stepper.hpp"
#include "python/bind/borrow.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/module.hpp"
#include "python/bind/named.hpp"
#include "python/bind/sequence.hpp"
#include "python/bind/text.hpp"
#include "python/ops/cut/tool_pose.hpp"
#include "python/ops/part/part_bind.hpp"
#include "python/registry.hpp"

namespace tolvik::py {

namespace core_interp = ops::cut::interp;
namespace core_stepper = ops::cut::stepper;
using ops::part::cleared_area::ClearedArea;

namespace {

// Exposes single steps of the cut solver to Python in three submodules: the angle bracket, the
// frontier search and the stepper. Arguments arrive as raw handles and pass through small helpers
// that attach the parameter name to a conversion error. Bound objects are borrowed while in use,
// shared for reading and exclusive for changing, and the work itself is left to the core. The
// status enum travels in a small box so that Python sees it as a class. register_ops_cut fills the
// submodules and hangs them below the cut module.
struct StatusBox {
  core_stepper::StepStatus value;
};

// The path for plain float arguments here; the name ends up in the error when the conversion
// fails.
double number(const char* name, nb::handle h) { return arg(name, to_float, h); }
// Takes exactly two numbers, x then y, and names the argument as a whole in an error.
geo::Point point(const char* name, nb::handle h) {
  const auto v = arg(name, to_exact_tuple<2>, h);
  return {v[0], v[1]};
}
geo::Polygons rings(const char* name, nb::handle h) { return arg(name, to_exact_polygon_list, h); }

// Shared by the search, the StepperOptions constructor and the step_length setter, so a length
// meets the same check at all three. The parameter name is fixed because it is the same in each
// place.
double step_length(nb::handle h) {
  const double s = number("step_length", h);
  core_stepper::check_step_length(s);
  return s;
}

// Writes a missing sample as None and a held one wrapped in Some(...). It feeds the repr of
// Interpolation, which shows both ends of the bracket.
std::string item_repr(const std::optional<core_interp::InterpItem>& it) {
  if (!it) return "None";
  return "Some(InterpItem { angle: " + debug_float(it->angle) + ", error: " + debug_float(it->error) + ", pos: (" +
         debug_float(it->pos.x) + ", " + debug_float(it->pos.y) + ") })";
}

void fill_interp(nb::module_& m) {
  nb::class_<core_interp::Interpolation>(m, "Interpolation",
                               "Bracket of steering angle against cut-area error.\n\n"
                               "Holds at most two evaluated samples, one on each side of zero error when such\n"
                               "samples exist, and proposes the next trial angle between them.")
      .def(
          "__init__", [](core_interp::Interpolation* self) { new (self) core_interp::Interpolation(); }, nb::sig("def __init__(self)"))
      .def(
          "add",
          [](core_interp::Interpolation& self, nb::handle error, nb::handle angle, nb::handle pos) {
            // add changes the bracket and so needs the exclusive borrow, while the methods that
            // just read take a shared one.
            ExclusiveBorrow b(&self);
            const double e = number("error", error);
            const double a = number("angle", angle);
            // The three arguments are converted before add runs, so a bad pos leaves the held
            // samples untouched.
            self.add(e, a, point("pos", pos));
          },
          nb::arg("error").none(), nb::arg("angle").none(), nb::arg("pos").none(),
          nb::sig("def add(self, error, angle, pos)"),
          "Record an evaluated sample, keeping the two that bracket zero error best.")
      .def(
          "has_pos",
          [](const core_interp::Interpolation& self, nb::handle pos) {
            SharedBorrow b(&self);
            return self.has_pos(point("pos", pos));
          },
          nb::arg("pos").none(), nb::sig("def has_pos(self, pos)"),
          "Whether a held sample lies exactly at this position.")
      .def(
          "min_angle",
          [](const core_interp::Interpolation& self) {
            SharedBorrow b(&self);
            // Returns the stored bound, whether or not a sample is held. The repr prints it as
            // min_bound, next to the sample called min.
            return self.min_bound;
          },
          nb::sig("def min_angle(self)"), "The lower steering bound, proposed while no sample is held.")
      .def(
          "max_angle",
          [](const core_interp::Interpolation& self) {
            SharedBorrow b(&self);
            return self.max_bound;
          },
          nb::sig("def max_angle(self)"), "The upper steering bound, proposed while one sample is held.")
      .def(
          "clamp_angle",
          [](const core_interp::Interpolation& self, nb::handle angle, nb::handle max_deflection) {
            SharedBorrow b(&self);
            // Works on the arguments alone, since the core function is static. An angle of 1.0
            // with a limit of 0.5 gives 0.5.
            const double a = number("angle", angle);
            // A negative limit would turn the range around: -0.5 would ask for a value from 0.5 to
            // -0.5. It is therefore refused before the clamp.
            return core_interp::Interpolation::clamp_angle(a, non_negative("max_deflection", number("max_deflection", max_deflection)));
          },
          nb::arg("angle").none(), nb::arg("max_deflection").none(),
          nb::sig("def clamp_angle(self, angle, max_deflection)"),
          "Clamp an angle to [-max_deflection, +max_deflection]; the bounds play no part.")
      .def(
          "interpolate",
          [](const core_interp::Interpolation& self) {
            SharedBorrow b(&self);
            // Passes the core's result through unchanged; no argument takes part, so the answer
            // depends on the samples and bounds held at the time.
            return self.interpolate();
          },
          nb::sig("def interpolate(self)"),
          "Linear interpolation between min and max to the angle of zero error,\n"
          "clamped to [0.2, 0.8] in parameter space.")
      .def(
          "joint_is_valid",
          [](const core_interp::Interpolation& self) {
            SharedBorrow b(&self);
            return self.joint_is_valid();
          },
          nb::sig("def joint_is_valid(self)"), "Whether min lies below zero error and max at or above it.")
      .def("__repr__", [](const core_interp::Interpolation& self) {
        SharedBorrow b(&self);
        return "Interpolation { min: " + item_repr(self.min) + ", max: " + item_repr(self.max) +
               ", min_bound: " + debug_float(self.min_bound) + ", max_bound: " + debug_float(self.max_bound) + " }";
      });
  added_class(m, "Interpolation");
  // Makes the class report the dotted path under which register_ops_cut enters this submodule, so
  // the two strings have to agree. The type is looked up because no variable holds the class here.
  nb::type<core_interp::Interpolation>().attr("__module__") = "tolvik.ops.cut.interp";

  def(
      m, "point_in_valid_area",
      [](nb::handle pt, nb::handle area) {
        // Converted ahead of the rings, so a bad point is reported without walking the whole area.
        const geo::Point p = point("pt", pt);
        return core_interp::point_in_valid_area(p, rings("area", area));
      },
      nb::arg("pt").none(), nb::arg("area").none(), nb::sig("def point_in_valid_area(pt, area)"),
      "Whether the point lies inside a counter-clockwise ring of the area and inside no\n"
      "other ring; points on an edge count as inside.");
  def(
      m, "rotate",
      [](nb::handle v, nb::handle angle) {
        const geo::Point p = point("v", v);
        // With the turn being counter-clockwise, (1, 0) rotated by pi / 2 gives (0, 1) up to
        // rounding.
        return to_py(core_interp::rotate(p, number("angle", angle)));
      },
      nb::arg("v").none(), nb::arg("angle").none(), nb::sig("def rotate(v, angle)"),
      "Rotate the vector counter-clockwise by the angle in radians.");
}

void fill_search(nb::module_& m) {
  // ToolPose has to be bound in this module for the search below, which takes one as its seed and
  // returns another.
  bind_tool_pose(m);
  added_class(m, "ToolPose");
  def(
      m, "search_frontier_engagement",
      [](nb::handle cleared, nb::handle region, nb::handle start, nb::handle radius, nb::handle step_len,
         nb::handle advance, nb::handle min_cut_area, nb::handle max_cut_area) -> nb::object {
        const ClearedArea& c = bound_arg<const ClearedArea>("cleared", cleared, "ClearedArea");
        // Each object is borrowed as soon as it is resolved, and the borrows last until the lambda
        // returns. They thus cover the later conversions as well as the search.
        SharedBorrow bc(&c);
        const auto& r = ops_part::to_region("region", region);
        SharedBorrow br(&r);
        const auto& pose = bound_arg<const ops::ToolPose>("start", start, "ToolPose");
        SharedBorrow bp(&pose);
        const double rad = number("radius", radius);
        // Goes through the checked helper, unlike the other numbers, so a refused length stops the
        // call before the search starts.
        const double s = step_length(step_len);
        const double adv = number("advance", advance);
        const double lo = number("min_cut_area", min_cut_area);
        const double hi = number("max_cut_area", max_cut_area);
        // The last five arguments are plain doubles, so the compiler would not notice a swap. The
        // order is radius, step length, advance, then the lower and the upper area.
        auto hit = ops::cut::search::search_frontier_engagement(c, r, pose, rad, s, adv, lo, hi);
        // Finding no pose is a normal outcome and gives None. Errors are kept for bad arguments.
        if (!hit) return nb::none();
        return new_tool_pose(*hit);
      },
      nb::arg("cleared").none(), nb::arg("region").none(), nb::arg("start").none(), nb::arg("radius").none(),
      nb::arg("step_length").none(), nb::arg("advance").none(), nb::arg("min_cut_area").none(),
      nb::arg("max_cut_area").none(),
      nb::sig("def search_frontier_engagement(cleared, region, start, radius, step_length, advance, min_cut_area, "
              "max_cut_area)"),
      "Find a pose where a tool can start cutting with controlled engagement.\n\n"
      "Walks the cleared frontier nearest the seed, skipping its closest vertex, and\n"
      "returns the first vertex, moved inward by radius - advance, whose probe area lies\n"
      "in [min_cut_area, max_cut_area]; otherwise samples the tool-centre envelope.\n\n"
      ":param cleared: The cleared area.\n"
      ":param region: The stock region.\n"
      ":param start: The seed pose.\n"
      ":param radius: Tool radius in mm.\n"
      ":param step_length: Probe step length in mm.\n"
      ":param advance: Engagement depth in mm.\n"
      ":param min_cut_area: Smallest accepted probe area in mm².\n"
      ":param max_cut_area: Largest accepted probe area in mm² (for example float('inf')).\n"
      ":returns: A ToolPose, or None.");
}

// Makes a new object per call. No __eq__ is bound for StepStatus here, so == between two of them
// compares identity, and the repr is what tells outcomes apart.
nb::object new_status(core_stepper::StepStatus s) { return nb::cast(StatusBox{s}, nb::rv_policy::move); }

void fill_stepper(nb::module_& m) {
  // Has no constructor: the four static methods and the status property of StepResult are the ways
  // to get one.
  nb::class_<StatusBox> status(m, "StepStatus",
                               "Outcome of a single step.\n\n"
                               "Ok: normal completion; BoundaryHit: hit pocket boundary; LostEngagement: no\n"
                               "uncut material; NoConvergence: solver failed to converge.");
  status.def_static("ok", [] { return new_status(core_stepper::StepStatus::Ok); }, nb::sig("def ok()"),
                    "Normal completion: returns a new Ok status.");
  status.def_static("boundary_hit", [] { return new_status(core_stepper::StepStatus::BoundaryHit); },
                    nb::sig("def boundary_hit()"), "Hit pocket boundary: returns a new BoundaryHit status.");
  status.def_static("lost_engagement", [] { return new_status(core_stepper::StepStatus::LostEngagement); },
                    nb::sig("def lost_engagement()"), "No uncut material: returns a new LostEngagement status.");
  status.def_static("no_convergence", [] { return new_status(core_stepper::StepStatus::NoConvergence); },
                    nb::sig("def no_convergence()"), "Solver failed to converge: returns a new NoConvergence status.");
  // Uses the core's name for the value, the same text that the repr of StepResult embeds.
  status.def("__repr__", [](const StatusBox& b) { return std::string(core_stepper::step_status_name(b.value)); });
  added_class(m, "StepStatus");
  status.attr("__module__") = "tolvik.ops.cut.stepper";

  // Read-only and without a constructor, as instances come from step. The position and the status
  // need conversion and so are properties with a getter, while the plain fields are bound
  // directly.
  nb::class_<core_stepper::StepResult>(m, "StepResult",
                            "Result of a single forward step.\n\n"
                            "Contains the next centre position, updated heading,\n"
                            "solver iteration count, and the final status.")
      .def_prop_ro(
          "next", [](const core_stepper::StepResult& r) { return to_py(r.next); }, "The next tool-centre position (x, y).")
      .def_ro("heading", &core_stepper::StepResult::heading, "Updated heading angle in radians.")
      .def_ro("cut_area", &core_stepper::StepResult::cut_area, "The incremental cut area (crescent) for this step.")
      .def_ro("iters", &core_stepper::StepResult::iters, "Number of solver iterations used.")
      .def_ro("iteration_angle", &core_stepper::StepResult::iteration_angle, "The solver steering angle in radians.")
      .def_prop_ro(
          "status", [](const core_stepper::StepResult& r) { return new_status(r.status); }, "Step completion status.")
      .def("__repr__", [](const core_stepper::StepResult& r) {
        // snprintf cuts the text to the buffer and ends it with a zero. That matters because %.3f
        // writes large numbers in full: 1e300 alone has 301 digits before the point.
        char buf[200];
        std::snprintf(buf, sizeof buf, "StepResult(next=(%.3f,%.3f), heading=%.3f, status=%s)", r.next.x, r.next.y,
                      r.heading, core_stepper::step_status_name(r.status));
        return std::string(buf);
      });
  added_class(m, "StepResult");
  nb::type<core_stepper::StepResult>().attr("__module__") = "tolvik.ops.cut.stepper";

  using O = core_stepper::StepperOptions;
  nb::class_<O> opts(m, "StepperOptions", "Configuration options of step.");
  opts.def(
      "__init__",
      [](O* self, nb::handle target_area_pd, nb::handle step_len, nb::handle radius, nb::handle max_deflection,
         nb::handle valid_area, nb::handle angle_min, nb::handle angle_max, nb::handle dir_sign) {
        // Built as a local and moved into self once the eight arguments have been converted.
        O o;
        o.target_area_pd = number("target_area_pd", target_area_pd);
        o.step_length = step_length(step_len);
        o.radius = number("radius", radius);
        // Stored without a sign check; step looks at the sign when the options are used.
        o.max_deflection = number("max_deflection", max_deflection);
        o.valid_area = rings("valid_area", valid_area);
        // The default of a quarter of pi, about 0.785, appears twice below: as an expression and
        // as digits in the signature text. Both have to change together, and the same goes for
        // angle_max.
        o.angle_min = number("angle_min", angle_min);
        o.angle_max = number("angle_max", angle_max);
        o.dir_sign = number("dir_sign", dir_sign);
        new (self) O(std::move(o));
      },
      nb::arg("target_area_pd").none(), nb::arg("step_length").none(), nb::arg("radius").none(),
      nb::arg("max_deflection").none(), nb::arg("valid_area").none(),
      nb::arg("angle_min").none() = nb::float_(-std::numbers::pi / 4.0),
      nb::arg("angle_max").none() = nb::float_(std::numbers::pi / 4.0), nb::arg("dir_sign").none() = nb::float_(0.0),
      nb::sig("def __init__(self, target_area_pd, step_length, radius, max_deflection, valid_area, angle_min=-0.7853981633974483, "
              "angle_max=0.7853981633974483, dir_sign=0.0)"));
  // Binds one double member as a read-write property through a member pointer. The getter and
  // setter outlive this helper, so they capture the pointer and the name by value, and the name
  // must be a string that lasts, such as a literal.
  const auto field = [&](const char* name, double O::*member, const char* doc) {
    opts.def_prop_rw(
        name,
        [member](const O& o) {
          SharedBorrow b(&o);
          return o.*member;
        },
        [member, name](O& o, nb::handle v) {
          ExclusiveBorrow b(&o);
          // The conversion comes before the assignment, so a value that is not a number leaves the
          // old one in place.
          o.*member = number(name, v);
        },
        nb::arg("value").none(), doc);
  };
  field("target_area_pd", &O::target_area_pd, "Target fresh cut area per unit of travel (mm²/mm).");
  // Written out instead of using field, because its setter has to run the step length check that
  // the constructor also applies.
  opts.def_prop_rw(
      "step_length",
      [](const O& o) {
        SharedBorrow b(&o);
        return o.step_length;
      },
      [](O& o, nb::handle v) {
        ExclusiveBorrow b(&o);
        o.step_length = step_length(v);
      },
      nb::arg("value").none(), "Length of one step (mm).");
  field("radius", &O::radius, "Tool radius (mm).");
  field("max_deflection", &O::max_deflection, "Largest steering angle magnitude (radians); must not be negative.");
  // Holds polygons, not a double, so field cannot bind it. The setter converts the new rings
  // completely before it replaces the old ones.
  opts.def_prop_rw(
      "valid_area",
      [](const O& o) {
        SharedBorrow b(&o);
        return to_py(o.valid_area);
      },
      [](O& o, nb::handle v) {
        ExclusiveBorrow b(&o);
        o.valid_area = rings("valid_area", v);
      },
      nb::arg("value").none(),
      "Where the tool centre may stand: counter-clockwise rings are shells, the others holes.");
  field("angle_min", &O::angle_min, "Lower trial steering angle (radians).");
  field("angle_max", &O::angle_max, "Upper trial steering angle (radians).");
  field("dir_sign", &O::dir_sign, "Cutting-side bias: +1.0 clockwise, -1.0 counter-clockwise, 0.0 none.");
  // Leaves out valid_area and rounds the rest, so it suits logs but not rebuilding the options: a
  // radius of 3.175 prints with one decimal.
  opts.def("__repr__", [](const O& o) {
    SharedBorrow b(&o);
    // The size is a limit, not a guarantee: longer text is cut off by snprintf, not written past
    // the end.
    char buf[320];
    std::snprintf(buf, sizeof buf,
                  "StepperOptions(target_apd=%.4f, step_len=%.3f, R=%.1f, max_def=%.2f, angle_min=%.3f, "
                  "angle_max=%.3f, dir_sign=%.1f)",
                  o.target_area_pd, o.step_length, o.radius, o.max_deflection, o.angle_min, o.angle_max, o.dir_sign);
    return std::string(buf);
  });
  added_class(m, "StepperOptions");
  opts.attr("__module__") = "tolvik.ops.cut.stepper";

  def(
      m, "step",
      [](nb::handle cleared, nb::handle pos, nb::handle heading, nb::handle predicted_angle, nb::handle opts_arg) {
        // The cleared area is resolved and borrowed first, and the options come last, so errors in
        // pos, heading or predicted_angle surface before one in opts.
        const ClearedArea& c = bound_arg<const ClearedArea>("cleared", cleared, "ClearedArea");
        SharedBorrow bc(&c);
        const geo::Point p = point("pos", pos);
        const double h = number("heading", heading);
        const double pa = number("predicted_angle", predicted_angle);
        const O& o = bound_arg<const O>("opts", opts_arg, "StepperOptions");
        SharedBorrow bo(&o);
        // Checks and solver both work on this copy, so the value tested on the next line is the
        // one the step uses.
        const O copy = o;
        // Checked here because the constructor and the property setter both accept a negative
        // value. The result is ignored; the call is made for the error, which names the field
        // inside opts.
        non_negative("opts.max_deflection", copy.max_deflection);
        return core_stepper::step(c, p, h, pa, copy);
      },
      nb::arg("cleared").none(), nb::arg("pos").none(), nb::arg("heading").none(), nb::arg("predicted_angle").none(),
      nb::arg("opts").none(), nb::sig("def step(cleared, pos, heading, predicted_angle, opts)"),
      "One forward step of the area-based adaptive solver.\n\n"
      ":param cleared: The cleared area.\n"
      ":param pos: The current centre position (x, y).\n"
      ":param heading: The smoothed heading in radians.\n"
      ":param predicted_angle: The predicted steering angle from history, in radians.\n"
      ":param opts: The fixed options.\n"
      ":returns: A StepResult.");
}

}  // namespace

// Builds cut and its three children, then attaches cut to the ops module. Each child is filled,
// attached to its parent and entered under its full dotted name, in that order.
void register_ops_cut(Module& ops) {
  nb::module_ m = new_module("cut",
                             "Adaptive stepping solver and resume-point search for material removal.\n\n"
                             "Provides the forward-stepping engagement solver, angle interpolation,\n"
                             "and frontier-walk search used by the adaptive clearing assembler.");
  nb::module_ interp = new_module("interp");
  fill_interp(interp);
  add_submodule(m, interp);
  // This path has to match the __module__ string set in fill_interp. The stepper path further down
  // is likewise repeated for its three classes in fill_stepper.
  enter_sys_modules("tolvik.ops.cut.interp", interp);
  nb::module_ search = new_module("search");
  fill_search(search);
  add_submodule(m, search);
  enter_sys_modules("tolvik.ops.cut.search", search);
  nb::module_ stepper = new_module("stepper");
  fill_stepper(stepper);
  add_submodule(m, stepper);
  enter_sys_modules("tolvik.ops.cut.stepper", stepper);
  // Attached last, when the three submodules are already in place, so ops receives a complete
  // module.
  add_submodule(ops, m);
  enter_sys_modules("tolvik.ops.cut", m);
}

}  // namespace tolvik::py

// The travel and contour post-processing methods of tolvik.ops.Ops. Each
// converts its arguments and calls one core.
#include "ops/transform/bidir_scan_offset.hpp"
#include "ops/transform/drag_knife.hpp"
#include "ops/transform/lead_in_out.hpp"
#include "ops/transform/merge_lines.hpp"
#include "ops/transform/overscan.hpp"
#include "ops/transform/smooth.hpp"
#include "ops/transform/tangential_knife.hpp"
#include "python/ops/ops_class.hpp"
#include "python/ops/ops_support.hpp"
#include "python/ops/transform/transform.hpp"

namespace tolvik::py {

namespace {

using ops::container::Ops;
using ops_class::ExclusiveBorrow;

// Registers `optimize_travel`. Its arguments are bare handles marked `.none()`, so None reaches
// the lambda instead of being refused by nanobind's overload matching. The defaults stand twice,
// in `nb::arg` and in the `nb::sig` text: a call uses those in `nb::arg`, the text is only what
// Python shows, so the two must be changed together.
void bind_optimize(nb::class_<Ops>& cls) {
  cls.def(
      "optimize_travel",
      [](Ops& self, nb::handle allow_flip, nb::handle preserve_first, nb::handle preserve_order,
         nb::handle progress_cb) {
        // The guard is a local built first, so it spans both the argument handling and the
        // reordering, and its destructor runs on return and on an exception alike. Calls to
        // `progress_cb` fall inside that span.
        ExclusiveBorrow b(&self);
        // The handles go on unconverted: unlike the other bindings here, this one leaves reading
        // the flags, the uids and the callback to `run_optimize_travel`.
        transform::run_optimize_travel(self, allow_flip, preserve_first, preserve_order, progress_cb);
      },
      nb::arg("allow_flip").none() = true, nb::arg("preserve_first").none() = false,
      nb::arg("preserve_order").none() = nb::none(), nb::arg("progress_cb").none() = nb::none(),
      nb::sig("def optimize_travel($self, allow_flip=True, preserve_first=False, preserve_order=None, "
              "progress_cb=None)"),
      "Reorder the toolpath to shorten travel.\n\n"
      "Whole workpieces are reordered (and reversed when allowed) when the sequence\n"
      "holds two or more; otherwise subpaths within each run of equal auxiliary state.\n\n"
      ":param allow_flip: Whether paths may be run backwards; one that comes back to its\n"
      "    start (a closed or overcut ring) keeps its direction.\n"
      ":param preserve_first: Keep the first workpiece first.\n"
      ":param preserve_order: Uids of workpieces that keep their positions.\n"
      ":param progress_cb: Called as progress_cb(fraction, message); its ``is_cancelled()``\n"
      "    is asked as the order is worked out (every 1024 items placed and often within a\n"
      "    refinement pass). None for no reports.\n"
      ":complexity: O(n log n) ordering plus at most 10 quadratic refinement passes.");
}

// Registers five methods that rewrite contours or raster lines in place. The lambdas return
// nothing, so Python gets None and the change shows only in `self`. They share one order: borrow,
// convert the arguments, call the core. A conversion that throws therefore leaves the sequence as
// it was.
void bind_contours(nb::class_<Ops>& cls) {
  namespace core_transform = ops::transform;
  cls.def(
      "apply_lead_in_out",
      [](Ops& self, nb::handle lead_in_mm, nb::handle lead_out_mm) {
        ExclusiveBorrow b(&self);
        // Each length gets a statement of its own. Written as arguments of one call, their
        // conversion order would be unspecified in C++, and with two bad values the one reported
        // could vary; here `lead_in_mm` is read first.
        double in = ops_class::real("lead_in_mm", lead_in_mm);
        double out = ops_class::real("lead_out_mm", lead_out_mm);
        core_transform::apply_lead_in_out(self, in, out);
      },
      nb::arg("lead_in_mm").none(), nb::arg("lead_out_mm").none(),
      nb::sig("def apply_lead_in_out($self, lead_in_mm, lead_out_mm)"),
      "Add zero-power lead-ins and lead-outs to the contours of vector sections.\n\n"
      ":param lead_in_mm: Approach length before each contour; <= 0 for none.\n"
      ":param lead_out_mm: Run-out length after each contour; <= 0 for none.\n"
      ":complexity: O(n)");
  cls.def(
      "apply_overscan",
      [](Ops& self, nb::handle distance_mm) {
        ExclusiveBorrow b(&self);
        // With a single argument there is no order to fix, so it is converted inside the call,
        // still before the core starts. A 10 mm raster line with a distance of 2 is travelled over
        // 2 + 10 + 2 = 14 mm.
        core_transform::apply_overscan(self, ops_class::real("distance_mm", distance_mm));
      },
      nb::arg("distance_mm").none(), nb::sig("def apply_overscan($self, distance_mm)"),
      "Lengthen every raster line of raster sections at both ends without burning.\n\n"
      ":param distance_mm: Length added at each end; <= 0 for none.\n"
      ":raises ValueError: When distance_mm is not finite.\n"
      ":complexity: O(n + bytes)");
  cls.def(
      "apply_bidir_scan_offset",
      [](Ops& self, nb::handle offset_mm) {
        ExclusiveBorrow b(&self);
        // The sign is passed through: -0.1 moves the right-to-left passes 0.1 mm towards smaller
        // X, while the left-to-right passes stay put.
        core_transform::apply_bidir_scan_offset(self, ops_class::real("offset_mm", offset_mm));
      },
      nb::arg("offset_mm").none(), nb::sig("def apply_bidir_scan_offset($self, offset_mm)"),
      "Shift every right-to-left raster pass along X.\n\n"
      ":param offset_mm: X shift of the right-to-left passes; may be negative.\n"
      ":complexity: O(n)");
  cls.def(
      "apply_drag_knife",
      [](Ops& self, nb::handle offset_mm, nb::handle swivel_angle_deg) {
        ExclusiveBorrow b(&self);
        double off = ops_class::real("offset_mm", offset_mm);
        double swivel = ops_class::real("swivel_angle_deg", swivel_angle_deg);
        // Both values are plain doubles, so swapping them would still compile: millimetres first,
        // degrees second. With a swivel angle of 30, a 20 degree bend is turned with the blade
        // down and a 90 degree corner is not.
        core_transform::apply_drag_knife(self, off, swivel);
      },
      nb::arg("offset_mm").none(), nb::arg("swivel_angle_deg").none(),
      nb::sig("def apply_drag_knife($self, offset_mm, swivel_angle_deg)"),
      "Rewrite the contours of vector sections into the pivot path of a drag knife.\n\n"
      ":param offset_mm: Distance from blade tip to pivot; <= 0 for none.\n"
      ":param swivel_angle_deg: Largest direction change swivelled with the blade down.\n"
      ":complexity: O(n)");
  cls.def(
      "apply_tangential_knife",
      [](Ops& self, nb::handle angle_tolerance_deg, nb::handle radius_tolerance_mm, nb::handle safe_z) {
        ExclusiveBorrow b(&self);
        double angle = ops_class::real("angle_tolerance_deg", angle_tolerance_deg);
        double radius = ops_class::real("radius_tolerance_mm", radius_tolerance_mm);
        double z = ops_class::real("safe_z", safe_z);
        // Three doubles of different meaning travel by position only: degrees, then a radius in
        // millimetres, then a height. The compiler cannot catch a mix-up, so keep this order in
        // step with the core's parameters.
        core_transform::apply_tangential_knife(self, angle, radius, z);
      },
      nb::arg("angle_tolerance_deg").none(), nb::arg("radius_tolerance_mm").none(), nb::arg("safe_z").none(),
      nb::sig("def apply_tangential_knife($self, angle_tolerance_deg, radius_tolerance_mm, safe_z)"),
      "Give the contours of vector sections the blade heading as an A axis.\n\n"
      ":param angle_tolerance_deg: Largest heading change turned with the knife down.\n"
      ":param radius_tolerance_mm: Arcs of smaller radius are followed lifted.\n"
      ":param safe_z: Height the knife lifts to.\n"
      ":complexity: O(n)");
}

void bind_refine(nb::class_<Ops>& cls) {
  namespace core_transform = ops::transform;
  cls.def(
      "smooth",
      [](Ops& self, nb::handle amount, nb::handle corner_angle_threshold) {
        ExclusiveBorrow b(&self);
        // `amount` is a kernel size, so it is converted to an unsigned 32-bit whole number and not
        // to a double like the other numbers here. It is not compared with the smoother's limit at
        // this point.
        std::uint32_t n = ops_class::u32("amount", amount);
        double threshold = ops_class::real("corner_angle_threshold", corner_angle_threshold);
        // The threshold is an internal angle, so a straight run measures 180 degrees. With 120, a
        // square corner of 90 stays sharp while a shallow bend of 170 is smoothed; a larger
        // threshold keeps more corners.
        core_transform::smooth(self, n, threshold);
      },
      nb::arg("amount").none(), nb::arg("corner_angle_threshold").none(),
      nb::sig("def smooth($self, amount, corner_angle_threshold)"),
      "Smooth the polyline subpaths with a Gaussian kernel, keeping sharp corners.\n\n"
      ":param amount: Smoothing strength (kernel size); 0 leaves the sequence unchanged.\n"
      ":param corner_angle_threshold: Corners with a smaller internal angle (degrees) stay sharp.\n"
      ":raises ValueError: When amount exceeds the smoother's limit.\n"
      ":complexity: O(points * amount)");
  cls.def(
      "merge_overlapping_lines",
      [](Ops& self, nb::handle tolerance) {
        ExclusiveBorrow b(&self);
        core_transform::merge_overlapping_lines(self, ops_class::real("tolerance", tolerance));
      },
      nb::arg("tolerance").none(), nb::sig("def merge_overlapping_lines($self, tolerance)"),
      "Turn the stretches of straight lines that another collinear line already cuts into travel.\n\n"
      ":param tolerance: Largest distance at which two lines count as collinear, in mm.\n"
      ":raises ValueError: For a non-finite tolerance or coordinate, or when the search grid\n"
      "    would exceed its cell limit.\n"
      ":complexity: O(n + cells + candidate pairs)");
}

}  // namespace

// Adds the methods to an `Ops` class object the caller has already created. The three groups
// register different names, so no call adds an overload to another's method and their order does
// not matter.
void bind_ops_travel_methods(nb::class_<Ops>& cls) {
  bind_optimize(cls);
  bind_contours(cls);
  bind_refine(cls);
}

}  // namespace tolvik::py

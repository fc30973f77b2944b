// The cropping, gap-cut and holding-tab methods of tolvik.ops.Ops. Each
// converts its arguments and calls one core.
#include "ops/transform/clip.hpp"
#include "ops/transform/tabs.hpp"
#include "python/bind/convert.hpp"
#include "python/ops/ops_class.hpp"
#include "python/ops/ops_support.hpp"
#include "python/ops/transform/transform.hpp"

namespace tolvik::py {

namespace {

namespace core_transform = ops::transform;
using ops::container::Ops;
using ops_class::ExclusiveBorrow;
using ops_class::SharedBorrow;

// Shared by the three region methods below, so they accept the same input and hand the same
// parameter name, "regions", to arg. The rings come back by value, so the cores work on C++ data
// and not on the Python sequence.
geo::Polygons regions_arg(nb::handle h) { return arg("regions", transform::region_rings, h); }

}  // namespace

// Parameters are taken as raw handles marked none(), so an explicit None reaches the lambda and is
// met by the named converter there instead of being turned away by nanobind's argument matching.
// Methods that edit the receiver take Ops& with an exclusive borrow; clip_rect, which builds a new
// Ops, takes const Ops& with a shared one.
void bind_ops_clip_methods(nb::class_<Ops>& cls) {
  cls.def(
      "clip_at",
      [](Ops& self, nb::handle x, nb::handle y, nb::handle width) {
        // The borrow is opened before the arguments are converted and lasts until the lambda
        // returns, so it spans both the conversions and the edit. The other editing methods below
        // keep the same order.
        ExclusiveBorrow b(&self);
        // The three declarators are evaluated left to right, so with several bad arguments x is
        // reported before y and width. The path is touched only after all three have converted, so
        // a conversion that throws leaves self as it was.
        double px = ops_class::real("x", x), py = ops_class::real("y", y), w = ops_class::real("width", width);
        return core_transform::clip_at(self, px, py, w);
      },
      nb::arg("x").none(), nb::arg("y").none(), nb::arg("width").none(),
      nb::sig("def clip_at($self, x, y, width)"),
      "Cut one gap of length width into the path nearest to (x, y).\n\n"
      ":param x: X of the point near which to cut.\n"
      ":param y: Y of the point near which to cut.\n"
      ":param width: Length of the gap along the path.\n"
      ":returns: True when a gap was cut, False when nothing changed (width of at\n"
      "    most 1e-6 or not finite, a point farther than twice the width, no line to cut).\n"
      ":complexity: O(n)");
  cls.def(
      "clip_rect",
      [](const Ops& self, nb::handle rect) {
        SharedBorrow b(&self);
        // The four values fill the rectangle by position: (0, 0, 10, 5) gives v[2] = 10 as the
        // third member and v[3] = 5 as the fourth. Nothing here sorts the corners, so a rectangle
        // given with swapped corners reaches the core that way.
        const auto v = arg("rect", to_exact_tuple<4>, rect);
        const geo::Rect r{v[0], v[1], v[2], v[3]};
        return ops_class::new_ops(core_transform::clip_rect(self, r));
      },
      nb::arg("rect").none(), nb::sig("def clip_rect($self, rect)"),
      "Return the parts inside a rectangle as a new Ops.\n\n"
      ":param rect: (x_min, y_min, x_max, y_max).\n"
      ":returns: A new Ops; the receiver is unchanged.\n"
      ":complexity: O(n)");
  cls.def(
      "clip_to_regions",
      [](Ops& self, nb::handle regions, nb::handle tolerance) {
        ExclusiveBorrow b(&self);
        geo::Polygons r = regions_arg(regions);
        // The tolerance is converted like any other number, so a value that real refuses still
        // ends the call before anything is clipped.
        double tol = ops_class::real("tolerance", tolerance);
        core_transform::clip_to_regions(self, r, tol);
      },
      nb::arg("regions").none(), nb::arg("tolerance").none() = 0.3,
      nb::sig("def clip_to_regions($self, regions, tolerance=0.3)"),
      "Keep only the parts of the moving commands inside the regions.\n\n"
      ":param regions: Rings of (x, y) tuples; rings of fewer than three points are ignored.\n"
      ":param tolerance: Has no effect.\n"
      ":complexity: O(n * edges)");
  cls.def(
      "subtract_regions",
      [](Ops& self, nb::handle regions) {
        ExclusiveBorrow b(&self);
        // The converted rings are a temporary that lives until the end of the full expression, so
        // they outlast the core call that reads them.
        core_transform::subtract_regions(self, regions_arg(regions));
      },
      nb::arg("regions").none(), nb::sig("def subtract_regions($self, regions)"),
      "Remove the parts of the moving commands inside the regions.\n\n"
      ":param regions: Rings of (x, y) tuples.\n"
      ":complexity: O(n * edges)");
  // Same argument handling and the same default of 0.3 as clip_to_regions; the two differ in the
  // core they call.
  cls.def(
      "clip_ops_to_regions",
      [](Ops& self, nb::handle regions, nb::handle tolerance) {
        ExclusiveBorrow b(&self);
        geo::Polygons r = regions_arg(regions);
        double tol = ops_class::real("tolerance", tolerance);
        core_transform::clip_ops_to_regions(self, r, tol);
      },
      nb::arg("regions").none(), nb::arg("tolerance").none() = 0.3,
      nb::sig("def clip_ops_to_regions($self, regions, tolerance=0.3)"),
      "Keep the parts inside the regions, as the crop transform does.\n\n"
      "Arcs and Beziers wholly inside stay unchanged; the chains left by cutting\n"
      "are refitted by lines and arcs within tolerance.\n\n"
      ":param regions: Rings of (x, y) tuples; rings of fewer than three points are ignored.\n"
      ":param tolerance: Largest deviation of refitted curves.\n"
      ":complexity: O(n * edges)");
  cls.def(
      "apply_tab_gaps",
      [](Ops& self, nb::handle clips) {
        ExclusiveBorrow b(&self);
        // The conversion runs before the core is entered, so one malformed clip in a long list
        // means that no gap is cut at all.
        core_transform::apply_tab_gaps(self, arg("clips", transform::clip_points, clips));
      },
      nb::arg("clips").none(), nb::sig("def apply_tab_gaps($self, clips)"),
      "Cut a holding-tab gap at each clip of the vector-outline sections.\n\n"
      "Each clip goes to the outline subpath passing nearest to it (within twice\n"
      "its width); the cut is removed over ``width`` of path centred on the\n"
      "nearest point, wrapping over the seam of a closed subpath.\n\n"
      ":param clips: (x, y, width) triples in the coordinates of the Ops.\n"
      ":raises TypeError: When clips is not a sequence of 3-tuples of numbers.\n"
      ":complexity: O(clips * n)");
  cls.def(
      "apply_tab_power",
      [](Ops& self, nb::handle clips, nb::handle tab_power, nb::handle original_power) {
        ExclusiveBorrow b(&self);
        auto c = arg("clips", transform::clip_points, clips);
        double tp = ops_class::real("tab_power", tab_power);
        double op = ops_class::real("original_power", original_power);
        // Both powers are plain doubles passed by position, tab power first. Swapping them would
        // still compile, so keep this order in step with the core's signature.
        core_transform::apply_tab_power(self, c, tp, op);
      },
      nb::arg("clips").none(), nb::arg("tab_power").none(), nb::arg("original_power").none(),
      nb::sig("def apply_tab_power($self, clips, tab_power, original_power)"),
      "Cut each clip's stretch of outline at a lowered power instead of a gap.\n\n"
      ":param clips: (x, y, width) triples in the coordinates of the Ops.\n"
      ":param tab_power: Absolute power inside a tab.\n"
      ":param original_power: Power restored when the last overlapping tab ends.\n"
      ":raises TypeError: When an argument has the wrong type.\n"
      ":complexity: O(clips * n)");
}

}  // namespace tolvik::py

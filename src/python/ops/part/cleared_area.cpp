// tolvik.ops.part.cleared_area: the Python face of the cleared-area record.
#include <nanobind/stl/string.h>

#include <string>

#include "geo/algo/engagement.hpp"
#include "geo/shape/polygon.hpp"
#include "lib/prof.hpp"
#include "python/bind/borrow.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/module.hpp"
#include "python/bind/sequence.hpp"
#include "python/ops/part/part_bind.hpp"

namespace tolvik::py::ops_part {

namespace {

namespace core_engagement = geo::algo::engagement;

// These three helpers pair a converter with the Python parameter name. The name is a plain string
// repeated from the `nb::arg` of the method, so renaming a parameter means changing it here, in
// `nb::arg` and in the `nb::sig` text.
geo::Point point(const char* name, nb::handle h) { return arg(name, to_tuple_point2d, h); }
double number(const char* name, nb::handle h) { return arg(name, to_float, h); }
geo::Polygons polygons(const char* name, nb::handle h) { return arg(name, to_tuple_polygon_list, h); }

// Turns borrowed ring pointers into a Python list of converted rings. The pointers are
// dereferenced unchecked, so they must be non-null and stay valid until the loop ends; the caller
// keeps its borrow for that long. An empty vector gives an empty list.
nb::list copies(const std::vector<const geo::Polygon*>& rings) {
  nb::list out;
  for (const geo::Polygon* r : rings) out.append(to_py(*r));
  return out;
}

// Fixes the order (angle, area, chord_depth) that Python callers unpack by position. Both the
// single-point and the path query build their results here, so they cannot drift apart.
nb::tuple engagement(const core_engagement::Engagement& e) { return nb::make_tuple(e.angle, e.area, e.chord_depth); }

}  // namespace

// Moves an area built in C++ into a new Python object, leaving the source in a moved-from state.
// nanobind can only cast types it knows, so `register_cleared_area` must have run before.
nb::object new_cleared_area(ClearedArea&& area) { return nb::cast(std::move(area), nb::rv_policy::move); }

// Builds the module, binds the class and then publishes the module. Throughout, methods that
// change the area take a non-const `self` and an `ExclusiveBorrow`, and queries take a const
// `self` and a `SharedBorrow`; a new method should follow the same split. The guard comes first in
// each body, so argument conversion runs under it too.
void register_cleared_area(Module& pkg) {
  Module m = new_module("cleared_area");
  nb::class_<ClearedArea> cls(m, "ClearedArea");
  added_class(m, "ClearedArea");
  // Shorthand for a required argument that may be None. None then reaches the named converter
  // instead of failing in nanobind's overload matching.
  const auto any = [](const char* n) { return nb::arg(n).none(); };

  cls.def(
         "__init__",
         [](ClearedArea* self, nb::handle initial) {
           // No borrow is taken, because `self` is still raw storage: nanobind allocates it and
           // `__init__` must construct the object in place. Both branches do so exactly once.
           if (initial.is_none()) {
             new (self) ClearedArea();
             return;
           }
           // The rings are converted before the placement new, so a conversion that throws leaves
           // nothing half built. A list of one square and one 2-point ring yields an area with a
           // single fragment.
           const geo::Polygons rings = polygons("initial", initial);
           new (self) ClearedArea(ClearedArea::with_fragments(rings));
         },
         nb::arg("initial").none() = nb::none(), nb::sig("def __init__(self, initial=None)"),
         "Create a cleared area, empty or from initial fragment rings.\n\n"
         ":param initial: Polygon list of already cleared rings; rings of fewer than 3 points are dropped.")
      .def("__len__",
           [](const ClearedArea& self) {
             SharedBorrow b(&self);
             // Counts rings, not area. As no `__bool__` is defined here, Python also uses this for
             // truth tests, so `if area:` is false for an empty area as well as for None.
             return self.fragments.size();
           })
      .def("__repr__",
           [](const ClearedArea& self) {
             SharedBorrow b(&self);
             // The `std::string` result needs nanobind's string caster from
             // `nanobind/stl/string.h`; without that include the method could not return it to
             // Python.
             return "ClearedArea(" + std::to_string(self.fragments.size()) + " fragments)";
           })
      .def(
          "is_empty",
          [](const ClearedArea& self) {
            SharedBorrow b(&self);
            // Looks at the stored ring count only. Segments queued in an open batch are not
            // fragments yet, so an area with nothing but queued moves still counts as empty.
            return self.fragments.empty();
          },
          nb::sig("def is_empty(self)"), "Whether no fragment is stored.\n\n:returns: True when empty.")
      .def(
          "fragments",
          [](const ClearedArea& self) {
            SharedBorrow b(&self);
            TOLVIK_PROF("tolvik::ops::part::cleared_area::fragments");
            return to_py(self.fragments);
          },
          nb::sig("def fragments(self)"),
          "Copies of the stored fragment rings in stored order (no union is computed).\n\n"
          ":returns: Polygon list.\n:complexity: O(points)")
      .def(
          "total_area",
          [](const ClearedArea& self) {
            SharedBorrow b(&self);
            // Rings count with the sign of their direction. A 10 x 10 outer ring with a 4 x 4 hole
            // gives 100 - 16 = 84.
            return self.total_area();
          },
          nb::sig("def total_area(self)"),
          "Sum of the signed fragment areas (holes subtract), at least 0.\n\n"
          ":returns: Area in mm^2.\n:complexity: O(points), recomputed on every call")
      .def(
          "cut",
          [](ClearedArea& self, nb::handle polygons_) {
            ExclusiveBorrow b(&self);
            // The converted list is a temporary that lives until `cut` returns. Conversion
            // finishes before `cut` is entered, so a bad polygon list changes nothing.
            self.cut(polygons("polygons", polygons_));
          },
          any("polygons"), nb::sig("def cut(self, polygons)"),
          "Unite the polygons with every fragment (full union).\n\n:param polygons: Polygon list.")
      .def(
          "cut_fast",
          [](ClearedArea& self, nb::handle polygons_) {
            ExclusiveBorrow b(&self);
            // Updates the area and reports the gain in one call. With the square from 0 to 10
            // cleared, adding x 5 to 15 over the same y range returns only the strip x 10 to 15,
            // which is 50 mm^2.
            return to_py(self.cut_fast(polygons("polygons", polygons_)));
          },
          any("polygons"), nb::sig("def cut_fast(self, polygons)"),
          "Add the polygons, merging only with nearby fragments.\n\n"
          ":param polygons: Polygon list.\n:returns: The part of the polygons that was not cleared before.")
      .def(
          "expand",
          [](ClearedArea& self, nb::handle path, nb::handle radius) {
            ExclusiveBorrow b(&self);
            // The path is converted in its own statement so that it is read before the radius,
            // which is converted in the call below.
            const auto pts = arg("path", to_tuple_point_list, path);
            self.expand(pts, number("radius", radius));
          },
          any("path"), any("radius"), nb::sig("def expand(self, path, radius)"),
          "Add the region a disk sweeps along the path (full union).\n\n"
          ":param path: Polyline of (x, y) tuples; fewer than 2 points change nothing.\n"
          ":param radius: Disk radius in mm; below 1e-12 nothing changes.")
      .def(
          "expand_step",
          [](ClearedArea& self, nb::handle prev, nb::handle next, nb::handle radius) {
            ExclusiveBorrow b(&self);
            // Declarators in one declaration are initialised from left to right, so `prev` is
            // converted before `next`, and the radius follows in the next statement.
            const geo::Point a = point("prev", prev), c = point("next", next);
            self.expand_step(a, c, number("radius", radius));
          },
          any("prev"), any("next"), any("radius"), nb::sig("def expand_step(self, prev, next, radius)"),
          "Add the region a disk sweeps along one segment (full union, no batch).\n\n"
          ":param prev: Start (x, y).\n:param next: End (x, y).\n:param radius: Disk radius in mm.")
      .def(
          "begin_batch",
          [](ClearedArea& self) {
            ExclusiveBorrow b(&self);
            // A batch runs `begin_batch`, then `expand_batched` once for each segment, then one of
            // the two commits. Until that commit the fragments, and with them the queries, stay as
            // they were.
            self.begin_batch();
          },
          nb::sig("def begin_batch(self)"),
          "Open a batch of tool moves; with a batch already open nothing changes.")
      .def(
          "expand_batched",
          [](ClearedArea& self, nb::handle prev, nb::handle next, nb::handle radius) {
            ExclusiveBorrow b(&self);
            const geo::Point a = point("prev", prev), c = point("next", next);
            // All three values are converted on every call, even where the batch ignores them, so
            // they must be valid each time. After (0, 0) to (1, 0), a second call with `prev` (9,
            // 9) and `next` (2, 0) still queues the path (0, 0), (1, 0), (2, 0).
            self.expand_batched(a, c, number("radius", radius));
          },
          any("prev"), any("next"), any("radius"), nb::sig("def expand_batched(self, prev, next, radius)"),
          "Queue one segment of a continuous path; invisible to queries until the commit.\n\n"
          "The batch is swept with the radius of its first accepted segment; radii below\n"
          "1e-12 are ignored. Without begin_batch the call raises the panic exception\n"
          "(a BaseException, not an Exception).\n\n"
          ":param prev: Segment start (x, y), used only for the first accepted segment.\n"
          ":param next: Segment end (x, y).\n:param radius: Disk radius in mm.")
      .def(
          "commit_batch",
          [](ClearedArea& self) {
            ExclusiveBorrow b(&self);
            // No radius is passed, because the batch already holds the one from its first accepted
            // segment. This is the commit that unites with every fragment.
            self.commit_batch();
          },
          nb::sig("def commit_batch(self)"), "Sweep the queued batch into the fragments (full union) and close it.")
      .def(
          "commit_batch_local",
          [](ClearedArea& self) {
            ExclusiveBorrow b(&self);
            // Closes the batch like `commit_batch`, but the merge is limited to nearby fragments,
            // as with `cut_fast` against `cut`.
            self.commit_batch_local();
          },
          nb::sig("def commit_batch_local(self)"),
          "Sweep the queued batch into the fragments, merging only with nearby ones, and close it.")
      .def(
          "query_window",
          [](const ClearedArea& self, nb::handle bbox) {
            SharedBorrow b(&self);
            const geo::Rect r = arg("bbox", to_tuple_rect, bbox);
            // The rings are copied while the shared borrow is still held, since the return value
            // is built before the local guard is destroyed. Because the match is by grid cell, a
            // fragment that lies outside the box but in one of its cells is returned too; callers
            // needing an exact test must do it themselves.
            return copies(self.query_window(r.x_min, r.y_min, r.x_max, r.y_max));
          },
          any("bbox"), nb::sig("def query_window(self, bbox)"),
          "Fragments sharing a grid cell with the box (no exact box test).\n\n"
          ":param bbox: (x_min, y_min, x_max, y_max).\n:returns: Copies of the fragments, each once.")
      .def(
          "cut_area",
          [](const ClearedArea& self, nb::handle c1, nb::handle c2, nb::handle radius) {
            SharedBorrow b(&self);
            const geo::Point a = point("c1", c1), c = point("c2", c2);
            // `c1` and `c2` are not interchangeable, since the fragments are picked around `c1`.
            // With `c1` at (0, 0) and a radius of 3, only those in grid cells of the square from
            // -3 to 3 in both axes count.
            return self.cut_area(a, c, number("radius", radius));
          },
          any("c1"), any("c2"), any("radius"), nb::sig("def cut_area(self, c1, c2, radius)"),
          "Fresh area the tool disk removes moving from c1 to c2.\n\n"
          "Only fragments near c1 (grid cells of the square of half-side radius around c1)\n"
          "are considered; answers are memoised for exact repeats.\n\n"
          ":param c1: Previous tool centre (x, y).\n:param c2: Next tool centre (x, y).\n"
          ":param radius: Tool radius in mm.\n:returns: Area in mm^2.")
      .def(
          "frontier",
          [](const ClearedArea& self, nb::handle region, nb::handle tol) {
            SharedBorrow b(&self);
            // `r` is a reference, so the stock is not copied at this point; the caller's argument
            // keeps the Python object alive for the length of the call. Taking the region in its
            // own statement also means it is checked before the tolerance.
            const StockRegion& r = to_region("region", region);
            return to_py(self.frontier(r, number("simplify_tol", tol)));
          },
          any("region"), any("simplify_tol"), nb::sig("def frontier(self, region, simplify_tol)"),
          "The union of the fragments clipped to the stock and simplified.\n\n"
          ":param region: StockRegion; a boundary of fewer than 3 points leaves the union unclipped.\n"
          ":param simplify_tol: Simplification tolerance in mm.\n"
          ":returns: Polygon list; rings below 0.01 mm^2 dropped.")
      .def(
          "envelope",
          [](const ClearedArea& self, nb::handle region, nb::handle tool_radius) {
            SharedBorrow b(&self);
            const StockRegion& r = to_region("region", region);
            // For a 100 x 60 boundary without islands and a tool radius of 5 the result is the 90
            // x 50 rectangle inside it. When a stored envelope is returned instead, both arguments
            // must still convert.
            return to_py(self.envelope(r, number("tool_radius", tool_radius)));
          },
          any("region"), any("tool_radius"), nb::sig("def envelope(self, region, tool_radius)"),
          "Where the tool centre may go: the boundary inset by tool_radius minus the grown islands.\n\n"
          "An envelope stored by the clearing is returned instead for any region and radius.\n\n"
          ":param region: StockRegion.\n:param tool_radius: Tool radius in mm.\n:returns: Polygon list.")
      .def(
          "bites",
          [](const ClearedArea& self, nb::handle region, nb::handle step_over, nb::handle tool_radius,
             nb::handle tol) {
            SharedBorrow b(&self);
            const StockRegion& r = to_region("region", region);
            // Step-over and tool radius are read here, in signature order, and the tolerance last
            // in the call below. All three are doubles, so their positions in that call matter.
            const double so = number("step_over", step_over), tr = number("tool_radius", tool_radius);
            // A cleared disk of radius 10 with a step-over of 2 grows to radius 12; taking the
            // cleared disk away leaves a ring 2 mm wide, about 138 mm^2, of which only the part
            // inside the envelope is returned.
            return to_py(self.bites(r, so, tr, number("simplify_tol", tol)));
          },
          any("region"), any("step_over"), any("tool_radius"), any("simplify_tol"),
          nb::sig("def bites(self, region, step_over, tool_radius, simplify_tol)"),
          "Uncut material the next ring of cuts can reach: the frontier grown by step_over,\n"
          "minus the cleared area, inside the envelope.\n\n"
          ":param region: StockRegion.\n:param step_over: Growth in mm.\n:param tool_radius: Tool radius in mm.\n"
          ":param simplify_tol: Frontier tolerance in mm.\n:returns: Polygon list; empty when nothing is cleared.")
      .def(
          "remaining",
          [](const ClearedArea& self, nb::handle region) {
            SharedBorrow b(&self);
            return to_py(self.remaining(to_region("region", region)));
          },
          any("region"), nb::sig("def remaining(self, region)"),
          "The stock minus the fragments.\n\n"
          ":param region: StockRegion.\n"
          ":returns: Polygon list; without fragments the stock unchanged, otherwise rings below 0.01 mm^2 dropped.")
      .def(
          "remaining_area",
          [](const ClearedArea& self, nb::handle region) {
            SharedBorrow b(&self);
            // The region is converted on each call, also when the core answers from its cache, so
            // an argument that is not a region fails either way.
            return self.remaining_area(to_region("region", region));
          },
          any("region"), nb::sig("def remaining_area(self, region)"),
          "Uncut area of the stock.\n\n"
          "The answer is cached without the region as key: until the fragments change,\n"
          "every call returns the value computed for the first region asked.\n\n"
          ":param region: StockRegion.\n:returns: Area in mm^2, at least 0.")
      .def(
          "actionable_remaining",
          [](const ClearedArea& self, nb::handle region, nb::handle inset) {
            SharedBorrow b(&self);
            const StockRegion& r = to_region("region", region);
            // With nothing cleared, no islands and no stored envelope, a 100 x 60 boundary and an
            // inset of 5 give 90 x 50 = 4500 mm^2. The 5 mm rim is left out although it is uncut.
            return self.actionable_remaining(r, number("inset_distance", inset));
          },
          any("region"), any("inset_distance"), nb::sig("def actionable_remaining(self, region, inset_distance)"),
          "Uncut area inside the boundary inset by inset_distance minus the grown islands.\n\n"
          "A stored envelope replaces that zone whatever inset_distance is.\n\n"
          ":param region: StockRegion.\n:param inset_distance: Inset in mm.\n:returns: Area in mm^2, at least 0.")
      .def(
          "compact_if_needed",
          [](ClearedArea& self, nb::handle region, nb::handle tol) {
            ExclusiveBorrow b(&self);
            const StockRegion& r = to_region("region", region);
            // Fragments holding 74 points in total are left alone, while 75 or more are replaced.
            // The replacement needs the exclusive borrow, unlike `frontier`, which only returns
            // the simplified rings.
            self.compact_if_needed(r, number("tol", tol));
          },
          any("region"), any("tol"), nb::sig("def compact_if_needed(self, region, tol)"),
          "compact_if_needed_threshold with a threshold of 75 points.\n\n"
          ":param region: StockRegion.\n:param tol: Simplification tolerance in mm.")
      .def(
          "compact_if_needed_threshold",
          [](ClearedArea& self, nb::handle region, nb::handle tol, nb::handle threshold) {
            ExclusiveBorrow b(&self);
            const StockRegion& r = to_region("region", region);
            const double t = number("tol", tol);
            // The tolerance was converted one line earlier to keep the signature order. The
            // threshold is read as an unsigned 64-bit count, and since no point count is below 0,
            // a threshold of 0 is met each time.
            self.compact_if_needed_threshold(r, t, arg("threshold", to_u64, threshold));
          },
          any("region"), any("tol"), any("threshold"),
          nb::sig("def compact_if_needed_threshold(self, region, tol, threshold)"),
          "Replace the fragments by the frontier when they hold at least threshold points.\n\n"
          "Compaction also drops cleared material outside the stock and rings that\n"
          "simplify away.\n\n"
          ":param region: StockRegion.\n:param tol: Simplification tolerance in mm.\n"
          ":param threshold: Non-negative point count; 0 always compacts.")
      .def(
          "get_point_engagement",
          [](const ClearedArea& self, nb::handle center, nb::handle radius) {
            SharedBorrow b(&self);
            const geo::Point c = point("center", center);
            const double r = number("radius", radius);
            // Reads the stored fragments directly, so queued batch moves do not count. The
            // distance is negative when the centre lies in cleared material, and without fragments
            // it is the largest finite float.
            const double d = geo::shape::polygon::get_signed_boundary_distance(self.fragments, c.x, c.y);
            // Only the distance and the radius go in, so the shape of the nearby edge plays no
            // part. At a distance of 0 the assumed straight boundary runs through the centre and
            // splits the tool disk into halves.
            return engagement(core_engagement::compute_engagement(d, r));
          },
          any("center"), any("radius"), nb::sig("def get_point_engagement(self, center, radius)"),
          "Engagement of a tool at center against a straight boundary at its signed distance.\n\n"
          ":param center: Tool centre (x, y).\n:param radius: Tool radius in mm.\n"
          ":returns: (angle, area, chord_depth).")
      .def(
          "path_engagement",
          [](const ClearedArea& self, nb::handle path, nb::handle radius) {
            SharedBorrow b(&self);
            const auto pts = arg("path", to_tuple_point_list, path);
            nb::list out;
            // The radius is converted once, before the first iteration, and the same value serves
            // the whole path. Results are appended in the order the core returns them.
            for (const core_engagement::Engagement& e : self.path_engagement(pts, number("radius", radius)))
              out.append(engagement(e));
            return out;
          },
          any("path"), any("radius"), nb::sig("def path_engagement(self, path, radius)"),
          "get_point_engagement for every point of the path.\n\n"
          ":param path: Polyline of (x, y) tuples.\n:param radius: Tool radius in mm.\n"
          ":returns: List of (angle, area, chord_depth).")
      .def(
          "get_angular_engagement",
          [](const ClearedArea& self, nb::handle center, nb::handle radius) {
            SharedBorrow b(&self);
            const geo::Point c = point("center", center);
            // Returns a bare number, not the tuple of `get_point_engagement`. That method assumes
            // a straight edge, while this one measures the uncut part of the disk: 0 when all of
            // it is cleared, about 6.283 when no fragment is near.
            return self.get_angular_engagement(c, number("radius", radius));
          },
          any("center"), any("radius"), nb::sig("def get_angular_engagement(self, center, radius)"),
          "Uncut part of the tool disk as an angle.\n\n"
          ":param center: Tool centre (x, y).\n:param radius: Tool radius in mm.\n"
          ":returns: Radians in [0, 2 pi]; 2 pi when no fragment is near.")
      .def(
          "signed_boundary_distance",
          [](const ClearedArea& self, nb::handle x, nb::handle y) {
            SharedBorrow b(&self);
            const double px = number("x", x), py = number("y", y);
            // Uses the same distance function as `get_point_engagement`, so the signs agree. With
            // the square from 0 to 10 cleared, (3, 5) gives -3 from the edge x = 0, and (12, 5)
            // gives 2 from the edge x = 10.
            return geo::shape::polygon::get_signed_boundary_distance(self.fragments, px, py);
          },
          any("x"), any("y"), nb::sig("def signed_boundary_distance(self, x, y)"),
          "Distance to the nearest fragment edge, negative inside cleared material.\n\n"
          ":param x: X in mm.\n:param y: Y in mm.\n"
          ":returns: Distance in mm; the largest finite float without fragments.");

  // Attached once the class is fully bound, so the package does not expose a partly filled module
  // from here.
  add_submodule(pkg, m);
  // Being an attribute of the package is not enough for `import tolvik.ops.part.cleared_area`,
  // since Python looks up the full dotted name in `sys.modules`. The string must match the place
  // where the module is attached.
  enter_sys_modules("tolvik.ops.part.cleared_area", m);
}

}  // namespace tolvik::py::ops_part

// tolvik.geo.algo.nest2d.collision and .gravity: overlap, containment and
// gravity compaction.
#include "geo/algo/nest2d/collision.hpp"

#include <nanobind/nanobind.h>
#include <nanobind/stl/string.h>

#include <string>

#include "geo/algo/nest2d/gravity.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/interrupt.hpp"
#include "python/bind/module.hpp"
#include "python/geo/algo/nest2d/args.hpp"
#include "python/geo/algo/nest2d/modules.hpp"

namespace tolvik::py::nest {

namespace core_nest = geo::algo::nest2d;

namespace {

// Wraps the core overlap, containment and gravity routines as Python functions. Each binding takes
// raw handles, converts them one by one through arg in the order of the Python parameters, and
// only then calls the core, so with two bad arguments the earlier one is reported. Marking every
// parameter .none() lets None reach these converters instead of being refused by nanobind's own
// dispatch. No state is kept between calls. The one text argument, axis, goes through to_str,
// which demands a str or a subclass of it before reading it as UTF-8.
std::string to_str(nb::handle obj) {
  if (!PyUnicode_Check(obj.ptr())) raise_type_error(not_instance_message(obj, "str"));
  return to_utf8(obj);
}

}  // namespace

void fill_collision(Module& m) {
  def(
      m, "is_contained",
      [](nb::handle inner, nb::handle outer) {
        // The two arguments differ in depth: inner is a group of polygons, outer a single polygon.
        // Passing one bare polygon as inner fails in the converter, because its points would be
        // read as polygons.
        const auto in = arg("inner", to_group, inner);
        const auto out = arg("outer", to_point2d_seq, outer);
        return core_nest::is_contained(in, out);
      },
      nb::arg("inner").none(), nb::arg("outer").none(), nb::sig("def is_contained(inner, outer)"));
  def(
      m, "does_any_overlap",
      [](nb::handle candidate, nb::handle placed, nb::handle min_area) {
        // Here the candidate is one polygon and placed is a flat group. The hierarchical variants
        // below take whole groups per placed part instead.
        const auto c = arg("candidate", to_point2d_seq, candidate);
        const auto p = arg("placed", to_group, placed);
        const double a = arg("min_area", to_float, min_area);
        return core_nest::does_any_overlap(c, p, a);
      },
      nb::arg("candidate").none(), nb::arg("placed").none(), nb::arg("min_area").none(),
      nb::sig("def does_any_overlap(candidate, placed, min_area)"));
  def(
      m, "does_any_overlap_hierarchical",
      [](nb::handle candidate_polys, nb::handle candidate_hulls, nb::handle placed_polys_groups,
         nb::handle placed_hulls_groups, nb::handle min_area) {
        // From here on polygons must be 2-D float64 numpy arrays, not point sequences.
        // array_polygon reads columns 0 and 1 and ignores further ones, so shape (4, 3) gives 4
        // points; shape (0, 2) gives an empty polygon, and shape (4, 1) raises ValueError.
        const auto cp = arg("candidate_polys", array_group, candidate_polys);
        const auto ch = arg("candidate_hulls", array_group, candidate_hulls);
        // One level deeper than the candidate: the outer sequence runs over placed parts, the
        // inner one over the arrays of that part.
        const auto pp = arg("placed_polys_groups", array_group_list, placed_polys_groups);
        const auto ph = arg("placed_hulls_groups", array_group_list, placed_hulls_groups);
        const double a = arg("min_area", to_float, min_area);
        return core_nest::does_any_overlap_hierarchical(cp, ch, pp, ph, a);
      },
      nb::arg("candidate_polys").none(), nb::arg("candidate_hulls").none(), nb::arg("placed_polys_groups").none(),
      nb::arg("placed_hulls_groups").none(), nb::arg("min_area").none(),
      nb::sig("def does_any_overlap_hierarchical(candidate_polys, candidate_hulls, placed_polys_groups, "
              "placed_hulls_groups, min_area)"));
  def(
      m, "does_any_overlap_hierarchical_grid",
      [](nb::handle candidate_polys, nb::handle candidate_hulls, nb::handle placed_polys_groups,
         nb::handle placed_hulls_groups, nb::handle spatial_grid, nb::handle candidate_bbox, nb::handle min_area) {
        const auto cp = arg("candidate_polys", array_group, candidate_polys);
        const auto ch = arg("candidate_hulls", array_group, candidate_hulls);
        const auto pp = arg("placed_polys_groups", array_group_list, placed_polys_groups);
        const auto ph = arg("placed_hulls_groups", array_group_list, placed_hulls_groups);
        // Bound by reference, so the grid inside the Python object is used directly and not
        // copied. The caller's argument keeps that object alive for the whole call. The grid must
        // index the same placed parts that the two group lists describe.
        const auto& grid = arg("spatial_grid", to_grid, spatial_grid);
        // The box fills geo::Rect by position, so the order min_x, min_y, max_x, max_y matters;
        // four numbers in another order would still convert.
        const auto box = arg("candidate_bbox", to_box, candidate_bbox);
        const double a = arg("min_area", to_float, min_area);
        return core_nest::does_any_overlap_hierarchical_grid(cp, ch, pp, ph, grid, box, a);
      },
      nb::arg("candidate_polys").none(), nb::arg("candidate_hulls").none(), nb::arg("placed_polys_groups").none(),
      nb::arg("placed_hulls_groups").none(), nb::arg("spatial_grid").none(), nb::arg("candidate_bbox").none(),
      nb::arg("min_area").none(),
      nb::sig("def does_any_overlap_hierarchical_grid(candidate_polys, candidate_hulls, placed_polys_groups, "
              "placed_hulls_groups, spatial_grid, candidate_bbox, min_area)"),
      "Hierarchical overlap with spatial grid: bbox -> hull -> detailed polygon.\n\n"
      ":param candidate_polys: Candidate part polygons as (N, 2) float64 arrays.\n"
      ":param candidate_hulls: Candidate convex hulls as (N, 2) float64 arrays.\n"
      ":param placed_polys_groups: Polygons of each placed part.\n"
      ":param placed_hulls_groups: Convex hulls of each placed part.\n"
      ":param spatial_grid: SpatialGrid indexing the placed parts by bounding box.\n"
      ":param candidate_bbox: (min_x, min_y, max_x, max_y) of the candidate.\n"
      ":param min_area: Minimum intersection area (in clipper coords).\n"
      ":returns: True if any overlap is found.");
}

void fill_gravity(Module& m) {
  def(
      m, "find_max_slide",
      [](nb::handle polys, nb::handle other_polys_list, nb::handle sheet_bounds, nb::handle sheet_poly,
         nb::handle axis, nb::handle spacing) {
        const auto p = arg("polys", to_group, polys);
        const auto others = arg("other_polys_list", to_group_list, other_polys_list);
        // Exactly four values are needed, and they go into the Rect in the order given.
        const auto bounds = arg("sheet_bounds", to_box, sheet_bounds);
        const auto sheet = arg("sheet_poly", to_point2d_seq, sheet_poly);
        const std::string ax = arg("axis", to_str, axis);
        const double s = arg("spacing", to_float, spacing);
        // The core takes spacing before axis, the reverse of the Python signature. Keep the swap
        // when editing either side.
        return core_nest::find_max_slide(p, others, bounds, sheet, s, ax);
      },
      nb::arg("polys").none(), nb::arg("other_polys_list").none(), nb::arg("sheet_bounds").none(),
      nb::arg("sheet_poly").none(), nb::arg("axis").none(), nb::arg("spacing").none(),
      nb::sig("def find_max_slide(polys, other_polys_list, sheet_bounds, sheet_poly, axis, spacing)"));
  def(
      m, "apply_gravity",
      [](nb::handle placement_groups, nb::handle sheet_poly, nb::handle spacing) {
        const auto groups = arg("placement_groups", to_group_list, placement_groups);
        const auto sheet = arg("sheet_poly", to_point2d_seq, sheet_poly);
        const double s = arg("spacing", to_float, spacing);
        // The run holds the interpreter lock, so it checks for Ctrl-C itself.
        Interrupt interrupt;
        // The callback and run_interruptible share one Interrupt, which is captured by reference
        // and so has to be declared before the run and outlive it. The groups and the sheet are
        // already C++ values here, so the run itself reads no Python containers.
        const auto adjust = run_interruptible(interrupt, [&] {
          return core_nest::apply_gravity(groups, sheet, s, [&interrupt] { return interrupt.check_signals(); });
        });
        nb::list out;
        // Each shift becomes a (dx, dy) tuple, in the order in which the core returned them. The
        // input groups are not moved; applying the shifts is left to the caller.
        for (const auto& [dx, dy] : adjust) out.append(nb::make_tuple(dx, dy));
        return out;
      },
      nb::arg("placement_groups").none(), nb::arg("sheet_poly").none(), nb::arg("spacing").none(),
      nb::sig("def apply_gravity(placement_groups, sheet_poly, spacing)"));
}

}  // namespace tolvik::py::nest

// tolvik.geo.algo.nest2d.placement: candidates, position search, fitness and
// the placement driver.
#include "geo/algo/nest2d/placement.hpp"

#include <nanobind/nanobind.h>

#include <optional>
#include <string>

#include "lib/error.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/interrupt.hpp"
#include "python/bind/module.hpp"
#include "python/geo/algo/nest2d/args.hpp"
#include "python/geo/algo/nest2d/modules.hpp"

namespace tolvik::py::nest {

namespace core_nest = geo::algo::nest2d;

namespace {

// The placement order's indices: a negative index, or one beyond any count,
// is an index out of range like any other, so it is the order's ValueError
// rather than the interpreter's OverflowError.
auto to_order_seq(std::size_t num_parts) {
  // Returns a converter of one argument, the form arg expects. num_parts is captured by value and
  // serves only the error text: index 7 with 5 parts passes through here, while negative and
  // overflowing values are refused.
  return [num_parts](nb::handle obj) {
    return sequence_of<std::size_t>(obj, [num_parts](nb::handle o) -> std::size_t {
      if (PyFloat_Check(o.ptr()) || !PyIndex_Check(o.ptr())) return to_unsigned_int(o);  // its TypeError
      // PyNumber_Index returns a new reference, so it is stolen rather than borrowed. It accepts
      // whatever defines __index__, numpy integers included, and gives null when that method
      // raises.
      nb::object v = nb::steal(PyNumber_Index(o.ptr()));
      if (!v) throw nb::python_error();
      int overflow = 0;
      const long long i = PyLong_AsLongLongAndOverflow(v.ptr(), &overflow);
      // A return of -1 is ambiguous: it can be the real value -1, an overflow or a Python error.
      // Only a pending exception means an error; the other two go on to the next test.
      if (i == -1 && PyErr_Occurred()) throw nb::python_error();
      // With 5 parts, -1 arrives as i = -1 and overflow = 0 and is caught by i < 0. 2**70 arrives
      // as i = -1 and overflow = 1. The message prints v rather than i, so the second case shows
      // the true number.
      if (overflow != 0 || i < 0)
        throw lib::ValueError("order lists part " + nb::cast<std::string>(nb::str(v)) + " of " +
                              std::to_string(num_parts) + " parts");
      return static_cast<std::size_t>(i);
    });
  };
}

nb::list candidates_to_py(const core_nest::Candidates& c) {
  nb::list out;
  for (const auto p : c) out.append(to_py(p));
  return out;
}

using SearchFn = std::optional<geo::Point> (*)(const core_nest::SearchInput&);

// Shared body of the three position searches, which differ only in fn. It converts the ten
// arguments in signature order, runs the search once and gives back a point or None.
nb::object run_search(SearchFn fn, nb::handle ifp_polygons, nb::handle part_polygons, nb::handle part_hulls,
                      nb::handle placed_polys_list, nb::handle placed_hulls_list, nb::handle grid,
                      nb::handle sheet_world_offset, nb::handle spacing, nb::handle min_area,
                      nb::handle curve_tolerance) {
  const auto ifp = arg("ifp_polygons", to_group, ifp_polygons);
  const auto part = arg("part_polygons", to_group, part_polygons);
  const auto hulls = arg("part_hulls", to_group, part_hulls);
  const auto placed = arg("placed_polys_list", to_group_list, placed_polys_list);
  const auto placed_hulls = arg("placed_hulls_list", to_group_list, placed_hulls_list);
  // A reference to the grid owned by the Python object; that object stays alive through the
  // caller's argument until the search returns.
  const auto& g = arg("grid", to_grid, grid);
  const auto offset = arg("sheet_world_offset", to_pair_point, sheet_world_offset);
  core_nest::NestTuning t;
  t.spacing = arg("spacing", to_float, spacing);
  t.min_area = arg("min_area", to_float, min_area);
  t.curve_tolerance = arg("curve_tolerance", to_float, curve_tolerance);
  // Filled by position, so the order must follow the fields of SearchInput. Several neighbours
  // have the same type, such as ifp, part and hulls, and swapping them would still compile. All
  // the locals named here live until fn has returned.
  const core_nest::SearchInput in{ifp, part, hulls, placed, placed_hulls, g, offset, t, nullptr};
  const auto p = fn(in);
  // An empty optional means that no position was found. That is an ordinary result for the caller
  // to test for, not an exception.
  if (!p) return nb::none();
  return to_py(*p);
}

// The search function is a template argument, so the lambda can name it without capturing anything
// and each instantiation binds one search. The signature text replaces the one nanobind would
// generate, so the defaults written in it (1.0, 1.0, 0.5) must be kept equal to those set on the
// arguments.
template <SearchFn Fn>
void def_search(Module& m, const char* name, const char* sig) {
  def(
      m, name,
      [](nb::handle a, nb::handle b, nb::handle c, nb::handle d, nb::handle e, nb::handle f, nb::handle g,
         nb::handle h, nb::handle i, nb::handle j) { return run_search(Fn, a, b, c, d, e, f, g, h, i, j); },
      nb::arg("ifp_polygons").none(), nb::arg("part_polygons").none(), nb::arg("part_hulls").none(),
      nb::arg("placed_polys_list").none(), nb::arg("placed_hulls_list").none(), nb::arg("grid").none(),
      nb::arg("sheet_world_offset").none(), nb::arg("spacing").none() = 1.0, nb::arg("min_area").none() = 1.0,
      nb::arg("curve_tolerance").none() = 0.5, nb::sig(sig));
}

// The keys are what Python callers read, so renaming one breaks them. The position, polygons and
// hulls are converted into Python values, and the dict does not depend on the core result
// afterwards.
nb::dict placement_to_py(const core_nest::PlacedPart& p) {
  nb::dict d;
  d["part_index"] = p.part_index;
  d["rotation_index"] = p.rotation_index;
  d["position"] = to_py(p.position);
  d["polygons"] = to_py(p.polygons);
  d["hulls"] = to_py(p.hulls);
  return d;
}

}  // namespace

void fill_placement(Module& m) {
  def(
      m, "generate_bottom_left_candidates",
      [](nb::handle ifp_bounds, nb::handle part_bounds, nb::handle spacing) {
        // Both boxes must hold exactly four numbers, which fill the Rect in the order given.
        const auto i = arg("ifp_bounds", to_box, ifp_bounds);
        const auto p = arg("part_bounds", to_box, part_bounds);
        const double s = arg("spacing", to_float, spacing);
        return candidates_to_py(core_nest::generate_bottom_left_candidates(i, p, s));
      },
      nb::arg("ifp_bounds").none(), nb::arg("part_bounds").none(), nb::arg("spacing").none(),
      nb::sig("def generate_bottom_left_candidates(ifp_bounds, part_bounds, spacing)"));
  def(
      m, "generate_grid_candidates",
      [](nb::handle ifp_bounds, nb::handle part_bounds, nb::handle spacing) {
        const auto i = arg("ifp_bounds", to_box, ifp_bounds);
        // Converted only for the check: the grid generator does not use the part's bounds, but a
        // malformed box still raises an error naming part_bounds. This also keeps the signature in
        // line with the bottom-left generator.
        arg("part_bounds", to_box, part_bounds);
        const double s = arg("spacing", to_float, spacing);
        return candidates_to_py(core_nest::generate_grid_candidates(i, s));
      },
      nb::arg("ifp_bounds").none(), nb::arg("part_bounds").none(), nb::arg("spacing").none(),
      nb::sig("def generate_grid_candidates(ifp_bounds, part_bounds, spacing)"));
  def(
      m, "generate_perimeter_candidates",
      [](nb::handle placed_groups, nb::handle part_bounds, nb::handle spacing) {
        // Groups of polygons, one group per placed part, in place of the inner-fit bounds that the
        // other two generators take.
        const auto g = arg("placed_groups", to_group_list, placed_groups);
        const auto p = arg("part_bounds", to_box, part_bounds);
        const double s = arg("spacing", to_float, spacing);
        return candidates_to_py(core_nest::generate_perimeter_candidates(g, p, s));
      },
      nb::arg("placed_groups").none(), nb::arg("part_bounds").none(), nb::arg("spacing").none(),
      nb::sig("def generate_perimeter_candidates(placed_groups, part_bounds, spacing)"));
  def(
      m, "filter_candidates_multi_resolution",
      [](nb::handle candidates, nb::handle ifp_bounds, nb::handle min_dist) {
        // to_seq is a template and cannot be passed to arg by name, so a lambda fixes its item
        // converter. Each candidate has to be an exact pair of numbers.
        const auto c = arg("candidates", [](nb::handle o) { return to_seq(o, to_pair_point); }, candidates);
        // Checked and then dropped, as the filter needs only the points and the minimum distance.
        arg("ifp_bounds", to_box, ifp_bounds);
        const double d = arg("min_dist", to_float, min_dist);
        return candidates_to_py(core_nest::filter_candidates_multi_resolution(c, d));
      },
      nb::arg("candidates").none(), nb::arg("ifp_bounds").none(), nb::arg("min_dist").none(),
      nb::sig("def filter_candidates_multi_resolution(candidates, ifp_bounds, min_dist)"));
  // The three searches have the same parameters and defaults, so a change to the shared argument
  // list in def_search must be repeated in all three signature strings.
  def_search<core_nest::find_valid_position>(
      m, "find_valid_position",
      "def find_valid_position(ifp_polygons, part_polygons, part_hulls, placed_polys_list, placed_hulls_list, grid, "
      "sheet_world_offset, spacing=1.0, min_area=1.0, curve_tolerance=0.5)");
  def_search<core_nest::find_valid_position_scored>(
      m, "find_valid_position_scored",
      "def find_valid_position_scored(ifp_polygons, part_polygons, part_hulls, placed_polys_list, "
      "placed_hulls_list, grid, sheet_world_offset, spacing=1.0, min_area=1.0, curve_tolerance=0.5)");
  def_search<core_nest::find_valid_position_nfp>(
      m, "find_valid_position_nfp",
      "def find_valid_position_nfp(ifp_polygons, part_polygons, part_hulls, placed_polys_list, placed_hulls_list, "
      "grid, sheet_world_offset, spacing=1.0, min_area=1.0, curve_tolerance=0.5)");
  def(
      m, "place_parts",
      [](nb::handle part_polys, nb::handle part_hulls, nb::handle sheet_polys, nb::handle sheet_offsets,
         nb::handle rotations, nb::handle flips_h, nb::handle flips_v, nb::handle spacing, nb::handle min_area,
         nb::handle curve_tolerance, nb::handle order) {
        const auto pp = arg("part_polys", to_group_list, part_polys);
        const auto ph = arg("part_hulls", to_group_list, part_hulls);
        const auto sp = arg("sheet_polys", to_group, sheet_polys);
        const auto so = arg("sheet_offsets", [](nb::handle o) { return to_seq(o, to_pair_point); }, sheet_offsets);
        const auto rot = arg("rotations", to_float_seq, rotations);
        const auto fh = arg("flips_h", to_flag_seq, flips_h);
        const auto fv = arg("flips_v", to_flag_seq, flips_v);
        core_nest::NestTuning t;
        t.spacing = arg("spacing", to_float, spacing);
        t.min_area = arg("min_area", to_float, min_area);
        t.curve_tolerance = arg("curve_tolerance", to_float, curve_tolerance);
        // Needs pp to be converted first, because the part count goes into the error text. None
        // becomes an empty vector, so leaving out the order and passing an empty list look the
        // same to place_parts.
        const std::vector<std::size_t> ord =
            order.is_none() ? std::vector<std::size_t>{} : arg("order", to_order_seq(pp.size()), order);
        // Lists of different lengths would silently leave parts or sheets out.
        if (ph.size() != pp.size())
          throw lib::ValueError("part_hulls must hold one group per part (an empty one for a part without hulls), "
                                "got " + std::to_string(ph.size()) + " for " + std::to_string(pp.size()) +
                                " part_polys");
        // One offset belongs to each sheet by position. Three sheets with two offsets raise "got 2
        // for 3 sheet_polys", and the pairing loop below relies on this check when it reads so[j].
        if (so.size() != sp.size())
          throw lib::ValueError("sheet_offsets must hold one offset per sheet, got " + std::to_string(so.size()) +
                                " for " + std::to_string(sp.size()) + " sheet_polys");
        std::vector<core_nest::PartDesc> parts;
        // Pairs polygons and hulls by index, which is in range because the sizes were compared
        // above. The order of the input is kept, so part i here is item i of the caller's
        // part_polys.
        for (std::size_t i = 0; i < pp.size(); ++i) parts.push_back({pp[i], ph[i]});
        std::vector<core_nest::SheetDesc> sheets;
        for (std::size_t j = 0; j < sp.size(); ++j) sheets.push_back({sp[j], so[j]});
        // The run holds the interpreter lock, so it checks for Ctrl-C itself.
        Interrupt interrupt;
        // Set only now because it refers to interrupt, which therefore has to outlive every use of
        // t. The single-part searches leave this field at its default.
        t.cancel_check = [&interrupt] { return interrupt.check_signals(); };
        // All input has been converted and checked by this point, so a bad argument fails before
        // any placement work starts.
        const std::vector<core_nest::NestResult> results =
            run_interruptible(interrupt, [&] { return core_nest::place_parts(parts, sheets, rot, fh, fv, t, ord); });
        nb::list out;
        // One dict per result, in the order the core returned them. An interrupted run that ends
        // in an exception never reaches this loop, so no partial list is returned.
        for (const auto& r : results) {
          nb::dict d;
          nb::list placements;
          // A result without placements still gets its dict, with an empty list under
          // "placements", so callers can read the key without testing for it.
          for (const auto& p : r.placements) placements.append(placement_to_py(p));
          d["placements"] = placements;
          d["sheet_index"] = r.sheet_index;
          nb::list unused;
          // These are indices, not polygons; the caller looks the parts up in the lists it passed
          // in.
          for (const auto u : r.unused_part_indices) unused.append(u);
          d["unused_part_indices"] = unused;
          d["fitness"] = r.fitness;
          out.append(d);
        }
        return out;
      },
      nb::arg("part_polys").none(), nb::arg("part_hulls").none(), nb::arg("sheet_polys").none(),
      nb::arg("sheet_offsets").none(), nb::arg("rotations").none(), nb::arg("flips_h").none(),
      nb::arg("flips_v").none(), nb::arg("spacing").none() = 1.0, nb::arg("min_area").none() = 1.0,
      nb::arg("curve_tolerance").none() = 0.5, nb::arg("order").none() = nb::none(),
      nb::sig("def place_parts(part_polys, part_hulls, sheet_polys, sheet_offsets, rotations, flips_h, flips_v, "
              "spacing=1.0, min_area=1.0, curve_tolerance=0.5, order=None)"));
  def(
      m, "calculate_fitness",
      [](nb::handle polygon_groups, nb::handle rotations, nb::handle sheet_indices, nb::handle num_parts) {
        // Unlike place_parts, this takes numpy arrays: groups of 2-D float64 arrays, not sequences
        // of points. The polygons in a place_parts result may need converting before they are
        // scored here.
        const auto g = arg("polygon_groups", array_group_list, polygon_groups);
        const auto r = arg("rotations", to_float_seq, rotations);
        const auto s = arg("sheet_indices", to_unsigned_int_seq, sheet_indices);
        // Left out, it reaches the core as 0. It is not replaced by the number of groups on this
        // side.
        const std::size_t n = arg("num_parts", to_unsigned_int, num_parts);
        return core_nest::calculate_fitness(g, r, s, n);
      },
      nb::arg("polygon_groups").none(), nb::arg("rotations").none(), nb::arg("sheet_indices").none(),
      nb::arg("num_parts").none() = 0,
      nb::sig("def calculate_fitness(polygon_groups, rotations, sheet_indices, num_parts=0)"));
}

}  // namespace tolvik::py::nest

// tolvik.geo.algo.offset: converts arguments, calls the core offset
// operations and converts their results.
#include "geo/algo/offset.hpp"

#include <nanobind/nanobind.h>
#include <nanobind/stl/vector.h>

#include <cstddef>
#include <vector>

#include "python/bind/convert.hpp"
#include "python/bind/named.hpp"
#include "python/bind/module.hpp"
#include "python/registry.hpp"

namespace tolvik::py {

namespace {

namespace core_offset = geo::algo::offset;
using geo::shape::polygon::JoinStyle;

// Exposes the core polygon offset operations to Python. A call arrives as raw handles, which the
// converters here turn one by one into geometry values; the core then runs and its result goes
// back as Python objects. Conversion stops at the first argument that fails, so the core sees only
// fully converted input. The tolvik.geo.shape.polygon module must be in sys.modules before
// registration, because its JoinStyle class is looked up there for a default value and again when
// a join style is converted.
geo::Geometry to_geometry(nb::handle obj) {
  return bound_instance<const geo::Geometry>(obj, "Geometry");
}

// A Python int of at least 0; a negative one is the interpreter's OverflowError.
std::size_t to_unsigned(nb::handle obj) {
  // PyLong_Check also accepts subclasses of int, so True passes and becomes 1, while 3.0 is
  // refused.
  if (!PyLong_Check(obj.ptr())) raise_type_error(not_instance_message(obj, "int"));
  const unsigned long long v = PyLong_AsUnsignedLongLong(obj.ptr());
  // Tests the error flag and not the value, because the failure value equals the largest unsigned
  // long long, which may also be a real argument. An int above that limit raises OverflowError
  // here too.
  if (PyErr_Occurred()) throw nb::python_error();
  return static_cast<std::size_t>(v);
}

geo::Polygons to_pair_polygons(nb::handle obj) {
  return sequence_of<geo::Polygon>(obj, to_tuple_point2d_seq);
}

// JoinStyle lives in tolvik.geo.shape.polygon, registered before this module.
nb::object join_style_class() {
  // Reads the sys.modules entry without importing anything; a missing entry raises KeyError.
  return nb::module_::import_("sys").attr("modules")["tolvik.geo.shape.polygon"].attr("JoinStyle");
}

JoinStyle to_join_style(nb::handle obj) {
  const nb::object cls = join_style_class();
  const int is = PyObject_IsInstance(obj.ptr(), cls.ptr());
  // A negative result means the instance check itself raised, and that Python exception is passed
  // on.
  if (is < 0) throw nb::python_error();
  if (is == 0) raise_type_error(not_instance_message(obj, "JoinStyle"));
  // Goes through the integer value, so the Python members must carry the same numbers as the C++
  // enumerators.
  return static_cast<JoinStyle>(nb::cast<int>(nb::int_(obj)));
}

}  // namespace

void register_geo_algo_offset(Module& algo) {
  Module m = new_module("offset",
                        "Polygon offsetting operations for geometry data.\n\n"
                        "Provides concentric inward offset generation for adaptive clearing\n"
                        "and pocketing toolpath generation.");

  // Arguments are marked none() so that None reaches the converters instead of being turned away
  // by nanobind. The nb::sig text is written by hand, so a changed default must be edited in both
  // places.
  def(
      m, "concentric_offsets",
      [](nb::handle geom, nb::handle step, nb::handle max_passes, nb::handle min_area) {
        const geo::Geometry g = arg("geom", to_geometry, geom);
        const double s = arg("step", to_float, step);
        const std::size_t passes = arg("max_passes", to_unsigned, max_passes);
        const double area = arg("min_area", to_float, min_area);
        return core_offset::concentric_offsets(g, s, passes, area);
      },
      nb::arg("geom").none(), nb::arg("step").none(), nb::arg("max_passes").none() = 10,
      nb::arg("min_area").none() = 1.0, nb::sig("def concentric_offsets(geom, step, max_passes=10, min_area=1.0)"));

  def(
      m, "find_deepest_cores",
      [](nb::handle regions, nb::handle step_over) {
        const geo::Polygons rings = arg("regions", to_pair_polygons, regions);
        const double s = arg("step_over", to_float, step_over);
        return to_py(core_offset::find_deepest_cores(rings, s));
      },
      nb::arg("regions").none(), nb::arg("step_over").none(), nb::sig("def find_deepest_cores(regions, step_over)"));

  // Fetched once at registration and used as the default below; it passes through to_join_style
  // like a caller's value.
  nb::object miter = join_style_class().attr("MITER");
  def(
      m, "offset_contour_group",
      [](nb::handle solid_path, nb::handle hole_paths, nb::handle offset, nb::handle join_style) {
        const geo::Polygon solid = arg("solid_path", to_point2d_seq, solid_path);
        const geo::Polygons holes = arg("hole_paths", to_pair_polygons, hole_paths);
        const double d = arg("offset", to_float, offset);
        const JoinStyle join = arg("join_style", to_join_style, join_style);
        // The core takes the join style before the distance, the reverse of the Python order.
        return to_py(core_offset::offset_contour_group(solid, holes, join, d));
      },
      nb::arg("solid_path").none(), nb::arg("hole_paths").none(), nb::arg("offset").none(),
      nb::arg("join_style").none() = miter,
      nb::sig("def offset_contour_group(solid_path, hole_paths, offset, join_style=JoinStyle.MITER)"));

  def(
      m, "compute_inset_region",
      [](nb::handle boundary, nb::handle radius, nb::handle obstacles) {
        const geo::Polygon ring = arg("boundary", to_tuple_point2d_seq, boundary);
        const double r = arg("radius", to_float, radius);
        const geo::Polygons obs = arg("obstacles", to_pair_polygons, obstacles);
        const auto [region, area] = core_offset::compute_inset_region(ring, obs, r);
        return nb::make_tuple(to_py(region), area);
      },
      nb::arg("boundary").none(), nb::arg("radius").none(), nb::arg("obstacles").none(),
      nb::sig("def compute_inset_region(boundary, radius, obstacles)"));

  add_submodule(algo, m);
  enter_sys_modules("tolvik.geo.algo.offset", m);
}

}  // namespace tolvik::py

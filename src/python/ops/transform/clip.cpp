// tolvik.ops.transform.clip: its spec class.
#include "ops/transform/specs.hpp"
#include "python/bind/convert.hpp"
#include "python/ops/transform/transform.hpp"

namespace tolvik::py::transform {

namespace core_transform = ops::transform;

// Turns Python ring data into polygons and publishes the spec class that stores them. On
// construction region_rings walks the outer sequence and yields one polygon per ring, in input
// order; an empty outer sequence gives no polygons. The property goes the other way and rebuilds
// Python objects from the stored polygons.
geo::Polygons region_rings(nb::handle obj) {
  geo::Polygons out;
  for (const nb::object& ring : sequence_items(obj)) {
    geo::Polygon r;
    // point_array gets the first try at the whole ring; only when it returns false are the
    // vertices read one at a time, each through a converter that wants exactly two numbers.
    if (!point_array(ring, r)) {
      for (const nb::object& p : sequence_items(ring)) {
        r.push_back(ring_point(p, [](nb::handle h) {
          const auto v = to_exact_tuple<2>(h);
          return geo::Point{v[0], v[1]};
        }));
      }
    }
    out.push_back(std::move(r));
  }
  return out;
}

void register_clip(Module& parent) {
  Module m = child_module("clip");
  auto c = spec_class<core_transform::CropSpec>(m, "tolvik.ops.transform.clip", "CropSpec",
                                   "Holds the parameters of the Crop transformer.\n\n"
                                   "The regions are already resolved by the host into the coordinate space of\n"
                                   "the Ops, each a polygon of (x, y) vertices.");
  def_spec_init(c, "CropSpec", {"tolerance", "offset", "regions"},
      [](core_transform::CropSpec* s, nb::handle tolerance, nb::handle offset, nb::handle regions) {
        // Converted in parameter order, so when several arguments are bad the error names the
        // first of them.
        double tol = f64_arg("tolerance", tolerance);
        double off = f64_arg("offset", offset);
        new (s) core_transform::CropSpec{tol, off, arg("regions", region_rings, regions)};
      },
      nb::sig("def __init__(self, tolerance, offset, regions)"));
  c.def_prop_ro("tolerance", [](const core_transform::CropSpec& s) { return s.tolerance; },
                "Approximation tolerance for refitting primitives after clipping.");
  c.def_prop_ro("offset", [](const core_transform::CropSpec& s) { return s.offset; },
                "Distance the host grew the stock geometry by; carried for traceability only.");
  c.def_prop_ro(
      "regions",
      [](const core_transform::CropSpec& s) {
        // Each read builds a new list, so appending to the result in Python leaves the spec
        // unchanged.
        nb::list out;
        for (const geo::Polygon& r : s.regions) out.append(to_py(r));
        return out;
      },
      "Clip regions, each a list of (x, y) tuples.");
  finish_child(parent, m, "tolvik.ops.transform.clip");
}

}  // namespace tolvik::py::transform

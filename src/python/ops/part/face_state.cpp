// tolvik.ops.part.FaceState: a read-only copy of one face of a part.
#include <nanobind/stl/string.h>

#include "ops/part/part.hpp"
#include "python/bind/module.hpp"
#include "python/ops/part/part_bind.hpp"

namespace tolvik::py::ops_part {

using ops::part::part::FaceState;

// Registers a Python class over a copied face, with getters only and no bound constructor. Each
// getter copies the part it is asked for and wraps that copy, so nothing handed to Python points
// back into the stored face.
void bind_face_state(Module& pkg) {
  nb::class_<FaceState>(pkg, "FaceState",
                        "A copy of one face of a Part, made by Part.face; it never changes afterwards.\n"
                        "Its getters hand out further copies. The class cannot be called.")
      .def_prop_ro(
          "geometry",
          [](const FaceState& f) -> nb::object {
            if (!f.geometry) return nb::none();
            // The temporary copy is moved into the new Python object, which then owns its geometry
            // outright.
            return nb::cast(geo::Geometry(*f.geometry), nb::rv_policy::move);
          },
          "A copy of the face's geometry, or None.")
      .def_prop_ro(
          "stock_region", [](const FaceState& f) { return new_stock_region(f.stock_region); },
          "A copy of the face's stock region.")
      .def_prop_ro(
          "cleared", [](const FaceState& f) { return new_cleared_area(ClearedArea(f.cleared)); },
          "A copy of the face's cleared area (its caches start empty).")
      .def("__repr__", [](const FaceState& f) {
        // Only the presence of a geometry is shown; the other two fields are fixed text.
        return std::string("FaceState(geometry=") + (f.geometry ? "Some" : "None") +
               ", stock_region=..., cleared=...)";
      });
  added_class(pkg, "FaceState");
}

}  // namespace tolvik::py::ops_part

// tolvik.ops.material.state: the MaterialState snapshot.
#include "ops/material/state.hpp"

#include <nanobind/nanobind.h>
#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/vector.h>

#include <string>

#include "python/bind/convert.hpp"
#include "python/bind/module.hpp"
#include "python/ops/material/material.hpp"

namespace tolvik::py::material {

using ops::material::state::MaterialState;

// Exposes the result of a fold to Python as a class that can be read but not built or changed. The
// class has no constructor binding, so its instances come from C++ code. The getters with a
// deduced return type return by value, so Python works on copies and the snapshot stays as the
// fold left it. Empty optionals reach Python as None, and enum values are turned into their names
// on the way out.
void register_state(Module& material) {
  // One text serves as the docstring of both the module and the class.
  static const char* const kDoc = "The folded state of one stock: an immutable snapshot.";
  Module m = new_module("state", kDoc);
  nb::class_<MaterialState>(m, "MaterialState", kDoc)
      .def_prop_ro(
          "profile", [](const MaterialState& s) { return ops::material::state::profile_name(s.profile); },
          "The profile that produced the state: \"prismatic\" or \"cylindrical\" (folded unrolled).")
      .def_prop_ro(
          "void_polygons", [](const MaterialState& s) { return to_py(s.void_polygons); },
          "Regions removed through the full stock thickness, in world mm (empty for a cylinder).")
      .def_prop_ro(
          "depth_field", [](const MaterialState& s) { return s.depth_field; },
          "A removal-depth heightmap in mm on the grid, or None (no fold fills it yet).")
      .def_prop_ro(
          "surface_map", [](const MaterialState& s) { return s.surface_map; },
          "Per-pixel maximum laser fluence in J/cm^2 as a CompressedArray of shape (H, W), row 0 at the\n"
          "lowest y; None when no raster effect contributed.")
      .def_prop_ro(
          "grid", [](const MaterialState& s) { return s.grid; },
          "The world placement (GridSpec) of surface_map, or None.")
      .def_prop_ro(
          "provenance", [](const MaterialState& s) { return s.provenance; },
          "Source keys of the entries whose effects the fold took in, sorted and unique.")
      .def_prop_ro(
          "escalation",
          [](const MaterialState& s) -> nb::object {
            // Tested first because there is no kind to name without an escalation. The lambda
            // spells out its return type since its two returns have different types.
            if (!s.escalation) return nb::none();
            return nb::str(ops::material::state::escalation_name(s.escalation->kind));
          },
          "The first effect the profile cannot represent: \"top_open_violation\",\n"
          "\"solid_profile_required\" or None.")
      .def_prop_ro(
          "wavelength_nm", [](const MaterialState& s) { return s.wavelength_nm; },
          "Laser emission wavelength in nm copied from the spec; 0 means unconfigured.")
      .def_prop_ro(
          "max_power_watts", [](const MaterialState& s) { return s.max_power_watts; },
          "Laser output power in watts copied from the spec; 0 means unconfigured.")
      .def("__repr__", [](const MaterialState& s) {
        // Builds the quoted name inside Some(...), or a bare None, matching the optional format of
        // the effect classes.
        const std::string esc =
            s.escalation ? std::string("Some(\"") + ops::material::state::escalation_name(s.escalation->kind) + "\")"
                         : "None";
        // Voids and provenance appear as counts, so two removed regions from three sources print
        // as voids=2, provenance=3.
        return std::string("MaterialState(profile=\"") + ops::material::state::profile_name(s.profile) +
               "\", voids=" + std::to_string(s.void_polygons.size()) +
               ", provenance=" + std::to_string(s.provenance.size()) + ", escalation=" + esc + ")";
      });
  added_class(m, "MaterialState");
  add_submodule(material, m);
  enter_sys_modules("tolvik.ops.material.state", m);
}

}  // namespace tolvik::py::material

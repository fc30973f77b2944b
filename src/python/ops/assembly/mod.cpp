// tolvik.ops.assembly: the assembler holder and dispatch, the node output
// and its warnings, and the package's submodules.
#include <nanobind/stl/string.h>

#include <charconv>
#include <cstring>
#include <string>
#include <vector>

#include "python/bind/convert.hpp"
#include "python/bind/enum.hpp"
#include "python/bind/module.hpp"
#include "python/bind/text.hpp"
#include "python/errors/errors.hpp"
#include "python/ops/assembly/adaptive/adaptive.hpp"
#include "python/ops/assembly/assembly.hpp"
#include "python/ops/assembly/common.hpp"
#include "python/ops/assembly/motion_common.hpp"
#include "python/ops/cut/tool_pose.hpp"
#include "python/ops/material/material.hpp"
#include "python/ops/ops_support.hpp"
#include "python/registry.hpp"

namespace tolvik::py {

namespace core_assembly = ops::assembly;

namespace {

// Builds the tolvik.ops.assembly package and the route from Python spec objects to core
// assemblers. register_ops_assembly creates the module, binds the holder, output and warning
// classes, makes the child modules and then has the fill functions populate them. During those
// fills, spec classes add a conversion function to a table shared through conversions(). into_core
// later searches that table by type and calls the matching conversion, so a spec can be converted
// only after its class has been bound.
constexpr const char* MOD = "tolvik.ops.assembly";

struct PyAssembler {
  // A strong reference to whatever object was passed. Its type is not checked on construction, so
  // an unsuitable spec is accepted here.
  nb::object spec;
};

// Wraps the enum value in a class of its own, so that Python members can carry properties such as
// value.
struct WarningKindBox {
  core_assembly::AssemblyWarningKind value;
};

// Looks the member up on the Python class by name and does not create a new box. A kind other than
// FaceFailed is reported as REGION_FAILED, so a third kind would need a branch here, in the value
// getter and in the warning's repr.
nb::object warning_kind_member(core_assembly::AssemblyWarningKind k) {
  nb::handle cls = nb::type<WarningKindBox>();
  return nb::getattr(cls, k == core_assembly::AssemblyWarningKind::FaceFailed ? "FACE_FAILED" : "REGION_FAILED");
}

void bind_assembler(nb::module_& m) {
  nb::class_<PyAssembler>(m, "Assembler",
                          "A wrapper around an assembler spec.\n\n"
                          "Construct it as ``Assembler(spec)`` where ``spec`` is an instance of one of the\n"
                          "spec classes under ``tolvik.ops.assembly``; callers that drive the assembler\n"
                          "interface hold an ``Assembler``.")
      .def(
          "__init__", [](PyAssembler* self, nb::handle spec) { new (self) PyAssembler{nb::borrow(spec)}; },
          nb::arg("spec").none(), nb::sig("def __init__(self, spec)"))
      .def_prop_ro(
          "spec", [](const PyAssembler& a) { return a.spec; }, "The wrapped spec object.")
      .def("__repr__", [](const PyAssembler& a) {
        // Shows only the type of the spec, for example Assembler(ContourSpec). The name is empty
        // when it could not be read, and the placeholder then takes its place.
        std::string name = spec_type_name(a.spec);
        return "Assembler(" + (name.empty() ? std::string("<unknown>") : name) + ")";
      });
  added_class(m, "Assembler");
  nb::type<PyAssembler>().attr("__module__") = MOD;
}

void bind_output(nb::module_& m) {
  nb::class_<core_assembly::AssemblyOutput>(m, "AssemblyOutput",
                                "The output of an assembler, packaged for caching.\n\n"
                                "Carries the assembled Ops, metadata, and optional post-assembly cleared\n"
                                "fragments for face-state restoration on a cache hit.")
      .def(
          "__init__",
          [](core_assembly::AssemblyOutput* self, nb::handle ops, nb::handle is_scalable, nb::handle source_dimensions,
             nb::handle cleared_fragments) {
            ops_class::OpsArg o;
            ops_class::take_ops_arg("ops", ops, o);
            // Assembled in a local and moved into self at the end, so a conversion that throws
            // leaves self unbuilt. Warnings and material effects are not parameters, so an output
            // made from Python keeps their default values.
            core_assembly::AssemblyOutput out;
            out.ops = *o.ops;
            // Converted even when it is None, unlike the two optional arguments below, where None
            // means the value is left unset.
            out.is_scalable = arg("is_scalable", to_strict_bool, is_scalable);
            if (!source_dimensions.is_none()) out.source_dimensions = arg("source_dimensions", to_pair, source_dimensions);
            if (!cleared_fragments.is_none())
              out.cleared_fragments = arg("cleared_fragments", to_tuple_point2d_seq_seq, cleared_fragments);
            new (self) core_assembly::AssemblyOutput(std::move(out));
          },
          nb::arg("ops").none(), nb::arg("is_scalable").none() = nb::bool_(false), nb::arg("source_dimensions").none() = nb::none(),
          nb::arg("cleared_fragments").none() = nb::none(),
          nb::sig("def __init__(self, ops, is_scalable=False, source_dimensions=None, cleared_fragments=None)"))
      .def_prop_ro(
          "ops", [](const core_assembly::AssemblyOutput& o) { return o.ops; }, "The assembled Ops.")
      .def_ro("is_scalable", &core_assembly::AssemblyOutput::is_scalable, "Whether the Ops may be uniformly scaled during aggregation.")
      .def_prop_ro(
          "source_dimensions",
          [](const core_assembly::AssemblyOutput& o) -> nb::object {
            if (!o.source_dimensions) return nb::none();
            return nb::make_tuple(o.source_dimensions->first, o.source_dimensions->second);
          },
          "Size (width_mm, height_mm) of the part that produced the Ops, or None.")
      .def_prop_ro(
          "cleared_fragments",
          [](const core_assembly::AssemblyOutput& o) -> nb::object {
            if (!o.cleared_fragments) return nb::none();
            return to_py(*o.cleared_fragments);
          },
          "The face's cleared-area fragments after assembly, or None.")
      .def_prop_ro(
          "warnings",
          [](const core_assembly::AssemblyOutput& o) {
            nb::list l;
            // Each warning is copied, so the Python objects do not point into the output's vector
            // and stay valid after the output is gone. The list is new on each read, and changing
            // it does not change the output.
            for (const auto& w : o.warnings) l.append(nb::cast(w, nb::rv_policy::copy));
            return l;
          },
          "Non-fatal per-face or per-region failures, in order.")
      .def_prop_ro(
          "material_effects",
          [](const core_assembly::AssemblyOutput& o) -> nb::object {
            // Missing and empty are kept apart: an unset value gives None, while a set but empty
            // one gives an empty list.
            if (!o.material_effects) return nb::none();
            nb::list l;
            for (const auto& e : *o.material_effects) l.append(material::effect_to_py(e));
            return l;
          },
          "The material effects of the assembler, or None.")
      .def("__repr__", [](const core_assembly::AssemblyOutput& o) {
        std::string dims = "None";
        if (o.source_dimensions)
          dims = "Some((" + debug_float(o.source_dimensions->first) + ", " + debug_float(o.source_dimensions->second) +
                 "))";
        // Prints counts in place of contents. Missing fragments count as 0, so n_fragments=0 does
        // not tell None from an empty list; the property does.
        return "AssemblyOutput(ops_len=" + std::to_string(o.ops.size()) +
               ", is_scalable=" + (o.is_scalable ? "true" : "false") + ", source_dimensions=" + dims +
               ", n_fragments=" + std::to_string(o.cleared_fragments ? o.cleared_fragments->size() : 0) +
               ", n_warnings=" + std::to_string(o.warnings.size()) + ")";
      });
  added_class(m, "AssemblyOutput");
  nb::type<core_assembly::AssemblyOutput>().attr("__module__") = MOD;
}

void bind_warnings(nb::module_& m) {
  nb::object kind = member_enum::add<WarningKindBox, core_assembly::AssemblyWarningKind>(
      m, MOD, "AssemblyWarningKind",
      {{"FACE_FAILED", core_assembly::AssemblyWarningKind::FaceFailed}, {"REGION_FAILED", core_assembly::AssemblyWarningKind::RegionFailed}},
      "Machine-readable category for a non-fatal AssemblyWarning.\n\n"
      "The consumer maps each member to a translatable message template.");
  // A typed handle to the class just created, needed because def_prop_ro belongs to nb::class_. It
  // refers to the same Python type and binds nothing anew.
  nb::class_<WarningKindBox> cls = nb::borrow<nb::class_<WarningKindBox>>(kind);
  cls.def_prop_ro(
      "value",
      [](const WarningKindBox& b) {
        // The lower-case text is separate from the member name: FACE_FAILED has the value
        // "face_failed".
        return std::string(b.value == core_assembly::AssemblyWarningKind::FaceFailed ? "face_failed" : "region_failed");
      },
      "The member's text value.");
  // No __init__ is bound, so Python code can read warnings but cannot construct them.
  nb::class_<core_assembly::AssemblyWarning>(m, "AssemblyWarning",
                                 "A non-fatal warning emitted during assembly.\n\n"
                                 "Assemblers push these instead of aborting when a single face or region fails:\n"
                                 "the failed face or region is skipped and the rest of the part is still\n"
                                 "machined. Use ``kind`` to pick a translation template and ``detail`` for the\n"
                                 "raw diagnostic.")
      .def_prop_ro(
          "kind", [](const core_assembly::AssemblyWarning& w) { return warning_kind_member(w.kind); }, "What failed.")
      .def_ro("face_id", &core_assembly::AssemblyWarning::face_id, "Id of the face; \"\" for the default face.")
      .def_prop_ro(
          "region",
          [](const core_assembly::AssemblyWarning& w) -> nb::object {
            // Tests whether an index is present, not whether it is nonzero, so region 0 comes back
            // as 0 and not as None.
            if (!w.region) return nb::none();
            return nb::int_(*w.region);
          },
          "Index of the region within the face, or None for a whole-face failure.")
      .def_ro("detail", &core_assembly::AssemblyWarning::detail, "The assembler's error text.")
      .def("__repr__", [](const core_assembly::AssemblyWarning& w) {
        // The detail text is left out. A failure in region 2 prints region=Some(2), and a
        // whole-face failure prints region=None.
        return std::string("AssemblyWarning(kind=AssemblyWarningKind.") +
               (w.kind == core_assembly::AssemblyWarningKind::FaceFailed ? "FACE_FAILED" : "REGION_FAILED") +
               ", face_id=" + debug_str(w.face_id) +
               ", region=" + (w.region ? "Some(" + std::to_string(*w.region) + ")" : std::string("None")) + ")";
      });
  added_class(m, "AssemblyWarning");
  nb::type<core_assembly::AssemblyWarning>().attr("__module__") = MOD;
}

// Creates an empty submodule and makes it reachable in two ways: as an attribute of the parent and
// under its full name in sys.modules. The second is what lets an import statement find a module
// that has no file of its own; the leaf "slot" is entered as tolvik.ops.assembly.slot.
nb::module_ child(nb::module_& parent, const char* leaf) {
  nb::module_ c = new_module(leaf);
  add_submodule(parent, c);
  std::string dotted = std::string(MOD) + "." + leaf;
  enter_sys_modules(dotted.c_str(), c);
  return c;
}

}  // namespace

// Gives the qualified name of the object's type, or an empty string if Python raises while reading
// it. The error is swallowed because callers use the name only in a repr or an error message,
// where a second failure would hide the first purpose.
std::string spec_type_name(nb::handle obj) {
  try {
    // Goes to the type directly, so an attribute on the object itself cannot change the answer.
    nb::handle tp = reinterpret_cast<PyObject*>(Py_TYPE(obj.ptr()));
    return display_text(nb::str(nb::getattr(tp, "__qualname__")));
  } catch (nb::python_error&) {
    // An unreadable name leaves the text empty.
    return {};
  }
}

namespace {

struct ConversionRow {
  // A borrowed pointer with no reference taken, so the type object has to outlive the table.
  PyTypeObject* type;
  AssemblerConversion convert;
};

// Filled once at import by the binding of each spec class.
std::vector<ConversionRow>& conversions() {
  // A function-local static is created on first use, so the table exists whichever source file
  // registers first.
  static std::vector<ConversionRow> rows;
  return rows;
}

}  // namespace

// Appends without looking for an earlier entry. Since into_core stops at the first match,
// registering a type twice leaves the first conversion in effect.
void register_assembler_conversion(nb::handle spec_type, AssemblerConversion convert) {
  conversions().push_back({reinterpret_cast<PyTypeObject*>(spec_type.ptr()), convert});
}

// Returns a new assembler owned by the caller, or raises TypeError when no registered type
// matches. Rows are tried in order of registration, and the check accepts subclasses, so a Python
// class derived from HelixSpec is converted as a HelixSpec. If one registered type were a base of
// another, the derived one would have to be registered first.
std::unique_ptr<core_assembly::Assembler> into_core(nb::handle spec) {
  for (const ConversionRow& row : conversions())
    if (PyObject_TypeCheck(spec.ptr(), row.type)) return row.convert(spec);
  std::string name = spec_type_name(spec);
  // The Python error has to be set before the throw, because nb::python_error picks up the pending
  // one. Passing an int gives "Unknown assembler spec type: int".
  PyErr_SetString(PyExc_TypeError, ("Unknown assembler spec type: " + name).c_str());
  throw nb::python_error();
}

// Builds the package in dependency order: shared classes first, then child modules, then their
// contents, and only at the end the link to the parent package.
void register_ops_assembly(Module& ops) {
  nb::module_ m = new_module("assembly",
                             "Motion-path assembly: turning raw geometry primitives into Ops.\n\n"
                             "The functions of this package compose geometry primitives (polylines, arcs,\n"
                             "polygons) into complete motion sequences represented as Ops objects. They decide\n"
                             "traversal order, linking strategy, lead-in/out, overscan and tab insertion:\n"
                             "concerns that belong to motion assembly rather than to pure geometry.\n\n"
                             "Each assembler exposes a spec class (for example ContourSpec) implementing the\n"
                             "Assembler interface; the class Assembler wraps any spec so that callers can\n"
                             "drive it through that interface.");
  bind_assembler(m);
  bind_output(m);
  bind_warnings(m);
  nb::module_ adaptive = child(m, "adaptive");
  // The error classes come from the errors code and are only published here under the adaptive
  // module.
  add(adaptive, "RoutingError", routing_error_class());
  add(adaptive, "ResumePointNotFoundError", resume_point_not_found_error_class());
  fill_ops_assembly_adaptive(adaptive);
  // These children must exist before the fills that follow, since m.attr raises for a name that
  // has not been added.
  for (const char* leaf : {"contour", "frame", "helix", "material_test_grid", "raster", "shrinkwrap", "profile", "ramp"})
    child(m, leaf);
  fill_ops_assembly_outlines(m);
  register_ops_assembly_result(m);
  fill_ops_assembly_raster(nb::borrow<nb::module_>(m.attr("raster")));
  // Called on its own because it takes the module by value and so does not fit the Fill signature
  // used below.
  fill_ops_assembly_material_test_grid(nb::borrow<nb::module_>(m.attr("material_test_grid")));
  for (const char* leaf : {"slot", "spiral", "toroid", "wavefront"}) child(m, leaf);
  using Fill = void (*)(nb::module_&);
  // Pairs each child's name with the function that populates it. The first entry spells out the
  // pair type so that the plain braces after it can be deduced. A new assembler with this
  // signature needs an entry here and its name in one of the child loops above.
  for (auto [leaf, fill] : {std::pair<const char*, Fill>{"helix", &fill_ops_assembly_helix},
                            {"profile", &fill_ops_assembly_profile}, {"ramp", &fill_ops_assembly_ramp},
                            {"slot", &fill_ops_assembly_slot}, {"spiral", &fill_ops_assembly_spiral},
                            {"toroid", &fill_ops_assembly_toroid}, {"wavefront", &fill_ops_assembly_wavefront}}) {
    nb::module_ c = nb::borrow<nb::module_>(m.attr(leaf));
    fill(c);
  }
  // The package has no __all__; the shared class helpers record one.
  if (nb::hasattr(m, "__all__")) nb::delattr(m, "__all__");
  // Attached only once it is filled, so the parent package does not gain a half-built module if an
  // earlier step throws.
  add_submodule(ops, m);
  enter_sys_modules(MOD, m);

  // Assembly results carry tool poses; their class lives in tolvik.ops.cut.search.
  nb::module_ search = nb::borrow<nb::module_>(nb::module_::import_("sys").attr("modules")["tolvik.ops.cut.search"]);
  // The module is taken straight from sys.modules, so tolvik.ops.cut.search must be registered
  // before this function runs, or the lookup fails with a KeyError.
  bind_tool_pose(search);
}

}  // namespace tolvik::py

// tolvik.ops.material.spec: the fold's input classes.
#include <nanobind/nanobind.h>
#include <nanobind/stl/string.h>

#include <cmath>
#include <string>
#include <utility>

#include "python/bind/convert.hpp"
#include "python/bind/module.hpp"
#include "python/ops/material/material.hpp"

namespace tolvik::py::material {

using ops::material::spec::CylinderStock;
using ops::material::spec::FoldStock;
using ops::material::spec::GridBudget;
using ops::material::spec::GridSpec;
using ops::material::spec::MaterialFoldSpec;
using ops::material::spec::PrismaticStock;

// Builds the input that the fold can read without the interpreter lock. Callers must hold the lock
// here, since walking the effects copies from and inspects Python objects. Entries and effects
// keep their order.
MaterialFoldSpec PyMaterialFoldSpec::to_core() const {
  MaterialFoldSpec spec;
  spec.entries.reserve(entries.size());
  for (const PyFoldEntry& e : entries) {
    // The effects start empty and are filled below, because each one needs its own conversion from
    // a Python object.
    ops::material::spec::FoldEntry core{e.source_key, e.placement, {}};
    core.effects.reserve(e.effects.size());
    // Effects are converted here and not in the FoldEntry constructor, so an object that is no
    // valid effect is accepted there and shows up only when the spec is folded.
    for (const nb::object& obj : e.effects) core.effects.push_back(effect_from_py(obj));
    spec.entries.push_back(std::move(core));
  }
  spec.stock = stock;
  spec.grid = grid;
  spec.wavelength_nm = wavelength_nm;
  spec.max_power_watts = max_power_watts;
  return spec;
}

namespace {

// The error must be set before the throw, because python_error picks up the pending Python error.
// The noreturn mark tells the compiler that a branch ending in this call does not continue.
[[noreturn]] void raise(PyObject* kind, const char* msg) {
  PyErr_SetString(kind, msg);
  throw nb::python_error();
}

// PyUnicode_Check also accepts subclasses of str; everything else, bytes included, raises a type
// error that names the expected class.
std::string to_str(nb::handle obj) {
  if (!PyUnicode_Check(obj.ptr())) raise_type_error(not_instance_message(obj, "str"));
  return to_utf8(obj);
}

// The check comes before the cast so that a wrong argument gives a message naming Matrix instead
// of a general cast failure. The matrix is returned by value, so the entry keeps its own.
geo::Matrix to_matrix(nb::handle obj) {
  if (!nb::isinstance<geo::Matrix>(obj)) raise_type_error(not_instance_message(obj, "Matrix"));
  return nb::cast<geo::Matrix>(obj);
}

// Each entry is copied into the spec, which makes the spec independent of the FoldEntry objects
// passed in. The copies still refer to the same Python effect objects. An empty sequence gives an
// empty list.
std::vector<PyFoldEntry> to_entries(nb::handle obj) {
  std::vector<PyFoldEntry> out;
  for (const nb::object& item : to_objects(obj)) {
    if (!nb::isinstance<PyFoldEntry>(item)) raise_type_error(not_instance_message(item, "FoldEntry"));
    out.push_back(ready_cast<const PyFoldEntry>(item));
  }
  return out;
}

// None does not come this way: the MaterialFoldSpec constructor handles it before calling.
GridBudget to_grid_budget(nb::handle obj) {
  if (!nb::isinstance<GridBudget>(obj)) raise_type_error(not_instance_message(obj, "GridBudget"));
  return nb::cast<GridBudget>(obj);
}

// Visiting the variant casts the alternative it holds, so Python sees a PrismaticStock or a
// CylinderStock and never a wrapper. The object is a copy, separate from the stock in the spec.
nb::object stock_to_py(const FoldStock& stock) {
  return std::visit([](const auto& s) { return nb::cast(s); }, stock);
}

// The effect lists hold Python objects: the collector must see them.
int entry_traverse(PyObject* self, visitproc visit, void* arg) {
  // Instances of heap types own a reference to their type, so the collector has to be told about
  // that one too.
  Py_VISIT(Py_TYPE(self));
  // The collector can run after the object is allocated but before its constructor has finished.
  // The C++ members do not exist yet at that point and must not be read.
  if (!nb::inst_ready(self)) return 0;
  for (const nb::object& o : nb::inst_ptr<PyFoldEntry>(self)->effects) Py_VISIT(o.ptr());
  return 0;
}

// Emptying the list releases the references to the effects, which breaks a cycle such as an effect
// that refers back to its entry.
int entry_clear(PyObject* self) {
  nb::inst_ptr<PyFoldEntry>(self)->effects.clear();
  return 0;
}

// The spec holds copies of its entries, and each copy owns its own references to the effects. They
// must be reported here; the traverse function of the original FoldEntry covers only that object's
// references.
int spec_traverse(PyObject* self, visitproc visit, void* arg) {
  Py_VISIT(Py_TYPE(self));
  if (!nb::inst_ready(self)) return 0;
  for (const PyFoldEntry& e : nb::inst_ptr<PyMaterialFoldSpec>(self)->entries)
    for (const nb::object& o : e.effects) Py_VISIT(o.ptr());
  return 0;
}

// Dropping the entries destroys their effect lists as well, so this releases every reference that
// spec_traverse reports apart from the type.
int spec_clear(PyObject* self) {
  nb::inst_ptr<PyMaterialFoldSpec>(self)->entries.clear();
  return 0;
}

// The traverse slot is what makes nanobind create a class the garbage collector tracks. The {0,
// nullptr} entry ends the array and has to stay last.
PyType_Slot entry_slots[] = {{Py_tp_traverse, reinterpret_cast<void*>(entry_traverse)},
                             {Py_tp_clear, reinterpret_cast<void*>(entry_clear)},
                             {0, nullptr}};
PyType_Slot spec_slots[] = {{Py_tp_traverse, reinterpret_cast<void*>(spec_traverse)},
                            {Py_tp_clear, reinterpret_cast<void*>(spec_clear)},
                            {0, nullptr}};

// Shared by the two writable properties, with the member pointer choosing the field.
// fold_effects_py keeps borrows above zero while it folds with the lock released, so another
// thread that assigns meanwhile gets a RuntimeError. If the conversion throws, the old value
// stays.
void set_laser_value(PyMaterialFoldSpec& s, double PyMaterialFoldSpec::* field, nb::handle value) {
  if (s.borrows > 0) raise(PyExc_RuntimeError, "Already borrowed");
  s.*field = to_float(value);
}

}  // namespace

void register_spec(Module& material) {
  Module m = new_module("spec", "Fold input types: the stock, the entries, and the grid budget.");

  nb::class_<PrismaticStock>(m, "PrismaticStock",
                             "A prismatic stock: an outline in world millimetres (holes as further\n"
                             "rings) extruded over its thickness. The top surface is z = 0 and the\n"
                             "bottom z = -thickness.")
      .def(
          "__init__",
          [](PrismaticStock* self, nb::handle polygons, nb::handle thickness) {
            // The stock is built in a local and moved into the raw storage at the end, so a failed
            // conversion leaves nothing half constructed in self. The other constructors with
            // members to fill work the same way.
            PrismaticStock s;
            s.polygons = arg("polygons", to_polygon_list, polygons);
            s.thickness = arg("thickness", to_float, thickness);
            new (self) PrismaticStock(std::move(s));
          },
          nb::arg("polygons").none(), nb::arg("thickness").none(), nb::sig("def __init__(self, polygons, thickness)"))
      .def_prop_ro(
          "polygons", [](const PrismaticStock& s) { return to_py(s.polygons); },
          "The stock outline and its holes, in world millimetres.")
      .def_prop_ro(
          "thickness", [](const PrismaticStock& s) { return s.thickness; }, "Stock thickness in mm.");
  added_class(m, "PrismaticStock");

  // For a diameter of 50 the unrolled y range runs from -78.54 to 78.54, because pi * 50 / 2 is
  // about 78.54.
  nb::class_<CylinderStock>(m, "CylinderStock",
                            "A rotary stock folded in unrolled space: the axial coordinate maps to\n"
                            "world x in [0, length], the circumference (arc length) to world y in\n"
                            "[-pi*diameter/2, pi*diameter/2].")
      .def(
          "__init__",
          [](CylinderStock* self, nb::handle diameter, nb::handle length) {
            const double d = arg("diameter", to_float, diameter);
            const double l = arg("length", to_float, length);
            new (self) CylinderStock{d, l};
          },
          nb::arg("diameter").none(), nb::arg("length").none(), nb::sig("def __init__(self, diameter, length)"))
      .def_prop_ro(
          "diameter", [](const CylinderStock& s) { return s.diameter; }, "Cylinder diameter in mm.")
      .def_prop_ro(
          "length", [](const CylinderStock& s) { return s.length; }, "Cylinder length in mm.");
  added_class(m, "CylinderStock");

  nb::class_<GridBudget>(m, "GridBudget",
                         "The resolution budget of the fold's raster outputs: the requested\n"
                         "density and the cap on the pixels along either side. The fold scales\n"
                         "the density down until both sides fit.")
      .def(
          "__init__",
          [](GridBudget* self, nb::handle px_per_mm, nb::handle max_px) {
            // With the defaults, a side of 200 mm asks for 200 * 50 = 10000 pixels, which is over
            // the cap of 8192.
            const double p = arg("px_per_mm", to_float, px_per_mm);
            // This m is the pixel cap and not the module of the same name outside; the lambda
            // captures nothing, so the two do not meet.
            const std::uint64_t m = arg("max_px", to_u64, max_px);
            new (self) GridBudget{p, m};
          },
          nb::arg("px_per_mm").none() = 50.0, nb::arg("max_px").none() = 8192,
          nb::sig("def __init__(self, px_per_mm=50.0, max_px=8192)"))
      .def_prop_ro(
          "px_per_mm", [](const GridBudget& g) { return g.px_per_mm; }, "Requested density in pixels per mm.")
      .def_prop_ro(
          "max_px", [](const GridBudget& g) { return g.max_px; }, "Cap on the number of pixels along either side.");
  added_class(m, "GridBudget");

  nb::class_<PyFoldEntry>(m, "FoldEntry",
                          "One compute node's contribution to a fold: its source key, the\n"
                          "placement from the effects' workpiece-local millimetres to world\n"
                          "millimetres, and its effects in the order they were emitted.",
                          nb::type_slots(entry_slots))
      .def(
          "__init__",
          [](PyFoldEntry* self, nb::handle source_key, nb::handle placement, nb::handle effects) {
            PyFoldEntry e;
            e.source_key = arg("source_key", to_str, source_key);
            e.placement = arg("placement", to_matrix, placement);
            // The effects are only collected as objects here, without a look at their types. The
            // entry holds references to them, which is why the class needs its collector slots.
            e.effects = arg("effects", to_objects, effects);
            new (self) PyFoldEntry(std::move(e));
          },
          nb::arg("source_key").none(), nb::arg("placement").none(), nb::arg("effects").none(),
          nb::sig("def __init__(self, source_key, placement, effects)"))
      .def_prop_ro(
          "source_key", [](const PyFoldEntry& e) { return e.source_key; },
          "The node key of the compute node that produced the effects.")
      .def_prop_ro(
          "placement", [](const PyFoldEntry& e) { return e.placement; },
          "The Matrix from the effects' workpiece-local mm to world mm.")
      .def_prop_ro(
          "effects",
          [](const PyFoldEntry& e) {
            // Each read builds a new list, so appending to it does not alter the entry. The items
            // are the stored effect objects themselves.
            nb::list out;
            for (const nb::object& o : e.effects) out.append(o);
            return out;
          },
          "The effects, as given.");
  added_class(m, "FoldEntry");

  // Only the two laser values can be assigned after construction, so they are the only properties
  // that need the borrow check in set_laser_value.
  nb::class_<PyMaterialFoldSpec>(m, "MaterialFoldSpec",
                                 "The full input of a fold: the stock, the entries, the grid budget\n"
                                 "and the laser values carried to the resulting state (0 means\n"
                                 "unconfigured).",
                                 nb::type_slots(spec_slots))
      .def(
          "__init__",
          [](PyMaterialFoldSpec* self, nb::handle stock, nb::handle entries, nb::handle grid,
             nb::handle wavelength_nm, nb::handle max_power_watts) {
            PyMaterialFoldSpec s;
            // The entries are converted first and the stock is checked last, so a call with both
            // wrong reports the entries.
            s.entries = arg("entries", to_entries, entries);
            // For None the assignment is skipped and the grid keeps the value a new
            // PyMaterialFoldSpec starts with.
            if (!grid.is_none()) s.grid = arg("grid", to_grid_budget, grid);
            s.wavelength_nm = arg("wavelength_nm", to_float, wavelength_nm);
            s.max_power_watts = arg("max_power_watts", to_float, max_power_watts);
            // The stock may be one of two classes, so it is tested here by hand. The last branch
            // throws, which means s.stock has been assigned from the argument whenever the move
            // below is reached.
            if (nb::isinstance<PrismaticStock>(stock))
              s.stock = nb::cast<PrismaticStock>(stock);
            else if (nb::isinstance<CylinderStock>(stock))
              s.stock = nb::cast<CylinderStock>(stock);
            else
              raise(PyExc_TypeError, "stock must be a PrismaticStock or CylinderStock");
            new (self) PyMaterialFoldSpec(std::move(s));
          },
          nb::arg("stock").none(), nb::arg("entries").none(), nb::arg("grid").none() = nb::none(),
          nb::arg("wavelength_nm").none() = 0.0, nb::arg("max_power_watts").none() = 0.0,
          nb::sig("def __init__(self, stock, entries, grid=None, wavelength_nm=0.0, max_power_watts=0.0)"))
      .def_prop_ro(
          "stock", [](const PyMaterialFoldSpec& s) { return stock_to_py(s.stock); },
          "The stock: a PrismaticStock or a CylinderStock.")
      .def_prop_ro(
          "entries",
          [](const PyMaterialFoldSpec& s) {
            // Every read makes new FoldEntry objects, so two reads of spec.entries[0] give
            // different objects, and changing the returned list does not change the spec.
            nb::list out;
            for (const PyFoldEntry& e : s.entries) out.append(nb::cast(e));
            return out;
          },
          "The fold entries (copies sharing the same effect objects).")
      .def_prop_ro(
          "grid", [](const PyMaterialFoldSpec& s) { return s.grid; }, "The grid budget.")
      .def_prop_rw(
          "wavelength_nm", [](const PyMaterialFoldSpec& s) { return s.wavelength_nm; },
          [](PyMaterialFoldSpec& s, nb::handle v) { set_laser_value(s, &PyMaterialFoldSpec::wavelength_nm, v); },
          "Laser emission wavelength in nm; 0 means unconfigured.")
      .def_prop_rw(
          "max_power_watts", [](const PyMaterialFoldSpec& s) { return s.max_power_watts; },
          [](PyMaterialFoldSpec& s, nb::handle v) { set_laser_value(s, &PyMaterialFoldSpec::max_power_watts, v); },
          "Optical output power in watts at full power; 0 means unconfigured.");
  added_class(m, "MaterialFoldSpec");

  // No __init__ is bound, so Python code cannot create a GridSpec and only receives one from C++.
  // For origin_mm (10, 5) and px_per_mm (50, 40), the corner of pixel (100, 20) lies at x = 10 +
  // 100 / 50 = 12 and y = 5 + 20 / 40 = 5.5.
  nb::class_<GridSpec>(m, "GridSpec",
                       "The placement of a raster output in world millimetres: the corner of\n"
                       "pixel (0, 0), the density and the size in pixels. Row 0 holds the\n"
                       "lowest y.")
      .def_prop_ro(
          "origin_mm", [](const GridSpec& g) { return nb::make_tuple(g.origin_mm.first, g.origin_mm.second); },
          "World position (x, y) of the corner of pixel (0, 0), in mm.")
      .def_prop_ro(
          "px_per_mm", [](const GridSpec& g) { return nb::make_tuple(g.px_per_mm.first, g.px_per_mm.second); },
          "Pixels per millimetre along x and along y.")
      .def_prop_ro(
          "size_px", [](const GridSpec& g) { return nb::make_tuple(g.size_px.first, g.size_px.second); },
          "Size (width, height) in pixels.");
  added_class(m, "GridSpec");

  // The module is attached to its parent only now, after all its classes have been added.
  add_submodule(material, m);
  enter_sys_modules("tolvik.ops.material.spec", m);
}

}  // namespace tolvik::py::material

// tolvik.ops.material: the effect classes and the package of the fold.
#include "python/bind/text.hpp"
#include "python/ops/material/material.hpp"

#include <nanobind/stl/string.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>

#include "python/bind/convert.hpp"
#include "python/bind/module.hpp"
#include "python/compressed_array.hpp"

namespace tolvik::py {

namespace material {

using compressed_array::CompressedArray;
using compressed_array::DType;
using ops::material::MaterialEffect;
using ops::material::RasterEffect;
using ops::material::VectorEffect;
using ops::material::VolumeEffect;

namespace {

// Binds the three effect classes and assembles the material package around them. Constructors
// receive raw Python handles, run them through strict converters that report errors under the
// parameter name, fill a local C++ value and place it into the object as their last step. Failures
// set a Python exception and leave by throwing, so converters need no error return. The integer,
// sequence, polygon and effect conversions outside the unnamed namespace are shared with the
// package's other bindings through the header.
[[noreturn]] void raise(PyObject* kind, const std::string& msg) {
  PyErr_SetString(kind, msg.c_str());
  throw nb::python_error();
}

// Fetches the items through to_objects first and then converts them in order. The first item that
// conv refuses ends the call with its exception, and the partly filled vector is dropped. An empty
// sequence gives an empty vector.
template <class T, class Conv>
std::vector<T> sequence_of(nb::handle obj, Conv&& conv) {
  std::vector<T> out;
  for (const nb::object& item : to_objects(obj)) out.push_back(conv(item));
  return out;
}

geo::Point to_point(nb::handle obj) {
  const auto v = to_exact_tuple<2>(obj);
  return {v[0], v[1]};
}

geo::Point3 to_point3(nb::handle obj) {
  const auto v = to_exact_tuple<3>(obj);
  return {v[0], v[1], v[2]};
}

// None becomes an empty optional, which keeps "not given" apart from a real 0.0. Anything else
// must pass to_float.
std::optional<double> to_optional_float(nb::handle obj) {
  if (obj.is_none()) return std::nullopt;
  return to_float(obj);
}

// Negative and oversized ints have already been refused by to_u64, so the upper bound is the
// remaining test before narrowing. 4294967295 passes, while 4294967296 raises OverflowError
// instead of wrapping to 0.
std::uint32_t to_u32(nb::handle obj) {
  const std::uint64_t v = to_u64(obj);
  if (v > UINT32_MAX) raise(PyExc_OverflowError, "out of range integral type conversion attempted");
  return static_cast<std::uint32_t>(v);
}

// Accepts a tuple of exactly three ints. A list of three is a TypeError and a tuple of another
// length a ValueError. PyTuple_GetItem returns borrowed references, so nothing has to be released
// here.
std::array<std::uint32_t, 3> to_triangle(nb::handle obj) {
  if (!PyTuple_Check(obj.ptr())) raise_type_error(not_instance_message(obj, "tuple"));
  const Py_ssize_t n = PyTuple_Size(obj.ptr());
  if (n != 3)
    raise(PyExc_ValueError, "expected tuple of length 3, but got tuple of length " + std::to_string(n));
  return {to_u32(PyTuple_GetItem(obj.ptr(), 0)), to_u32(PyTuple_GetItem(obj.ptr(), 1)),
          to_u32(PyTuple_GetItem(obj.ptr(), 2))};
}

// Writes a present value inside Some(...) and an absent one as None, so a repr tells an open bound
// from a bound at zero.
std::string repr_optional(const std::optional<double>& v) {
  return v ? "Some(" + python_float(*v) + ")" : "None";
}

std::string repr_pair(std::pair<double, double> p) {
  return "(" + python_float(p.first) + ", " + python_float(p.second) + ")";
}

nb::object optional_to_py(const std::optional<double>& v) { return v ? nb::object(nb::float_(*v)) : nb::none(); }

nb::tuple pair_to_py(std::pair<double, double> p) { return nb::make_tuple(p.first, p.second); }

}  // namespace

// Python's bool is a subclass of int, so True passes the type test and becomes 1, while a float is
// refused even when it is whole.
std::uint64_t to_u64(nb::handle obj) {
  if (!PyLong_Check(obj.ptr())) raise_type_error(not_instance_message(obj, "int"));
  const unsigned long long v = PyLong_AsUnsignedLongLong(obj.ptr());
  // The returned value cannot signal failure by itself, because the error result has the same bits
  // as the valid input 2^64 - 1. The pending exception has to be asked for instead.
  if (PyErr_Occurred()) throw nb::python_error();
  return v;
}

std::vector<nb::object> to_objects(nb::handle obj) {
  // A str is itself a sequence of one-character strings, so without the first test it would be
  // taken apart into characters.
  if (PyUnicode_Check(obj.ptr()) || !PySequence_Check(obj.ptr()))
    raise_type_error(not_instance_message(obj, "Sequence"));
  const Py_ssize_t n = PySequence_Size(obj.ptr());
  // A negative size means that the length lookup failed and a Python exception is already set, so
  // it is passed on unchanged.
  if (n < 0) throw nb::python_error();
  std::vector<nb::object> out;
  out.reserve(static_cast<std::size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    // PySequence_GetItem returns a new reference, which steal takes over without raising the count
    // again. The vector therefore keeps the items alive even if the source sequence changes later.
    nb::object item = nb::steal(PySequence_GetItem(obj.ptr(), i));
    if (!item) throw nb::python_error();
    out.push_back(std::move(item));
  }
  return out;
}

// Nests two passes of sequence_of, the outer over rings and the inner over points. [[(0, 0), (4,
// 0), (4, 3)]] gives one ring of three points, and an empty outer list gives no rings.
geo::Polygons to_polygon_list(nb::handle obj) {
  return sequence_of<geo::Polygon>(obj, [](nb::handle ring) { return sequence_of<geo::Point>(ring, to_point); });
}


// The visitor casts the alternative that is held, so Python receives an object of the concrete
// effect class and not a wrapper around the variant.
nb::object effect_to_py(const MaterialEffect& effect) {
  return std::visit([](const auto& e) { return nb::cast(e); }, effect);
}

// Tests the three bound classes in turn. They are bound without a common base, so the order of the
// tests does not affect the result, and anything left over falls through to the TypeError.
MaterialEffect effect_from_py(nb::handle obj) {
  if (nb::isinstance<VectorEffect>(obj)) return ready_cast<const VectorEffect>(obj);
  if (nb::isinstance<RasterEffect>(obj)) return ready_cast<const RasterEffect>(obj);
  if (nb::isinstance<VolumeEffect>(obj)) return ready_cast<const VolumeEffect>(obj);
  raise(PyExc_TypeError, "effects must be VectorEffect, RasterEffect, or VolumeEffect");
}

namespace {

void bind_effects(Module& m) {
  nb::class_<VectorEffect>(m, "VectorEffect",
                           "Material removed through a footprint over a Z interval.\n\n"
                           "The stock surface is z = 0 and its bottom z = -thickness, so values\n"
                           "inside the stock are negative. An absent z_from is open to the\n"
                           "surface; an absent z_to goes through the bottom.")
      .def(
          "__init__",
          [](VectorEffect* self, nb::handle polygons, nb::handle z_from, nb::handle z_to) {
            // The effect is built in a local first, because self points to raw storage until the
            // placement new below. A conversion that throws therefore leaves no half-built object
            // behind.
            VectorEffect e;
            e.polygons = arg("polygons", to_polygon_list, polygons);
            e.z_from = arg("z_from", to_optional_float, z_from);
            e.z_to = arg("z_to", to_optional_float, z_to);
            new (self) VectorEffect(std::move(e));
          },
          nb::arg("polygons").none(), nb::arg("z_from").none() = nb::none(), nb::arg("z_to").none() = nb::none(),
          nb::sig("def __init__(self, polygons, z_from=None, z_to=None)"))
      .def_prop_ro(
          "polygons", [](const VectorEffect& e) { return to_py(e.polygons); },
          "The footprint rings in workpiece-local millimetres.")
      .def_prop_ro(
          "z_from", [](const VectorEffect& e) { return optional_to_py(e.z_from); },
          "Top of the removed interval in mm, or None when open to the stock surface.")
      .def_prop_ro(
          "z_to", [](const VectorEffect& e) { return optional_to_py(e.z_to); },
          "Bottom of the removed interval in mm, or None when through the bottom.")
      .def("__repr__", [](const VectorEffect& e) {
        // Prints the number of rings rather than their coordinates, which keeps the text short for
        // large footprints.
        return "VectorEffect(polygons=" + std::to_string(e.polygons.size()) + ", z_from=" + repr_optional(e.z_from) +
               ", z_to=" + repr_optional(e.z_to) + ")";
      });
  added_class(m, "VectorEffect");

  nb::class_<RasterEffect>(m, "RasterEffect",
                           "A laser fluence map on a pixel grid, in J/cm^2.\n\n"
                           "The grid is y-up: row 0 holds the lowest y and origin_mm is the\n"
                           "corner of pixel (0, 0) in the effect's frame.")
      .def(
          "__init__",
          [](RasterEffect* self, nb::handle fluence, nb::handle origin_mm, nb::handle px_per_mm,
             nb::handle cut_fluence_threshold) {
            NumpyElements values(fluence, DType::F32, 2);
            if (!values) raise_array_type("fluence", DType::F32, 2);
            RasterEffect e;
            const auto o = arg("origin_mm", to_exact_tuple<2>, origin_mm);
            const auto p = arg("px_per_mm", to_exact_tuple<2>, px_per_mm);
            const std::optional<double> t = arg("cut_fluence_threshold", to_optional_float, cut_fluence_threshold);
            // The first array axis is y and the second x, so rows is the height and cols the width
            // of the map.
            const std::size_t rows = values.dim(0), cols = values.dim(1);
            // A map without pixels is refused here, before anything is packed, so an effect built
            // from Python has at least one row and one column.
            if (rows == 0 || cols == 0) raise(PyExc_ValueError, "fluence map must be non-empty");
            e.fluence = CompressedArray::from_bytes(values.bytes(), {rows, cols}, DType::F32);
            e.origin_mm = {o[0], o[1]};
            e.px_per_mm = {p[0], p[1]};
            // The threshold is narrowed to single precision, so 0.1 reads back from the property
            // as about 0.1000000015. A missing one leaves the field empty.
            if (t) e.cut_fluence_threshold = static_cast<float>(*t);
            // The size is stored width first, the reverse of the array shape. A map of 200 rows
            // and 300 columns has shape (200, 300) and size_px (300, 200).
            e.size_px = {cols, rows};
            new (self) RasterEffect(std::move(e));
          },
          nb::arg("fluence").none(), nb::arg("origin_mm").none(), nb::arg("px_per_mm").none(),
          nb::arg("cut_fluence_threshold").none() = nb::none(),
          nb::sig("def __init__(self, fluence, origin_mm, px_per_mm, cut_fluence_threshold=None)"))
      .def_prop_ro(
          "fluence", [](const RasterEffect& e) { return e.fluence; },
          "The fluence map (J/cm^2) as a CompressedArray of shape (height, width), row 0 at the lowest y.")
      .def_prop_ro(
          "origin_mm", [](const RasterEffect& e) { return pair_to_py(e.origin_mm); },
          "Position (x, y) of the corner of pixel (0, 0) in the effect's frame, in mm.")
      .def_prop_ro(
          "px_per_mm", [](const RasterEffect& e) { return pair_to_py(e.px_per_mm); },
          "Pixels per millimetre along x and along y.")
      .def_prop_ro(
          "cut_fluence_threshold",
          [](const RasterEffect& e) {
            return e.cut_fluence_threshold ? nb::object(nb::float_(*e.cut_fluence_threshold)) : nb::none();
          },
          "Fluence in J/cm^2 at or above which the material is cut through, or None.")
      .def("__repr__", [](const RasterEffect& e) {
        return "RasterEffect(size_px=(" + std::to_string(e.size_px.first) + ", " + std::to_string(e.size_px.second) +
               "), origin_mm=" + repr_pair(e.origin_mm) + ", px_per_mm=" + repr_pair(e.px_per_mm) + ")";
      });
  added_class(m, "RasterEffect");

  nb::class_<VolumeEffect>(m, "VolumeEffect",
                           "Closed solids to be removed, in world millimetres.\n\n"
                           "No assembler emits volume effects yet; the fold reports one as the\n"
                           "escalation \"solid_profile_required\".")
      .def(
          "__init__",
          [](VolumeEffect* self, nb::handle positions, nb::handle triangles) {
            mesh::SolidMesh solid;
            const std::vector<geo::Point3> pts =
                arg("positions", [](nb::handle o) { return sequence_of<geo::Point3>(o, to_point3); }, positions);
            // Points come out of the converter with named coordinates, while the mesh stores
            // indexable triples, so each one is repacked in x, y, z order.
            for (const geo::Point3& p : pts) solid.positions.push_back({p.x, p.y, p.z});
            solid.triangles = arg(
                "triangles",
                [](nb::handle o) { return sequence_of<std::array<std::uint32_t, 3>>(o, to_triangle); }, triangles);
            // The inner braces make a list of one solid, so an effect constructed from Python
            // holds exactly one.
            new (self) VolumeEffect{{std::move(solid)}};
          },
          nb::arg("positions").none(), nb::arg("triangles").none(), nb::sig("def __init__(self, positions, triangles)"))
      .def_prop_ro(
          "positions",
          [](const VolumeEffect& e) {
            nb::list out;
            // Calling front() on an empty list is undefined, so an effect without solids yields an
            // empty Python list. The list is built anew on each access, and editing it does not
            // change the effect.
            if (!e.solids.empty())
              for (const auto& p : e.solids.front().positions) out.append(nb::make_tuple(p[0], p[1], p[2]));
            return out;
          },
          "Vertex positions (x, y, z) of the solid, in world millimetres.")
      .def_prop_ro(
          "triangles",
          [](const VolumeEffect& e) {
            nb::list out;
            if (!e.solids.empty())
              for (const auto& t : e.solids.front().triangles) out.append(nb::make_tuple(t[0], t[1], t[2]));
            return out;
          },
          "Vertex index triples of the solid's triangles.")
      .def("__repr__", [](const VolumeEffect& e) {
        // The triangle count is taken from the first solid, in line with the triangles property,
        // while the solids count covers the whole list.
        const std::size_t tris = e.solids.empty() ? 0 : e.solids.front().triangles.size();
        return "VolumeEffect(solids=" + std::to_string(e.solids.size()) + ", triangles=" + std::to_string(tris) + ")";
      });
  added_class(m, "VolumeEffect");
}

}  // namespace

}  // namespace material

void register_ops_material(Module& ops) {
  Module m = new_module("material",
                        "Material-effect folding: classifying what operations removed.\n\n"
                        "Assemblers emit MaterialEffects alongside their Ops \xe2\x80\x94 a unified\n"
                        "description of the material they remove, for CNC and laser alike.\n"
                        "fold_effects() aggregates the effects of many operations against one\n"
                        "stock into an immutable MaterialState snapshot: through-cut voids,\n"
                        "the burn surface map, provenance, and escalation signals for geometry\n"
                        "the current profiles cannot represent exactly.");
  // The effect classes go directly into the package, and the four register calls after it each
  // receive the same module. The package is attached to ops and entered under its dotted name once
  // these have run.
  material::bind_effects(m);
  material::register_spec(m);
  material::register_state(m);
  material::register_fold(m);
  material::register_grid(m);
  add_submodule(ops, m);
  enter_sys_modules("tolvik.ops.material", m);
}

}  // namespace tolvik::py

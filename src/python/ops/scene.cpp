// Ops.compile_scene_3d and its result classes CompiledScene3D, VertexGroup
// and LayerInfo: vertex buffers held compressed until the host uploads them,
// command offsets as plain int32 arrays.
#include <nanobind/ndarray.h>
#include <nanobind/stl/string.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "compressed_array/compressed_array.hpp"
#include "ops/convert/scene.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/module.hpp"
#include "python/bind/numpy.hpp"
#include "python/ops/convert/preview_specs.hpp"
#include "python/ops/ops_class.hpp"
#include "python/ops/ops_support.hpp"
#include "python/registry.hpp"

namespace tolvik::py {

namespace {

namespace core_convert = ops::convert;
using compressed_array::CompressedArray;
using ops::container::Ops;

// Compiles an Ops and a Python dict of layer settings into 3D scene data and defines the Python
// classes that carry the result. compile_scene_3d reads its Python input into a plain SceneSpec,
// drops the GIL for the core compile, then takes it back to wrap the output. Float buffers become
// CompressedArray objects and offset buffers become int32 arrays, gathered per group.
// add_scene_classes must have run before a compile, since nb::cast needs the result types
// registered.
struct PyVertexGroup {
  bool is_rotary = false;
  nb::object powered_verts, powered_attrib, travel_verts, zero_power_verts;
  nb::object powered_cmd_offsets, travel_cmd_offsets;
  nb::object overlay_positions, overlay_attrib, overlay_cmd_offsets;
};

// Groups and layer infos are held as finished Python objects, so reading them again yields the
// same objects without another conversion.
struct PyCompiledScene3D {
  std::vector<nb::object> groups, layer_infos;
  std::vector<std::string> laser_uid_order;
};

nb::object compressed(std::vector<float>&& v) {
  nb::object out = nb::cast(CompressedArray::from_vec_f32(v));
  // Swapping with an empty temporary releases the float storage at once. clear() would keep the
  // capacity, and a group's raw buffers would stay in memory beside their compressed forms.
  std::vector<float>().swap(v);
  return out;
}

nb::object int32_array(std::vector<std::int32_t>&& v) {
  // The length is read before the move, because v can no longer be relied on for its size
  // afterwards.
  const std::size_t n = v.size();
  return adopt_array(std::move(v), {n});
}

// Consumes g one buffer at a time: each float buffer is compressed and freed before the next one
// is started, which keeps peak memory down.
nb::object group_to_py(core_convert::VertexGroupData&& g) {
  PyVertexGroup p;
  p.is_rotary = g.is_rotary;
  p.powered_verts = compressed(std::move(g.powered_verts));
  p.powered_attrib = compressed(std::move(g.powered_attrib));
  p.travel_verts = compressed(std::move(g.travel_verts));
  p.zero_power_verts = compressed(std::move(g.zero_power_verts));
  p.powered_cmd_offsets = int32_array(std::move(g.powered_cmd_offsets));
  p.travel_cmd_offsets = int32_array(std::move(g.travel_cmd_offsets));
  p.overlay_positions = compressed(std::move(g.overlay_positions));
  p.overlay_attrib = compressed(std::move(g.overlay_attrib));
  p.overlay_cmd_offsets = int32_array(std::move(g.overlay_cmd_offsets));
  return nb::cast(std::move(p));
}

// Builds a new list on every call, so a caller who appends to the result does not alter the scene.
// Elements that are Python objects are shared with it, not copied.
template <class T>
nb::list to_list(const std::vector<T>& v) {
  nb::list out;
  for (const T& x : v) out.append(x);
  return out;
}

// A missing key or a value of another type gives the default.
bool dict_bool(nb::handle d, const char* key) {
  // The reference is borrowed, so it must not be released here; a missing key comes back as null.
  PyObject* v = PyDict_GetItemString(d.ptr(), key);
  return v != nullptr && PyBool_Check(v) && v == Py_True;
}
double dict_float(nb::handle d, const char* key) {
  PyObject* v = PyDict_GetItemString(d.ptr(), key);
  // bool is a subclass of int in Python, so without its own test True would pass PyLong_Check and
  // read as 1.0. Ints are accepted, so 50 reads as 50.0.
  if (v == nullptr || PyBool_Check(v) || !(PyFloat_Check(v) || PyLong_Check(v))) return 0.0;
  const double x = PyFloat_AsDouble(v);
  // -1.0 is both a valid number and the error marker, so the pending error decides. An int too
  // large for a double, such as 10**400, ends up as 0.0 with the error cleared, while a real -1.0
  // is returned.
  if (x == -1.0 && PyErr_Occurred()) {
    PyErr_Clear();
    return 0.0;
  }
  return x;
}

// The error must be set before the throw, because nb::python_error takes over whatever Python
// error is pending.
[[noreturn]] void raise_type(const std::string& msg) {
  PyErr_SetString(PyExc_TypeError, msg.c_str());
  throw nb::python_error();
}

nb::object compile_scene_3d(nb::handle self, nb::handle world_to_visual, nb::handle layer_configs) {
  arg(
      "layer_configs",
      [](nb::handle o) {
        if (!PyDict_Check(o.ptr())) raise_type_error(not_instance_message(o, "dict"));
        // The callback is there for its check; the returned 0 is discarded.
        return 0;
      },
      layer_configs);
  core_convert::SceneSpec spec;
  spec.world_to_visual = convert::to_matrix4f(world_to_visual);
  PyObject *key, *value;
  Py_ssize_t pos = 0;
  // PyDict_Next lends out key and value without new references, so the loop body must not add or
  // remove keys in layer_configs.
  while (PyDict_Next(layer_configs.ptr(), &pos, &key, &value)) {
    if (!PyUnicode_Check(key)) raise_type("layer_configs keys must be str, not " + not_instance_message(key, "str"));
    if (!PyDict_Check(value)) raise_type("layer_configs values must be dict: " + not_instance_message(value, "dict"));
    core_convert::LayerConfig c;
    c.rotary_enabled = dict_bool(value, "rotary_enabled");
    c.rotary_diameter = dict_float(value, "rotary_diameter");
    c.axis_position = dict_float(value, "axis_position");
    c.reverse = dict_bool(value, "reverse");
    // An empty layer dict still makes an entry, with both flags false and both numbers 0.0.
    spec.layer_configs[to_utf8(key)] = c;
  }
  const Ops& ops = ready_cast<const Ops>(self);
  // Other Python threads can run while the GIL is released, so the shared borrow is taken before
  // that and lasts until the function returns, covering the whole compile.
  ops_class::SharedBorrow borrow(&ops);
  core_convert::CompiledSceneData data;
  {
    // No Python object may be touched in this block; ops and spec are plain C++ values. The
    // closing brace takes the GIL back, which the wrapping below depends on.
    nb::gil_scoped_release unlocked;
    data = core_convert::compile_scene_3d(ops, spec);
  }
  PyCompiledScene3D out;
  for (core_convert::VertexGroupData& g : data.groups) out.groups.push_back(group_to_py(std::move(g)));
  for (const core_convert::LayerInfo& l : data.layer_infos) out.layer_infos.push_back(nb::cast(l));
  out.laser_uid_order = std::move(data.laser_uid_order);
  return nb::cast(std::move(out));
}

}  // namespace

void bind_ops_scene_method(nb::class_<Ops>& cls) {
  // .none() lets None through to the function, so a None layer_configs meets the dict check there
  // instead of nanobind's generic signature error.
  cls.def("compile_scene_3d", &compile_scene_3d, nb::arg("world_to_visual").none(), nb::arg("layer_configs").none(),
          nb::sig("def compile_scene_3d($self, world_to_visual, layer_configs)"),
          "Compile this Ops into GPU-ready 3D scene data.\n\n"
          ":param world_to_visual: 4x4 transform matrix as a list of lists.\n"
          ":param layer_configs: dict mapping layer UID to a dict with the keys \"rotary_enabled\",\n"
          "    \"rotary_diameter\", \"axis_position\" and \"reverse\".\n"
          ":returns: A CompiledScene3D.");
}

void add_scene_classes(Module& m) {
  nb::class_<PyVertexGroup> g(m, "VertexGroup",
                              "One rendering group, flat or rotary, with all vertex and overlay buffers.\n\n"
                              "Vertex and attribute arrays are held as CompressedArray to save memory between\n"
                              "compilation and GPU upload; command offsets stay plain numpy arrays because\n"
                              "they are small and read often during playback.");
  added_class(m, "VertexGroup");
  g.def_ro("is_rotary", &PyVertexGroup::is_rotary);
  g.def_ro("powered_verts", &PyVertexGroup::powered_verts);
  g.def_ro("powered_attrib", &PyVertexGroup::powered_attrib);
  g.def_ro("travel_verts", &PyVertexGroup::travel_verts);
  g.def_ro("zero_power_verts", &PyVertexGroup::zero_power_verts);
  g.def_ro("powered_cmd_offsets", &PyVertexGroup::powered_cmd_offsets);
  g.def_ro("travel_cmd_offsets", &PyVertexGroup::travel_cmd_offsets);
  g.def_ro("overlay_positions", &PyVertexGroup::overlay_positions);
  g.def_ro("overlay_attrib", &PyVertexGroup::overlay_attrib);
  g.def_ro("overlay_cmd_offsets", &PyVertexGroup::overlay_cmd_offsets);

  // Bound straight on the core struct, so compile_scene_3d can cast its entries without a wrapper
  // type like the one used for groups.
  nb::class_<core_convert::LayerInfo> l(m, "LayerInfo", "One layer's metadata from compilation.");
  added_class(m, "LayerInfo");
  l.def_ro("scanline_laser", &core_convert::LayerInfo::scanline_laser);
  l.def_ro("cmd_start", &core_convert::LayerInfo::cmd_start);
  l.def_ro("cmd_end", &core_convert::LayerInfo::cmd_end);
  l.def_ro("diameter", &core_convert::LayerInfo::diameter);
  l.def_ro("activation_cmd_idx", &core_convert::LayerInfo::activation_cmd_idx);
  l.def_ro("axis_position", &core_convert::LayerInfo::axis_position);
  l.def_ro("is_rotary", &core_convert::LayerInfo::is_rotary);
  l.def_ro("has_scanlines", &core_convert::LayerInfo::has_scanlines);
  l.def_ro("reverse", &core_convert::LayerInfo::reverse);

  nb::class_<PyCompiledScene3D> s(m, "CompiledScene3D", "Top-level output of :meth:`Ops.compile_scene_3d`.");
  added_class(m, "CompiledScene3D");
  s.def_prop_ro("groups", [](const PyCompiledScene3D& p) { return to_list(p.groups); });
  s.def_prop_ro("layer_infos", [](const PyCompiledScene3D& p) { return to_list(p.layer_infos); });
  s.def_prop_ro("laser_uid_order", [](const PyCompiledScene3D& p) { return to_list(p.laser_uid_order); });
}

}  // namespace tolvik::py

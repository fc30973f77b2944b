// The parameter classes of the vertex, scene, texture and view encoders.
#include "python/bind/text.hpp"
#include "python/ops/convert/preview_specs.hpp"

#include <nanobind/stl/string.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "ops/convert/preview_encoders.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/module.hpp"
#include "python/bind/numpy.hpp"
#include "python/ops/material/material.hpp"
#include "python/ops/ops_support.hpp"
#include "python/ops/transform/transform.hpp"

namespace tolvik::py::convert {

namespace core_convert = ops::convert;

namespace {

// Binds the Python parameter classes of the preview encoders and turns their instances into core
// encoders. Constructors that take parameters receive raw handles, convert them into a local value
// and place that into self last, so a failed conversion leaves no half-built object. Colours,
// matrices and tables go through the small converters below, and the properties turn stored values
// back into Python ones. One shared template supplies equality. preview_encoder_into_core picks
// the core encoder by the spec's class, while view_spec_arg lends out the stored ViewSpec itself.
[[noreturn]] void raise(PyObject* type, const std::string& msg) {
  PyErr_SetString(type, msg.c_str());
  // python_error takes over the pending Python error, so the error must be set before this throw.
  throw nb::python_error();
}

// Takes a new reference to the singleton. Returned from a comparison, it makes Python try the
// other operand and then fall back to identity.
nb::object not_implemented() { return nb::borrow(Py_NotImplemented); }

// Holds no data: the class alone tells preview_encoder_into_core to make a VertexEncoder.
struct PyVertexSpec {};

// Keeps the layer configs as a list in the order of the dict they came from. That order counts in
// equality, so specs built from the same entries in a different order compare unequal.
struct PySceneSpec {
  core_convert::Matrix4f world_to_visual = core_convert::kIdentity4f;
  std::vector<std::pair<std::string, core_convert::LayerConfig>> layer_configs;
};

// Compares values exactly, without tolerance. It must be declared ahead of bind_equality:
// LayerConfig belongs to another namespace, so argument-dependent lookup would not find an
// operator declared here later.
bool operator==(const core_convert::LayerConfig& a, const core_convert::LayerConfig& b) {
  return a.rotary_enabled == b.rotary_enabled && a.rotary_diameter == b.rotary_diameter &&
         a.axis_position == b.axis_position && a.reverse == b.reverse;
}

bool operator==(const PySceneSpec& a, const PySceneSpec& b) {
  // A NaN entry differs from itself, so a spec holding one is not equal even to itself.
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      if (!(a.world_to_visual[r][c] == b.world_to_visual[r][c])) return false;
  // The loop below indexes both lists with the count of the first, so the lengths must match
  // before it starts.
  if (a.layer_configs.size() != b.layer_configs.size()) return false;
  // Compares members by hand because the library's pair equality looks up operators from namespace
  // std and would not see the LayerConfig one above.
  for (std::size_t k = 0; k < a.layer_configs.size(); ++k)
    if (a.layer_configs[k].first != b.layer_configs[k].first || !(a.layer_configs[k].second == b.layer_configs[k].second))
      return false;
  return true;
}

// Exact comparison of both sizes and both pairs. Like the LayerConfig operator, it has to stand
// before the template that uses it.
bool operator==(const core_convert::TextureSpec& a, const core_convert::TextureSpec& b) {
  return a.width_px == b.width_px && a.height_px == b.height_px && a.px_per_mm == b.px_per_mm &&
         a.origin_mm == b.origin_mm;
}

// __eq__ and __ne__ from T's equality; other types and orderings are NotImplemented.
template <class T>
void bind_equality(nb::class_<T>& c) {
  c.def(
      "__eq__",
      [](const T& a, nb::handle b) -> nb::object {
        // An object made through __new__ without __init__ is an instance but not ready. Testing
        // that first keeps the cast away from unconstructed storage.
        if (!nb::isinstance<T>(b) || !nb::inst_ready(b)) return not_implemented();
        return nb::bool_(a == ready_cast<const T>(b));
      },
      nb::arg("other").none(), nb::sig("def __eq__(self, arg: object, /) -> bool"));
  // Bound as the plain negation of the same operator, so the two methods cannot disagree: with a
  // NaN inside, == gives False and != gives True.
  c.def(
      "__ne__",
      [](const T& a, nb::handle b) -> nb::object {
        if (!nb::isinstance<T>(b) || !nb::inst_ready(b)) return not_implemented();
        return nb::bool_(!(a == ready_cast<const T>(b)));
      },
      nb::arg("other").none(), nb::sig("def __ne__(self, arg: object, /) -> bool"));
}

// Vertex specs carry no parameters, so two of them are equal. Although it comes after the
// template, this operator is found on instantiation because PyVertexSpec lives in the same unnamed
// namespace.
bool operator==(const PyVertexSpec&, const PyVertexSpec&) { return true; }

// Adapts the two-element tuple converter to the pair type of the core specs. As a plain function
// it can be handed to arg together with the argument's name.
std::pair<double, double> float_pair(nb::handle obj) {
  const auto v = to_exact_tuple<2>(obj);
  return {v[0], v[1]};
}

nb::tuple pair_to_py(const std::pair<double, double>& p) { return nb::make_tuple(p.first, p.second); }

// Accepts a sequence of four ints from 0 to 255. Bytes qualify, since their items are ints, so the
// value a colour property returns can be passed back in.
core_convert::Colour to_colour(nb::handle obj) {
  // A str is also a sequence, so it has to be turned away by name to get the TypeError meant for
  // non-sequences.
  if (PyUnicode_Check(obj.ptr()) || !PySequence_Check(obj.ptr()))
    raise_type_error(not_instance_message(obj, "Sequence"));
  const Py_ssize_t n = PySequence_Size(obj.ptr());
  // A negative size means that the object's own length method failed and its error is already set.
  if (n < 0) throw nb::python_error();
  if (n != 4) raise(PyExc_ValueError, "expected a sequence of length 4 (got " + std::to_string(n) + ")");
  core_convert::Colour c{};
  for (Py_ssize_t k = 0; k < 4; ++k) {
    // PySequence_GetItem returns a new reference, which steal takes over so that it is dropped at
    // the end of the round.
    nb::object item = nb::steal(PySequence_GetItem(obj.ptr(), k));
    if (!item.is_valid()) throw nb::python_error();
    // No conversion is tried: 255.0 raises TypeError. A bool passes, as it is a subclass of int,
    // so True counts as 1.
    if (!PyLong_Check(item.ptr())) raise_type_error(not_instance_message(item, "int"));
    const long v = PyLong_AsLong(item.ptr());
    // -1 is both a legal result and the failure mark, so the error state decides. A real -1 goes
    // on to the range check, while an int too big for long leaves here with Python's own
    // OverflowError.
    if (v == -1 && PyErr_Occurred()) throw nb::python_error();
    // Without this test the cast below would wrap, turning 256 into 0.
    if (v < 0 || v > 255) raise(PyExc_OverflowError, "out of range integral type conversion attempted");
    c[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(v);
  }
  return c;
}

// Converts entries without looking at their number. lut_of checks that later, so a bad entry is
// reported ahead of a wrong length.
std::vector<core_convert::Colour> to_colours(nb::handle obj) {
  std::vector<core_convert::Colour> out;
  for (const nb::object& item : material::to_objects(obj)) out.push_back(to_colour(item));
  return out;
}

core_convert::ColourLut lut_of(const std::vector<core_convert::Colour>& v, const char* name) {
  // std::copy writes as many entries as the vector holds, so the exact count has to be settled
  // first: 255 would leave the last entry unset, and 257 would run past the end.
  if (v.size() != 256) raise(PyExc_ValueError, std::string(name) + " must have exactly 256 entries");
  core_convert::ColourLut lut;
  std::copy(v.begin(), v.end(), lut.begin());
  return lut;
}

// The length is given explicitly because a colour may contain zero bytes, which would otherwise
// end the string early.
nb::bytes colour_bytes(const core_convert::Colour& c) { return nb::bytes(reinterpret_cast<const char*>(c.data()), 4); }

// Builds a new list on each read, so changing that list in Python does not touch the stored table.
nb::list lut_to_py(const core_convert::ColourLut& lut) {
  nb::list out;
  for (const core_convert::Colour& c : lut) out.append(colour_bytes(c));
  return out;
}

// to_string sees the bytes promoted to int and so prints digits, not characters: 255, 0, 0, 255
// becomes "[255, 0, 0, 255]".
std::string colour_text(const core_convert::Colour& c) {
  return "[" + std::to_string(c[0]) + ", " + std::to_string(c[1]) + ", " + std::to_string(c[2]) + ", " +
         std::to_string(c[3]) + "]";
}

// Reads 64 bits first and narrows after the check, so 4294967296 raises OverflowError instead of
// wrapping to 0.
std::uint32_t to_u32_value(nb::handle obj) {
  const std::uint64_t v = material::to_u64(obj);
  if (v > UINT32_MAX) raise(PyExc_OverflowError, "out of range integral type conversion attempted");
  return static_cast<std::uint32_t>(v);
}

// Returns a copy, so the scene spec does not depend on the lifetime of the Python LayerConfig.
core_convert::LayerConfig layer_config_value(nb::handle v) {
  if (!nb::isinstance<core_convert::LayerConfig>(v)) raise_type_error(not_instance_message(v, "LayerConfig"));
  return ready_cast<const core_convert::LayerConfig>(v);
}

// A 2-D array of numbers holds nothing past its fourth row and column that
// could fail to convert: only its upper-left 4x4 part is read (a broadcast
// view of 10**12 entries would take hours to walk).
nb::object upper_left_4x4(nb::handle obj) {
  if (!is_ndarray(obj)) return nb::borrow(obj);
  if (nb::cast<int>(obj.attr("ndim")) != 2) return nb::borrow(obj);
  // Bool, signed, unsigned and float arrays are cut down. Others, such as object arrays, go on
  // whole, so that a bad entry beyond the fourth column still raises.
  const std::string kind = nb::cast<std::string>(obj.attr("dtype").attr("kind"));
  if (kind != "b" && kind != "i" && kind != "u" && kind != "f") return nb::borrow(obj);
  // Equivalent to obj[:4, :4]. Slicing does not pad, so a 2x3 array stays 2x3 and the caller's
  // zeros fill the rest.
  nb::object four = nb::steal(PySlice_New(nullptr, nb::int_(4).ptr(), nullptr));
  return obj[nb::make_tuple(four, four)];
}

}  // namespace

// Starts from zeros, not from the identity: [[1, 2]] sets the first two entries of row 0 and
// leaves the other fourteen at 0.
core_convert::Matrix4f to_matrix4f(nb::handle obj) {
  core_convert::Matrix4f m{};
  std::size_t r = 0;
  for (const nb::object& row : transform::sequence_items(upper_left_4x4(obj))) {
    std::size_t c = 0;
    for (const nb::object& v : transform::sequence_items(row)) {
      // Converted before the position is tested, so in a nested list even an ignored fifth entry
      // has to be a number.
      const double x = to_float(v);
      if (r < 4 && c < 4) m[r][c] = static_cast<float>(x);
      ++c;
    }
    ++r;
  }
  return m;
}

void bind_vertex_spec(nb::module_& m) {
  nb::class_<PyVertexSpec> c(m, "VertexSpec", "Parameters for the vertex-array encoder.");
  added_class(m, "VertexSpec");
  c.def(nb::init<>(), nb::sig("def __init__(self)"));
  c.def_prop_ro("_tag", [](const PyVertexSpec&) { return true; });
  bind_equality(c);
}

void bind_scene_spec(nb::module_& m) {
  nb::class_<PySceneSpec> s(m, "SceneSpec", "Parameters for the 3D scene encoder.");
  added_class(m, "SceneSpec");
  s.def(
      "__init__",
      [](PySceneSpec* self, nb::handle world_to_visual, nb::handle layer_configs) {
        // Filled step by step and moved into self at the end. Errors therefore surface in
        // parameter order, the matrix ahead of the layer configs.
        PySceneSpec spec;
        spec.world_to_visual = arg("world_to_visual", to_matrix4f, world_to_visual);
        spec.layer_configs = arg(
            "layer_configs",
            [](nb::handle d) {
              if (!PyDict_Check(d.ptr())) raise_type_error(not_instance_message(d, "dict"));
              std::vector<std::pair<std::string, core_convert::LayerConfig>> out;
              PyObject *key, *value;
              Py_ssize_t pos = 0;
              // PyDict_Next lends key and value without new references and forbids resizing the
              // dict during the walk, so nothing in this loop may add or remove entries.
              while (PyDict_Next(d.ptr(), &pos, &key, &value)) {
                if (!PyUnicode_Check(key)) raise_type_error(not_instance_message(key, "str"));
                out.emplace_back(to_utf8(key), layer_config_value(value));
              }
              return out;
            },
            layer_configs);
        // self points to raw storage, so the object is constructed in place. Plain assignment
        // would act on a PySceneSpec that does not exist yet.
        new (self) PySceneSpec(std::move(spec));
      },
      nb::arg("world_to_visual").none(), nb::arg("layer_configs").none(),
      nb::sig("def __init__(self, world_to_visual, layer_configs)"));
  s.def_prop_ro("world_to_visual", [](const PySceneSpec& p) {
    nb::list rows;
    for (const auto& row : p.world_to_visual) {
      nb::list r;
      // Entries are stored in single precision, so a matrix value of 0.1 reads back as about
      // 0.100000001.
      for (float v : row) r.append(static_cast<double>(v));
      rows.append(r);
    }
    return rows;
  });
  // Gives (uid, config) pairs in stored order. The constructor wants a dict, so this list needs
  // dict() around it before it can be passed back.
  s.def_prop_ro("layer_configs", [](const PySceneSpec& p) {
    nb::list out;
    for (const auto& [uid, cfg] : p.layer_configs) out.append(nb::make_tuple(uid, cfg));
    return out;
  });
  bind_equality(s);

  nb::class_<core_convert::LayerConfig> l(m, "LayerConfig", "Per-layer rendering configuration for the scene encoder.");
  added_class(m, "LayerConfig");
  l.def(
      "__init__",
      [](core_convert::LayerConfig* self, nb::handle rotary_enabled, nb::handle rotary_diameter, nb::handle axis_position,
         nb::handle reverse) {
        // A scratch value again: self is written once the four arguments have been accepted.
        core_convert::LayerConfig c;
        c.rotary_enabled = ops_class::flag("rotary_enabled", rotary_enabled);
        c.rotary_diameter = ops_class::real("rotary_diameter", rotary_diameter);
        c.axis_position = ops_class::real("axis_position", axis_position);
        c.reverse = ops_class::flag("reverse", reverse);
        new (self) core_convert::LayerConfig(c);
      },
      nb::arg("rotary_enabled").none() = false, nb::arg("rotary_diameter").none() = 0.0,
      nb::arg("axis_position").none() = 0.0, nb::arg("reverse").none() = false,
      nb::sig("def __init__(self, rotary_enabled=False, rotary_diameter=0.0, axis_position=0.0, reverse=False)"));
  l.def_ro("rotary_enabled", &core_convert::LayerConfig::rotary_enabled);
  l.def_ro("rotary_diameter", &core_convert::LayerConfig::rotary_diameter);
  l.def_ro("axis_position", &core_convert::LayerConfig::axis_position);
  l.def_ro("reverse", &core_convert::LayerConfig::reverse);
  bind_equality(l);
}

void bind_texture_spec(nb::module_& m) {
  nb::class_<core_convert::TextureSpec> c(m, "TextureSpec", "Parameters for the texture encoder.");
  added_class(m, "TextureSpec");
  c.def(
      "__init__",
      [](core_convert::TextureSpec* self, nb::handle width_px, nb::handle height_px, nb::handle px_per_mm,
         nb::handle origin_mm) {
        // Conversion follows the parameter order, so the first bad argument is the one reported.
        core_convert::TextureSpec t;
        t.width_px = ops_class::u32("width_px", width_px);
        t.height_px = ops_class::u32("height_px", height_px);
        t.px_per_mm = arg("px_per_mm", float_pair, px_per_mm);
        t.origin_mm = arg("origin_mm", float_pair, origin_mm);
        new (self) core_convert::TextureSpec(t);
      },
      nb::arg("width_px").none(), nb::arg("height_px").none(), nb::arg("px_per_mm").none(),
      nb::arg("origin_mm").none(), nb::sig("def __init__(self, width_px, height_px, px_per_mm, origin_mm)"));
  c.def_ro("width_px", &core_convert::TextureSpec::width_px);
  c.def_ro("height_px", &core_convert::TextureSpec::height_px);
  // The pair is turned into a new tuple on each read; the two sizes above are bound directly.
  c.def_prop_ro("px_per_mm", [](const core_convert::TextureSpec& t) { return pair_to_py(t.px_per_mm); });
  c.def_prop_ro("origin_mm", [](const core_convert::TextureSpec& t) { return pair_to_py(t.origin_mm); });
  bind_equality(c);
}

void bind_view_spec(nb::module_& m) {
  nb::class_<core_convert::ViewSpec> c(m, "ViewSpec", "Parameters for the view encoder.");
  added_class(m, "ViewSpec");
  c.def(
      "__init__",
      [](core_convert::ViewSpec* self, nb::handle pixels_per_mm, nb::handle render_bbox, nb::handle cut_color,
         nb::handle travel_color, nb::handle zero_power_color, nb::handle cut_lut, nb::handle engrave_lut,
         nb::handle show_travel_moves, nb::handle max_dimension_px, nb::handle max_total_pixels) {
        core_convert::ViewSpec v;
        v.pixels_per_mm = arg("pixels_per_mm", float_pair, pixels_per_mm);
        v.render_bbox = arg("render_bbox", to_exact_tuple<4>, render_bbox);
        v.cut_color = arg("cut_color", to_colour, cut_color);
        v.travel_color = arg("travel_color", to_colour, travel_color);
        v.zero_power_color = arg("zero_power_color", to_colour, zero_power_color);
        // The tables are converted here, but their lengths are checked after the remaining
        // arguments. A 255-entry cut_lut together with a max_dimension_px of the wrong type is
        // therefore reported as the latter.
        const std::vector<core_convert::Colour> cut = arg("cut_lut", to_colours, cut_lut);
        const std::vector<core_convert::Colour> engrave = arg("engrave_lut", to_colours, engrave_lut);
        v.show_travel_moves = ops_class::flag("show_travel_moves", show_travel_moves);
        v.max_dimension_px = arg("max_dimension_px", to_u32_value, max_dimension_px);
        // Read as 64 bits, unlike max_dimension_px. The default of 67108864 equals 8192 * 8192, a
        // square bitmap at the default side limit.
        v.max_total_pixels = arg("max_total_pixels", material::to_u64, max_total_pixels);
        v.cut_lut = lut_of(cut, "cut_lut");
        v.engrave_lut = lut_of(engrave, "engrave_lut");
        new (self) core_convert::ViewSpec(std::move(v));
      },
      nb::arg("pixels_per_mm").none(), nb::arg("render_bbox").none(), nb::arg("cut_color").none(),
      nb::arg("travel_color").none(), nb::arg("zero_power_color").none(), nb::arg("cut_lut").none(),
      nb::arg("engrave_lut").none(), nb::arg("show_travel_moves").none() = true,
      nb::arg("max_dimension_px").none() = 8192, nb::arg("max_total_pixels").none() = 67108864,
      nb::sig("def __init__(self, pixels_per_mm, render_bbox, cut_color, travel_color, zero_power_color, cut_lut, "
              "engrave_lut, show_travel_moves=True, max_dimension_px=8192, max_total_pixels=67108864)"));
  c.def_prop_ro("pixels_per_mm", [](const core_convert::ViewSpec& v) { return pair_to_py(v.pixels_per_mm); });
  c.def_prop_ro("render_bbox", [](const core_convert::ViewSpec& v) {
    return nb::make_tuple(v.render_bbox[0], v.render_bbox[1], v.render_bbox[2], v.render_bbox[3]);
  });
  // Colours come back as four bytes, whichever kind of sequence was passed in.
  c.def_prop_ro("cut_color", [](const core_convert::ViewSpec& v) { return colour_bytes(v.cut_color); });
  c.def_prop_ro("travel_color", [](const core_convert::ViewSpec& v) { return colour_bytes(v.travel_color); });
  c.def_prop_ro("zero_power_color", [](const core_convert::ViewSpec& v) { return colour_bytes(v.zero_power_color); });
  c.def_prop_ro("cut_lut", [](const core_convert::ViewSpec& v) { return lut_to_py(v.cut_lut); });
  c.def_prop_ro("engrave_lut", [](const core_convert::ViewSpec& v) { return lut_to_py(v.engrave_lut); });
  c.def_ro("show_travel_moves", &core_convert::ViewSpec::show_travel_moves);
  c.def_ro("max_dimension_px", &core_convert::ViewSpec::max_dimension_px);
  c.def_ro("max_total_pixels", &core_convert::ViewSpec::max_total_pixels);
  // A shortened form: the two tables and the two pixel limits are left out, so unequal specs can
  // print the same text.
  c.def("__repr__", [](const core_convert::ViewSpec& v) {
    const auto& b = v.render_bbox;
    return "ViewSpec(ppm=(" + python_float(v.pixels_per_mm.first) + ", " + python_float(v.pixels_per_mm.second) +
           "), render_bbox=(" + python_float(b[0]) + ", " + python_float(b[1]) + ", " + python_float(b[2]) + ", " +
           python_float(b[3]) + "), travel=" + (v.show_travel_moves ? "true" : "false") +
           ", cut=" + colour_text(v.cut_color) + ", travel_color=" + colour_text(v.travel_color) +
           ", zero_color=" + colour_text(v.zero_power_color) + ")";
  });
}

// Tests the classes one after another and builds the matching encoder. A LayerConfig matches none
// of them, since it is just a part of a SceneSpec.
std::shared_ptr<const core_convert::Encoder> preview_encoder_into_core(nb::handle spec) {
  if (nb::isinstance<PyVertexSpec>(spec)) return std::make_shared<const core_convert::VertexEncoder>();
  if (nb::isinstance<PySceneSpec>(spec)) {
    const auto& p = ready_cast<const PySceneSpec>(spec);
    core_convert::SceneSpec s;
    s.world_to_visual = p.world_to_visual;
    // The ordered list becomes the core's keyed container here, so order no longer matters from
    // this point on.
    for (const auto& [uid, cfg] : p.layer_configs) s.layer_configs[uid] = cfg;  // the last repeated uid wins
    return std::make_shared<const core_convert::SceneEncoder>(std::move(s));
  }
  if (nb::isinstance<core_convert::TextureSpec>(spec))
    return std::make_shared<const core_convert::TextureEncoder>(ready_cast<const core_convert::TextureSpec>(spec));
  if (nb::isinstance<core_convert::ViewSpec>(spec))
    return std::make_shared<const core_convert::ViewEncoder>(ready_cast<const core_convert::ViewSpec>(spec));
  // Null comes without a Python error set, so a caller that wants an exception has to raise it.
  return nullptr;
}

const core_convert::ViewSpec& view_spec_arg(const char* name, nb::handle h) {
  // The lambda spells out its reference return type because a deduced one would yield a copy, and
  // the returned reference would dangle. The reference points into the Python object, which the
  // caller must keep alive while using it.
  return arg(
      name,
      [](nb::handle o) -> const core_convert::ViewSpec& {
        if (!nb::isinstance<core_convert::ViewSpec>(o)) raise_type_error(not_instance_message(o, "ViewSpec"));
        return ready_cast<const core_convert::ViewSpec>(o);
      },
      h);
}

}  // namespace tolvik::py::convert

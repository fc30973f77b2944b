/*
 * Turns an Ops container into a dict of numpy arrays and back. On the way out, one pass over the
 * nodes fills C++ vectors: nodes with an end point put it, and any arc, curve or scan data, into
 * columns, while the others become dicts keyed by row number and are packed as JSON bytes. The map
 * columns link a row to its entry in the matching data table. On the way back, the rows are
 * replayed in order as calls on a new Ops, with the JSON entry used first where a row has one.
 */
#include "python/ops/convert/arrays.hpp"

#include <nanobind/stl/string.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "lib/error.hpp"
#include "python/bind/convert.hpp"
#include "python/ops/axis.hpp"
#include "python/ops/convert/dict.hpp"

namespace tolvik::py::ops_arrays {

using namespace nb::literals;

using ops::OpNode;
using ops::container::Ops;
namespace cmd = ops::cmd;

namespace {

// Built in C++ buffers and handed to numpy in one copy each: the same values
// as filling the arrays item by item, without a Python call per row.
template <class T>
nb::object make_array(nb::handle np, const std::vector<T>& data, const char* dtype, nb::tuple shape) {
  // frombuffer gives a read-only view of the bytes object; the final copy makes an array that is
  // writable and owns its memory. dtype has to name the same layout as T, and the shape has to
  // multiply out to data.size(), or reshape raises.
  nb::bytes raw(reinterpret_cast<const char*>(data.data()), data.size() * sizeof(T));
  return np.attr("frombuffer")(raw, "dtype"_a = dtype).attr("reshape")(shape).attr("copy")();
}

// Unlike in make_array, the result stays a read-only view on the encoded text. An empty dict still
// gives the two bytes {}, which read_json_mapping parses back to an empty dict.
nb::object json_bytes(nb::handle np, nb::handle json, nb::handle mapping) {
  nb::str text = nb::borrow<nb::str>(json.attr("dumps")(mapping));
  nb::object raw = nb::steal(PyUnicode_AsUTF8String(text.ptr()));
  if (!raw.is_valid()) throw nb::python_error();
  return np.attr("frombuffer")(raw, "dtype"_a = "uint8");
}

// An absent key or no bytes give an empty mapping.
nb::dict read_json_mapping(nb::handle arrays, const char* key, nb::handle json) {
  PyObject* arr = PyDict_GetItemString(arrays.ptr(), key);
  if (!arr) return {};
  nb::object raw = nb::handle(arr).attr("tobytes")();
  if (!PyBytes_Check(raw.ptr())) raise_type_error(not_instance_message(raw, "bytes"));
  if (PyBytes_Size(raw.ptr()) == 0) return {};
  nb::object text =
      nb::steal(PyUnicode_DecodeUTF8(PyBytes_AsString(raw.ptr()), PyBytes_Size(raw.ptr()), "strict"));
  if (!text.is_valid()) throw nb::python_error();
  nb::object parsed = json.attr("loads")(text);
  if (!PyDict_Check(parsed.ptr())) raise_type_error(not_instance_message(parsed, "dict"));
  return nb::borrow<nb::dict>(parsed);
}

nb::object require_array(nb::handle arrays, const char* key) {
  PyObject* v = PyDict_GetItemString(arrays.ptr(), key);
  if (!v) throw nb::key_error((std::string("missing '") + key + "'").c_str());
  // Takes a reference of its own, so the array outlives a later removal from the dict.
  return nb::borrow(v);
}

// Row `r` of a 2-D array as single-precision values widened to double.
std::vector<double> float_row(nb::handle array, Py_ssize_t r, std::size_t need, const char* what) {
  nb::object row = array[nb::int_(r)].attr("tolist")();
  std::vector<double> v = to_float_seq(row);
  if (v.size() < need)
    throw lib::ValueError(std::string("row ") + std::to_string(r) + " of '" + what + "' holds fewer than " +
                          std::to_string(need) + " values");
  // Rounds a float64 input as a float32 column would have stored it: 0.1 becomes
  // 0.10000000149011612 either way.
  for (double& x : v) x = static_cast<double>(static_cast<float>(x));
  return v;
}

std::int32_t map_entry(nb::handle map, std::size_t k) {
  nb::object item = map[nb::int_(k)];
  // Turns a numpy integer scalar into a Python int, which is what to_i32 insists on; a float entry
  // is refused here.
  nb::object index = nb::steal(PyNumber_Index(item.ptr()));
  if (!index.is_valid()) throw nb::python_error();
  return ops_dict::to_i32(index);
}

std::vector<std::uint8_t> scan_bytes(nb::handle data, Py_ssize_t start, Py_ssize_t end) {
  Py_ssize_t n = PyObject_Length(data.ptr());
  if (n < 0) throw nb::python_error();
  std::vector<std::uint8_t> out;
  auto append = [&](nb::handle raw) {
    if (!PyBytes_Check(raw.ptr())) raise_type_error(not_instance_message(raw, "bytes"));
    const auto* p = reinterpret_cast<const std::uint8_t*>(PyBytes_AsString(raw.ptr()));
    out.insert(out.end(), p, p + PyBytes_Size(raw.ptr()));
  };
  // The slice is used just for ranges inside the array, as a slice past the end would be shortened
  // without an error. Other ranges go item by item, where an index past the end makes numpy raise
  // and a start not below end gives no bytes.
  if (start >= 0 && start <= end && end <= n) {
    // The same bytes as element by element, in one call.
    nb::object slice = nb::steal(PySlice_New(nb::int_(start).ptr(), nb::int_(end).ptr(), nullptr));
    append(data[slice].attr("tobytes")());
    return out;
  }
  for (Py_ssize_t i = start; i < end; ++i) append(data[nb::int_(i)].attr("tobytes")());
  return out;
}

}  // namespace

nb::dict ops_to_numpy_arrays(const Ops& ops) {
  const std::size_t n = ops.size();
  // -1 in a map column means that the row has no entry in that table. Rows without an end point
  // keep zero endpoints.
  std::vector<std::int32_t> types(n, 0), arc_map(n, -1), bezier_map(n, -1), scan_map(n, -1), scan_indices;
  std::vector<float> endpoints(n * 3, 0.0f), arc_data, bezier_data;
  std::vector<std::uint8_t> scan_data;
  nb::dict state_markers, extra_axes;

  for (std::size_t k = 0; k < n; ++k) {
    const OpNode& node = ops[k];
    types[k] = static_cast<std::int32_t>(node.command_type());
    const geo::Point3* end = node.end();
    if (!end) {
      // JSON object keys are strings, so row 12 is stored under "12"; ops_from_numpy_arrays builds
      // the same text to find it. Extra axes are not looked at for such a row.
      state_markers[nb::str(std::to_string(k).c_str())] = ops_dict::cmd_to_dict(ops, k);
      continue;
    }
    endpoints[3 * k] = static_cast<float>(end->x);
    endpoints[3 * k + 1] = static_cast<float>(end->y);
    endpoints[3 * k + 2] = static_cast<float>(end->z);
    std::visit(
        [&](const auto& c) {
          using T = std::decay_t<decltype(c)>;
          auto f = [](double v) { return static_cast<float>(v); };
          if constexpr (std::is_same_v<T, cmd::ArcTo>) {
            ops::ArcParams p = c.arc ? *c.arc : ops::ArcParams{};
            // Counts the entries stored so far, so it must come before the insert: with two arcs
            // in the table the size is 6 and this arc gets row 2.
            arc_map[k] = static_cast<std::int32_t>(arc_data.size() / 3);
            arc_data.insert(arc_data.end(), {f(p.i), f(p.j), p.clockwise ? 1.0f : 0.0f});
          } else if constexpr (std::is_same_v<T, cmd::BezierTo>) {
            ops::BezierControls b = c.controls ? *c.controls : ops::BezierControls{};
            bezier_map[k] = static_cast<std::int32_t>(bezier_data.size() / 6);
            bezier_data.insert(bezier_data.end(), {f(b.control1.x), f(b.control1.y), f(b.control1.z),
                                                   f(b.control2.x), f(b.control2.y), f(b.control2.z)});
          } else if constexpr (std::is_same_v<T, cmd::QuadraticBezierTo>) {
            // Quadratic curves share the six-column table with cubic ones. The second control
            // point is filled with zeros to keep the rows equal in width, and the types column
            // tells the reader to take three values.
            bezier_map[k] = static_cast<std::int32_t>(bezier_data.size() / 6);
            bezier_data.insert(bezier_data.end(),
                               {f(c.control.x), f(c.control.y), f(c.control.z), 0.0f, 0.0f, 0.0f});
          } else if constexpr (std::is_same_v<T, cmd::ScanLine>) {
            // The power bytes of the scan lines lie end to end, and each line keeps its start and
            // end offset. A first line of 4 bytes and a second of 3 give the rows (0, 4) and (4,
            // 7); a line without power values gets two equal offsets.
            std::size_t offset = scan_data.size();
            if (c.power_values) scan_data.insert(scan_data.end(), c.power_values->begin(), c.power_values->end());
            scan_map[k] = static_cast<std::int32_t>(scan_indices.size() / 2);
            scan_indices.push_back(static_cast<std::int32_t>(offset));
            scan_indices.push_back(static_cast<std::int32_t>(scan_data.size()));
          }
        },
        node.category);
    if (node.extra_axes)
      extra_axes[nb::str(std::to_string(k).c_str())] = ops_dict::axes_to_label_dict(*node.extra_axes);
  }
  // int32 row offsets bound the total of power bytes.
  lib::require_count_at_most(static_cast<double>(scan_data.size()), 2147483647.0, "scan line power bytes");

  nb::module_ np = nb::module_::import_("numpy");
  nb::module_ json = nb::module_::import_("json");
  const std::size_t arcs = arc_data.size() / 3, curves = bezier_data.size() / 6, scans = scan_indices.size() / 2;
  nb::dict out;
  out["types"] = make_array(np, types, "int32", nb::make_tuple(n));
  out["endpoints"] = make_array(np, endpoints, "float32", nb::make_tuple(n, 3));
  out["arc_data"] = make_array(np, arc_data, "float32", nb::make_tuple(arcs, 3));
  out["arc_map"] = make_array(np, arc_map, "int32", nb::make_tuple(n));
  out["bezier_data"] = make_array(np, bezier_data, "float32", nb::make_tuple(curves, 6));
  out["bezier_map"] = make_array(np, bezier_map, "int32", nb::make_tuple(n));
  out["scanline_data"] = make_array(np, scan_data, "uint8", nb::make_tuple(scan_data.size()));
  out["scanline_indices"] = make_array(np, scan_indices, "int32", nb::make_tuple(scans, 2));
  out["scanline_map"] = make_array(np, scan_map, "int32", nb::make_tuple(n));
  out["state_marker_json_bytes"] = json_bytes(np, json, state_markers);
  // Left out when no row has extra axes; read_json_mapping takes the missing key as an empty
  // mapping.
  if (nb::len(extra_axes) > 0) out["extra_axes_json"] = json_bytes(np, json, extra_axes);
  return out;
}

Ops ops_from_numpy_arrays(nb::handle arrays) {
  nb::module_ np = nb::module_::import_("numpy");
  nb::object types_list = require_array(arrays, "types").attr("tolist")();
  std::vector<std::int32_t> types;
  for (nb::handle t : types_list) types.push_back(ops_dict::to_i32(t));

  Ops ops;
  nb::module_ json = nb::module_::import_("json");
  nb::dict state_markers = read_json_mapping(arrays, "state_marker_json_bytes", json);
  nb::dict extra_axes = read_json_mapping(arrays, "extra_axes_json", json);

  nb::object endpoints = require_array(arrays, "endpoints");
  nb::object arc_data = require_array(arrays, "arc_data");
  nb::object arc_map = require_array(arrays, "arc_map");
  PyObject* bd = PyDict_GetItemString(arrays.ptr(), "bezier_data");
  // The curve columns may be missing. Empty arrays take their place, so input without curve rows
  // loads, while a curve row fails on indexing.
  nb::object bezier_data =
      bd ? nb::borrow(bd) : np.attr("zeros")(nb::make_tuple(0, 6), "dtype"_a = "float32");
  PyObject* bm = PyDict_GetItemString(arrays.ptr(), "bezier_map");
  nb::object bezier_map = bm ? nb::borrow(bm) : np.attr("zeros")(0, "dtype"_a = "int32");
  nb::object scan_data = require_array(arrays, "scanline_data");
  nb::object scan_indices = require_array(arrays, "scanline_indices");
  nb::object scan_map = require_array(arrays, "scanline_map");

  using ops::CommandType;
  for (std::size_t k = 0; k < types.size(); ++k) {
    nb::str key(std::to_string(k).c_str());
    // A JSON entry takes precedence: the command comes from its own type name, and neither the
    // types column nor the motion arrays are read for this row.
    if (PyObject* entry = PyDict_GetItem(state_markers.ptr(), key.ptr())) {
      if (!PyDict_Check(entry)) raise_type_error(not_instance_message(entry, "dict"));
      ops_dict::create_and_append_command(entry, ops);
      continue;
    }
    CommandType type = ops::try_from_primitive(static_cast<std::uint8_t>(types[k] & 0xFF));
    // A row that is not a motion and has no JSON entry is dropped, so the container can end up
    // shorter than types.
    if (ops::category(type) != ops::CommandCategory::Moving) continue;
    std::vector<double> e = float_row(endpoints, static_cast<Py_ssize_t>(k), 3, "endpoints");
    switch (type) {
      case CommandType::MoveTo:
        ops.move_to(e[0], e[1], e[2]);
        break;
      case CommandType::LineTo:
        ops.line_to(e[0], e[1], e[2]);
        break;
      case CommandType::ArcTo: {
        std::vector<double> a = float_row(arc_data, map_entry(arc_map, k), 3, "arc_data");
        ops.arc_to(e[0], e[1], a[0], a[1], a[2] != 0.0, e[2]);
        break;
      }
      case CommandType::ScanLine: {
        nb::object row = scan_indices[nb::int_(map_entry(scan_map, k))].attr("tolist")();
        std::vector<std::int32_t> se;
        for (nb::handle v : row) se.push_back(ops_dict::to_i32(v));
        if (se.size() < 2) throw lib::ValueError("a row of 'scanline_indices' holds fewer than 2 values");
        ops.scan_to(e[0], e[1], e[2], scan_bytes(scan_data, se[0], se[1]));
        break;
      }
      case CommandType::BezierTo: {
        std::vector<double> b = float_row(bezier_data, map_entry(bezier_map, k), 6, "bezier_data");
        ops.bezier_to({b[0], b[1], b[2]}, {b[3], b[4], b[5]}, {e[0], e[1], e[2]});
        break;
      }
      default: {  // QuadraticBezierTo
        // Three values are enough here; the zero padding is not used.
        std::vector<double> b = float_row(bezier_data, map_entry(bezier_map, k), 3, "bezier_data");
        ops.quadratic_bezier_to({b[0], b[1], b[2]}, {e[0], e[1], e[2]});
        break;
      }
    }
    if (PyObject* axes = PyDict_GetItem(extra_axes.ptr(), key.ptr())) {
      if (!PyDict_Check(axes)) raise_type_error(not_instance_message(axes, "dict"));
      // The axes go to the node just appended. Its index need not be k, since dropped rows shift
      // the rest: if row 0 was dropped, row 1 is node 0.
      ops.set_extra_axes(ops.size() - 1, py_to_axis_map_helper(axes));
    }
  }
  return ops;
}

}  // namespace tolvik::py::ops_arrays

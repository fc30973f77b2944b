/*
 * Converts commands and whole Ops containers to plain Python dicts and back. cmd_to_dict reads one
 * node and stores its type name and values under fixed keys; create_and_append_command goes the
 * other way and calls the Ops method that belongs to the type name. ops_to_dict and ops_from_dict
 * run these two over a command list and add the last move position. The array conversion calls the
 * same two for its rows without an end point. Input is checked as it is read: integers that do not
 * fit raise OverflowError, missing keys KeyError and unknown type names ValueError.
 */
#include "python/ops/convert/dict.hpp"

#include <nanobind/stl/string.h>

#include <limits>
#include <optional>
#include <variant>
#include <vector>

#include "lib/error.hpp"
#include "python/bind/convert.hpp"
#include "python/ops/axis.hpp"

namespace tolvik::py::ops_dict {

using ops::OpNode;
using ops::container::Ops;
namespace cmd = ops::cmd;

namespace {

// The Python error has to be set first, because nb::python_error takes over the error that is
// current when it is thrown.
[[noreturn]] void raise_overflow(const char* msg) {
  PyErr_SetString(PyExc_OverflowError, msg);
  throw nb::python_error();
}

[[noreturn]] void missing(const char* key) { throw nb::key_error((std::string("missing '") + key + "'").c_str()); }

// Gives a borrowed handle, valid as long as the dict holds the value.
nb::handle require(nb::handle dict, const char* key) {
  PyObject* v = PyDict_GetItemString(dict.ptr(), key);
  if (!v) missing(key);
  return v;
}

// Gives an invalid handle for an absent key, without an error; callers test is_valid() before they
// use it.
nb::handle lookup(nb::handle dict, const char* key) { return PyDict_GetItemString(dict.ptr(), key); }

long long to_int(nb::handle obj) {
  // bool is a subclass of int, so True passes as 1; floats and numpy integers are refused.
  if (!PyLong_Check(obj.ptr())) raise_type_error(not_instance_message(obj, "int"));
  int overflow = 0;
  long long v = PyLong_AsLongLongAndOverflow(obj.ptr(), &overflow);
  if (overflow) raise_overflow("integer out of range");
  // -1 is also a proper value, so the pending Python error decides.
  if (v == -1 && PyErr_Occurred()) throw nb::python_error();
  return v;
}

// The first n numbers of a sequence; fewer is a ValueError naming the key.
std::vector<double> leading_floats(nb::handle obj, std::size_t n, const char* key) {
  std::vector<double> v = to_float_seq(obj);
  if (v.size() < n)
    throw lib::ValueError(std::string(key) + " must hold at least " + std::to_string(n) + " numbers");
  return v;
}

// Numbers after the third are ignored: [1, 2, 3, 4] gives (1, 2, 3).
geo::Point3 point3(nb::handle dict, const char* key) {
  std::vector<double> v = leading_floats(require(dict, key), 3, key);
  return {v[0], v[1], v[2]};
}

std::vector<std::uint8_t> power_bytes(nb::handle obj) {
  if (PyBytes_Check(obj.ptr())) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(PyBytes_AsString(obj.ptr()));
    return {p, p + PyBytes_Size(obj.ptr())};
  }
  // A str would pass the sequence test below, so it is turned away first.
  if (PyUnicode_Check(obj.ptr())) raise_type_error("a str cannot be taken as a sequence of ints");
  if (!PySequence_Check(obj.ptr())) raise_type_error(not_instance_message(obj, "Sequence"));
  std::vector<std::uint8_t> out;
  for (nb::handle item : nb::borrow<nb::object>(obj)) {
    long long v = to_int(item);
    // Checked before the cast, so 256 raises OverflowError instead of wrapping to 0.
    if (v < 0 || v > 255) raise_overflow("power value out of range 0-255");
    out.push_back(static_cast<std::uint8_t>(v));
  }
  return out;
}

// Takes a raster mode by its display name, the form cmd_to_dict writes. An absent key, a
// non-string and an unknown name give nullopt rather than an error. The loop tries the codes 1 to
// 4, so a mode with a higher code would read as absent until the bound is raised.
std::optional<ops::RasterMode> lenient_raster_mode(nb::handle obj) {
  if (!obj.is_valid() || !PyUnicode_Check(obj.ptr())) return std::nullopt;
  std::string s = to_utf8(obj);
  for (std::uint8_t code = 1; code <= 4; ++code) {
    auto m = ops::try_raster_mode(code);
    if (m && s == ops::display_name(*m)) return m;
  }
  return std::nullopt;
}

// Strict where lenient_raster_mode is not: a section without a known type is an error.
ops::SectionType section_type(nb::handle dict) {
  std::string s = to_str(require(dict, "section_type"));
  auto t = ops::section_type_from_name(s);
  if (!t) throw lib::ValueError("unknown section type: " + s);
  return *t;
}

nb::tuple tuple3(const geo::Point3& p) { return nb::make_tuple(p.x, p.y, p.z); }

}  // namespace

std::int32_t to_i32(nb::handle obj) {
  long long v = to_int(obj);
  if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
    raise_overflow("integer out of range for a signed 32-bit int");
  return static_cast<std::int32_t>(v);
}

// The signed 64-bit intermediate holds the whole range, so 4294967295 passes, while -1 and
// 4294967296 raise OverflowError.
std::uint32_t to_u32(nb::handle obj) {
  long long v = to_int(obj);
  if (v < 0 || v > static_cast<long long>(std::numeric_limits<std::uint32_t>::max()))
    raise_overflow("integer out of range for an unsigned 32-bit int");
  return static_cast<std::uint32_t>(v);
}

std::string to_str(nb::handle obj) {
  if (!PyUnicode_Check(obj.ptr())) raise_type_error(not_instance_message(obj, "str"));
  return to_utf8(obj);
}

// Keys are label strings, not Axis objects, so that the dict can go through JSON;
// py_to_axis_map_helper reads them back by letter. An axis listed twice keeps its later value.
nb::dict axes_to_label_dict(const ops::AxisValues& axes) {
  nb::dict d;
  for (const auto& [axis, value] : axes) d[nb::str(axis.label().c_str())] = value;
  return d;
}

// Writes the type name, the end point with any extra axes, and then the fields of the one variant
// that node.category holds. Variants without a branch below get no further keys. The keys and
// words written here are the ones create_and_append_command looks for, so both must change
// together.
nb::dict cmd_to_dict(const Ops& ops, std::size_t index) {
  const OpNode& node = ops[index];
  nb::dict d;
  d["type"] = ops::display_name(node.command_type());
  if (const geo::Point3* end = node.end()) {
    d["end"] = tuple3(*end);
    if (node.extra_axes) d["extra_axes"] = axes_to_label_dict(*node.extra_axes);
  }
  // A null text is written as an empty string, so for the uid keys the two read back alike.
  auto text = [](const ops::Text& t) { return nb::str(t ? t->c_str() : ""); };
  std::visit(
      [&](const auto& c) {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, cmd::ArcTo>) {
          ops::ArcParams p = c.arc ? *c.arc : ops::ArcParams{};
          d["center_offset"] = nb::make_tuple(p.i, p.j);
          d["clockwise"] = p.clockwise;
        } else if constexpr (std::is_same_v<T, cmd::ScanLine>) {
          nb::list values;
          if (c.power_values)
            for (std::uint8_t b : *c.power_values) values.append(static_cast<int>(b));
          d["power_values"] = values;
        } else if constexpr (std::is_same_v<T, cmd::BezierTo>) {
          ops::BezierControls k = c.controls ? *c.controls : ops::BezierControls{};
          d["control1"] = tuple3(k.control1);
          d["control2"] = tuple3(k.control2);
        } else if constexpr (std::is_same_v<T, cmd::QuadraticBezierTo>) {
          d["control"] = tuple3(c.control);
        } else if constexpr (std::is_same_v<T, cmd::Dwell>) {
          d["duration_ms"] = c.ms;
        } else if constexpr (std::is_same_v<T, cmd::SetPower>) {
          d["power"] = c.power;
        } else if constexpr (std::is_same_v<T, cmd::SetFeedRate> || std::is_same_v<T, cmd::SetRapidRate>) {
          // Both rates use the key speed; the type name tells them apart when read.
          d["speed"] = c.rate;
        } else if constexpr (std::is_same_v<T, cmd::SetHead>) {
          d["head_uid"] = text(c.uid);
        } else if constexpr (std::is_same_v<T, cmd::SetFrequency>) {
          d["frequency"] = c.frequency;
        } else if constexpr (std::is_same_v<T, cmd::SetPulseWidth>) {
          d["pulse_width"] = c.width;
        } else if constexpr (std::is_same_v<T, cmd::SetSpindleRpm>) {
          d["spindle_speed"] = c.rpm;
        } else if constexpr (std::is_same_v<T, cmd::SetCoolant>) {
          d["coolant"] = ops::variant_name(c.mode);
        } else if constexpr (std::is_same_v<T, cmd::SetAirAssist>) {
          d["air_assist"] = ops::variant_name(c.mode);
        } else if constexpr (std::is_same_v<T, cmd::SetHeadCoolant>) {
          d["head_coolant"] = ops::variant_name(c.mode);
        } else if constexpr (std::is_same_v<T, cmd::SetPowerMode>) {
          d["power_mode"] = ops::variant_name(c.mode);
        } else if constexpr (std::is_same_v<T, cmd::LayerStart> || std::is_same_v<T, cmd::LayerEnd>) {
          d["layer_uid"] = text(c.uid);
        } else if constexpr (std::is_same_v<T, cmd::WorkpieceStart> || std::is_same_v<T, cmd::WorkpieceEnd>) {
          d["workpiece_uid"] = text(c.uid);
        } else if constexpr (std::is_same_v<T, cmd::OpsSectionStart>) {
          d["section_type"] = ops::display_name(c.section_type);
          if (c.workpiece_uid) d["workpiece_uid"] = text(c.workpiece_uid);
          if (c.raster_mode) d["raster_mode"] = ops::display_name(*c.raster_mode);
        } else if constexpr (std::is_same_v<T, cmd::OpsSectionEnd>) {
          d["section_type"] = ops::display_name(c.section_type);
          if (c.raster_mode) d["raster_mode"] = ops::display_name(*c.raster_mode);
        } else if constexpr (std::is_same_v<T, cmd::StateBlockStart>) {
          // The key is left out for a null name; reading then passes nullopt, so an unnamed block
          // stays distinct from one named "".
          if (c.name) d["name"] = text(c.name);
        }
      },
      node.category);
  return d;
}

// Reuses cmd_to_dict for each node, so state commands have the same form here as in the JSON of
// the array conversion.
nb::dict ops_to_dict(const Ops& ops) {
  nb::list commands;
  for (std::size_t k = 0; k < ops.size(); ++k) commands.append(cmd_to_dict(ops, k));
  nb::dict d;
  d["commands"] = commands;
  d["last_move_to"] = tuple3(ops.last_move_to());
  return d;
}

// Each branch converts its values before it calls the Ops method, so an exception from a
// conversion leaves the container as it was. Required keys go through require, which throws when
// they are absent, and optional ones through lookup.
void create_and_append_command(nb::handle command, Ops& ops) {
  using ops::CommandType;
  std::string name = to_str(require(command, "type"));
  auto type = ops::command_type_from_name(name);
  if (!type) throw lib::ValueError("unknown command type: " + name);

  std::optional<ops::AxisValues> extra;
  nb::handle axes = lookup(command, "extra_axes");
  // Converted for every type so that a bad label fails even where the values are dropped.
  if (axes.is_valid() && PyDict_Check(axes.ptr())) extra = py_to_axis_map_helper(axes);

  if (ops::category(*type) == ops::CommandCategory::Moving) {
    geo::Point3 end = point3(command, "end");
    switch (*type) {
      case CommandType::MoveTo:
        ops.move_to(end.x, end.y, end.z, std::move(extra));
        return;
      case CommandType::LineTo:
        ops.line_to(end.x, end.y, end.z, std::move(extra));
        return;
      case CommandType::ArcTo: {
        std::vector<double> off = leading_floats(require(command, "center_offset"), 2, "center_offset");
        nb::handle cw = require(command, "clockwise");
        // An int is not taken as a direction: 1 raises a type error although it equals True in
        // Python.
        if (!PyBool_Check(cw.ptr())) raise_type_error(not_instance_message(cw, "bool"));
        ops.arc_to(end.x, end.y, off[0], off[1], cw.ptr() == Py_True, end.z, std::move(extra));
        return;
      }
      case CommandType::ScanLine:
        ops.scan_to(end.x, end.y, end.z, power_bytes(require(command, "power_values")), std::move(extra));
        return;
      case CommandType::BezierTo: {
        geo::Point3 c1 = point3(command, "control1");
        geo::Point3 c2 = point3(command, "control2");
        ops.bezier_to(c1, c2, end, std::move(extra));
        return;
      }
      default:  // QuadraticBezierTo
        ops.quadratic_bezier_to(point3(command, "control"), end, std::move(extra));
        return;
    }
  }

  auto word = [&](const char* key) { return to_str(require(command, key)); };
  switch (*type) {
    case CommandType::SetPower:
      ops.set_power(to_float(require(command, "power")));
      return;
    case CommandType::SetFeedRate:
      // Rates must be Python ints, so 1200.0 is refused here, while power and durations go through
      // to_float.
      ops.set_feed_rate(to_i32(require(command, "speed")));
      return;
    case CommandType::SetRapidRate:
      ops.set_rapid_rate(to_i32(require(command, "speed")));
      return;
    case CommandType::Dwell:
      ops.dwell(to_float(require(command, "duration_ms")));
      return;
    case CommandType::SetHead:
      ops.set_head(word("head_uid"));
      return;
    case CommandType::SetFrequency:
      ops.set_frequency(to_i32(require(command, "frequency")));
      return;
    case CommandType::SetPulseWidth:
      ops.set_pulse_width(to_float(require(command, "pulse_width")));
      return;
    case CommandType::SetSpindleRpm:
      ops.set_spindle_rpm(to_u32(require(command, "spindle_speed")));
      return;
    case CommandType::SetCoolant: {
      std::string s = word("coolant");
      // Words other than Mist and Flood mean Off, with no error. The comparison is exact, so
      // "mist" also gives Off. The air assist, head coolant and power mode cases below fall back
      // in the same way, the last one to Dynamic.
      ops.set_coolant(s == "Mist"    ? ops::CoolantMode::Mist
                      : s == "Flood" ? ops::CoolantMode::Flood
                                     : ops::CoolantMode::Off);
      return;
    }
    case CommandType::SetAirAssist:
      ops.set_air_assist(word("air_assist") == "On" ? ops::AirAssistMode::On : ops::AirAssistMode::Off);
      return;
    case CommandType::SetHeadCoolant:
      ops.set_head_coolant(word("head_coolant") == "On" ? ops::HeadCoolantMode::On : ops::HeadCoolantMode::Off);
      return;
    case CommandType::SetPowerMode:
      ops.set_power_mode(word("power_mode") == "Constant" ? ops::PowerMode::Constant : ops::PowerMode::Dynamic);
      return;
    case CommandType::JobStart:
      ops.job_start();
      return;
    case CommandType::JobEnd:
      ops.job_end();
      return;
    case CommandType::LayerStart:
      ops.layer_start(word("layer_uid"));
      return;
    case CommandType::LayerEnd:
      ops.layer_end(word("layer_uid"));
      return;
    case CommandType::WorkpieceStart:
      ops.workpiece_start(word("workpiece_uid"));
      return;
    case CommandType::WorkpieceEnd:
      ops.workpiece_end(word("workpiece_uid"));
      return;
    case CommandType::OpsSectionStart: {
      ops::SectionType t = section_type(command);
      nb::handle uid = lookup(command, "workpiece_uid");
      // A missing uid and one that is not a string both become the empty string.
      std::string workpiece = uid.is_valid() && PyUnicode_Check(uid.ptr()) ? to_utf8(uid) : "";
      ops.ops_section_start(t, std::move(workpiece), lenient_raster_mode(lookup(command, "raster_mode")));
      return;
    }
    case CommandType::OpsSectionEnd: {
      ops::SectionType t = section_type(command);
      ops.ops_section_end(t, lenient_raster_mode(lookup(command, "raster_mode")));
      return;
    }
    case CommandType::StateBlockStart: {
      nb::handle n = lookup(command, "name");
      std::optional<std::string> block;
      // A missing name, or one that is not a string, leaves the block unnamed.
      if (n.is_valid() && PyUnicode_Check(n.ptr())) block = to_utf8(n);
      ops.state_block_start(std::move(block));
      return;
    }
    case CommandType::StateBlockEnd:
      ops.state_block_end();
      return;
    default:
      return;
  }
}

Ops ops_from_dict(nb::handle data) {
  Ops ops;
  if (nb::handle last = lookup(data, "last_move_to"); last.is_valid()) {
    std::vector<double> v = to_float_seq(last);
    // Exactly three numbers are required here, while the points of commands may hold more.
    if (v.size() != 3) throw lib::ValueError("last_move_to must be a 3-tuple");
    ops.set_last_move_to({v[0], v[1], v[2]});
  }
  nb::handle commands = require(data, "commands");
  if (!PyList_Check(commands.ptr())) raise_type_error(not_instance_message(commands, "list"));
  // Each element is held while it is read: a value's __float__ may change the list.
  iterate_items(commands, [&](nb::handle element) {
    if (!PyDict_Check(element.ptr())) raise_type_error(not_instance_message(element, "dict"));
    // An element that fails ends the whole conversion; the container is local, so the caller gets
    // the exception and no partial result.
    create_and_append_command(element, ops);
  });
  return ops;
}

}  // namespace tolvik::py::ops_dict

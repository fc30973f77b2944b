// tolvik.svg: SVG documents, path data and colour layers to Geometry, and
// Geometry back to path data.
#include <nanobind/nanobind.h>
#include <nanobind/stl/string.h>

#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "geo/geometry.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/interrupt.hpp"
#include "python/bind/module.hpp"
#include "python/registry.hpp"
#include "python/svg/args.hpp"
#include "svg/color.hpp"
#include "svg/export.hpp"
#include "svg/path.hpp"
#include "svg/traverse.hpp"

namespace tolvik::py {

namespace svg_bind {

std::string_view text_arg(const char* name, nb::handle obj) {
  return arg(
      name,
      [](nb::handle o) {
        if (!PyUnicode_Check(o.ptr())) raise_type_error(not_instance_message(o, "str"));
        Py_ssize_t n = 0;
        const char* s = PyUnicode_AsUTF8AndSize(o.ptr(), &n);
        if (!s) throw nb::python_error();
        return std::string_view(s, static_cast<std::size_t>(n));
      },
      obj);
}

}  // namespace svg_bind

namespace {

using namespace svg_bind;
namespace core_svg = tolvik::svg;

double scale_arg(const char* name, nb::handle obj) { return arg(name, to_float, obj); }

// Turning a long result into Python objects checks for Ctrl-C as it goes.
void poll_signals(std::size_t i) {
  if (i % 4096 == 4095 && PyErr_CheckSignals() != 0) throw nb::python_error();
}

nb::list geometry_list(std::vector<geo::Geometry>&& list) {
  nb::list out;
  std::size_t i = 0;
  for (geo::Geometry& g : list) {
    out.append(nb::cast(std::move(g)));
    poll_signals(i++);
  }
  return out;
}

// The import's warnings (elements left out) as UserWarnings; a warning made
// an error by the caller's filter propagates.
void emit_import_warnings() {
  const core_svg::ImportWarnings w = core_svg::take_import_warnings();
  for (const std::string& m : w.messages)
    if (PyErr_WarnEx(PyExc_UserWarning, ("SVG import: " + m).c_str(), 1) != 0) throw nb::python_error();
  if (w.total > w.messages.size()) {
    const std::string m = "SVG import: " + std::to_string(w.total - w.messages.size()) + " more elements left out";
    if (PyErr_WarnEx(PyExc_UserWarning, m.c_str(), 1) != 0) throw nb::python_error();
  }
  for (const std::string& m : w.left_out)
    if (PyErr_WarnEx(PyExc_UserWarning, ("SVG import: " + m).c_str(), 1) != 0) throw nb::python_error();
}

template <class Conv, class R>
nb::object warned(Conv conv, R&& r) {
  emit_import_warnings();
  return conv(std::forward<R>(r));
}

nb::object geometry_object(geo::Geometry&& g) { return nb::cast(std::move(g)); }

nb::list pairs_of_lists(std::vector<std::pair<std::string, std::vector<geo::Geometry>>>&& pairs) {
  nb::list out;
  for (auto& [k, list] : pairs) out.append(nb::make_tuple(nb::str(k.data(), k.size()), geometry_list(std::move(list))));
  return out;
}

nb::list pairs_of_geometries(std::vector<std::pair<std::string, geo::Geometry>>&& pairs) {
  nb::list out;
  std::size_t i = 0;
  for (auto& [k, g] : pairs) {
    out.append(nb::make_tuple(nb::str(k.data(), k.size()), nb::cast(std::move(g))));
    poll_signals(i++);
  }
  return out;
}

// The matrix of the `transform` argument: numpy.asarray(t).flatten().tolist()
// read as m00, m10, m20, m01, m11, m21; missing entries from the identity.
geo::Matrix transform_arg(nb::handle t) {
  geo::Matrix m;
  if (t.is_none()) return m;
  nb::object np = nb::module_::import_("numpy");
  nb::object flat = np.attr("asarray")(t).attr("flatten")().attr("tolist")();
  const std::size_t n = nb::len(flat);
  static constexpr int kSlot[6] = {0, 3, 6, 1, 4, 7};
  for (std::size_t i = 0; i < n && i < 6; ++i) m.e[kSlot[i]] = to_float(flat[i]);
  return m;
}

const geo::Geometry& geometry_arg(const char* name, nb::handle obj) {
  return arg(
      name,
      [](nb::handle o) -> const geo::Geometry& {
        if (!nb::isinstance<geo::Geometry>(o)) raise_type_error(not_instance_message(o, "Geometry"));
        return ready_cast<const geo::Geometry>(o);
      },
      obj);
}

std::int32_t int32_arg(const char* name, nb::handle obj) {
  return arg(
      name,
      [](nb::handle o) {
        if (!PyLong_Check(o.ptr()))
          raise_type_error("'" + type_name_str(o) +
                           "' object cannot be interpreted as an integer");
        const long long v = PyLong_AsLongLong(o.ptr());
        if (v == -1 && PyErr_Occurred()) throw nb::python_error();
        if (v < INT32_MIN || v > INT32_MAX) {
          PyErr_SetString(PyExc_OverflowError, "value does not fit in a 32-bit integer");
          throw nb::python_error();
        }
        return static_cast<std::int32_t>(v);
      },
      obj);
}

}  // namespace

void register_svg(Module& top) {
  Module m = new_module("svg",
                        "SVG parsing and geometry extraction.\n\n"
                        "Extracts Geometry objects from SVG documents \xe2\x80\x94 either as a flat list\n"
                        "or grouped by layer or by color \xe2\x80\x94 and provides parsers for path data\n"
                        "and transforms, length handling, metadata extraction and path export.\n");
  set_all(m, {"geometry_to_svg_path", "parse_svg_path_data", "svg_string_to_geometries", "svg_string_to_geometry",
              "svg_string_to_geometries_by_layer", "svg_string_to_geometry_by_layer",
              "svg_string_to_geometries_by_color", "svg_string_to_geometry_by_color", "filter_svg_by_color", "length",
              "metadata", "transform"});
  // The by-colour defaults are ColorAttr members, so the class exists first.
  const nb::handle fill = color_attr_member(core_svg::ColorAttr::FILL);
  const nb::handle any = color_attr_member(core_svg::ColorAttr::ANY);

  def(
      m, "svg_string_to_geometries",
      [](nb::handle svg_str, nb::handle scale_x, nb::handle scale_y, nb::handle tolerance) {
        const std::string_view text = text_arg("svg_str", svg_str);
        const double sx = scale_arg("scale_x", scale_x), sy = scale_arg("scale_y", scale_y);
        const double tol = scale_arg("tolerance", tolerance);
        // The import holds the interpreter lock, so it checks for Ctrl-C itself.
        Interrupt interrupt;
        return warned(geometry_list, run_interruptible(interrupt, [&] {
          return core_svg::svg_string_to_geometries(text, sx, sy, [&interrupt] { return interrupt.check_signals(); }, tol);
        }));
      },
      nb::arg("svg_str").none(), nb::arg("scale_x").none() = 1.0, nb::arg("scale_y").none() = 1.0,
      nb::arg("tolerance").none() = core_svg::kDefaultTolerance,
      nb::sig("def svg_string_to_geometries(svg_str, scale_x=1.0, scale_y=1.0, tolerance=0.01)"));
  def(
      m, "svg_string_to_geometry",
      [](nb::handle svg_str, nb::handle scale_x, nb::handle scale_y, nb::handle tolerance) {
        const std::string_view text = text_arg("svg_str", svg_str);
        const double sx = scale_arg("scale_x", scale_x), sy = scale_arg("scale_y", scale_y);
        const double tol = scale_arg("tolerance", tolerance);
        Interrupt interrupt;
        return warned(geometry_object, run_interruptible(interrupt, [&] {
          return core_svg::svg_string_to_geometry(text, sx, sy, [&interrupt] { return interrupt.check_signals(); }, tol);
        }));
      },
      nb::arg("svg_str").none(), nb::arg("scale_x").none() = 1.0, nb::arg("scale_y").none() = 1.0,
      nb::arg("tolerance").none() = core_svg::kDefaultTolerance,
      nb::sig("def svg_string_to_geometry(svg_str, scale_x=1.0, scale_y=1.0, tolerance=0.01)"));
  def(
      m, "parse_svg_path_data",
      [](nb::handle path_data, nb::handle transform, nb::handle scale_x, nb::handle scale_y, nb::handle tolerance) {
        const std::string_view d = text_arg("path_data", path_data);
        const geo::Matrix mat = transform_arg(transform);
        const double sx = scale_arg("scale_x", scale_x), sy = scale_arg("scale_y", scale_y);
        const double tol = scale_arg("tolerance", tolerance);
        core_svg::check_scales(sx, sy);
        core_svg::check_tolerance(tol);
        return geometry_list(core_svg::parse_svg_path_data(d, mat, sx, sy, tol));
      },
      nb::arg("path_data").none(), nb::arg("transform").none() = nb::none(), nb::arg("scale_x").none() = 1.0,
      nb::arg("scale_y").none() = 1.0, nb::arg("tolerance").none() = core_svg::kDefaultTolerance,
      nb::sig("def parse_svg_path_data(path_data, transform=None, scale_x=1.0, scale_y=1.0, tolerance=0.01)"));
  def(
      m, "geometry_to_svg_path",
      [](nb::handle geometry, nb::handle width, nb::handle height) {
        const geo::Geometry& g = geometry_arg("geometry", geometry);
        const std::int32_t w = int32_arg("width", width), h = int32_arg("height", height);
        return core_svg::geometry_to_svg_path(g, w, h);
      },
      nb::arg("geometry").none(), nb::arg("width").none(), nb::arg("height").none(),
      nb::sig("def geometry_to_svg_path(geometry, width, height)"));
  def(
      m, "svg_string_to_geometries_by_layer",
      [](nb::handle svg_str, nb::handle scale_x, nb::handle scale_y, nb::handle tolerance) {
        const std::string_view text = text_arg("svg_str", svg_str);
        const double sx = scale_arg("scale_x", scale_x), sy = scale_arg("scale_y", scale_y);
        const double tol = scale_arg("tolerance", tolerance);
        Interrupt interrupt;
        return warned(pairs_of_lists, run_interruptible(interrupt, [&] {
          return core_svg::svg_string_to_geometries_by_layer(text, sx, sy, [&interrupt] { return interrupt.check_signals(); }, tol);
        }));
      },
      nb::arg("svg_str").none(), nb::arg("scale_x").none() = 1.0, nb::arg("scale_y").none() = 1.0,
      nb::arg("tolerance").none() = core_svg::kDefaultTolerance,
      nb::sig("def svg_string_to_geometries_by_layer(svg_str, scale_x=1.0, scale_y=1.0, tolerance=0.01)"));
  def(
      m, "svg_string_to_geometry_by_layer",
      [](nb::handle svg_str, nb::handle scale_x, nb::handle scale_y, nb::handle tolerance) {
        const std::string_view text = text_arg("svg_str", svg_str);
        const double sx = scale_arg("scale_x", scale_x), sy = scale_arg("scale_y", scale_y);
        const double tol = scale_arg("tolerance", tolerance);
        Interrupt interrupt;
        return warned(pairs_of_geometries, run_interruptible(interrupt, [&] {
          return core_svg::svg_string_to_geometry_by_layer(text, sx, sy, [&interrupt] { return interrupt.check_signals(); }, tol);
        }));
      },
      nb::arg("svg_str").none(), nb::arg("scale_x").none() = 1.0, nb::arg("scale_y").none() = 1.0,
      nb::arg("tolerance").none() = core_svg::kDefaultTolerance,
      nb::sig("def svg_string_to_geometry_by_layer(svg_str, scale_x=1.0, scale_y=1.0, tolerance=0.01)"));
  def(
      m, "svg_string_to_geometries_by_color",
      [](nb::handle svg_str, nb::handle scale_x, nb::handle scale_y, nb::handle color_attr, nb::handle tolerance) {
        const std::string_view text = text_arg("svg_str", svg_str);
        const double sx = scale_arg("scale_x", scale_x), sy = scale_arg("scale_y", scale_y);
        const core_svg::ColorAttr attr = color_attr_arg("color_attr", color_attr);
        const double tol = scale_arg("tolerance", tolerance);
        Interrupt interrupt;
        return warned(pairs_of_lists, run_interruptible(interrupt, [&] {
          return core_svg::svg_string_to_geometries_by_color(text, attr, sx, sy, [&interrupt] { return interrupt.check_signals(); }, tol);
        }));
      },
      nb::arg("svg_str").none(), nb::arg("scale_x").none() = 1.0, nb::arg("scale_y").none() = 1.0,
      nb::arg("color_attr").none() = fill, nb::arg("tolerance").none() = core_svg::kDefaultTolerance,
      nb::sig("def svg_string_to_geometries_by_color(svg_str, scale_x=1.0, scale_y=1.0, color_attr=ColorAttr.FILL, tolerance=0.01)"));
  def(
      m, "svg_string_to_geometry_by_color",
      [](nb::handle svg_str, nb::handle scale_x, nb::handle scale_y, nb::handle color_attr, nb::handle tolerance) {
        const std::string_view text = text_arg("svg_str", svg_str);
        const double sx = scale_arg("scale_x", scale_x), sy = scale_arg("scale_y", scale_y);
        const core_svg::ColorAttr attr = color_attr_arg("color_attr", color_attr);
        const double tol = scale_arg("tolerance", tolerance);
        Interrupt interrupt;
        return warned(pairs_of_geometries, run_interruptible(interrupt, [&] {
          return core_svg::svg_string_to_geometry_by_color(text, attr, sx, sy, [&interrupt] { return interrupt.check_signals(); }, tol);
        }));
      },
      nb::arg("svg_str").none(), nb::arg("scale_x").none() = 1.0, nb::arg("scale_y").none() = 1.0,
      nb::arg("color_attr").none() = fill, nb::arg("tolerance").none() = core_svg::kDefaultTolerance,
      nb::sig("def svg_string_to_geometry_by_color(svg_str, scale_x=1.0, scale_y=1.0, color_attr=ColorAttr.FILL, tolerance=0.01)"));
  def(
      m, "filter_svg_by_color",
      [](nb::handle svg_str, nb::handle color_key, nb::handle color_attr) {
        const std::string_view text = text_arg("svg_str", svg_str);
        const std::string_view key = text_arg("color_key", color_key);
        const core_svg::ColorAttr attr = color_attr_arg("color_attr", color_attr);
        const std::string out = core_svg::filter_svg_by_color(text, attr, key);
        emit_import_warnings();
        return nb::str(out.data(), out.size());
      },
      nb::arg("svg_str").none(), nb::arg("color_key").none(), nb::arg("color_attr").none() = any,
      nb::sig("def filter_svg_by_color(svg_str, color_key, color_attr=ColorAttr.ANY)"));

  def(
      m, "svg_page_mapping",
      [](nb::handle svg_str) {
        const std::string_view text = text_arg("svg_str", svg_str);
        const core_svg::PageMapping p = core_svg::svg_page_mapping(text);
        return nb::make_tuple(p.scale_x, p.scale_y, nb::make_tuple(p.offset_x, p.offset_y),
                              nb::make_tuple(p.width_mm, p.height_mm));
      },
      nb::arg("svg_str").none(), nb::sig("def svg_page_mapping(svg_str)"));

  svg_bind::register_svg_length(m);
  svg_bind::register_svg_metadata(m);
  svg_bind::register_svg_transform(m);
  svg_bind::register_svg_color(m);
  // As the package declares it: `from tolvik.svg import ColorAttr`.
  m.attr("ColorAttr") = svg_bind::color_attr_class();
  add_submodule(top, m);
  enter_sys_modules("tolvik.svg", m);
}

}  // namespace tolvik::py

// tolvik.svg.metadata: the size and viewBox of a document's root element.
#include <nanobind/nanobind.h>
#include <nanobind/stl/string.h>

#include <charconv>
#include <cmath>
#include <string>

#include "python/bind/convert.hpp"
#include "python/bind/module.hpp"
#include "python/bind/text.hpp"
#include "python/svg/args.hpp"
#include "svg/length.hpp"
#include "svg/metadata.hpp"

namespace tolvik::py::svg_bind {

namespace {

using tolvik::svg::SvgMetadata;


std::string some(const std::optional<double>& v) { return v ? "Some(" + python_float(*v) + ")" : "None"; }

nb::object opt_float(const std::optional<double>& v) { return v ? nb::cast(*v) : nb::none(); }

nb::object dimension(const std::optional<double>& v, const std::string& unit, double dpi, bool mm) {
  if (!v) return nb::none();
  tolvik::svg::SvgLength len{unit, *v};
  return nb::cast(mm ? len.to_mm(dpi) : len.to_px(dpi));
}

bool same(const std::optional<double>& a, const std::optional<double>& b) {
  return a.has_value() == b.has_value() && (!a || *a == *b);
}

bool equal(const SvgMetadata& a, const SvgMetadata& b) {
  if (!same(a.width, b.width) || !same(a.height, b.height)) return false;
  if (a.width_unit != b.width_unit || a.height_unit != b.height_unit) return false;
  if (a.viewbox.has_value() != b.viewbox.has_value()) return false;
  if (a.viewbox)
    for (int i = 0; i < 4; ++i)
      if (!((*a.viewbox)[i] == (*b.viewbox)[i])) return false;
  return true;
}

#define TOLVIK_DPI_DOC ":param dpi: Pixels per inch for px and unitless conversion (default 96).\n"
#define TOLVIK_DIM_DOC(what, Dim, unit)                                                                    \
  Dim " in " what ".\n\n" TOLVIK_DPI_DOC ":returns: The " unit " value, or None when the dimension is not set.\n" \
      ":complexity: O(1)"

}  // namespace

void register_svg_metadata(Module& svg) {
  Module m = new_module("metadata",
                        "SVG metadata extraction.\n\n"
                        "Extracts width, height, units and viewBox values from the root\n"
                        "<svg> element of an SVG document.");
  auto cls = nb::class_<SvgMetadata>(m, "SvgMetadata",
                                     "SVG document metadata extracted from an SVG string.\n\n"
                                     "Provides width, height, units and viewBox values parsed from the\n"
                                     "root ``<svg>`` element.");
  added_class(m, "SvgMetadata");
  cls.def_prop_ro("width", [](const SvgMetadata& s) { return opt_float(s.width); },
                  "Width value of the root element, or None when it has none.");
  cls.def_prop_ro("height", [](const SvgMetadata& s) { return opt_float(s.height); },
                  "Height value of the root element, or None when it has none.");
  cls.def_prop_ro("width_unit", [](const SvgMetadata& s) { return s.width_unit; }, "Unit of the width (\"px\" when absent).");
  cls.def_prop_ro("height_unit", [](const SvgMetadata& s) { return s.height_unit; },
                  "Unit of the height (\"px\" when absent).");
  cls.def_prop_ro(
      "viewbox",
      [](const SvgMetadata& s) -> nb::object {
        if (!s.viewbox) return nb::none();
        const auto& v = *s.viewbox;
        return nb::make_tuple(v[0], v[1], v[2], v[3]);
      },
      "The viewBox as (min_x, min_y, width, height), or None.");
  cls.def(
      "width_mm",
      [](const SvgMetadata& s, nb::handle dpi) { return dimension(s.width, s.width_unit, arg("dpi", to_float, dpi), true); },
      nb::arg("dpi").none() = 96.0, nb::sig("def width_mm(self, dpi=96.0)"), TOLVIK_DIM_DOC("millimetres", "Width", "mm"));
  cls.def(
      "height_mm",
      [](const SvgMetadata& s, nb::handle dpi) { return dimension(s.height, s.height_unit, arg("dpi", to_float, dpi), true); },
      nb::arg("dpi").none() = 96.0, nb::sig("def height_mm(self, dpi=96.0)"), TOLVIK_DIM_DOC("millimetres", "Height", "mm"));
  cls.def(
      "width_px",
      [](const SvgMetadata& s, nb::handle dpi) { return dimension(s.width, s.width_unit, arg("dpi", to_float, dpi), false); },
      nb::arg("dpi").none() = 96.0, nb::sig("def width_px(self, dpi=96.0)"), TOLVIK_DIM_DOC("pixels", "Width", "px"));
  cls.def(
      "height_px",
      [](const SvgMetadata& s, nb::handle dpi) { return dimension(s.height, s.height_unit, arg("dpi", to_float, dpi), false); },
      nb::arg("dpi").none() = 96.0, nb::sig("def height_px(self, dpi=96.0)"), TOLVIK_DIM_DOC("pixels", "Height", "px"));
  cls.def("__repr__", [](const SvgMetadata& s) {
    std::string vb = "None";
    if (s.viewbox) {
      const auto& v = *s.viewbox;
      vb = "Some((" + python_float(v[0]) + ", " + python_float(v[1]) + ", " + python_float(v[2]) + ", " +
           python_float(v[3]) + "))";
    }
    return "SvgMetadata(width=" + some(s.width) + ", height=" + some(s.height) + ", width_unit=" + debug_str(s.width_unit) +
           ", height_unit=" + debug_str(s.height_unit) + ", viewbox=" + vb + ")";
  });
  cls.def("__eq__", [](const SvgMetadata& a, nb::handle b) -> nb::object {
    if (!nb::isinstance<SvgMetadata>(b) || !nb::inst_ready(b)) return nb::borrow(Py_NotImplemented);
    return nb::bool_(equal(a, ready_cast<const SvgMetadata>(b)));
  });
  cls.def("__ne__", [](const SvgMetadata& a, nb::handle b) -> nb::object {
    if (!nb::isinstance<SvgMetadata>(b) || !nb::inst_ready(b)) return nb::borrow(Py_NotImplemented);
    return nb::bool_(!equal(a, ready_cast<const SvgMetadata>(b)));
  });
  for (const char* op : {"__lt__", "__le__", "__gt__", "__ge__"})
    cls.def(op, [](const SvgMetadata&, nb::handle b) -> nb::object {
      if (!nb::isinstance<SvgMetadata>(b) || !nb::inst_ready(b)) return nb::borrow(Py_NotImplemented);
      throw nb::type_error("not implemented");
    });
  cls.attr("__hash__") = nb::none();

  def(
      m, "extract_svg_metadata",
      [](nb::handle svg_str) { return tolvik::svg::extract_svg_metadata(text_arg("svg_str", svg_str)); },
      nb::arg("svg_str").none(), nb::sig("def extract_svg_metadata(svg_str)"));
  add_submodule(svg, m);
  enter_sys_modules("tolvik.svg.metadata", m);
}

}  // namespace tolvik::py::svg_bind

// tolvik.svg.length: SVG lengths and their units.
#include <nanobind/nanobind.h>
#include <nanobind/stl/string.h>

#include "python/bind/convert.hpp"
#include "python/bind/module.hpp"
#include "python/svg/args.hpp"
#include "svg/length.hpp"

namespace tolvik::py::svg_bind {

void register_svg_length(Module& svg) {
  Module m = new_module("length",
                        "SVG length parsing and unit conversion.\n\n"
                        "Parses SVG length strings such as '10mm' or '2.5in' and converts\n"
                        "between millimetres, pixels and other CSS units.");
  def(
      m, "parse_svg_length",
      [](nb::handle length_str) {
        const auto len = tolvik::svg::parse_svg_length(text_arg("length_str", length_str));
        return nb::make_tuple(len.value, len.unit);
      },
      nb::arg("length_str").none(), nb::sig("def parse_svg_length(length_str)"));
  def(
      m, "svg_length_to_mm",
      [](nb::handle length_str, nb::handle dpi) {
        const std::string_view text = text_arg("length_str", length_str);
        const double d = arg("dpi", to_float, dpi);
        return tolvik::svg::parse_svg_length(text).to_mm(d);
      },
      nb::arg("length_str").none(), nb::arg("dpi").none() = 96.0, nb::sig("def svg_length_to_mm(length_str, dpi=96.0)"));
  def(
      m, "svg_length_to_px",
      [](nb::handle length_str, nb::handle dpi) {
        const std::string_view text = text_arg("length_str", length_str);
        const double d = arg("dpi", to_float, dpi);
        return tolvik::svg::parse_svg_length(text).to_px(d);
      },
      nb::arg("length_str").none(), nb::arg("dpi").none() = 96.0, nb::sig("def svg_length_to_px(length_str, dpi=96.0)"));
  add_submodule(svg, m);
  enter_sys_modules("tolvik.svg.length", m);
}

}  // namespace tolvik::py::svg_bind

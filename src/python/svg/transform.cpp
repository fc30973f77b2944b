// tolvik.svg.transform: the transform attribute as a numpy matrix.
#include <nanobind/nanobind.h>

#include "python/bind/module.hpp"
#include "python/svg/args.hpp"
#include "svg/transform.hpp"

namespace tolvik::py::svg_bind {

void register_svg_transform(Module& svg) {
  Module m = new_module("transform",
                        "SVG transform attribute parsing.\n\n"
                        "Parses a transform attribute value (translate, scale, rotate, skewX,\n"
                        "skewY, matrix, or a space-separated combination) into a 3x3 matrix.");
  def(
      m, "parse_svg_transform",
      [](nb::handle transform_str) {
        const geo::Matrix t = tolvik::svg::parse_svg_transform(text_arg("transform_str", transform_str));
        nb::object np = nb::module_::import_("numpy");
        nb::list rows;
        // Column-vector form [[a, c, e], [b, d, f], [0, 0, 1]]: e[3r + c] is the
        // row-vector m_rc, so m00 m10 m20 / m01 m11 m21 / m02 m12 m22.
        for (int i : {0, 3, 6, 1, 4, 7, 2, 5, 8}) rows.append(t.e[i]);
        return np.attr("array")(rows).attr("reshape")(nb::make_tuple(3, 3));
      },
      nb::arg("transform_str").none(), nb::sig("def parse_svg_transform(transform_str)"));
  add_submodule(svg, m);
  enter_sys_modules("tolvik.svg.transform", m);
}

}  // namespace tolvik::py::svg_bind

// tolvik.image.render: geometry rendered to an RGBA preview.
#include "image/render.hpp"

#include "geo/geometry.hpp"
#include "python/bind/module.hpp"
#include "python/image/arrays.hpp"
#include "python/image/image.hpp"

namespace tolvik::py {

namespace ib = image_bind;

namespace {

// Binds the rendering of two geometries, strokes and fills, into one four-channel image. The
// geometries are borrowed from their Python objects, the core renders them at the given size and
// resolution, and the pixels are copied into a NumPy array.
const geo::Geometry& to_geometry(nb::handle obj) {
  // The type is tested first so that a wrong object gives a TypeError naming the expected class.
  if (!nb::isinstance<geo::Geometry>(obj)) raise_type_error(not_instance_message(obj, "Geometry"));
  return ready_cast<const geo::Geometry>(obj);
}

}  // namespace

void register_image_render(Module& image) {
  Module m = new_module("render");
  def(
      m, "geometry_to_image",
      [](nb::handle strokes, nb::handle fills, nb::handle size_mm, nb::handle dpi) {
        const geo::Geometry& s = arg("strokes", to_geometry, strokes);
        const geo::Geometry& f = arg("fills", to_geometry, fills);
        const auto size = arg("size_mm", to_float_tuple<2>, size_mm);
        image::render::RenderOptions options;
        options.dpi = arg("dpi", to_float, dpi);
        image::render::RenderedImage img = image::render::geometry_to_image(s, f, size[0], size[1], options);
        nb::object np = ib::numpy();
        // One zero side is enough to give shape (0, 0, 4), so the other side's length is not
        // reported.
        if (img.width == 0 || img.height == 0) return np.attr("zeros")(nb::make_tuple(0, 0, 4), "uint8");
        // The bytes object copies the pixels, so the array outlives img. Since bytes are
        // immutable, the array built on them is read-only.
        nb::bytes data(img.pixels.data(), img.pixels.size());
        return np.attr("frombuffer")(data, "uint8").attr("reshape")(img.height, img.width, 4);
      },
      nb::arg("strokes").none(), nb::arg("fills").none(), nb::arg("size_mm").none(), nb::arg("dpi").none() = 96.0,
      nb::sig("def geometry_to_image(strokes, fills, size_mm, dpi=96.0)"));
  add_submodule(image, m);
  enter_sys_modules("tolvik.image.render", m);
}

}  // namespace tolvik::py

// tolvik.image.rasterize_scanlines: the power map of an Ops' scan lines,
// handed back compressed.
#include <algorithm>
#include <cstdint>
#include <string>

#include "compressed_array/compressed_array.hpp"
#include "lib/error.hpp"
#include "ops/convert/texture.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/module.hpp"
#include "python/ops/ops_support.hpp"
#include "python/registry.hpp"

namespace {
// A pair of floats; anything else is a TypeError naming the argument.
std::pair<double, double> float_pair(nanobind::handle obj) {
  const auto v = tolvik::py::to_exact_tuple<2>(obj);
  return {v[0], v[1]};
}
}  // namespace

namespace tolvik::py {

void register_image_rasterize_scanlines(Module& image) {
  def(
      image, "rasterize_scanlines",
      [](nb::handle ops, nb::handle width_px, nb::handle height_px, nb::handle px_per_mm, nb::handle origin_mm,
         nb::handle radius_px) -> nb::object {
        ops_class::OpsArg src;
        ops_class::take_ops_arg("ops", ops, src);
        const std::uint32_t w = ops_class::u32("width_px", width_px);
        const std::uint32_t h = ops_class::u32("height_px", height_px);
        const auto scale = arg("px_per_mm", float_pair, px_per_mm);
        const auto origin = origin_mm.is_none() ? std::pair<double, double>{0.0, 0.0}
                                                : arg("origin_mm", float_pair, origin_mm);
        const std::uint32_t radius = ops_class::u32("radius_px", radius_px);
        // The power map is one buffer indexed by a 32-bit texel count.
        if (std::uint64_t{w} * h > std::uint64_t{INT32_MAX})
          throw lib::ValueError("width_px * height_px must not exceed " + std::to_string(INT32_MAX) + " pixels");
        std::vector<std::uint8_t> texture;
        {
          // The Ops stays borrowed, so a writer in another thread is refused.
          nb::gil_scoped_release unlocked;
          texture = ops::convert::to_texture(*src.ops, w, h,
                                             static_cast<std::int32_t>(std::min<std::uint32_t>(radius, INT32_MAX)),
                                             scale, origin);
        }
        if (std::none_of(texture.begin(), texture.end(), [](std::uint8_t b) { return b != 0; }))
          return nb::module_::import_("numpy").attr("array")(nb::bytes("", 0));
        return nb::cast(compressed_array::CompressedArray::from_bytes(texture, {h, w}, compressed_array::DType::U8));
      },
      nb::arg("ops").none(), nb::arg("width_px").none(), nb::arg("height_px").none(), nb::arg("px_per_mm").none(),
      nb::arg("origin_mm").none() = nb::none(), nb::arg("radius_px").none() = 0,
      nb::sig("def rasterize_scanlines(ops, width_px, height_px, px_per_mm, origin_mm=None, radius_px=0)"));
}

}  // namespace tolvik::py

// tolvik.image.pbr: the BRDF lookup table, computed without the interpreter lock.
#include "image/pbr.hpp"

#include "python/bind/module.hpp"
#include "python/image/arrays.hpp"
#include "python/image/image.hpp"

namespace tolvik::py {

namespace ib = image_bind;

// Binds the computation of a square lookup table with two floats per cell. Arguments are converted
// and checked while the interpreter lock is held, the table is computed without it, and the array
// is built once the lock is back.
void register_image_pbr(Module& image) {
  Module m = new_module("pbr", "PBR BRDF integration for IBL.");
  def(
      m, "generate_brdf_lut",
      [](nb::handle size, nb::handle sample_count) {
        const std::size_t n = arg("size", ib::to_size, size);
        const std::size_t samples = arg("sample_count", ib::to_size, sample_count);
        if (n == 0) ib::raise_value_error("size must be positive");
        if (samples == 0) ib::raise_value_error("sample_count must be positive");
        std::vector<float> lut;
        {
          // Only plain C++ values may be touched in this scope; its closing brace takes the lock
          // again, which the array construction below needs.
          nb::gil_scoped_release unlocked;
          lut = image::pbr::generate_brdf_lut(n, samples);
        }
        // With the default size of 32 the shape is (32, 32, 2), which calls for 2048 floats.
        return ib::f32_array(std::move(lut), nb::make_tuple(n, n, 2));
      },
      nb::arg("size").none() = 32, nb::arg("sample_count").none() = 1024,
      nb::sig("def generate_brdf_lut(size=32, sample_count=1024)"));
  add_submodule(image, m);
  enter_sys_modules("tolvik.image.pbr", m);
}

}  // namespace tolvik::py

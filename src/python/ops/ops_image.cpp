// The raster constructors of Ops: masks and grayscale images into scan lines.
#include "ops/convert/image.hpp"

#include <nanobind/stl/string.h>

#include "python/bind/convert.hpp"
#include "python/image/arrays.hpp"
#include "python/ops/ops_class.hpp"
#include "python/ops/ops_support.hpp"

namespace tolvik::py {

namespace core_convert_image = ops::convert::image;
namespace ib = image_bind;
using ops_class::index;
using ops_class::real;
using ops_class::Ops;

namespace {

// Stands for the omitted scan_mode (ScanMode.SEGMENTED): the ScanMode class is
// registered after Ops, and an explicit None must still be refused.
nb::handle omitted() {
  // A bare object() made on the first call and never released. Its address therefore cannot be
  // reused by another object, and comparing by identity is enough to recognise it.
  static PyObject* sentinel = PyObject_CallNoArgs(reinterpret_cast<PyObject*>(&PyBaseObject_Type));
  return sentinel;
}

// Turns the scan_mode argument into the core's flag. The omitted default is recognised first, by
// identity, so a call that leaves the mode out never looks up the ScanMode class.
std::uint8_t scan_mode_flag(nb::handle obj) {
  if (obj.is(omitted())) return core_convert_image::SEGMENTED;
  return arg(
      "scan_mode",
      [](nb::handle o) -> std::uint8_t {
        // The class is fetched from sys.modules on each call with an explicit mode, not when the
        // methods are bound. This reads an already loaded module and does not import one, so a
        // missing entry surfaces as a KeyError.
        nb::object cls = nb::module_::import_("sys").attr("modules")["tolvik.image.scan"].attr("ScanMode");
        // The result has three cases: 1 for an instance, 0 for anything else and -1 when the check
        // itself raised. The negative case must be handled first, because -1 counts as true and
        // would otherwise pass as an instance.
        const int is = PyObject_IsInstance(o.ptr(), cls.ptr());
        if (is < 0) throw nb::python_error();
        if (!is) raise_type_error(not_instance_message(o, "ScanMode"));
        // The member is read through its integer value: 1 selects FULL_SWEEP and any other value
        // selects SEGMENTED. A mode added to ScanMode would thus be treated as SEGMENTED until it
        // gets a branch here.
        return nb::cast<int>(nb::int_(o)) == 1 ? core_convert_image::FULL_SWEEP : core_convert_image::SEGMENTED;
      },
      obj);
}

// Takes a pair, x density first, and keeps that order in the Vec2. Neither value is checked for
// zero or sign at this point.
core_convert_image::Vec2 density(nb::handle obj) {
  const auto v = arg("pixels_per_mm", to_float_tuple<2>, obj);
  return {v[0], v[1]};
}

// Masks, gray images and alpha planes all go through the same reader; only the parameter name
// handed to arg differs.
ib::Image image_arg(const char* name, nb::handle obj) { return arg(name, ib::read_image, obj); }

}  // namespace

// The four constructors are static: they have no receiver, so unlike the editing methods of Ops
// they take no borrow. Each converts its arguments in the order of its Python signature, so the
// first bad one in that order is reported, and none of the lambdas releases the interpreter lock.
void bind_ops_image_methods(nb::class_<Ops>& cls) {
  // Binding creates the sentinel and stores it as the default of every scan_mode below. It has to
  // be the same object that scan_mode_flag compares with. Help texts do not show it, because the
  // hand-written signatures spell the default as ScanMode.SEGMENTED.
  nb::handle segmented = omitted();
  cls.def_static(
      "from_mask_scan",
      [](nb::handle mask, nb::handle pixels_per_mm, nb::handle offset_x_mm, nb::handle offset_y_mm,
         nb::handle line_interval_mm, nb::handle step_power, nb::handle angle, nb::handle scan_mode,
         nb::handle dot_width_correction_mm) {
        // The image is kept in a local for the whole lambda, since the core is given its pixels
        // and its size as separate arguments and reads them during the call.
        ib::Image m = image_arg("mask", mask);
        const core_convert_image::Vec2 ppm = density(pixels_per_mm);
        const double ox = real("offset_x_mm", offset_x_mm), oy = real("offset_y_mm", offset_y_mm);
        const double interval = real("line_interval_mm", line_interval_mm), power = real("step_power", step_power);
        const double a = real("angle", angle);
        // Converted between the angle and the dot width, following the signature, and already
        // reduced to a small flag so that the core deals with no Python type.
        const std::uint8_t mode = scan_mode_flag(scan_mode);
        const double dwc = real("dot_width_correction_mm", dot_width_correction_mm);
        // Height goes before width, while the offsets go x before y. From the offsets to the angle
        // the arguments are all doubles, so two of them exchanged would compile without complaint;
        // check the order against the core when adding a parameter.
        return core_convert_image::from_mask_scan(m.pixels, m.height, m.width, ppm, ox, oy, interval, power, a, mode, dwc);
      },
      nb::arg("mask").none(), nb::arg("pixels_per_mm").none(), nb::arg("offset_x_mm").none(),
      nb::arg("offset_y_mm").none(), nb::arg("line_interval_mm").none(), nb::arg("step_power").none() = 1.0,
      nb::arg("angle").none() = 0.0, nb::arg("scan_mode").none() = segmented,
      nb::arg("dot_width_correction_mm").none() = 0.0,
      nb::sig("def from_mask_scan(mask, pixels_per_mm, offset_x_mm, offset_y_mm, line_interval_mm, step_power=1.0, "
              "angle=0.0, scan_mode=ScanMode.SEGMENTED, dot_width_correction_mm=0.0)"),
      "Rasterise a two-valued mask into scan commands.\n\n"
      "Scan lines are laid over the mask's bounding box and the mask is sampled along\n"
      "each line; every non-zero stretch (SEGMENTED) or every whole line (FULL_SWEEP)\n"
      "becomes a move and a scan.\n\n"
      ":param mask: 2-D array, non-zero = engrave.\n"
      ":param pixels_per_mm: (x, y) pixel density.\n"
      ":param offset_x_mm: Global x offset of the image (line-grid alignment).\n"
      ":param offset_y_mm: Global y offset of the image.\n"
      ":param line_interval_mm: Distance between scan lines.\n"
      ":param step_power: Power (0-1) of exposed pixels.\n"
      ":param angle: Scan direction in degrees.\n"
      ":param scan_mode: A ScanMode (default ScanMode.SEGMENTED).\n"
      ":param dot_width_correction_mm: Shortens firing by this distance at each end of every\n"
      "    engraved run to compensate for the laser spot's width; the geometry is unchanged.\n"
      ":returns: A new Ops.\n"
      ":complexity: O(h * w + n * p) for an h x w image, n lines and p pixels per line.");
  // Differs from from_mask_scan in its sixth parameter, which is z here and step_power there, and
  // in having no dot width correction. A positional call ending in 0.5 after the line interval
  // therefore sets a height of 0.5 here but a power of 0.5 there, so callers switching between the
  // two should name that argument.
  cls.def_static(
      "from_mask_lines",
      [](nb::handle mask, nb::handle pixels_per_mm, nb::handle offset_x_mm, nb::handle offset_y_mm,
         nb::handle line_interval_mm, nb::handle z, nb::handle angle, nb::handle scan_mode) {
        ib::Image m = image_arg("mask", mask);
        const core_convert_image::Vec2 ppm = density(pixels_per_mm);
        const double ox = real("offset_x_mm", offset_x_mm), oy = real("offset_y_mm", offset_y_mm);
        // The local is called zz because z is already the name of the handle being converted.
        const double interval = real("line_interval_mm", line_interval_mm), zz = real("z", z);
        const double a = real("angle", angle);
        const std::uint8_t mode = scan_mode_flag(scan_mode);
        return core_convert_image::from_mask_lines(m.pixels, m.height, m.width, ppm, ox, oy, interval, zz, a, mode);
      },
      nb::arg("mask").none(), nb::arg("pixels_per_mm").none(), nb::arg("offset_x_mm").none(),
      nb::arg("offset_y_mm").none(), nb::arg("line_interval_mm").none(), nb::arg("z").none() = 0.0,
      nb::arg("angle").none() = 0.0, nb::arg("scan_mode").none() = segmented,
      nb::sig("def from_mask_lines(mask, pixels_per_mm, offset_x_mm, offset_y_mm, line_interval_mm, z=0.0, "
              "angle=0.0, scan_mode=ScanMode.SEGMENTED)"),
      "Rasterise a two-valued mask into line cuts at height z.\n\n"
      "As from_mask_scan, with a move and a line cut per non-zero stretch in SEGMENTED\n"
      "mode, and one 0/255 scan per line at height z in FULL_SWEEP mode.\n\n"
      ":param mask: 2-D array, non-zero = engrave.\n"
      ":param pixels_per_mm: (x, y) pixel density.\n"
      ":param offset_x_mm: Global x offset of the image (line-grid alignment).\n"
      ":param offset_y_mm: Global y offset of the image.\n"
      ":param line_interval_mm: Distance between scan lines.\n"
      ":param z: Height of every command.\n"
      ":param angle: Scan direction in degrees.\n"
      ":param scan_mode: A ScanMode (default ScanMode.SEGMENTED).\n"
      ":returns: A new Ops.\n"
      ":complexity: O(h * w + n * p) for an h x w image, n lines and p pixels per line.");
  // Both num_depth_levels and z_step_down are required, while the angles and the mode have
  // defaults. With the default angle_increment of 0.0, all passes run in the same direction.
  cls.def_static(
      "from_multi_pass_image",
      [](nb::handle gray_image, nb::handle pixels_per_mm, nb::handle offset_x_mm, nb::handle offset_y_mm,
         nb::handle line_interval_mm, nb::handle num_depth_levels, nb::handle z_step_down, nb::handle angle,
         nb::handle angle_increment, nb::handle scan_mode) {
        ib::Image g = image_arg("gray_image", gray_image);
        const core_convert_image::Vec2 ppm = density(pixels_per_mm);
        const double ox = real("offset_x_mm", offset_x_mm), oy = real("offset_y_mm", offset_y_mm);
        const double interval = real("line_interval_mm", line_interval_mm);
        // The count goes through index, not real, since the core takes a whole number as
        // std::size_t. The upper limit named in the docstring is not tested in this lambda.
        const std::size_t levels = index("num_depth_levels", num_depth_levels);
        // By the docstring's rule each pass adds one step: with z_step_down 0.5 and
        // angle_increment 45, the third pass lies 1.0 below the first and is turned by 90 degrees
        // against it.
        const double step = real("z_step_down", z_step_down), a = real("angle", angle);
        const double inc = real("angle_increment", angle_increment);
        const std::uint8_t mode = scan_mode_flag(scan_mode);
        // The order differs from the Python signature: the level count comes right after the image
        // size and before the density, although Python callers give it after the line interval.
        return core_convert_image::from_multi_pass_image(g.pixels, g.height, g.width, levels, ppm, ox, oy, interval, step, a, inc,
                                         mode);
      },
      nb::arg("gray_image").none(), nb::arg("pixels_per_mm").none(), nb::arg("offset_x_mm").none(),
      nb::arg("offset_y_mm").none(), nb::arg("line_interval_mm").none(), nb::arg("num_depth_levels").none(),
      nb::arg("z_step_down").none(), nb::arg("angle").none() = 0.0, nb::arg("angle_increment").none() = 0.0,
      nb::arg("scan_mode").none() = segmented,
      nb::sig("def from_multi_pass_image(gray_image, pixels_per_mm, offset_x_mm, offset_y_mm, line_interval_mm, "
              "num_depth_levels, z_step_down, angle=0.0, angle_increment=0.0, scan_mode=ScanMode.SEGMENTED)"),
      "Rasterise a grayscale image as depth passes.\n\n"
      "The image is decomposed into num_depth_levels layers by depth (black deepest);\n"
      "each layer is rasterised as mask lines, every further pass z_step_down lower\n"
      "and angle_increment degrees turned.\n\n"
      ":param gray_image: 2-D array, 0 = black, 255 = white.\n"
      ":param pixels_per_mm: (x, y) pixel density.\n"
      ":param offset_x_mm: Global x offset of the image (line-grid alignment).\n"
      ":param offset_y_mm: Global y offset of the image.\n"
      ":param line_interval_mm: Distance between scan lines.\n"
      ":param num_depth_levels: Number of depth layers (at most 1024).\n"
      ":param z_step_down: Z decrement per level.\n"
      ":param angle: Scan direction of the first pass in degrees.\n"
      ":param angle_increment: Degrees added per level.\n"
      ":param scan_mode: A ScanMode (default ScanMode.SEGMENTED).\n"
      ":returns: A new Ops.\n"
      ":raises ValueError: If num_depth_levels exceeds 1024.\n"
      ":complexity: O(d * (h * w + n * p)) for d levels.");
  // Two images go in, but only one shape is used, that of the gray image. The remaining values are
  // converted as in the other constructors, with the power range and the level count added.
  cls.def_static(
      "from_power_modulated_image",
      [](nb::handle gray_image, nb::handle alpha, nb::handle pixels_per_mm, nb::handle offset_x_mm,
         nb::handle offset_y_mm, nb::handle line_interval_mm, nb::handle sample_interval_mm, nb::handle min_power,
         nb::handle max_power, nb::handle step_power, nb::handle num_power_levels, nb::handle angle,
         nb::handle scan_mode, nb::handle dot_width_correction_mm) {
        ib::Image g = image_arg("gray_image", gray_image);
        // Only the pixels of this image are used later; its height and width are not passed on.
        // With a 3 x 4 gray image and a 2 x 6 alpha both hold 12 values, but alpha's fifth value,
        // at row 0, column 4 of its own array, is then applied to row 1, column 0 of the gray
        // image. Callers should give both the same shape.
        ib::Image al = image_arg("alpha", alpha);
        const core_convert_image::Vec2 ppm = density(pixels_per_mm);
        const double ox = real("offset_x_mm", offset_x_mm), oy = real("offset_y_mm", offset_y_mm);
        const double interval = real("line_interval_mm", line_interval_mm);
        const double sample = real("sample_interval_mm", sample_interval_mm);
        // The two limits are converted independently and not compared, so a min_power above
        // max_power reaches the core as given.
        const double lo = real("min_power", min_power), hi = real("max_power", max_power);
        const double power = real("step_power", step_power);
        // A whole number like num_depth_levels above, but optional: leaving it out gives 256
        // levels.
        const std::size_t levels = index("num_power_levels", num_power_levels);
        const double a = real("angle", angle);
        const std::uint8_t mode = scan_mode_flag(scan_mode);
        const double dwc = real("dot_width_correction_mm", dot_width_correction_mm);
        // The size passed is the gray image's, after both pixel buffers. The level count stands
        // between step_power and the angle, as it does in the Python signature.
        return core_convert_image::from_power_modulated_image(g.pixels, al.pixels, g.height, g.width, ppm, ox, oy, interval, sample,
                                              lo, hi, power, levels, a, mode, dwc);
      },
      nb::arg("gray_image").none(), nb::arg("alpha").none(), nb::arg("pixels_per_mm").none(),
      nb::arg("offset_x_mm").none(), nb::arg("offset_y_mm").none(), nb::arg("line_interval_mm").none(),
      nb::arg("sample_interval_mm").none(), nb::arg("min_power").none() = 0.0, nb::arg("max_power").none() = 1.0,
      nb::arg("step_power").none() = 1.0, nb::arg("num_power_levels").none() = 256, nb::arg("angle").none() = 0.0,
      nb::arg("scan_mode").none() = segmented, nb::arg("dot_width_correction_mm").none() = 0.0,
      nb::sig("def from_power_modulated_image(gray_image, alpha, pixels_per_mm, offset_x_mm, offset_y_mm, "
              "line_interval_mm, sample_interval_mm, min_power=0.0, max_power=1.0, step_power=1.0, "
              "num_power_levels=256, angle=0.0, scan_mode=ScanMode.SEGMENTED, dot_width_correction_mm=0.0)"),
      "Rasterise a grayscale image with power modulated by its gray value.\n\n"
      "The image is sampled along scan lines, per-pixel power computed from gray and\n"
      "alpha, and moves and scans with the modulated power emitted.\n\n"
      ":param gray_image: 2-D array, 0 = black, 255 = white.\n"
      ":param alpha: 2-D array, 0 = transparent (no emission); read row-major as if it\n"
      "    had the gray image's shape.\n"
      ":param pixels_per_mm: (x, y) pixel density.\n"
      ":param offset_x_mm: Global x offset of the image (line-grid alignment).\n"
      ":param offset_y_mm: Global y offset of the image.\n"
      ":param line_interval_mm: Distance between scan lines.\n"
      ":param sample_interval_mm: Output sample spacing along a line.\n"
      ":param min_power: Power fraction for white.\n"
      ":param max_power: Power fraction for black.\n"
      ":param step_power: Global power multiplier.\n"
      ":param num_power_levels: Number of quantised power levels.\n"
      ":param angle: Scan direction in degrees.\n"
      ":param scan_mode: A ScanMode (default ScanMode.SEGMENTED).\n"
      ":param dot_width_correction_mm: Shortens firing by this distance at each end of every run.\n"
      ":returns: A new Ops.\n"
      ":raises ValueError: If alpha holds fewer bytes than the gray image has pixels.\n"
      ":complexity: O(h * w + n * p) for an h x w image, n lines and p pixels per line.");
}

}  // namespace tolvik::py

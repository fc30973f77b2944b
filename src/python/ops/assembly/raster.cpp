// tolvik.ops.assembly.raster: the raster function and RasterSpec.
#include "ops/assembly/raster.hpp"

#include <nanobind/stl/string.h>

#include <string>

#include "lib/error.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/module.hpp"
#include "python/image/arrays.hpp"
#include "python/ops/assembly/assembly.hpp"
#include "python/ops/assembly/common.hpp"
#include "python/ops/part/part_bind.hpp"
#include "python/ops/ops_support.hpp"

namespace tolvik::py {

namespace core_raster = ops::assembly::raster;
namespace ib = image_bind;
using ops_class::index;
using ops_class::real;

namespace {

constexpr const char* MOD = "tolvik.ops.assembly.raster";

// The spec's alpha: a flat sequence of integers 0-255 (bytes, a list, a 1-D array).
std::optional<std::vector<std::uint8_t>> spec_alpha(nb::handle obj) {
  // None means that no alpha was given, which is distinct from an empty buffer.
  if (obj.is_none()) return std::nullopt;
  return arg(
      "alpha",
      [](nb::handle o) {
        // Byte buffers are copied directly, without going through numpy: b"\x00\xff" becomes the
        // two elements 0 and 255.
        if (PyBytes_Check(o.ptr()) || PyByteArray_Check(o.ptr())) {
          // PyBytes_FromObject returns a new reference, which nb::steal takes over. The pointer
          // below points into b, so b must stay alive until the vector has copied the bytes.
          nb::bytes b = nb::bytes(nb::steal(PyBytes_FromObject(o.ptr())));
          const auto* p = reinterpret_cast<const std::uint8_t*>(b.c_str());
          return std::vector<std::uint8_t>(p, p + b.size());
        }
        // A str is also a Python sequence, but its characters are not alpha values, so it is
        // turned away before the array conversion.
        if (PyUnicode_Check(o.ptr())) raise_type_error(not_instance_message(o, "Sequence"));
        nb::object a = ib::asarray(o);
        // Only one dimension is accepted: [0, 255] passes, while the nested [[0, 255]] has two and
        // a bare number has none. The image is not known here, so the length cannot be compared
        // with it.
        if (nb::cast<std::size_t>(a.attr("ndim")) != 1) raise_type_error("expected a flat sequence of integers 0-255");
        return ib::u8_elements(a);
      },
      obj);
}

// The fields in constructor order (alpha last), shared by RasterSpec and raster().
core_raster::RasterSpec read_fields(nb::handle mode, nb::handle line_interval_mm, nb::handle sample_interval_mm,
                          nb::handle min_power, nb::handle max_power, nb::handle step_power,
                          nb::handle num_power_levels, nb::handle angle, nb::handle offset_x_mm,
                          nb::handle offset_y_mm, nb::handle scan_mode, nb::handle cross_hatch,
                          nb::handle num_depth_levels, nb::handle z_step_down, nb::handle angle_increment,
                          nb::handle dot_width_correction_mm) {
  // One statement per field fixes the order in which arguments are converted and so which error is
  // raised first. Alpha is left unset, because the constructor and raster() accept it in different
  // forms and add it themselves.
  core_raster::RasterSpec s;
  s.mode = assembly_args::str_arg("mode", mode);
  s.line_interval_mm = real("line_interval_mm", line_interval_mm);
  s.sample_interval_mm = real("sample_interval_mm", sample_interval_mm);
  s.min_power = real("min_power", min_power);
  s.max_power = real("max_power", max_power);
  s.step_power = real("step_power", step_power);
  s.num_power_levels = index("num_power_levels", num_power_levels);
  s.angle = real("angle", angle);
  s.offset_x_mm = real("offset_x_mm", offset_x_mm);
  s.offset_y_mm = real("offset_y_mm", offset_y_mm);
  s.scan_mode = assembly_args::str_arg("scan_mode", scan_mode);
  s.cross_hatch = assembly_args::bool_arg("cross_hatch", cross_hatch);
  s.num_depth_levels = index("num_depth_levels", num_depth_levels);
  s.z_step_down = real("z_step_down", z_step_down);
  s.angle_increment = real("angle_increment", angle_increment);
  s.dot_width_correction_mm = real("dot_width_correction_mm", dot_width_correction_mm);
  return s;
}

// raster()'s alpha: a 2-D array of the image's shape, cast to uint8 by numpy.
std::vector<std::uint8_t> function_alpha(nb::handle obj, std::pair<std::uint32_t, std::uint32_t> dims) {
  // Works on whatever numpy can turn into an array. The cast to uint8 drops fractions, so an alpha
  // scaled 0.0 to 1.0 would become 0 nearly everywhere; values are expected on the 0-255 scale.
  nb::object a = ib::asarray(obj);
  std::size_t rows = 0, cols = 0;
  ib::shape_pair(a, rows, cols);
  // flatten() lays the rows one after another, so with 640 columns the element in row 1, column 2
  // lands at 1 * 640 + 2 = 642. The conversion runs before the shape check, so a failure in it is
  // reported first.
  std::vector<std::uint8_t> bytes = ib::u8_from_tolist("alpha", a.attr("astype")("uint8").attr("flatten")());
  // dims is (width, height) while numpy shapes are (rows, columns), hence the crossed comparison.
  // An image of 640 by 480 needs an array of shape (480, 640).
  if (rows != dims.second || cols != dims.first)
    throw lib::ValueError("Alpha array dimensions must match image dimensions");
  return bytes;
}

// Names and defaults of the sixteen fields, used by both the constructor and raster(). nanobind
// pairs them with the lambda parameters by position, so the order must match both lambdas. The
// none() marks let a None reach the converters instead of being refused by the argument matching.
#define TOLVIK_RASTER_FIELD_ARGS                                                                                    \
  nb::arg("mode").none() = "power_modulated", nb::arg("line_interval_mm").none() = 0.1,                            \
  nb::arg("sample_interval_mm").none() = 0.05, nb::arg("min_power").none() = 0.0,                                  \
  nb::arg("max_power").none() = 1.0, nb::arg("step_power").none() = 0.1, nb::arg("num_power_levels").none() = 10, \
  nb::arg("angle").none() = 0.0, nb::arg("offset_x_mm").none() = 0.0, nb::arg("offset_y_mm").none() = 0.0,        \
  nb::arg("scan_mode").none() = "segmented", nb::arg("cross_hatch").none() = false,                                \
  nb::arg("num_depth_levels").none() = 5, nb::arg("z_step_down").none() = 0.0,                                     \
  nb::arg("angle_increment").none() = 0.0, nb::arg("dot_width_correction_mm").none() = 0.0

// The same fields as text for the Python signatures. Nothing checks it against the list above, so
// a new default must be entered in both. It is joined to the neighbouring string literals, which
// supply the commas around it.
#define TOLVIK_RASTER_FIELD_SIG                                                                               \
  "mode=\"power_modulated\", line_interval_mm=0.1, sample_interval_mm=0.05, min_power=0.0, max_power=1.0, " \
  "step_power=0.1, num_power_levels=10, angle=0.0, offset_x_mm=0.0, offset_y_mm=0.0, "                      \
  "scan_mode=\"segmented\", cross_hatch=False, num_depth_levels=5, z_step_down=0.0, angle_increment=0.0, "  \
  "dot_width_correction_mm=0.0"

// Binds the core RasterSpec itself, so unlike a spec with a separate Python-side struct it needs
// no translation step before a run.
void bind_spec(nb::module_& m) {
  nb::class_<core_raster::RasterSpec> cls(m, "RasterSpec",
                                "The parameters of the raster assembler.\n\n"
                                "Construct it with the fields in order (keywords allowed); the optional alpha\n"
                                "buffer is given by the ``alpha`` keyword. Wrap the spec in an ``Assembler`` to\n"
                                "drive the assembler interface.");
  cls.def(
      "__init__",
      [](core_raster::RasterSpec* self, nb::handle mode, nb::handle line_interval_mm, nb::handle sample_interval_mm,
         nb::handle min_power, nb::handle max_power, nb::handle step_power, nb::handle num_power_levels,
         nb::handle angle, nb::handle offset_x_mm, nb::handle offset_y_mm, nb::handle scan_mode,
         nb::handle cross_hatch, nb::handle num_depth_levels, nb::handle z_step_down, nb::handle angle_increment,
         nb::handle dot_width_correction_mm, nb::handle alpha) {
        // The spec is assembled in a local and moved into the instance at the end, so a failed
        // conversion leaves nothing half-built in the instance memory.
        core_raster::RasterSpec s = read_fields(mode, line_interval_mm, sample_interval_mm, min_power, max_power, step_power,
                                      num_power_levels, angle, offset_x_mm, offset_y_mm, scan_mode, cross_hatch,
                                      num_depth_levels, z_step_down, angle_increment, dot_width_correction_mm);
        s.alpha = spec_alpha(alpha);
        new (self) core_raster::RasterSpec(std::move(s));
      },
      TOLVIK_RASTER_FIELD_ARGS, nb::arg("alpha").none() = nb::none(),
      nb::sig("def __init__(self, " TOLVIK_RASTER_FIELD_SIG ", alpha=None)"));
// Turns the member name into the attribute name, so the Python and C++ names cannot drift apart.
// The macro relies on a local called cls and is undefined again after its last use.
#define TOLVIK_RO(field, doc) cls.def_ro(#field, &core_raster::RasterSpec::field, doc)
  TOLVIK_RO(mode, "Recipe: \"power_modulated\", \"mask_scan\", \"dither\" or \"multi_pass\".");
  TOLVIK_RO(line_interval_mm, "Spacing of scan lines in mm.");
  TOLVIK_RO(sample_interval_mm, "Power sample spacing along a line in mm (power modulation).");
  TOLVIK_RO(min_power, "Power fraction for white (power modulation).");
  TOLVIK_RO(max_power, "Power fraction for black (power modulation).");
  TOLVIK_RO(step_power, "Power multiplier, and the constant power of mask scans.");
  TOLVIK_RO(num_power_levels, "Quantisation levels of power (power modulation).");
  TOLVIK_RO(angle, "Scan direction in degrees.");
  TOLVIK_RO(offset_x_mm, "Global x offset of the image (line-grid alignment).");
  TOLVIK_RO(offset_y_mm, "Global y offset of the image.");
  TOLVIK_RO(scan_mode, "\"segmented\" or \"full_sweep\".");
  TOLVIK_RO(cross_hatch, "Whether the image is also scanned at angle + 90 degrees.");
  TOLVIK_RO(num_depth_levels, "Depth levels (multi_pass only).");
  TOLVIK_RO(z_step_down, "Z decrement per depth level (multi_pass only).");
  TOLVIK_RO(angle_increment, "Angle added per depth level in degrees (multi_pass only).");
  TOLVIK_RO(dot_width_correction_mm,
            "Compensates for the physical width of the laser spot by delaying laser-on and\n"
            "advancing laser-off by this distance at each end of every continuous engraved run.");
#undef TOLVIK_RO
  assembly_args::finish_spec_class(m, cls, "RasterSpec", MOD);
}

}  // namespace

// Registers raster() and RasterSpec. The function reads its arguments, checks that the part can be
// rastered, settles the alpha, warns about a size mismatch, and then runs the assembler on the
// part's image.
void fill_ops_assembly_raster(nb::module_ m) {
  def(
      m, "raster",
      [](nb::handle part, nb::handle alpha, nb::handle mode, nb::handle line_interval_mm,
         nb::handle sample_interval_mm, nb::handle min_power, nb::handle max_power, nb::handle step_power,
         nb::handle num_power_levels, nb::handle angle, nb::handle offset_x_mm, nb::handle offset_y_mm,
         nb::handle scan_mode, nb::handle cross_hatch, nb::handle num_depth_levels, nb::handle z_step_down,
         nb::handle angle_increment, nb::handle dot_width_correction_mm) {
        // p below refers to the part found through pa, so pa has to stay in scope until the run is
        // over.
        ops_part::PartArg pa;
        ops_part::take_part_arg("part", part, pa);
        const ops::part::part::Part& p = *pa.part;
        // The fields are read before the part's contents are checked, so a badly typed argument is
        // reported ahead of a missing image.
        core_raster::RasterSpec s = read_fields(mode, line_interval_mm, sample_interval_mm, min_power, max_power, step_power,
                                      num_power_levels, angle, offset_x_mm, offset_y_mm, scan_mode, cross_hatch,
                                      num_depth_levels, z_step_down, angle_increment, dot_width_correction_mm);
        // Both checks must stay above the code that follows, which dereferences pixels_per_mm and
        // image_source without testing them again.
        if (!p.pixels_per_mm) throw lib::ValueError("Part has no pixels_per_mm \u2014 required for raster");
        if (!p.image_source) throw lib::ValueError("Part has no image \u2014 set part.image before calling raster");
        // With None the optional stays unset, and the assembler is told that there is no separate
        // alpha.
        if (!alpha.is_none()) s.alpha = function_alpha(alpha, p.image_source->dimensions());
        const std::string mismatch =
            core_raster::image_size_mismatch(p.image_source->dimensions(), *p.pixels_per_mm, p.size_mm);
        // A mismatch is a warning, not an error, so the run normally goes on. PyErr_WarnEx returns
        // non-zero when the warning filters turn the warning into an exception; that exception is
        // then already set and python_error carries it to the caller.
        if (!mismatch.empty() && PyErr_WarnEx(PyExc_UserWarning, mismatch.c_str(), 1) != 0) throw nb::python_error();
        ops::NoCallbacks none;
        core_raster::RasterResult r = core_raster::assemble_raster(*p.image_source, s.alpha, s, *p.pixels_per_mm, none);
        // Just the Ops and the two end poses are filled in; the other fields of the result keep
        // their initial values.
        ops::assembly::AssemblyResult out;
        out.ops = std::move(r.ops);
        out.start = r.start;
        out.end = r.end;
        return new_assembly_result(std::move(out));
      },
      nb::arg("part").none(), nb::arg("alpha").none() = nb::none(), TOLVIK_RASTER_FIELD_ARGS,
      nb::sig("def raster(part, alpha=None, " TOLVIK_RASTER_FIELD_SIG ")"));
  bind_spec(m);
}

}  // namespace tolvik::py

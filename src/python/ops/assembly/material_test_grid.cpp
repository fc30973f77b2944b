// tolvik.ops.assembly.material_test_grid: the spec class, the generator and
// its preview image.
#include "ops/assembly/material_test_grid/mod.hpp"

#include <nanobind/stl/string.h>

#include <string>

#include "image/render.hpp"
#include "ops/convert/geometry.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/module.hpp"
#include "python/ops/assembly/assembly.hpp"
#include "python/ops/assembly/common.hpp"
#include "python/ops/ops_support.hpp"

namespace tolvik::py {

namespace core_test_grid = ops::assembly::material_test_grid;
using namespace nb::literals;
using ops_class::real;
using ops_class::u32;

namespace {

// Binds the material test grid as a generator returning a full assembly result, a preview
// returning an image array, and a spec class that can be turned into a core assembler. Each form
// reads the same parameters through read_spec into a PyGridSpec, which pairs the core spec with
// the label values as the caller gave them. The two functions pass the core part to run, which
// yields a filled tracelet and its end poses. The generator packs both into an AssemblyResult,
// while the preview uses only the tracelet and rasterises its strokes.
constexpr const char* MOD = "tolvik.ops.assembly.material_test_grid";

// The Python record: the core spec plus the two label fields as given (the
// core holds them converted).
struct PyGridSpec {
  // What the generator sees. Its label_power is a fraction and its label_speed has been through
  // rate(), so neither is used to answer Python reads of the label fields.
  core_test_grid::MaterialTestGridSpec core;
  // In percent, so 10.0 here corresponds to 0.1 in core.label_power.
  double label_power_percent = 10.0;
  double label_speed = 1000.0;

  // Compares the label values as given as well as the core spec, so equal specs also read back
  // equal from Python.
  bool operator==(const PyGridSpec& o) const {
    return core == o.core && label_power_percent == o.label_power_percent && label_speed == o.label_speed;
  }
};

// This list, TOLVIK_GRID_NAMES and the two tail macros must keep the same order. The parameters
// all have the type nb::handle, so a swapped pair such as min_speed and max_speed would compile
// and quietly exchange their values.
#define TOLVIK_GRID_PARAMS                                                                                           \
  nb::handle size_mm, nb::handle cols, nb::handle rows, nb::handle min_speed, nb::handle max_speed,                 \
      nb::handle min_power, nb::handle max_power, nb::handle min_passes, nb::handle max_passes,                      \
      nb::handle fixed_speed, nb::handle fixed_power, nb::handle shape_size, nb::handle spacing,                     \
      nb::handle line_interval_mm, nb::handle mode, nb::handle grid_mode, nb::handle include_labels,                 \
      nb::handle label_power_percent, nb::handle label_speed, nb::handle min_offset, nb::handle max_offset,          \
      nb::handle speed_unit_label, nb::handle speed_label_factor, nb::handle speed_label_precision

// Forwards whatever variables carry these names in the enclosing function. That is why the preview
// can use it as well, although its own parameter list has dpi in second place.
#define TOLVIK_GRID_NAMES                                                                                        \
  size_mm, cols, rows, min_speed, max_speed, min_power, max_power, min_passes, max_passes, fixed_speed,          \
      fixed_power, shape_size, spacing, line_interval_mm, mode, grid_mode, include_labels, label_power_percent, \
      label_speed, min_offset, max_offset, speed_unit_label, speed_label_factor, speed_label_precision

// Covers the parameters after size_mm, which has no default and is written out at each use.
// Leaving it out also lets the preview put dpi between size_mm and cols. nanobind pairs these
// entries with the lambda's parameters by position.
#define TOLVIK_GRID_TAIL_ARGS                                                                                        \
  nb::arg("cols").none() = 5, nb::arg("rows").none() = 5, nb::arg("min_speed").none() = 100.0,                      \
  nb::arg("max_speed").none() = 500.0, nb::arg("min_power").none() = 10.0, nb::arg("max_power").none() = 100.0,     \
  nb::arg("min_passes").none() = 1, nb::arg("max_passes").none() = 5, nb::arg("fixed_speed").none() = 1000.0,       \
  nb::arg("fixed_power").none() = 50.0, nb::arg("shape_size").none() = 10.0, nb::arg("spacing").none() = 2.0,       \
  nb::arg("line_interval_mm").none() = 0.1, nb::arg("mode").none() = "engrave",                                     \
  nb::arg("grid_mode").none() = "Power vs Speed", nb::arg("include_labels").none() = true,                          \
  nb::arg("label_power_percent").none() = 10.0, nb::arg("label_speed").none() = 1000.0,                             \
  nb::arg("min_offset").none() = -0.5, nb::arg("max_offset").none() = 0.5,                                          \
  nb::arg("speed_unit_label").none() = "mm/min", nb::arg("speed_label_factor").none() = 1.0,                        \
  nb::arg("speed_label_precision").none() = 0

// The text form of the defaults above, shown by help but not used for calls, so the two must be
// changed together. It is a macro holding string literals so that the compiler can join it to the
// literals around it in nb::sig.
#define TOLVIK_GRID_TAIL_SIG                                                                                    \
  "cols=5, rows=5, min_speed=100.0, max_speed=500.0, min_power=10.0, max_power=100.0, min_passes=1, "          \
  "max_passes=5, fixed_speed=1000.0, fixed_power=50.0, shape_size=10.0, spacing=2.0, line_interval_mm=0.1, "   \
  "mode=\"engrave\", grid_mode=\"Power vs Speed\", include_labels=True, label_power_percent=10.0, "             \
  "label_speed=1000.0, min_offset=-0.5, max_offset=0.5, speed_unit_label=\"mm/min\", speed_label_factor=1.0, " \
  "speed_label_precision=0"

// Fills the core spec and the raw label values in one pass, converting in parameter order so that
// the first bad argument is met first.
PyGridSpec read_spec(TOLVIK_GRID_PARAMS) {
  PyGridSpec p;
  // A reference into p, so writes through s end up in the record that is returned.
  core_test_grid::MaterialTestGridSpec& s = p.core;
  // Needs exactly two numbers, taken as width and then height.
  const auto size = arg("size_mm", to_float_tuple<2>, size_mm);
  s.size_mm = {size[0], size[1]};
  s.cols = u32("cols", cols);
  s.rows = u32("rows", rows);
  s.min_speed = real("min_speed", min_speed);
  s.max_speed = real("max_speed", max_speed);
  s.min_power = real("min_power", min_power);
  s.max_power = real("max_power", max_power);
  s.min_passes = u32("min_passes", min_passes);
  s.max_passes = u32("max_passes", max_passes);
  s.fixed_speed = real("fixed_speed", fixed_speed);
  s.fixed_power = real("fixed_power", fixed_power);
  s.shape_size = real("shape_size", shape_size);
  s.spacing = real("spacing", spacing);
  s.line_interval_mm = real("line_interval_mm", line_interval_mm);
  s.mode = assembly_args::str_arg("mode", mode);
  s.grid_mode = assembly_args::str_arg("grid_mode", grid_mode);
  s.include_labels = assembly_args::bool_arg("include_labels", include_labels);
  p.label_power_percent = real("label_power_percent", label_power_percent);
  p.label_speed = real("label_speed", label_speed);
  // Python gives a percentage and the core takes a fraction: 10.0 becomes 0.1. The percentage
  // itself stays in p, so reading it back returns the given value without a rounding error from
  // multiplying by 100 again.
  s.label_power = p.label_power_percent / 100.0;
  // The same handle is converted a second time, because the core takes the form rate() produces
  // while the getter returns the plain double stored above.
  s.label_speed = ops_class::rate("label_speed", label_speed);
  s.min_offset = real("min_offset", min_offset);
  s.max_offset = real("max_offset", max_offset);
  s.speed_unit_label = assembly_args::str_arg("speed_unit_label", speed_unit_label);
  s.speed_label_factor = real("speed_label_factor", speed_label_factor);
  s.speed_label_precision = u32("speed_label_precision", speed_label_precision);
  return p;
}

// Keeps the two outputs of one generator run together, since the tracelet is filled by reference
// and the poses are returned.
struct GridRun {
  ops::assembly::Tracelet tracelet;
  ops::assembly::Poses poses;
};

GridRun run(const core_test_grid::MaterialTestGridSpec& spec) {
  GridRun r;
  // The grid always starts from a default state; unlike generate_helix, the Python functions here
  // have no state parameter.
  const ops::State state;
  r.poses = core_test_grid::generate_material_test_grid(spec, r.tracelet, state);
  return r;
}

// Runs the real generator and draws its strokes, so the picture comes from the same tracelet
// content as the generated ops. The result is a uint8 array indexed by row, column and channel.
nb::object preview(const core_test_grid::MaterialTestGridSpec& spec, double dpi) {
  GridRun r = run(spec);
  // Consumes the tracelet, so r.tracelet must not be used after this line.
  const geo::Geometry strokes = ops::convert::to_geometry(std::move(r.tracelet).into_ops());
  image::render::RenderOptions options;
  options.dpi = dpi;
  image::render::RenderedImage img =
      image::render::geometry_to_image(strokes, geo::Geometry{}, spec.size_mm.first, spec.size_mm.second, options);
  nb::module_ np = nb::module_::import_("numpy");
  // With no pixels there is no buffer to wrap, so the caller gets an array of shape (0, 0, 4),
  // which still has three axes and four channels.
  if (img.pixels.empty()) return np.attr("zeros")(nb::make_tuple(0, 0, 4), "dtype"_a = "uint8");
  // Copies the pixels into a Python object, because img is destroyed on return while the array
  // lives on.
  nb::bytes data(img.pixels.data(), img.pixels.size());
  // frombuffer gives a flat, read-only view that keeps the bytes object alive, and reshape then
  // splits it by rows. An image 2 high and 3 wide has 24 bytes and becomes shape (2, 3, 4); the
  // byte count must equal height times width times 4.
  return np.attr("frombuffer")(data, "dtype"_a = "uint8").attr("reshape")(nb::make_tuple(img.height, img.width, 4));
}

void bind_spec(nb::module_& m) {
  nb::class_<PyGridSpec> cls(m, "MaterialTestGridSpec", "Parameters for the material-test-grid assembler.");
  cls.def(
      "__init__", [](PyGridSpec* self, TOLVIK_GRID_PARAMS) { new (self) PyGridSpec(read_spec(TOLVIK_GRID_NAMES)); },
      nb::arg("size_mm").none(), TOLVIK_GRID_TAIL_ARGS,
      nb::sig("def __init__(self, size_mm, " TOLVIK_GRID_TAIL_SIG ")"));
// Uses one name both as the Python property and as the member of core it reads, so it suits only
// fields whose core value is what Python should see. The optional second argument is the
// docstring: __VA_OPT__ adds the comma only when there is one, so TOLVIK_FIELD(cols) and
// TOLVIK_FIELD(mode, "...") both expand to valid calls.
#define TOLVIK_FIELD(field, ...) \
  cls.def_prop_ro(#field, [](const PyGridSpec& p) { return p.core.field; } __VA_OPT__(, ) __VA_ARGS__)
  cls.def_prop_ro(
      "size_mm", [](const PyGridSpec& p) { return nb::make_tuple(p.core.size_mm.first, p.core.size_mm.second); },
      "The (width_mm, height_mm) of the workpiece area to fill.");
  TOLVIK_FIELD(cols);
  TOLVIK_FIELD(rows);
  TOLVIK_FIELD(min_speed);
  TOLVIK_FIELD(max_speed);
  TOLVIK_FIELD(min_power);
  TOLVIK_FIELD(max_power);
  TOLVIK_FIELD(min_passes);
  TOLVIK_FIELD(max_passes);
  TOLVIK_FIELD(fixed_speed);
  TOLVIK_FIELD(fixed_power);
  TOLVIK_FIELD(shape_size);
  TOLVIK_FIELD(spacing);
  TOLVIK_FIELD(line_interval_mm);
  TOLVIK_FIELD(mode, "\"engrave\" or \"cut\".");
  TOLVIK_FIELD(grid_mode, "\"Power vs Speed\", \"Power vs Passes\", \"Speed vs Passes\" or \"Speed vs Offset\".");
  TOLVIK_FIELD(include_labels);
  // Read from the record, since the core has only the fraction, under the name label_power.
  cls.def_prop_ro(
      "label_power_percent", [](const PyGridSpec& p) { return p.label_power_percent; },
      "Power for label engraving in percent (0-100).");
  // Written by hand although the core has a member of the same name: TOLVIK_FIELD(label_speed)
  // would compile, but would return the value converted by rate().
  cls.def_prop_ro(
      "label_speed", [](const PyGridSpec& p) { return p.label_speed; }, "Feed rate for label engraving in mm/min.");
  TOLVIK_FIELD(min_offset);
  TOLVIK_FIELD(max_offset);
  TOLVIK_FIELD(speed_unit_label, "Display-unit label engraved into speed labels, for example mm/min.");
  TOLVIK_FIELD(speed_label_factor,
               "Number of mm/min per display unit for engraved speed labels (1.0 = mm/min,\n"
               "60.0 = mm/s, 25.4 = in/min, 1524.0 = in/s).");
  TOLVIK_FIELD(speed_label_precision, "Decimal places for engraved speed label values (0 = integer).");
#undef TOLVIK_FIELD
  // The Python record is not the core spec, so the class is completed here.
  added_class(m, "MaterialTestGridSpec");
  cls.attr("__module__") = MOD;
  cls.def(
      "__eq__",
      [](const PyGridSpec& a, nb::handle b) -> nb::object {
        // NotImplemented lets Python try the other operand and then fall back to identity, so
        // comparing with an unrelated object gives False and raises nothing. The inst_ready test
        // covers an instance whose __init__ never completed, which holds no constructed PyGridSpec
        // to read.
        if (!nb::isinstance<PyGridSpec>(b) || !nb::inst_ready(b)) return nb::borrow(Py_NotImplemented);
        return nb::bool_(a == ready_cast<const PyGridSpec>(b));
      },
      nb::is_operator());
  cls.def(
      "__ne__",
      [](const PyGridSpec& a, nb::handle b) -> nb::object {
        // Follows the same path as __eq__, so an unrelated object ends up as unequal.
        if (!nb::isinstance<PyGridSpec>(b) || !nb::inst_ready(b)) return nb::borrow(Py_NotImplemented);
        return nb::bool_(!(a == ready_cast<const PyGridSpec>(b)));
      },
      nb::is_operator());
  register_assembler_conversion(cls, [](nb::handle spec) -> std::unique_ptr<ops::assembly::Assembler> {
    // The core spec is itself an assembler, so a copy of it is all that is needed. The label
    // values as given are left behind, since the core already holds their converted forms.
    return std::make_unique<core_test_grid::MaterialTestGridSpec>(ready_cast<const PyGridSpec>(spec).core);
  });
}

}  // namespace

void fill_ops_assembly_material_test_grid(nb::module_ m) {
  def(
      m, "generate_material_test_grid",
      [](TOLVIK_GRID_PARAMS) {
        const PyGridSpec spec = read_spec(TOLVIK_GRID_NAMES);
        GridRun r = run(spec.core);
        ops::assembly::AssemblyResult out;
        out.attrs = r.tracelet.attrs;
        // Attributes and events have to be taken out before into_ops below consumes the tracelet.
        out.events = r.tracelet.drain();
        // The generator returns its poses as a pair, start first and end second.
        out.start = r.poses.first;
        out.end = r.poses.second;
        out.ops = std::move(r.tracelet).into_ops();
        return new_assembly_result(std::move(out));
      },
      nb::arg("size_mm").none(), TOLVIK_GRID_TAIL_ARGS,
      nb::sig("def generate_material_test_grid(size_mm, " TOLVIK_GRID_TAIL_SIG ")"));
  // The parameters are spelled out because dpi stands between size_mm and cols, where
  // TOLVIK_GRID_PARAMS has no room for it. Their names must match TOLVIK_GRID_NAMES, which picks
  // them up below.
  def(
      m, "generate_material_test_grid_preview",
      [](nb::handle size_mm, nb::handle dpi, nb::handle cols, nb::handle rows, nb::handle min_speed,
         nb::handle max_speed, nb::handle min_power, nb::handle max_power, nb::handle min_passes,
         nb::handle max_passes, nb::handle fixed_speed, nb::handle fixed_power, nb::handle shape_size,
         nb::handle spacing, nb::handle line_interval_mm, nb::handle mode, nb::handle grid_mode,
         nb::handle include_labels, nb::handle label_power_percent, nb::handle label_speed, nb::handle min_offset,
         nb::handle max_offset, nb::handle speed_unit_label, nb::handle speed_label_factor,
         nb::handle speed_label_precision) {
        // Converted before the grid parameters, so a bad dpi is met before a bad size_mm even
        // though it comes second in the signature.
        const double d = real("dpi", dpi);
        const PyGridSpec spec = read_spec(TOLVIK_GRID_NAMES);
        return preview(spec.core, d);
      },
      nb::arg("size_mm").none(), nb::arg("dpi").none() = 96.0, TOLVIK_GRID_TAIL_ARGS,
      nb::sig("def generate_material_test_grid_preview(size_mm, dpi=96.0, " TOLVIK_GRID_TAIL_SIG ")"));
  bind_spec(m);
}

}  // namespace tolvik::py

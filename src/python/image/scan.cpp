// tolvik.image.scan: scan lines on the global grid and power-row helpers.
#include "image/scan.hpp"

#include <nanobind/stl/string.h>

#include <string>

#include "python/bind/enum.hpp"
#include "python/bind/module.hpp"
#include "python/image/arrays.hpp"
#include "python/image/image.hpp"

namespace tolvik::py {

namespace ib = image_bind;
namespace core_scan = image::scan;

namespace {

// Exposes scan lines over pixel images, and the handling of power values along them, to Python.
// The helpers at the top turn tuples and sequences into core types and turn core results back into
// tuples and lists, so the bindings below mostly convert, call and convert back. A line produced
// by the generator is an object of the bound class, which can also be built by hand from the same
// five values. The enum and the line class are bound before the functions, and no state is kept
// between calls.
enum class ScanMode : int { SEGMENTED = 0, FULL_SWEEP = 1 };
// Wraps the enum value in a class type, which is what the enum helper and the name property below
// work with.
struct ScanModeBox {
  ScanMode value;
};

// A tuple of exactly N ints of type T.
template <std::size_t N, class T>
std::array<T, N> int_tuple(nb::handle obj) {
  // Only a real tuple or a subclass passes; a list of the right length is a TypeError.
  if (!PyTuple_Check(obj.ptr())) raise_type_error(not_instance_message(obj, "tuple"));
  // The length is checked before any item is read, so the loop below cannot index past the end.
  if (static_cast<std::size_t>(PyTuple_Size(obj.ptr())) != N)
    raise_type_error("expected a tuple of " + std::to_string(N) + " ints");
  std::array<T, N> v{};
  // Items are borrowed from the tuple, which the caller's argument keeps alive. Conversion stops
  // at the first item that fails.
  for (std::size_t i = 0; i < N; ++i) v[i] = ib::to_int<T>(PyTuple_GetItem(obj.ptr(), static_cast<Py_ssize_t>(i)));
  return v;
}

// Serves as a converter for arg, so that points and per-axis scales share one rule for what counts
// as a pair of floats.
core_scan::Vec2 pair(nb::handle obj) {
  const auto v = to_float_tuple<2>(obj);
  return {v[0], v[1]};
}

core_scan::Vec3 triple(nb::handle obj) {
  const auto v = to_float_tuple<3>(obj);
  return {v[0], v[1], v[2]};
}

// Accepts a sequence of two-item sequences, so [(1, 2), [3, 4]] gives two pixels, while an item of
// any other length is a TypeError. An empty sequence gives an empty vector.
std::vector<core_scan::Pixel> to_pixels(nb::handle obj) {
  // A str would pass the sequence test, so it is excluded by name.
  if (PyUnicode_Check(obj.ptr()) || !PySequence_Check(obj.ptr()))
    raise_type_error(not_instance_message(obj, "Sequence"));
  nb::object list = ib::as_list(obj);
  const Py_ssize_t n = PyList_Size(list.ptr());
  std::vector<core_scan::Pixel> out;
  out.reserve(static_cast<std::size_t>(n));
  for (Py_ssize_t k = 0; k < n; ++k) {
    // Borrowed from the list, unlike the coordinates below, which are new references.
    nb::handle item = PyList_GetItem(list.ptr(), k);
    if (!PySequence_Check(item.ptr()) || PySequence_Size(item.ptr()) != 2)
      raise_type_error("expected an (int, int) pair");
    // PySequence_GetItem hands over a new reference, and steal takes ownership without adding
    // another; borrowing here would leak one per coordinate.
    nb::object x = nb::steal(PySequence_GetItem(item.ptr(), 0)), y = nb::steal(PySequence_GetItem(item.ptr(), 1));
    // A null result means that the item's own access code raised, so the pending Python exception
    // is passed on.
    if (!x.is_valid() || !y.is_valid()) throw nb::python_error();
    out.emplace_back(ib::to_int<std::int32_t>(x), ib::to_int<std::int32_t>(y));
  }
  return out;
}

nb::tuple py_pair(core_scan::Vec2 v) { return nb::make_tuple(v.first, v.second); }

// Builds a fresh list of (x, y) tuples on each call, so a caller who changes it does not alter the
// source vector.
nb::list py_pixels(const std::vector<core_scan::Pixel>& pixels) {
  nb::list out;
  for (const auto& [x, y] : pixels) out.append(nb::make_tuple(x, y));
  return out;
}

nb::list py_floats(const std::vector<double>& v) {
  nb::list out;
  for (double x : v) out.append(x);
  return out;
}

void bind_scan_mode(nb::module_& m) {
  nb::object cls = member_enum::add<ScanModeBox, ScanMode>(
      m, "tolvik.image.scan", "ScanMode", {{"SEGMENTED", ScanMode::SEGMENTED}, {"FULL_SWEEP", ScanMode::FULL_SWEEP}},
      "Scan mode for raster operations.\n\n"
      "SEGMENTED: skip zero-power gaps within a scan line.\n"
      "FULL_SWEEP: emit the full line with power values, zeros included.");
  // The property is put on the class after it has been created, and it computes the name from the
  // stored value at each read.
  nb::handle(cls).attr("name") =
      nb::module_::import_("builtins").attr("property")(nb::cpp_function([](const ScanModeBox& b) -> std::string {
        // Any value other than SEGMENTED is reported as FULL_SWEEP, so a further enumerator would
        // need its own case here as well as an entry in the list above.
        return b.value == ScanMode::SEGMENTED ? "SEGMENTED" : "FULL_SWEEP";
      }));
}

void bind_scan_line(nb::module_& m) {
  nb::class_<core_scan::ScanLine> cls(m, "ScanLine",
                              "A single scan line with its pixel coverage and mm-space endpoints.\n\n"
                              "Produced by generate_scan_lines; holds a unique index on the global grid, its start "
                              "and end positions in mm and the pixels it intersects.");
  added_class(m, "ScanLine");
  cls.def(
      "__init__",
      [](core_scan::ScanLine* self, nb::handle index, nb::handle start_mm, nb::handle end_mm, nb::handle pixels,
         nb::handle line_interval_mm) {
        // Filled as a local first: if a conversion throws, self has not been constructed and the
        // partly filled line is cleaned up as usual.
        core_scan::ScanLine line;
        line.index = arg("index", ib::to_int<std::int64_t>, index);
        line.start_mm = arg("start_mm", pair, start_mm);
        line.end_mm = arg("end_mm", pair, end_mm);
        line.pixels = arg("pixels", to_pixels, pixels);
        line.line_interval_mm = arg("line_interval_mm", to_float, line_interval_mm);
        // nanobind passes raw storage for self, so the object must be constructed in place; plain
        // assignment would act on an object that does not exist yet. This comes last, when nothing
        // is left to convert.
        new (self) core_scan::ScanLine(std::move(line));
      },
      nb::arg("index").none(), nb::arg("start_mm").none(), nb::arg("end_mm").none(), nb::arg("pixels").none(),
      nb::arg("line_interval_mm").none(),
      nb::sig("def __init__(self, index, start_mm, end_mm, pixels, line_interval_mm)"));
  cls.def_prop_ro("index", [](const core_scan::ScanLine& l) { return l.index; });
  cls.def_prop_ro("start_mm", [](const core_scan::ScanLine& l) { return py_pair(l.start_mm); });
  cls.def_prop_ro("end_mm", [](const core_scan::ScanLine& l) { return py_pair(l.end_mm); });
  // Each read converts the whole vector again, so code that loops over the pixels should fetch the
  // list once. Appending to it leaves the line unchanged.
  cls.def_prop_ro("pixels", [](const core_scan::ScanLine& l) { return py_pixels(l.pixels); });
  cls.def_prop_ro("line_interval_mm", [](const core_scan::ScanLine& l) { return l.line_interval_mm; });
  cls.def("length_mm", &core_scan::ScanLine::length_mm, nb::sig("def length_mm(self)"));
  cls.def("direction", [](const core_scan::ScanLine& l) { return py_pair(l.direction()); }, nb::sig("def direction(self)"));
  cls.def(
      "pixel_to_mm",
      [](const core_scan::ScanLine& l, nb::handle px, nb::handle py, nb::handle pixels_per_mm) {
        const auto x = arg("px", ib::to_int<std::int32_t>, px);
        const auto y = arg("py", ib::to_int<std::int32_t>, py);
        // The scale is converted last, after both pixel indices, so a bad px or py is reported
        // ahead of it.
        return py_pair(l.pixel_to_mm(x, y, arg("pixels_per_mm", pair, pixels_per_mm)));
      },
      nb::arg("px").none(), nb::arg("py").none(), nb::arg("pixels_per_mm").none(),
      nb::sig("def pixel_to_mm(self, px, py, pixels_per_mm)"));
}

}  // namespace

void register_image_scan(Module& image) {
  Module m = new_module("scan");
  // Both classes go in ahead of the functions; generate_scan_lines needs ScanLine registered to be
  // able to cast its results.
  bind_scan_mode(m);
  bind_scan_line(m);
  def(
      m, "find_mask_bounding_box",
      [](nb::handle mask) -> nb::object {
        const ib::Image img = ib::read_image(mask);
        // Height comes before width here, the reverse of the order used by the dithering and
        // preprocessing calls; swapping them would misread any image that is not square.
        const auto box = core_scan::find_mask_bounding_box(img.pixels, img.height, img.width);
        // A missing box becomes None, so callers must test for it before unpacking four values.
        if (!box) return nb::none();
        // Both y limits come first, then both x limits.
        return nb::make_tuple(box->y_min, box->y_max, box->x_min, box->x_max);
      },
      nb::arg("mask").none(), nb::sig("def find_mask_bounding_box(mask)"));
  def(
      m, "find_segments",
      [](nb::handle values) {
        nb::list out;
        // Each pair from the core becomes one tuple in the list; when there are no pairs the list
        // is empty.
        for (const auto& [a, b] : core_scan::find_segments(ib::u8_from_tolist("values", values))) out.append(nb::make_tuple(a, b));
        return out;
      },
      nb::arg("values").none(), nb::sig("def find_segments(values)"));
  def(
      m, "line_pixels",
      [](nb::handle start, nb::handle end, nb::handle width, nb::handle height) {
        // The two declarators are evaluated in order, so start is converted before end.
        const core_scan::Vec2 s = arg("start", pair, start), e = arg("end", pair, end);
        const auto w = arg("width", ib::to_int<std::int32_t>, width);
        const auto h = arg("height", ib::to_int<std::int32_t>, height);
        return py_pixels(core_scan::line_pixels(s, e, w, h));
      },
      nb::arg("start").none(), nb::arg("end").none(), nb::arg("width").none(), nb::arg("height").none(),
      nb::sig("def line_pixels(start, end, width, height)"));
  def(
      m, "generate_scan_lines",
      [](nb::handle bbox, nb::handle image_size, nb::handle pixels_per_mm, nb::handle line_interval_mm,
         nb::handle direction_degrees, nb::handle offset_x_mm, nb::handle offset_y_mm, nb::handle global_center_mm) {
        const auto b = arg("bbox", int_tuple<4, std::int32_t>, bbox);
        const auto size = arg("image_size", int_tuple<2, std::int32_t>, image_size);
        const core_scan::Vec2 ppm = arg("pixels_per_mm", pair, pixels_per_mm);
        const double interval = arg("line_interval_mm", to_float, line_interval_mm);
        const double direction = arg("direction_degrees", to_float, direction_degrees);
        const double ox = arg("offset_x_mm", to_float, offset_x_mm), oy = arg("offset_y_mm", to_float, offset_y_mm);
        std::optional<core_scan::Vec2> centre;
        // None leaves the optional empty, which tells the core that no centre was given; this
        // differs from passing (0.0, 0.0).
        if (!global_center_mm.is_none()) centre = arg("global_center_mm", pair, global_center_mm);
        std::vector<core_scan::ScanLine> lines = core_scan::generate_scan_lines(core_scan::BBox{b[0], b[1], b[2], b[3]}, size[0], size[1], ppm,
                                                                interval, direction, ox, oy, centre);
        nb::list out;
        // Each line is moved into its Python object, which avoids copying its pixel vector. The
        // elements of lines are left moved-from and are not used again.
        for (auto& l : lines) out.append(nb::cast(std::move(l), nb::rv_policy::move));
        return out;
      },
      nb::arg("bbox").none(), nb::arg("image_size").none(), nb::arg("pixels_per_mm").none(),
      nb::arg("line_interval_mm").none(), nb::arg("direction_degrees").none() = 0.0,
      nb::arg("offset_x_mm").none() = 0.0, nb::arg("offset_y_mm").none() = 0.0,
      nb::arg("global_center_mm").none() = nb::none(),
      nb::sig("def generate_scan_lines(bbox, image_size, pixels_per_mm, line_interval_mm, direction_degrees=0.0, "
              "offset_x_mm=0.0, offset_y_mm=0.0, global_center_mm=None)"));
  def(
      m, "generate_horizontal_scan_positions",
      [](nb::handle y_min_px, nb::handle y_max_px, nb::handle height_px, nb::handle pixels_per_mm,
         nb::handle line_interval_mm, nb::handle offset_y_mm) {
        const auto y0 = arg("y_min_px", ib::to_int<std::int32_t>, y_min_px);
        const auto y1 = arg("y_max_px", ib::to_int<std::int32_t>, y_max_px);
        const auto h = arg("height_px", ib::to_int<std::int32_t>, height_px);
        const core_scan::Vec2 ppm = arg("pixels_per_mm", pair, pixels_per_mm);
        const double interval = arg("line_interval_mm", to_float, line_interval_mm);
        const double oy = arg("offset_y_mm", to_float, offset_y_mm);
        const auto [mm, px] = core_scan::generate_horizontal_scan_positions(y0, y1, h, ppm, interval, oy);
        // Two separate lists are returned, positions in mm first and in pixels second.
        return nb::make_tuple(py_floats(mm), py_floats(px));
      },
      nb::arg("y_min_px").none(), nb::arg("y_max_px").none(), nb::arg("height_px").none(),
      nb::arg("pixels_per_mm").none(), nb::arg("line_interval_mm").none(), nb::arg("offset_y_mm").none(),
      nb::sig("def generate_horizontal_scan_positions(y_min_px, y_max_px, height_px, pixels_per_mm, "
              "line_interval_mm, offset_y_mm)"));
  def(
      m, "resample_rows",
      [](nb::handle image, nb::handle y_coords_px) {
        const ib::Image img = ib::read_image(image);
        const std::vector<double> ys = ib::f64_from_tolist("y_coords_px", y_coords_px);
        // One output row per requested coordinate: 3 coordinates on an image 5 wide give shape (3,
        // 5), or 15 doubles.
        return ib::f64_array(core_scan::resample_rows(img.pixels, img.height, img.width, ys),
                             nb::make_tuple(ys.size(), img.width));
      },
      nb::arg("image").none(), nb::arg("y_coords_px").none(), nb::sig("def resample_rows(image, y_coords_px)"));
  def(
      m, "downsample_power_values",
      [](nb::handle power_values, nb::handle start_mm, nb::handle end_mm, nb::handle sample_interval_mm) {
        const std::vector<std::uint8_t> values = ib::u8_from_tolist("power_values", power_values);
        const core_scan::Vec2 s = arg("start_mm", pair, start_mm), e = arg("end_mm", pair, end_mm);
        const double interval = arg("sample_interval_mm", to_float, sample_interval_mm);
        core_scan::Downsampled d = core_scan::downsample_power_values(values, s, e, interval);
        // The values travel as bytes while the coordinates become two float lists. A bytes result
        // can be passed straight to extract_zero_power_segments, which has a direct path for it.
        return nb::make_tuple(nb::bytes(d.values.data(), d.values.size()), py_floats(d.xs), py_floats(d.ys));
      },
      nb::arg("power_values").none(), nb::arg("start_mm").none(), nb::arg("end_mm").none(),
      nb::arg("sample_interval_mm").none(),
      nb::sig("def downsample_power_values(power_values, start_mm, end_mm, sample_interval_mm)"));
  def(
      m, "extract_zero_power_segments",
      [](nb::handle start, nb::handle end, nb::handle power_values) {
        const core_scan::Vec3 s = arg("start", triple, start), e = arg("end", triple, end);
        std::vector<std::uint8_t> values;
        // Bytes can be copied in one block; other inputs take the element-wise conversion below.
        if (PyBytes_Check(power_values.ptr())) {
          const auto* p = reinterpret_cast<const std::uint8_t*>(PyBytes_AsString(power_values.ptr()));
          // The length comes from the object and not from a terminator, so zero bytes inside the
          // data are kept. That matters here, because zeros are the values being looked for.
          values.assign(p, p + PyBytes_Size(power_values.ptr()));
        } else {
          values = ib::u8_from_tolist("power_values", power_values);
        }
        nb::list out;
        // The result is one flat list of numbers, with each float widened to the double that a
        // Python float holds.
        for (float v : core_scan::extract_zero_power_segments(s, e, values)) out.append(double(v));
        return out;
      },
      nb::arg("start").none(), nb::arg("end").none(), nb::arg("power_values").none(),
      nb::sig("def extract_zero_power_segments(start, end, power_values)"));
  add_submodule(image, m);
  enter_sys_modules("tolvik.image.scan", m);
}

}  // namespace tolvik::py

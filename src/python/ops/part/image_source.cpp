// tolvik.ops.part.image_source: the in-memory and the lazy image source.
#include "python/ops/part/image_source.hpp"

#include <nanobind/stl/pair.h>
#include <nanobind/stl/string.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "lib/error.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/module.hpp"
#include "python/bind/numpy.hpp"
#include "python/bind/sequence.hpp"
#include "python/bind/state_bytes.hpp"
#include "python/ops/part/part_bind.hpp"

namespace tolvik::py::ops_part {

namespace {

// The pixels of `img.write_to_memory()`, or nothing (no error left pending).
std::optional<std::vector<std::uint8_t>> memory_of(nb::handle img) {
  // Attribute lookup, call and conversion all sit inside the try, so an object without
  // write_to_memory ends as nullopt just as a failing call does.
  try {
    nb::object data = img.attr("write_to_memory")();
    return try_to_bytes(data);
  } catch (nb::python_error&) {
    return std::nullopt;  // dropping the error clears it
  }
}

// Copies the pixels into a new Python object, so the interpreter lock must be held.
nb::bytes to_bytes(const std::vector<std::uint8_t>& v) {
  return nb::bytes(reinterpret_cast<const char*>(v.data()), v.size());
}

// The common slab read of both classes: a zero-filled buffer of the clamped
// rows filled by the core. A failed read of a non-empty range is an error,
// never a buffer of zeros passed off as pixels.
nb::bytes slab(ImageSource& src, const char* kind, nb::handle y_start, nb::handle y_end) {
  const std::uint32_t y0 = arg("y_start", to_u32, y_start);
  const std::uint32_t y1_req = arg("y_end", to_u32, y_end);
  const auto [w, h] = src.dimensions();
  // Clamping applies to the end row only: with height 100, rows 90..120 become 90..100.
  const std::uint32_t y1 = std::min(y1_req, h);
  // Catches empty, reversed and out-of-range requests: with height 10, rows 12..20 clamp to 12..10
  // and give empty bytes. Past this line y0 < y1, so the unsigned subtractions below cannot wrap.
  if (y0 >= y1) return nb::bytes("", 0);
  // The row count is widened before the multiplication: 70000 rows of 70000 pixels need 4.9e9
  // bytes, more than 32 bits can hold.
  std::vector<std::uint8_t> buf(static_cast<std::size_t>(y1 - y0) * w, 0);
  const std::uint32_t rows = src.read_slab(y0, y1, buf);
  if (rows != y1 - y0) {
    const std::string msg = std::string(kind) + ".read_slab: failed to read rows " + std::to_string(y0) + ".." +
                            std::to_string(y1) + " (got " + std::to_string(rows) + " rows)";
    // The error must be pending before nb::python_error is constructed, because its constructor
    // picks up the current Python error.
    PyErr_SetString(PyExc_RuntimeError, msg.c_str());
    throw nb::python_error();
  }
  return to_bytes(buf);
}

WholeImageSource whole_from_array(nb::handle image) {
  U8Image img = read_u8_image(image);
  if (img.width == 0 || img.height == 0) throw lib::ValueError("WholeImageSource: image has zero dimension");
  // Must come before the narrowing casts below, which would keep only the low 32 bits: a width of
  // 4294967297 would turn into 1.
  if (img.width > std::numeric_limits<std::uint32_t>::max() || img.height > std::numeric_limits<std::uint32_t>::max())
    throw lib::ValueError("WholeImageSource: image is too large");
  return WholeImageSource(std::move(img.pixels), static_cast<std::uint32_t>(img.width),
                          static_cast<std::uint32_t>(img.height));
}

// The image may refer back to the source (a method's globals holding it), so
// the source takes part in garbage collection.
int vips_traverse(PyObject* self, visitproc visit, void* arg) {
  // Until the C++ object has been constructed in the instance, its fields must not be read.
  if (!nb::inst_ready(self)) return 0;
  // Py_VISIT expands to code that uses variables named visit and arg, so these parameter names
  // have to stay. It skips a null pointer, which is what vips_clear leaves behind.
  Py_VISIT(nb::inst_ptr<VipsChunkSource>(self)->vips_image);
  // An instance of a heap type holds a reference to its type, and since Python 3.9 the collector
  // expects that reference to be visited too.
  Py_VISIT(Py_TYPE(self));
  return 0;
}

int vips_clear(PyObject* self) {
  // Py_CLEAR nulls the field before it drops the reference, so code run by the release never sees
  // a stale pointer. The destructor then finds null and does not release a second time, and later
  // reads report no data.
  if (nb::inst_ready(self)) Py_CLEAR(nb::inst_ptr<VipsChunkSource>(self)->vips_image);
  return 0;
}

// Handed to nb::type_slots when VipsChunkSource is bound; the zero entry ends the table.
PyType_Slot g_vips_slots[] = {{Py_tp_traverse, reinterpret_cast<void*>(&vips_traverse)},
                              {Py_tp_clear, reinterpret_cast<void*>(&vips_clear)},
                              {0, nullptr}};

// The members both classes share; `kind` is the class name.
template <class Source>
void bind_common(nb::class_<Source>& cls, const char* kind) {
  // The repr lambda keeps `kind` as a bare pointer, so it must outlive the class; both callers
  // pass a string literal.
  cls.def_prop_ro("width", [](const Source& s) { return s.width; }, "Pixels per row.")
      .def_prop_ro("height", [](const Source& s) { return s.height; }, "Rows.")
      .def_prop_ro("dimensions", [](const Source& s) { return s.dimensions(); }, "(width, height).")
      .def(
          "is_cancelled", [](const Source&) { return false; }, nb::sig("def is_cancelled(self)"), "Always False.")
      .def("__repr__", [kind](const Source& s) {
        return std::string(kind) + "(width=" + std::to_string(s.width) + ", height=" + std::to_string(s.height) +
               ")";
      });
}

}  // namespace

// The size is recorded once here and later reads rely on it rather than asking the image again.
// Nothing is checked, so the caller validates the size first.
VipsChunkSource::VipsChunkSource(nb::handle image, std::uint64_t threshold, std::uint32_t w, std::uint32_t h)
    : vips_image(image.inc_ref().ptr()), threshold_bytes(threshold), width(w), height(h) {}

// Delegates to the main constructor so that the copy takes a reference of its own. A member-wise
// copy would leave two destructors releasing a single reference. As this changes a Python
// reference count, copying needs the interpreter lock.
VipsChunkSource::VipsChunkSource(const VipsChunkSource& o)
    : VipsChunkSource(o.vips_image, o.threshold_bytes, o.width, o.height) {}

// A null image means that the reference has already been released by vips_clear, so there is
// nothing left to drop.
VipsChunkSource::~VipsChunkSource() {
  // After finalisation there is no interpreter to release into.
  if (!vips_image || !Py_IsInitialized()) return;
  // Re-entrant: at once on a thread holding the lock, else once this thread
  // gets it (reads on worker threads take it the same way).
  PyGILState_STATE s = PyGILState_Ensure();
  Py_DECREF(vips_image);
  PyGILState_Release(s);
}

std::optional<std::vector<std::uint8_t>> VipsChunkSource::read_all() {
  // At one byte per pixel this is also the size in bytes, and widening first keeps the product of
  // two 32-bit sizes within 64 bits. The limit is inclusive: with a threshold of 256 MiB,
  // 268435456 bytes, an image of 16384 x 16384 is exactly that size and is still read.
  const std::uint64_t n = static_cast<std::uint64_t>(width) * height;
  if (n > threshold_bytes || !vips_image) return std::nullopt;
  // The image is reached through Python calls, so a worker thread needs the lock here; acquiring
  // it again on a thread that already holds it is allowed.
  nb::gil_scoped_acquire gil;
  auto data = memory_of(vips_image);
  if (!data || data->size() < n) return std::nullopt;
  // Surplus bytes are dropped, so a caller gets exactly width * height bytes or nothing.
  data->resize(n);
  return data;
}

std::uint32_t VipsChunkSource::read_slab(std::uint32_t y_start, std::uint32_t y_end, std::span<std::uint8_t> dst) {
  // Clamps here as well, because C++ callers reach this method without going through slab().
  const std::uint32_t y1 = std::min(y_end, height);
  if (y_start >= y1) return 0;
  const std::uint32_t rows = y1 - y_start;
  const std::uint64_t need = static_cast<std::uint64_t>(rows) * width;
  // A buffer that is too small is refused before Python is called; `need` for rows 10..20 of a
  // 100-pixel-wide image is 1000 bytes.
  if (dst.size() < need || !vips_image) return 0;
  nb::gil_scoped_acquire gil;
  std::optional<std::vector<std::uint8_t>> data;
  try {
    // The arguments are left, top, width and height: the crop starts at column 0, spans the full
    // width and takes `rows` rows, not an end row.
    nb::object crop = nb::handle(vips_image).attr("crop")(0, y_start, width, rows);
    data = memory_of(crop);
  } catch (nb::python_error&) {
    // Handles a failing crop; memory_of deals with its own Python errors and reports them as
    // nullopt.
    return 0;
  }
  if (!data || data->size() < need) return 0;
  // The only write to dst, placed after every check so that a failed read leaves the buffer as it
  // was. Just `need` bytes are copied even if the image returned more.
  std::memcpy(dst.data(), data->data(), need);
  return rows;
}

void register_image_source(Module& pkg) {
  Module m = new_module("image_source", "In-memory and lazy sources of pixel data for raster/shrinkwrap assemblers.");
  const char* mod_name = "tolvik.ops.part.image_source";

  nb::class_<WholeImageSource> whole(m, "WholeImageSource",
                                     "An image held in memory: one byte per pixel, rows top to bottom.");
  whole
      .def(
          "__init__", [](WholeImageSource* self, nb::handle image) { new (self) WholeImageSource(whole_from_array(image)); },
          nb::arg("image").none(), nb::sig("def __init__(self, image)"),
          "Copy a 2-D array-like (numpy.asarray, cast to uint8 as numpy casts).\n\n"
          ":param image: Array of shape (height, width).\n"
          ":raises ValueError: The array is not 2-D or has a zero dimension.")
      .def(
          "read_slab",
          [](WholeImageSource& s, nb::handle y_start, nb::handle y_end) {
            return slab(s, "WholeImageSource", y_start, y_end);
          },
          nb::arg("y_start").none(), nb::arg("y_end").none(), nb::sig("def read_slab(self, y_start, y_end)"),
          "Rows [y_start, min(y_end, height)) as bytes; empty when that range is empty.\n\n"
          ":param y_start: First row.\n:param y_end: End row (exclusive), clamped to the height.")
      .def(
          "read_all", [](WholeImageSource& s) { return to_bytes(s.pixels); }, nb::sig("def read_all(self)"),
          "A copy of all pixels, width * height bytes.");
  // Pickled as its size and pixels, so that a Part with an image travels to
  // worker processes.
  whole
      .def(
          "__getstate__",
          [](const WholeImageSource& s) { return nb::make_tuple(s.width, s.height, to_bytes(s.pixels)); },
          nb::sig("def __getstate__(self)"))
      .def(
          "__setstate__",
          [](nb::handle self, nb::handle state) {
            const auto bad = [] {
              throw lib::ValueError("WholeImageSource.__setstate__: the state is not one written by __getstate__");
            };
            // The order of the tests matters: state[2] may be indexed only once the state is known
            // to be a tuple of three.
            if (!nb::isinstance<nb::tuple>(state) || nb::len(state) != 3 || !PyBytes_Check(nb::handle(state[2]).ptr()))
              bad();
            const auto w = nb::cast<std::uint32_t>(state[0]), h = nb::cast<std::uint32_t>(state[1]);
            nb::bytes data = nb::borrow<nb::bytes>(state[2]);
            // Ties the pixels to the stated size, which later reads rely on: width 3 and height 2
            // must come with 6 bytes.
            if (data.size() != static_cast<std::size_t>(w) * h) bad();
            const auto* b = static_cast<const std::uint8_t*>(data.data());
            // The vector copies the pixels, so the new source does not depend on the bytes object
            // in the state.
            set_instance_state(self, WholeImageSource(std::vector<std::uint8_t>(b, b + data.size()), w, h));
          },
          nb::arg("state").none(), nb::sig("def __setstate__(self, state)"));
  bind_common(whole, "WholeImageSource");
  // Pickle finds the class through this name, which must match the key entered in sys.modules at
  // the end.
  whole.attr("__module__") = mod_name;
  added_class(m, "WholeImageSource");

  nb::class_<VipsChunkSource> vips(m, "VipsChunkSource", "A pyvips image read lazily in slabs of rows.",
                                   nb::type_slots(g_vips_slots));
  vips.def(
          "__init__",
          [](VipsChunkSource* self, nb::handle image, nb::handle threshold_mb) {
            // The threshold is converted before any attribute of the image is read, so a bad
            // threshold is reported first.
            const std::uint64_t mb = arg("in_memory_threshold_mb", to_u64, threshold_mb);
            // A missing attribute is the argument error; conversion errors propagate unchanged.
            const std::uint32_t bands = to_u32(attr_arg("vips_image", image, "bands"));
            // The reads count one byte per pixel; with three bands, rows * width would cover only
            // a third of the data.
            if (bands != 1)
              throw lib::ValueError("VipsChunkSource expects a single-band image, got " + std::to_string(bands) +
                                    " bands \u2014 convert with image.colourspace(\"b-w\").cast(\"uchar\")");
            const std::uint32_t w = to_u32(attr_arg("vips_image", image, "width"));
            const std::uint32_t h = to_u32(attr_arg("vips_image", image, "height"));
            if (w == 0 || h == 0) throw lib::ValueError("VipsChunkSource: image has zero dimension");
            // Saturates: a huge threshold never wraps into a tiny one.
            constexpr std::uint64_t kMiB = 1'048'576;
            // Dividing first finds the overflow without causing it: 17592186044415 MiB is the
            // largest value multiplied, while one more would give 2^64 and wrap to 0.
            const std::uint64_t bytes =
                mb > std::numeric_limits<std::uint64_t>::max() / kMiB ? std::numeric_limits<std::uint64_t>::max()
                                                                      : mb * kMiB;
            // Constructed in place only after every check has passed, so a refused argument leaves
            // no C++ object behind.
            new (self) VipsChunkSource(image, bytes, w, h);
          },
          nb::arg("vips_image").none(), nb::arg("in_memory_threshold_mb").none() = 256,
          nb::sig("def __init__(self, vips_image, in_memory_threshold_mb=256)"),
          "Wrap a single-band 8-bit pyvips image (any object with bands, width, height,\n"
          "crop and write_to_memory).\n\n"
          ":param vips_image: The image; a new reference is kept.\n"
          ":param in_memory_threshold_mb: Largest image (MiB) that read_all materialises; default 256.\n"
          ":raises ValueError: Not single-band, or a zero dimension.")
      .def(
          "read_slab",
          [](VipsChunkSource& s, nb::handle y_start, nb::handle y_end) {
            return slab(s, "VipsChunkSource", y_start, y_end);
          },
          nb::arg("y_start").none(), nb::arg("y_end").none(), nb::sig("def read_slab(self, y_start, y_end)"),
          "Rows [y_start, min(y_end, height)) as bytes, cropped from the image; empty when\n"
          "that range is empty.\n\n"
          ":param y_start: First row.\n:param y_end: End row (exclusive), clamped to the height.\n"
          ":raises RuntimeError: The image gave no (or too little) data for the rows.")
      .def(
          "read_all",
          [](VipsChunkSource& s) -> nb::object {
            // Unlike slab(), a failure is not raised here: an image above the threshold and one
            // that could not be read both give None.
            auto data = s.read_all();
            if (!data) return nb::none();
            return to_bytes(*data);
          },
          nb::sig("def read_all(self)"),
          "All pixels as bytes, or None above the threshold or when the image gives too little data.");
  bind_common(vips, "VipsChunkSource");
  vips.attr("__module__") = mod_name;
  added_class(m, "VipsChunkSource");

  add_submodule(pkg, m);
  // Lets Python import the submodule by its dotted name, not just reach it as an attribute of the
  // package.
  enter_sys_modules(mod_name, m);
}

}  // namespace tolvik::py::ops_part

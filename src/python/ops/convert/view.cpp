// tolvik.ops.convert.view: preview bitmaps of an Ops, one at a time, into a
// caller's array, or many at once on the worker pool.
#include <nanobind/ndarray.h>
#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>

#include <array>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lib/pool.hpp"
#include "ops/convert/view.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/module.hpp"
#include "python/bind/numpy.hpp"
#include "python/ops/convert/preview_specs.hpp"
#include "python/ops/ops_support.hpp"
#include "python/registry.hpp"

namespace tolvik::py {

namespace {

namespace core_convert = ops::convert;
using ops::container::Ops;

// Renders Ops into pixel buffers for Python and drops the GIL while the core draws. Arguments are
// checked and converted under the lock, and Python objects are built from the results once it is
// held again. A single render returns a new array, the in-place form draws into an array whose
// buffer stays exported during the call, and the batch form copies its jobs out of the list before
// spreading them over the pool.
[[noreturn]] void raise(PyObject* type, const char* msg) {
  PyErr_SetString(type, msg);
  throw nb::python_error();
}

// Owns a reference to a Python array, so it has to be created, copied and destroyed with the GIL
// held.
struct PyRenderResult {
  nb::object bitmap;
  std::array<double, 4> bbox_mm{};
  std::pair<double, double> effective_ppm{};
};

// The bitmap array adopts the rendered bytes.
nb::object wrap_result(std::optional<core_convert::RenderResult>&& r) {
  // An empty optional from the renderer becomes None, not an error.
  if (!r) return nb::none();
  // Rows come first in the shape: a 640 wide, 480 high render gives (480, 640, 4). Just the pixels
  // are moved out, so the other fields can still be read below.
  nb::object arr = adopt_array(std::move(r->pixels),
                               {static_cast<std::size_t>(r->height_px), static_cast<std::size_t>(r->width_px), 4});
  return nb::cast(PyRenderResult{std::move(arr), r->bbox_mm, r->effective_ppm});
}

// The caller's bitmap, held exported (so it cannot be resized) while drawn into.
class BitmapBuffer {
 public:
  explicit BitmapBuffer(nb::handle obj) {
    // The request does not ask for write access, so a read-only array gets through here and meets
    // its own message further down.
    if (!is_ndarray(obj) || PyObject_GetBuffer(obj.ptr(), &buf_, PyBUF_RECORDS_RO | PyBUF_FORMAT) != 0) {
      // Drops whatever error the buffer request left, so that the TypeError below replaces it.
      PyErr_Clear();
      raise(PyExc_TypeError, "bitmap must be a numpy.uint8 3-D array");
    }
    held_ = true;
    // A null format means unsigned bytes in the buffer protocol, hence the "B".
    const std::string fmt = buf_.format ? buf_.format : "B";
    // Byte-order prefixes mean nothing for one-byte items, so these spellings are equal. Signed
    // bytes and bools also have size 1 and are refused by their format.
    if (buf_.ndim != 3 || buf_.itemsize != 1 || (fmt != "B" && fmt != "=B" && fmt != "<B" && fmt != "|B"))
      raise(PyExc_TypeError, "bitmap must be a numpy.uint8 3-D array");
    if (buf_.shape[0] <= 0 || buf_.shape[1] <= 0 || buf_.shape[2] != 4)
      raise(PyExc_ValueError, "bitmap must have shape (H, W, 4) with H, W > 0");
    // bytes() hands out one flat span in which pixel (y, x) starts at (y * width + x) * 4. A view
    // with gaps, such as every second column, would break that sum.
    if (!PyBuffer_IsContiguous(&buf_, 'C')) raise(PyExc_ValueError, "bitmap must be C-contiguous");
    if (buf_.readonly) raise(PyExc_ValueError, "bitmap must be writable");
  }
  ~BitmapBuffer() {
    if (held_) PyBuffer_Release(&buf_);
  }
  // A copy would release the same export a second time.
  BitmapBuffer(const BitmapBuffer&) = delete;
  BitmapBuffer& operator=(const BitmapBuffer&) = delete;
  std::size_t height() const { return static_cast<std::size_t>(buf_.shape[0]); }
  std::size_t width() const { return static_cast<std::size_t>(buf_.shape[1]); }
  // Covers the whole bitmap, so a 2 by 3 one gives 24 bytes. The span is valid as long as this
  // object holds the export.
  std::span<std::uint8_t> bytes() const {
    return {static_cast<std::uint8_t*>(buf_.buf), height() * width() * 4};
  }

 private:
  Py_buffer buf_{};
  bool held_ = false;
};

nb::object render_ops_py(nb::handle ops, nb::handle spec) {
  ops_class::OpsArg src;
  ops_class::take_ops_arg("ops", ops, src);
  const core_convert::ViewSpec& s = convert::view_spec_arg("spec", spec);
  // Declared outside the block so that the result outlives the unlocked section.
  std::optional<core_convert::RenderResult> r;
  {
    // The inner scope ends before wrap_result, which creates Python objects and needs the GIL
    // back. Nothing inside may touch Python.
    nb::gil_scoped_release unlocked;
    r = core_convert::render_ops(*src.ops, s);
  }
  return wrap_result(std::move(r));
}

bool render_ops_into_py(nb::handle ops, nb::handle spec, nb::handle bitmap, nb::handle view_bbox) {
  ops_class::OpsArg src;
  ops_class::take_ops_arg("ops", ops, src);
  const core_convert::ViewSpec& s = convert::view_spec_arg("spec", spec);
  const std::array<double, 4> bbox = arg("view_bbox", to_exact_tuple<4>, view_bbox);
  // Taken after the other arguments have been converted, so a bad spec or view_bbox is reported
  // before the bitmap is looked at.
  BitmapBuffer buf(bitmap);
  // Declared last so that it is destroyed first: the GIL is held again before buf releases its
  // export.
  nb::gil_scoped_release unlocked;
  return core_convert::render_ops_into(*src.ops, s, buf.bytes(), buf.width(), buf.height(), bbox);
}

nb::list render_ops_batch_py(nb::handle items) {
  // Called just for its type check and the argument name in the error, so the 0 has no meaning.
  arg(
      "items",
      [](nb::handle h) {
        if (!PyList_Check(h.ptr())) raise_type_error(not_instance_message(h, "list"));
        return 0;
      },
      items);
  const Py_ssize_t n = PyList_Size(items.ptr());
  // Holds copies, so the workers touch neither the Python list nor its tuples once the GIL is
  // released.
  std::vector<std::pair<Ops, core_convert::ViewSpec>> jobs;
  jobs.reserve(static_cast<std::size_t>(n));
  for (Py_ssize_t k = 0; k < n; ++k) {
    nb::handle item = PyList_GetItem(items.ptr(), k);
    if (!PyTuple_Check(item.ptr())) raise_type_error(not_instance_message(item, "tuple"));
    // A tuple with fewer than two items raises IndexError from here. Items past the second are
    // ignored.
    PyObject* first = PyTuple_GetItem(item.ptr(), 0);
    if (!first) throw nb::python_error();
    PyObject* second = PyTuple_GetItem(item.ptr(), 1);
    if (!second) throw nb::python_error();
    if (!nb::isinstance<Ops>(first)) raise_type_error(not_instance_message(first, "Ops"));
    if (!nb::isinstance<core_convert::ViewSpec>(second)) raise_type_error(not_instance_message(second, "ViewSpec"));
    const Ops& o = ready_cast<const Ops>(nb::handle(first));
    // Lasts for this round alone, which covers the copy on the next line.
    ops_class::SharedBorrow borrow(&o);
    jobs.emplace_back(o, ready_cast<const core_convert::ViewSpec>(nb::handle(second)));  // shares the command list
  }
  // One slot per job: threads write to different elements, so no lock is needed and the input
  // order is kept.
  std::vector<std::optional<core_convert::RenderResult>> results(jobs.size());
  // An exception must not cross the pool (its runtime is not the module's):
  // each item keeps its own, and the first one is raised afterwards.
  std::vector<std::exception_ptr> errors(jobs.size());
  {
    nb::gil_scoped_release unlocked;
    lib::PoolUse use;
    use.arena().execute([&] {
      // Grain size 1 lets the range split down to single renders, so one slow item need not hold
      // up neighbours in its chunk.
      tbb::parallel_for(tbb::blocked_range<std::size_t>(0, jobs.size(), 1), [&](const auto& range) {
        // The try sits inside the loop, so a failing item does not stop those after it.
        for (std::size_t k = range.begin(); k != range.end(); ++k) try {
            results[k] = core_convert::render_ops(jobs[k].first, jobs[k].second);
          } catch (...) {
            errors[k] = std::current_exception();
          }
      });
    });
  }
  jobs.clear();
  // The lowest index wins, not the earliest failure: if items 2 and 5 fail, the error of item 2 is
  // raised and the finished bitmaps are dropped.
  for (const std::exception_ptr& e : errors)
    if (e) std::rethrow_exception(e);
  nb::list out;
  // Entry k belongs to items[k], and a render without a result leaves None in its place.
  for (auto& r : results) out.append(wrap_result(std::move(r)));
  return out;
}

}  // namespace

void register_ops_convert_view(Module& convert) {
  Module m = new_module("view",
                        "Rasterise Ops into premultiplied ARGB32 bitmaps on the worker pool.\n\n"
                        "Offers the free functions (render_ops, render_ops_batch, render_ops_into) and,\n"
                        "for the pipeline, the encoder spec class tolvik.ops.convert.ViewSpec.");
  // Bound without a constructor, so Python code gets instances just from the render functions.
  nb::class_<PyRenderResult> c(m, "RenderResult",
                               "Result of render_ops: the premultiplied ARGB32 bitmap as a (H, W, 4) numpy\n"
                               "uint8 array in byte order B, G, R, A, with the bbox and the effective pixels\n"
                               "per millimetre applied by the renderer.");
  added_class(m, "RenderResult");
  c.def_prop_ro(
      "bitmap", [](const PyRenderResult& r) { return r.bitmap; },
      "``(H, W, 4)`` ARGB32 bitmap (BGRA on little-endian).");
  c.def_prop_ro(
      "bbox_mm",
      [](const PyRenderResult& r) { return nb::make_tuple(r.bbox_mm[0], r.bbox_mm[1], r.bbox_mm[2], r.bbox_mm[3]); },
      "Geometry bbox in mm as ``(min_x, min_y, max_x, max_y)``.");
  c.def_prop_ro(
      "effective_ppm",
      [](const PyRenderResult& r) { return nb::make_tuple(r.effective_ppm.first, r.effective_ppm.second); },
      "Effective pixels-per-mm applied by the renderer after\nclamping to ``max_dimension_px`` / "
      "``max_total_pixels``.");
  // none() lets None reach the wrapper, whose own checks then produce the error for a missing
  // spec.
  def(m, "render_ops", &render_ops_py, nb::arg("ops").none(), nb::arg("spec").none(),
      nb::sig("def render_ops(ops, spec)"));
  def(m, "render_ops_batch", &render_ops_batch_py, nb::arg("items").none(), nb::sig("def render_ops_batch(items)"));
  def(m, "render_ops_into", &render_ops_into_py, nb::arg("ops").none(), nb::arg("spec").none(),
      nb::arg("bitmap").none(), nb::arg("view_bbox").none(),
      nb::sig("def render_ops_into(ops, spec, bitmap, view_bbox)"));
  add_submodule(convert, m);
  enter_sys_modules("tolvik.ops.convert.view", m);
}

}  // namespace tolvik::py

// tolvik.image.composite: views blended over a canvas, without the interpreter lock.
#include "image/composite.hpp"

#include <nanobind/stl/string.h>

#include <cstring>
#include <limits>
#include <string>
#include <tuple>

#include "python/bind/module.hpp"
#include "python/bind/numpy.hpp"
#include "python/image/arrays.hpp"
#include "python/image/image.hpp"

namespace tolvik::py {

namespace ib = image_bind;
namespace core_composite = image::composite;

namespace {

// PyErr_SetString copies the text into a Python string, so callers may pass c_str() of a
// temporary.
[[noreturn]] void raise(PyObject* kind, const char* msg) {
  PyErr_SetString(kind, msg);
  throw nb::python_error();
}

// (H, W) of a uint8 (H, W, 4) array with H, W > 0; `what` names it in the messages.
std::pair<std::uint32_t, std::uint32_t> bitmap_shape(nb::handle a, const std::string& what) {
  // The type string must match exactly: bool ("|b1") and int8 ("|i1") are refused although they
  // are one byte wide too. The dimension count is tested here so that shape[0] to shape[2] exist
  // below.
  if (!is_ndarray(a) || nb::cast<std::string>(a.attr("dtype").attr("str")) != "|u1" ||
      nb::cast<std::size_t>(a.attr("ndim")) != 3)
    raise(PyExc_TypeError, (what + " must be a numpy.uint8 3-D array").c_str());
  nb::tuple shape = nb::borrow<nb::tuple>(a.attr("shape"));
  const auto h = nb::cast<std::size_t>(shape[0]), w = nb::cast<std::size_t>(shape[1]);
  // The bound makes the narrowing casts at the end lossless; a side beyond it is reported with the
  // same shape message.
  constexpr std::size_t kMax = std::numeric_limits<std::uint32_t>::max();
  if (nb::cast<std::size_t>(shape[2]) != 4 || h == 0 || w == 0 || h > kMax || w > kMax)
    raise(PyExc_ValueError, (what + " must have shape (H, W, 4) with H, W > 0").c_str());
  return {static_cast<std::uint32_t>(h), static_cast<std::uint32_t>(w)};
}

// The source's errors carry their stated texts; the others name `views`.
core_composite::View to_view(nb::handle item) {
  if (!PyTuple_Check(item.ptr()))
    arg("views", [](nb::handle o) -> int { raise_type_error(not_instance_message(o, "tuple")); }, item);
  if (PyTuple_Size(item.ptr()) != 5)
    raise(PyExc_ValueError, "each view must be a tuple (source, dst_x, dst_y, scale_x, scale_y)");
  // A borrowed reference: the tuple in `item` keeps the source alive during the call.
  nb::handle source = PyTuple_GetItem(item.ptr(), 0);
  core_composite::View v;
  // bitmap_shape returns height first, and the tie has to keep that order.
  std::tie(v.height, v.width) = bitmap_shape(source, "source");
  auto number = [&](Py_ssize_t k) { return arg("views", to_float, PyTuple_GetItem(item.ptr(), k)); };
  v.dst_x = number(1);
  v.dst_y = number(2);
  v.scale_x = number(3);
  v.scale_y = number(4);
  // Strided sources are read through a packed copy.
  nb::object packed = ib::numpy().attr("ascontiguousarray")(source);
  Py_buffer buf;
  if (PyObject_GetBuffer(packed.ptr(), &buf, PyBUF_C_CONTIGUOUS) != 0) throw nb::python_error();
  // buf.len is H * W * 4 bytes, so a 2 by 3 source gives 24. The copy is needed even for a packed
  // source, where `packed` is the caller's own array: the core reads the pixels without the
  // interpreter lock, when Python code may change that array.
  v.pixels.resize(static_cast<std::size_t>(buf.len));
  std::memcpy(v.pixels.data(), buf.buf, v.pixels.size());
  PyBuffer_Release(&buf);
  return v;
}

std::vector<core_composite::View> to_views(nb::handle obj) {
  nb::object it = nb::steal(PyObject_GetIter(obj.ptr()));
  if (!it.is_valid()) {
    // The interpreter's own "not iterable" error is replaced by the argument error naming `views`.
    PyErr_Clear();
    arg("views", [](nb::handle o) -> int { raise_type_error(not_instance_message(o, "Iterable")); }, obj);
  }
  std::vector<core_composite::View> views;
  while (nb::object item = nb::steal(PyIter_Next(it.ptr()))) views.push_back(to_view(item));
  // PyIter_Next returns null both at the end and on failure; only the pending exception tells them
  // apart. Without this test an iterator that raises midway would pass for a shorter list of
  // views.
  if (PyErr_Occurred()) throw nb::python_error();
  return views;
}

}  // namespace

// Registers composite_views_into, which checks the target, copies the views and then blends with
// the lock released. The none() marks let None through to the function, so it meets bitmap_shape
// or to_views and gets their messages.
void register_image_composite(Module& image) {
  Module m = new_module("composite");
  def(
      m, "composite_views_into",
      [](nb::handle target, nb::handle views) {
        const auto [h, w] = bitmap_shape(target, "target");
        // Both flags are tested by hand so the caller gets these ValueErrors, not the BufferError
        // that the buffer request below would raise.
        if (!nb::cast<bool>(target.attr("flags").attr("writeable")))
          raise(PyExc_ValueError, "target must be writeable");
        if (!nb::cast<bool>(target.attr("flags").attr("c_contiguous")))
          raise(PyExc_ValueError, "target must be C-contiguous");
        // The views are read before the target's buffer is requested: a bad view throws with the
        // target unchanged and no buffer to release.
        const std::vector<core_composite::View> vs = to_views(views);
        Py_buffer buf;
        // The held buffer keeps the target's memory in place while the core writes to it.
        if (PyObject_GetBuffer(target.ptr(), &buf, PyBUF_WRITABLE | PyBUF_C_CONTIGUOUS) != 0) throw nb::python_error();
        std::span<std::uint8_t> px(static_cast<std::uint8_t*>(buf.buf), static_cast<std::size_t>(buf.len));
        try {
          // Declared inside the try block on purpose: its destructor takes the lock back before
          // the catch block or the code after it runs, and PyBuffer_Release needs the lock.
          // Nothing in this scope touches a Python object.
          nb::gil_scoped_release unlocked;
          // The core takes width before height, the reverse of the pair from bitmap_shape. The
          // span holds h * w * 4 bytes.
          core_composite::composite_views_into(px, w, h, vs);
        } catch (...) {
          // The buffer is released on this path too, or the target would stay exported and numpy
          // would refuse to resize it. The exception then goes on to the binding layer.
          PyBuffer_Release(&buf);
          throw;
        }
        PyBuffer_Release(&buf);
      },
      nb::arg("target").none(), nb::arg("views").none(), nb::sig("def composite_views_into(target, views)"),
      "Composite several ARGB32 bitmaps into a target buffer with per-view positioning and scaling.\n\n"
      "Each source is placed at (dst_x, dst_y) in target pixel coordinates and scaled by\n"
      "(scale_x, scale_y); nearest-neighbour sampling; alpha blending follows the premultiplied\n"
      "\"over\" operator. All views are checked and copied before the target changes.\n\n"
      ":param target: Writeable, C-contiguous (H, W, 4) uint8 buffer (zero-initialised ARGB32\n"
      "    premultiplied), changed in place.\n"
      ":param views: (source, dst_x, dst_y, scale_x, scale_y) tuples with (H, W, 4) uint8 sources.\n"
      ":raises TypeError: \"target must be a numpy.uint8 3-D array\", \"source must be a numpy.uint8 3-D\n"
      "    array\", or a view that is not a tuple.\n"
      ":raises ValueError: \"target must have shape (H, W, 4) with H, W > 0\", \"source must have shape\n"
      "    (H, W, 4) with H, W > 0\", \"each view must be a tuple (source, dst_x, dst_y, scale_x,\n"
      "    scale_y)\", or a target that is not writeable or not C-contiguous.\n"
      ":complexity: O(covered target pixels)");
  add_submodule(image, m);
  // Being an attribute of the parent is not enough for a dotted import, which looks up the full
  // name in sys.modules.
  enter_sys_modules("tolvik.image.composite", m);
}

}  // namespace tolvik::py

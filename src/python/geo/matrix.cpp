// tolvik.geo.Matrix: an immutable wrapper of one geo::Matrix.
#include "python/bind/text.hpp"
#include "python/geo/matrix.hpp"

#include <nanobind/nanobind.h>
#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "geo/matrix.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/module.hpp"
#include "python/bind/named.hpp"

namespace tolvik::py {

namespace {

using geo::Matrix;
using Rows = std::vector<std::vector<double>>;
using Center = std::optional<geo::Point>;

// Raised as Python errors so that `arg` can name the parameter.
[[noreturn]] void raise(PyObject* kind, const char* msg) {
  // The nb::python_error constructor picks up the pending Python error, so the error must be set
  // before the throw.
  PyErr_SetString(kind, msg);
  throw nb::python_error();
}

// PySequence_Check also accepts str, which is excluded so that text such as "123" is not read as a
// row of digits. Other sequence types pass, including tuples, numpy arrays and bytes.
bool is_sequence(nb::handle o) { return PySequence_Check(o.ptr()) && !PyUnicode_Check(o.ptr()); }

// Reads one row into doubles. The length is taken once before the loop, so a sequence that shrinks
// while being read makes PySequence_GetItem fail, and that Python error is passed on. An empty
// sequence gives an empty row; the shape is not judged here.
std::vector<double> to_row(nb::handle obj) {
  if (!is_sequence(obj)) raise(PyExc_TypeError, "expected a sequence of numbers");
  Py_ssize_t n = PySequence_Size(obj.ptr());
  // PySequence_Size returns -1 with a Python error set, for instance when an object has item
  // access but no usable length.
  if (n < 0) throw nb::python_error();
  std::vector<double> row;
  row.reserve(reserve_hint(obj));
  for (Py_ssize_t i = 0; i < n; ++i) {
    // PySequence_GetItem returns a new reference, so steal takes it over and releases it at the
    // end of the iteration, also when to_float throws.
    nb::object item = nb::steal(PySequence_GetItem(obj.ptr(), i));
    if (!item.is_valid()) throw nb::python_error();
    row.push_back(to_float(item));
  }
  return row;
}

// Any non-string sequence of non-string sequences of numbers.
Rows to_rows(nb::handle obj) {
  // The outer level follows the same scheme as to_row, which reads each item. Rows of different
  // lengths are accepted here, because only Matrix::from_rows sees the whole shape.
  if (!is_sequence(obj)) raise(PyExc_TypeError, "expected a sequence of sequences of numbers");
  Py_ssize_t n = PySequence_Size(obj.ptr());
  if (n < 0) throw nb::python_error();
  Rows rows;
  rows.reserve(reserve_hint(obj));
  for (Py_ssize_t i = 0; i < n; ++i) {
    nb::object item = nb::steal(PySequence_GetItem(obj.ptr(), i));
    if (!item.is_valid()) throw nb::python_error();
    rows.push_back(to_row(item));
  }
  return rows;
}

// More than four rows, or a first row of more than four numbers, can be no
// 3x3 or 4x4 matrix: refused without reading the rest (a huge array would
// take hours).
void refuse_oversized(nb::handle data) {
  // Falling out of this block or past it leads to the throw, while every return means "not
  // refused". Five rows skip the block and are refused at once; one row of nine numbers enters it
  // and is refused through its first row; a 3x3 list returns.
  if (!longer_than(data, 4)) {
    if (!is_sequence(data) || PyObject_Length(data.ptr()) < 1) {
      // A value that is no sequence, or is empty, is left for the later conversion to report. The
      // failed length call may have set a Python error, which must not stay pending after a normal
      // return.
      PyErr_Clear();
      return;
    }
    nb::object first = nb::steal(PySequence_GetItem(data.ptr(), 0));
    if (!first.is_valid()) {
      PyErr_Clear();
      return;
    }
    // Only the length of the first row is examined, so no number is converted in this check.
    if (!longer_than(first, 4)) return;
  }
  throw nb::value_error("Matrix data must be a 3x3 or 4x4 sequence");
}

// Turns the constructor argument into a Matrix. None gives a default-constructed Matrix, an
// existing Matrix is copied, and anything else must be nested sequences. The None and Matrix cases
// come first so that neither reaches the sequence conversion.
Matrix from_data(nb::handle data) {
  if (data.is_none()) return Matrix{};
  if (nb::isinstance<Matrix>(data)) return bound_instance<const Matrix>(data, "Matrix");
  // Called outside the try block, so its own message reaches the caller instead of the broader one
  // used for conversion errors.
  refuse_oversized(data);
  Rows rows;
  try {
    rows = to_rows(data);
  } catch (const std::exception&) {
    // The conversion's own error is replaced by the class's message.
    PyErr_Clear();
    // nb::python_error derives from std::exception, so errors sent by raise() in to_row and
    // to_rows end up here as well, and a wrong element type surfaces as ValueError rather than
    // TypeError.
    throw nb::value_error("Matrix data must be a Matrix, or a 3x3 or 4x4 sequence");
  }
  // Also outside the try block: whatever from_rows throws about the shape or the values passes
  // through unchanged.
  return Matrix::from_rows(rows);
}

// Maps None to an empty optional and a pair to a point. The bindings take center as a raw handle
// and convert it here, so that arg can put the parameter's name into the error for a bad value.
Center to_center(nb::handle center) {
  if (center.is_none()) return std::nullopt;
  auto [x, y] = arg("center", to_pair, center);
  return geo::Point{x, y};
}

// Stricter than to_row: only a tuple or a tuple subclass is accepted, so a list of four numbers is
// a TypeError, while a tuple of the wrong length is a ValueError.
std::array<double, 4> to_quad(nb::handle obj) {
  if (!PyTuple_Check(obj.ptr())) raise(PyExc_TypeError, "expected a tuple of 4 floats");
  if (PyTuple_Size(obj.ptr()) != 4) raise(PyExc_ValueError, "expected a tuple of 4 floats");
  std::array<double, 4> v;
  // PyTuple_GetItem returns a borrowed reference, so the item is not stolen as in to_row. The size
  // check above keeps the index in range.
  for (int i = 0; i < 4; ++i) v[i] = to_float(PyTuple_GetItem(obj.ptr(), i));
  return v;
}

// The two numbers of transform_point / transform_vector.
geo::Point point_args(const nb::args& args, const char* usage) {
  // A single argument must be the pair itself, so both f(3, 4) and f((3, 4)) give the point (3,
  // 4).
  if (args.size() == 1) {
    auto [x, y] = arg("args", to_pair, args[0]);
    return {x, y};
  }
  // Braced initialisation evaluates left to right, so when both numbers are bad the error is about
  // the first one.
  if (args.size() == 2) return {arg("args", to_float, args[0]), arg("args", to_float, args[1])};
  // Reached with no arguments or more than two. The caller supplies the usage text because points
  // and vectors word it differently.
  throw nb::value_error(usage);
}

// The array e is stored column by column, so row 0 is e[0], e[3], e[6] and row 1 is e[1], e[4],
// e[7]. With e[6] = 5 and e[7] = 7 the rows end in 5, 7 and 1. The bottom row is written as
// constants and not read from e. The lists are new, so changing them in Python leaves the matrix
// alone.
nb::list list_form(const Matrix& m) {
  const auto& e = m.e;
  const double rows[3][3] = {{e[0], e[3], e[6]}, {e[1], e[4], e[7]}, {0.0, 0.0, 1.0}};
  nb::list out;
  for (const auto& r : rows) {
    nb::list row;
    for (double v : r) row.append(v);
    out.append(row);
  }
  return out;
}

nb::list list_4x4_form(const Matrix& m) {
  geo::Matrix4x4 a = m.to_4x4();
  nb::list out;
  for (int r = 0; r < 4; ++r) {
    nb::list row;
    // The 4x4 array is column-major too, so the index is 4 * column + row: row 0, column 3 reads
    // a[12], and row 1, column 3 reads a[13]. The loops turn this into row-major lists.
    for (int c = 0; c < 4; ++c) row.append(a[4 * c + r]);
    out.append(row);
  }
  return out;
}

// Shortest round-trip decimal in positional notation; integral values without a fraction.
std::string repr_number(double v) {
  // NaN and the infinities are handled first, so plain_float is given finite values only.
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  return plain_float(v);
}

// Formats one number right-aligned in at least eight characters with four decimals, so 1.0 becomes
// two spaces and "1.0000". NaN is written by hand to fix its spelling at the same width. Larger
// numbers widen the field instead of being cut.
std::string str_number(double v) {
  // The largest double needs 309 integer digits, a point, four decimals, a sign and the
  // terminator, 316 bytes in all, so 400 is enough for any value.
  char buf[400];
  if (std::isnan(v))
    std::snprintf(buf, sizeof buf, "%8s", "NaN");
  else
    std::snprintf(buf, sizeof buf, "%8.4f", v);
  return buf;
}

// Builds three lines of text from the two stored rows. The bottom row is literal text because it
// is the same for every matrix.
std::string to_str(const Matrix& m) {
  const auto& e = m.e;
  return "[[" + str_number(e[0]) + " " + str_number(e[3]) + " " + str_number(e[6]) + "]\n [" + str_number(e[1]) +
         " " + str_number(e[4]) + " " + str_number(e[7]) + "]\n [ 0.0000   0.0000   1.0000]]";
}

// Writes the rows in the nested form the constructor takes. The bottom row is literal and keeps
// its ".0", while integral values above it lose theirs: a plain scale of 2 in x reads Matrix([[2,
// 0, 0], [0, 1, 0], [0.0, 0.0, 1.0]]).
std::string to_repr(const Matrix& m) {
  const auto& e = m.e;
  return "Matrix([[" + repr_number(e[0]) + ", " + repr_number(e[3]) + ", " + repr_number(e[6]) + "], [" +
         repr_number(e[1]) + ", " + repr_number(e[4]) + ", " + repr_number(e[7]) + "], [0.0, 0.0, 1.0]])";
}

// Walks e column by column and leaves out e[2], e[5] and e[8], the constant bottom row. Both
// for_cairo and to_graphene use it, so a change of order here changes both exports.
nb::tuple six_tuple(const Matrix& m) {
  const auto& e = m.e;
  return nb::make_tuple(e[0], e[1], e[3], e[4], e[6], e[7]);
}

// Binds `f` (taking the class first) as a classmethod, so `type(m).name` is
// bound to the class and pickles by reference.
template <class Func, class... Extra>
void def_classmethod(nb::class_<Matrix>& cls, const char* name, Func&& f, const Extra&... extra) {
  // The function is first registered under its final name, because the next step looks it up by
  // that name. Python's classmethod then passes the class as first argument, which is why the
  // lambdas below begin with an unnamed nb::handle.
  def_static_named(cls, name, std::forward<Func>(f), extra...);
  // Reading from __dict__ gives the stored object itself, without the binding an attribute lookup
  // may apply. The owned reference keeps it alive while setattr replaces the entry.
  nb::object fn = nb::borrow(cls.attr("__dict__")[name]);
  nb::setattr(cls, name, nb::module_::import_("builtins").attr("classmethod")(fn));
}

}  // namespace

// Registers the Python class in steps: the type and its import path, the constructor, the factory
// classmethods, then composition, queries, operators, exports and pickling. The methods take the
// matrix as const or only read it, and those that "change" it return a new one, which is what
// keeps Python instances immutable.
void bind_matrix_class(Module& geo) {
  nb::class_<Matrix> cls(geo, "Matrix",
                         "A 3x3 affine transformation matrix for 2D graphics.\n\n"
                         "Provides an object-oriented interface for matrix operations, including\n"
                         "translations, rotations, and scaling.");
  added_class(geo, "Matrix");
  // The module object is named by its leaf; pickling needs the importable path.
  nb::setattr(cls, "__module__", nb::str("tolvik.geo"));
  nb::setattr(cls, "__name__", nb::str("Matrix"));

  // Builds the Matrix by placement new in the storage nanobind has already allocated for the
  // instance. If from_data throws, no Matrix exists there and the instance never becomes ready.
  cls.def(
      "__init__", [](Matrix* self, nb::handle data) { new (self) Matrix(from_data(data)); },
      nb::arg("data").none() = nb::none(), nb::sig("def __init__($self, data=None)"));

  // Unlike the constructor, this keeps the conversion's own error and ties it to the parameter
  // data. The size check still runs first, so huge input is refused before to_rows reads it.
  def_classmethod(
      cls, "from_list", [](nb::handle, nb::handle data) {
        refuse_oversized(data);
        return Matrix::from_rows(arg("data", to_rows, data));
      },
      nb::arg("cls"), nb::arg("data"), nb::sig("def from_list($cls, data)"), "Create a Matrix from a list of lists.");
  def_classmethod(
      cls, "identity", [](nb::handle) { return Matrix::identity(); }, nb::arg("cls"),
      nb::sig("def identity($cls)"), "Create an identity matrix.");
  def_classmethod(
      cls, "translation", [](nb::handle, double tx, double ty) { return Matrix::translation(tx, ty); },
      nb::arg("cls"), nb::arg("tx"), nb::arg("ty"), nb::sig("def translation($cls, tx, ty)"),
      "Create a translation matrix.\n\n:param tx: Translation in x.\n:param ty: Translation in y.");
  def_classmethod(
      cls, "scale",
      [](nb::handle, double sx, double sy, nb::handle center) {
        return geo::wrap_center(Matrix::scaling(sx, sy), to_center(center));
      },
      nb::arg("cls"), nb::arg("sx"), nb::arg("sy"), nb::arg("center") = nb::none(),
      nb::sig("def scale($cls, sx, sy, center=None)"),
      "Create a scaling matrix.\n\n:param sx: Scale factor for x-axis.\n:param sy: Scale factor for y-axis.\n"
      ":param center: Optional (x, y) center point to scale around.");
  def_classmethod(
      cls, "rotation",
      [](nb::handle, double angle_deg, nb::handle center) {
        return geo::wrap_center(Matrix::rotation(angle_deg), to_center(center));
      },
      nb::arg("cls"), nb::arg("angle_deg"), nb::arg("center") = nb::none(),
      nb::sig("def rotation($cls, angle_deg, center=None)"),
      "Create a rotation matrix.\n\n:param angle_deg: Rotation angle in degrees.\n"
      ":param center: Optional (x, y) center point to rotate around.");
  def_classmethod(
      cls, "shear",
      [](nb::handle, double shx, double shy, nb::handle center) {
        return geo::wrap_center(Matrix::shearing(shx, shy), to_center(center));
      },
      nb::arg("cls"), nb::arg("shx"), nb::arg("shy"), nb::arg("center") = nb::none(),
      nb::sig("def shear($cls, shx, shy, center=None)"),
      "Create a shearing matrix.\n\n:param shx: Shear factor for x-axis.\n:param shy: Shear factor for y-axis.\n"
      ":param center: Optional (x, y) center point to shear around.");
  // Takes its arguments in the order in which decompose returns them, so the tuple from decompose
  // can be unpacked straight into this call.
  def_classmethod(
      cls, "compose",
      [](nb::handle, double tx, double ty, double angle_deg, double sx, double sy, double skew_angle_deg) {
        return Matrix::from_compose(tx, ty, angle_deg, sx, sy, skew_angle_deg);
      },
      nb::arg("cls"), nb::arg("tx"), nb::arg("ty"), nb::arg("angle_deg"), nb::arg("sx"), nb::arg("sy"),
      nb::arg("skew_angle_deg"), nb::sig("def compose($cls, tx, ty, angle_deg, sx, sy, skew_angle_deg)"),
      "Compose a matrix from translation, rotation, scale, and skew.\n\n:param tx: Translation x.\n"
      ":param ty: Translation y.\n:param angle_deg: Rotation angle in degrees.\n:param sx: Scale x.\n"
      ":param sy: Scale y.\n:param skew_angle_deg: Skew angle in degrees.\n:returns: A new Matrix.");
  // The flip is a scale by -1 in x: without a center, (3, 2) maps to (-3, 2).
  def_classmethod(
      cls, "flip_horizontal",
      [](nb::handle, nb::handle center) { return geo::wrap_center(Matrix::scaling(-1.0, 1.0), to_center(center)); },
      nb::arg("cls"), nb::arg("center") = nb::none(), nb::sig("def flip_horizontal($cls, center=None)"),
      "Create a horizontal flip matrix.");
  // The same with the sign on y: without a center, (3, 2) maps to (3, -2).
  def_classmethod(
      cls, "flip_vertical",
      [](nb::handle, nb::handle center) { return geo::wrap_center(Matrix::scaling(1.0, -1.0), to_center(center)); },
      nb::arg("cls"), nb::arg("center") = nb::none(), nb::sig("def flip_vertical($cls, center=None)"),
      "Create a vertical flip matrix.");

  // Composition.
  def_named(cls, 
      "pre_translate", [](const Matrix& m, double tx, double ty) { return Matrix::translation(tx, ty) * m; },
      nb::arg("tx"), nb::arg("ty"), nb::sig("def pre_translate($self, tx, ty)"),
      "Apply a translation before this matrix's transformation.");
  // Differs from pre_translate only in the order of the operands, and matrix products do not
  // commute. Combining a scale of 2 with a translation of 5 gives an offset of 5 in one order and
  // 10 in the other.
  def_named(cls, 
      "post_translate", [](const Matrix& m, double tx, double ty) { return m * Matrix::translation(tx, ty); },
      nb::arg("tx"), nb::arg("ty"), nb::sig("def post_translate($self, tx, ty)"),
      "Apply a translation after this matrix's transformation.");
  // Shared tail of the two scale docstrings. Each joined std::string is a temporary that dies at
  // the end of its def_named statement, which works because nanobind copies the docstring during
  // registration.
  const char* scale_params =
      "\n\n:param sx: Scale factor for x-axis.\n:param sy: Scale factor for y-axis.\n"
      ":param center: Optional center point to scale around.";
  def_named(cls, 
      "pre_scale",
      [](const Matrix& m, double sx, double sy, nb::handle c) { return m.scale_pre(sx, sy, to_center(c)); },
      nb::arg("sx"), nb::arg("sy"), nb::arg("center") = nb::none(), nb::sig("def pre_scale($self, sx, sy, center=None)"),
      (std::string("Apply a scale before this matrix's transformation.") + scale_params).c_str());
  def_named(cls, 
      "post_scale",
      [](const Matrix& m, double sx, double sy, nb::handle c) { return m.scale_post(sx, sy, to_center(c)); },
      nb::arg("sx"), nb::arg("sy"), nb::arg("center") = nb::none(),
      nb::sig("def post_scale($self, sx, sy, center=None)"),
      (std::string("Apply a scale after this matrix's transformation.") + scale_params).c_str());
  const char* rotate_params =
      "\n\n:param angle_deg: Rotation angle in degrees.\n:param center: Optional center point to rotate around.";
  def_named(cls, 
      "pre_rotate", [](const Matrix& m, double a, nb::handle c) { return m.rotate_pre(a, to_center(c)); },
      nb::arg("angle_deg"), nb::arg("center") = nb::none(), nb::sig("def pre_rotate($self, angle_deg, center=None)"),
      (std::string("Apply a rotation before this matrix's transformation.") + rotate_params).c_str());
  def_named(cls, 
      "post_rotate", [](const Matrix& m, double a, nb::handle c) { return m.rotate_post(a, to_center(c)); },
      nb::arg("angle_deg"), nb::arg("center") = nb::none(), nb::sig("def post_rotate($self, angle_deg, center=None)"),
      (std::string("Apply a rotation after this matrix's transformation.") + rotate_params).c_str());
  const char* shear_params =
      "\n\n:param shx: Shear factor for x-axis.\n:param shy: Shear factor for y-axis.\n"
      ":param center: Optional center point to shear around.";
  def_named(cls, 
      "pre_shear",
      [](const Matrix& m, double shx, double shy, nb::handle c) { return m.shear_pre(shx, shy, to_center(c)); },
      nb::arg("shx"), nb::arg("shy"), nb::arg("center") = nb::none(),
      nb::sig("def pre_shear($self, shx, shy, center=None)"),
      (std::string("Apply a shear before this matrix's transformation.") + shear_params).c_str());
  def_named(cls, 
      "post_shear",
      [](const Matrix& m, double shx, double shy, nb::handle c) { return m.shear_post(shx, shy, to_center(c)); },
      nb::arg("shx"), nb::arg("shy"), nb::arg("center") = nb::none(),
      nb::sig("def post_shear($self, shx, shy, center=None)"),
      (std::string("Apply a shear after this matrix's transformation.") + shear_params).c_str());
  // Despite the name, the instance is not modified: the lambda sees it as const and hands back the
  // result of with_translation.
  def_named(cls, 
      "set_translation", [](const Matrix& m, double tx, double ty) { return m.with_translation(tx, ty); },
      nb::arg("tx"), nb::arg("ty"), nb::sig("def set_translation($self, tx, ty)"),
      "Returns a new matrix with the same rotation/scale/shear but new\ntranslation.\n\n"
      ":param tx: New translation x.\n:param ty: New translation y.");
  def_named(cls, 
      "without_translation", [](const Matrix& m) { return m.with_translation(0.0, 0.0); },
      nb::sig("def without_translation($self)"), "Returns a new matrix with translation set to zero.");
  def_named(cls, 
      "invert", [](const Matrix& m) { return m.invert_checked(); }, nb::sig("def invert($self)"),
      "Compute the inverse of the matrix.\n\nWill raise an error if the matrix is singular.");
  def_named(cls, 
      "__matmul__",
      [](const Matrix& a, nb::handle b) -> nb::object {
        // Returning NotImplemented lets Python try the other operand's reflected method and raise
        // TypeError if there is none. The ready test catches a Matrix whose __init__ never
        // completed, for example one made with __new__ alone, before its storage is read.
        if (!nb::isinstance<Matrix>(b) || !nb::inst_ready(b)) return nb::borrow(Py_NotImplemented);
        return nb::cast(a * bound_instance<const Matrix>(b, "Matrix"));
      },
      nb::arg("other").none(), nb::sig("def __matmul__($self, other)"));

  // Queries.
  def_named(cls, 
      "get",
      [](const Matrix& m, unsigned row, unsigned col) {
        try {
          return m.get(row, col);
        } catch (const std::out_of_range& e) {
          throw nb::index_error(e.what());
        }
      },
      nb::arg("row"), nb::arg("col"), nb::sig("def get($self, row, col)"),
      "Get a single element from the 3x3 matrix (row-major indexing).\n\n"
      ":param row: Row index (0, 1, or 2).\n:param col: Column index (0, 1, or 2).");
  def_named(cls, 
      "get_translation", [](const Matrix& m) { return nb::make_tuple(m.e[6], m.e[7]); },
      nb::sig("def get_translation($self)"), "Extract the translation component (tx, ty).");
  def_named(cls, 
      "get_scale",
      [](const Matrix& m) {
        geo::Decomposition d = m.decompose();
        return nb::make_tuple(d.sx, d.sy);
      },
      nb::sig("def get_scale($self)"), "Extract the signed scale components (sx, sy).");
  // Drops the signs that get_scale keeps, so scales of 2 and -3 come back as (2, 3) and a
  // reflection can no longer be seen in the result.
  def_named(cls, 
      "get_abs_scale",
      [](const Matrix& m) {
        geo::Decomposition d = m.decompose();
        return nb::make_tuple(std::abs(d.sx), std::abs(d.sy));
      },
      nb::sig("def get_abs_scale($self)"), "Extract the absolute scale components (|sx|, |sy|).");
  // The decomposition holds angles in radians; the conversion to degrees happens here at the
  // Python boundary.
  def_named(cls, 
      "get_rotation", [](const Matrix& m) { return m.decompose().angle * geo::kRadToDeg; },
      nb::sig("def get_rotation($self)"), "Extract the rotation angle in degrees.");
  // The first column (e[0], e[1]) is where the unit x vector lands, so a column of (0, 1) gives
  // 90. The result lies between -180 and 180, and a zero column gives 0 rather than an error.
  def_named(cls, 
      "get_x_axis_angle", [](const Matrix& m) { return std::atan2(m.e[1], m.e[0]) * geo::kRadToDeg; },
      nb::sig("def get_x_axis_angle($self)"), "Calculate the angle of the transformed X-axis in degrees.");
  // Measured from the positive x direction like the x-axis angle, so an untransformed matrix, with
  // e[3] = 0 and e[4] = 1, gives 90 and not 0.
  def_named(cls, 
      "get_y_axis_angle", [](const Matrix& m) { return std::atan2(m.e[4], m.e[3]) * geo::kRadToDeg; },
      nb::sig("def get_y_axis_angle($self)"), "Calculate the angle of the transformed Y-axis in degrees.");
  def_named(cls, 
      "get_determinant_2x2", [](const Matrix& m) { return m.determinant_2x2(); },
      nb::sig("def get_determinant_2x2($self)"), "Calculate the determinant of the top-left 2x2 sub-matrix.");
  def_named(cls, 
      "decompose",
      [](const Matrix& m) {
        // Only rotation, scale and skew are taken from the decomposition; the translation is read
        // directly from e[6] and e[7]. Both angles are converted from radians. Keep the tuple
        // order in step with the parameters of compose.
        geo::Decomposition d = m.decompose();
        return nb::make_tuple(m.e[6], m.e[7], d.angle * geo::kRadToDeg, d.sx, d.sy, d.skew * geo::kRadToDeg);
      },
      nb::sig("def decompose($self)"),
      "Decompose the matrix into translation, rotation, scale, and skew.\n\n"
      ":returns: (tx, ty, angle_deg, sx, sy, skew_angle_deg).");
  def_named(cls, 
      "is_identity", [](const Matrix& m) { return m.is_identity(); }, nb::sig("def is_identity($self)"),
      "Check if the matrix is an identity matrix.");
  def_named(cls, 
      "is_flipped", [](const Matrix& m) { return m.is_flipped(); }, nb::sig("def is_flipped($self)"),
      "Check if the matrix includes a reflection (flip).");
  def_named(cls, 
      "has_zero_scale", [](const Matrix& m, double tolerance) { return m.has_zero_scale(tolerance); },
      nb::arg("tolerance") = 1e-6, nb::sig("def has_zero_scale($self, tolerance=1e-6)"),
      "Check if the matrix has zero scale on any axis.\n\n"
      ":param tolerance: Threshold below which a scale is considered zero.");
  // Here other must be a Matrix, and any other type is a TypeError, whereas __eq__ accepts any
  // object.
  def_named(cls, 
      "is_close", [](const Matrix& m, const Matrix& other, double tol) { return m.is_close(other, tol); },
      nb::arg("other"), nb::arg("tol") = 1e-6, nb::sig("def is_close($self, other, tol=1e-6)"),
      "Check if two matrices are effectively equal within tolerance.\n\n"
      ":param other: The matrix to compare against.\n:param tol: The absolute tolerance parameter.");
  // A different type or an unready instance compares as False instead of NotImplemented, so Python
  // does not ask the other operand. The tests short-circuit from left to right, and the cast
  // relies on both having passed.
  def_named(cls, 
      "__eq__",
      [](const Matrix& a, nb::handle b) { return nb::isinstance<Matrix>(b) && nb::inst_ready(b) && a == ready_cast<const Matrix>(b); },
      nb::arg("other").none(), nb::sig("def __eq__($self, other)"));
  // Spelled out as the exact negation of __eq__; the two conditions must change together, or a
  // pair could be both equal and unequal.
  def_named(cls, 
      "__ne__",
      [](const Matrix& a, nb::handle b) {
        return !(nb::isinstance<Matrix>(b) && nb::inst_ready(b) && a == ready_cast<const Matrix>(b));
      },
      nb::arg("other").none(), nb::sig("def __ne__($self, other)"));
  // Equality without a hash: instances are unhashable.
  nb::setattr(cls, "__hash__", nb::none());

  // Point mapping; the arguments are positional only.
  cls.def(
      "transform_point",
      [](const Matrix& m, nb::args args) { return to_py(m.apply(point_args(args, "expected (x, y) or ((x, y),)"))); },
      nb::sig("def transform_point($self, *args)"),
      "Apply the affine transformation to a 2D point.\n\n"
      "Accepts either two floats ``(x, y)`` or a single ``(x, y)`` tuple.\n"
      ":returns: The transformed ``(x, y)`` tuple.");
  // Takes the same two argument forms as transform_point, but goes through apply_vector and has
  // its own usage text.
  cls.def(
      "transform_vector",
      [](const Matrix& m, nb::args args) {
        return to_py(m.apply_vector(point_args(args, "expected (vx, vy) or ((vx, vy),)")));
      },
      nb::sig("def transform_vector($self, *args)"),
      "Apply the transformation to a 2D vector, ignoring translation.\n\n"
      "Accepts either two floats ``(vx, vy)`` or a single ``(vx, vy)`` tuple.\n"
      ":returns: The transformed ``(vx, vy)`` tuple.");
  cls.def(
      "transform_rectangle",
      [](const Matrix& m, nb::args args) {
        // Left uninitialised on purpose: each branch below either fills all four values or throws.
        // The single-argument form goes through to_quad and so must be a tuple.
        std::array<double, 4> v;
        if (args.size() == 1) {
          v = arg("args", to_quad, args[0]);
        } else if (args.size() == 4) {
          for (int i = 0; i < 4; ++i) v[i] = arg("args", to_float, args[i]);
        } else {
          throw nb::value_error("expected (x, y, w, h) or ((x, y, w, h),)");
        }
        auto r = m.transform_rectangle(v[0], v[1], v[2], v[3]);
        return nb::make_tuple(r[0], r[1], r[2], r[3]);
      },
      nb::sig("def transform_rectangle($self, *args)"),
      "Transform a rectangle and return the new axis-aligned bounding box.\n\n"
      "Accepts either four floats ``(x, y, w, h)`` or a single\n``(x, y, w, h)`` tuple.\n"
      ":returns: ``(x, y, w, h)`` of the resulting bounding box.");

  // Exports.
  def_named(cls, "to_list", &list_form, nb::sig("def to_list($self)"),
          "Returns a copy of the matrix data as a list of lists.");
  def_named(cls, "to_4x4_list", &list_4x4_form, nb::sig("def to_4x4_list($self)"),
          "Converts the matrix to a 4x4 list of lists (row-major).\n"
          "The 3x3 Matrix is placed in the top-left 2x2 of the 4x4,\n"
          "with translation in the last column, and Z preserved.");
  // numpy is imported when the method is called, so the class can be used without numpy installed
  // and only this call then fails with ImportError. The array is built from fresh lists and shares
  // no memory with the matrix. The 4x4 variant works the same way.
  def_named(cls, 
      "to_numpy",
      [](const Matrix& m) { return nb::module_::import_("numpy").attr("array")(list_form(m)); },
      nb::sig("def to_numpy($self)"), "Return the matrix as a 3x3 numpy array.");
  def_named(cls, 
      "to_4x4_numpy",
      [](const Matrix& m) { return nb::module_::import_("numpy").attr("array")(list_4x4_form(m)); },
      nb::sig("def to_4x4_numpy($self)"), "Return the matrix as a 4x4 numpy array (affine, Z-preserving).");
  def_named(cls, "for_cairo", &six_tuple, nb::sig("def for_cairo($self)"),
          "Returns the matrix components in Cairo order (xx, yx, xy, yy, x0, y0).");
  def_named(cls, "to_graphene", &six_tuple, nb::sig("def to_graphene($self)"),
          "Returns (xx, yx, xy, yy, x0, y0) for GTK/Graphene.");
  def_named(cls, "__str__", &to_str, nb::sig("def __str__($self)"));
  def_named(cls, "__repr__", &to_repr, nb::sig("def __repr__($self)"));

  // Copying and pickling; pickles hold the list form and rebuild through from_list.
  def_named(cls, 
      "copy", [](const Matrix& m) { return m; }, nb::sig("def copy($self)"), "Return a deep copy of this matrix.");
  def_named(cls, "__copy__", [](const Matrix& m) { return m; }, nb::sig("def __copy__($self)"));
  def_named(cls, 
      "__deepcopy__", [](const Matrix& m, nb::handle) { return m; }, nb::arg("_memo").none(),
      nb::sig("def __deepcopy__($self, _memo)"));
  // Returns a callable and its arguments, here from_list and a one-element tuple with the row
  // lists. The protocol number is ignored, so all protocols give the same form. Pickle stores
  // from_list by reference, which depends on the classmethod wrapping and on the __module__ set
  // above.
  def_named(cls, 
      "__reduce_ex__",
      [](nb::pointer_and_handle<Matrix> self, int) {
        // The type is taken from the instance, so a Python subclass refers to from_list through
        // its own class. The borrowed handle is enough because the instance keeps its type alive.
        nb::handle type = nb::handle(reinterpret_cast<PyObject*>(Py_TYPE(self.h.ptr())));
        return nb::make_tuple(type.attr("from_list"), nb::make_tuple(list_form(*self.p)));
      },
      nb::arg("_protocol"), nb::sig("def __reduce_ex__($self, _protocol)"));
}

}  // namespace tolvik::py

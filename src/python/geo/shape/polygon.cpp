// tolvik.geo.shape.polygon: converts arguments, calls the core polygon
// operations and converts their results. No geometry happens here.
#include <nanobind/nanobind.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/vector.h>

#include <optional>
#include <span>

#include <cstdint>
#include <string>
#include <vector>

#include "geo/shape/polygon.hpp"
#include "lib/error.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/named.hpp"
#include "python/bind/enum.hpp"
#include "python/bind/interrupt.hpp"
#include "python/bind/module.hpp"
#include "python/bind/numpy.hpp"
#include "python/registry.hpp"

namespace tolvik::py {

namespace {

namespace core_polygon = geo::shape::polygon;
using geo::Point;
using geo::Polygon;
using geo::Polygons;

// Goes both to member_enum::add, for the enumeration classes, and to enter_sys_modules, so the
// classes and the import table carry the same dotted path. new_module gets only the last part,
// "polygon", so a rename has to touch both strings.
constexpr const char* kModuleName = "tolvik.geo.shape.polygon";

// The three enumerations are plain classes: one shared instance per member,
// compared by identity, int() gives the value, no constructor.
struct JoinStyleBox {
  core_polygon::JoinStyle value;
};
// A separate box type per enumeration is what keeps the enumerations apart: member() tests for the
// box, so EndStyle.ROUND is refused where a JoinStyle is expected, although JoinStyle has a ROUND
// too.
struct EndStyleBox {
  core_polygon::EndStyle value;
};
struct CornerTypeBox {
  core_polygon::CornerType value;
};

// The result is more than message text: to_bool compares it with "bool" and "bool_", so a change
// to module-qualified names would make numpy's booleans fail there.
std::string obj_type_name(nb::handle obj) {
  return type_name_str(obj);
}

// A Python TypeError, so that arg() can prefix it with the parameter name.
[[noreturn]] void throw_py_type(const std::string& msg) {
  // python_error picks up the pending Python error when it is constructed, so the error indicator
  // has to be set before the throw.
  PyErr_SetString(PyExc_TypeError, msg.c_str());
  throw nb::python_error();
}

// For checks that run outside arg(): the prefix is written here, so "polygon" and "expected X"
// become "argument 'polygon': expected X". Calling it from a converter that is itself passed to
// arg() would mix the two ways of naming the parameter.
[[noreturn]] void argument_type_error(const char* name, const std::string& msg) {
  throw lib::TypeError("argument '" + std::string(name) + "': " + msg);
}

// Unwraps an enumeration member into the core enum value. The isinstance test comes before the
// cast, so an int is refused even when it equals a member's value: 2 for join_style gives
// "argument 'join_style': expected JoinStyle, got 'int'".
template <class Box>
auto member(const char* name, const char* cls, nb::handle obj) {
  if (!nb::isinstance<Box>(obj)) argument_type_error(name, std::string("expected ") + cls + ", got '" + obj_type_name(obj) + "'");
  return ready_cast<Box>(obj).value;
}

// The bound functions take handles and convert here, rather than declaring double parameters, so
// that a bad value raises with the parameter's name instead of failing nanobind's signature match.
double number(const char* name, nb::handle obj) { return arg(name, to_float, obj); }

// Only None selects the fallback. A zero is converted and passed on as 0.0, so a caller can ask
// for a tolerance of exactly zero.
double optional_number(const char* name, nb::handle obj, double fallback) {
  return obj.is_none() ? fallback : number(name, obj);
}

// A tuple of exactly two numbers.
Point exact_pair(nb::handle obj) {
  const auto v = to_exact_tuple<2>(obj);
  return {v[0], v[1]};
}

Point pair_arg(const char* name, nb::handle obj) { return arg(name, exact_pair, obj); }

// A Matrix instance, or rows of numbers: 3x3 row-major, or 4x4 whose rows 0
// and 1 give the 2D affine part with the translation in column 3.
geo::Matrix transform_matrix(nb::handle obj) {
  // An existing Matrix is returned as it is; the shape rules below apply to nested rows only.
  if (nb::isinstance<geo::Matrix>(obj)) return bound_instance<const geo::Matrix>(obj, "Matrix");
  std::vector<std::vector<double>> rows;
  // A str is itself a sequence, so it is turned away by type before the cast. try_cast reports
  // failure by returning false instead of raising, so wrong nesting and non-numeric entries end in
  // the same TypeError.
  if (PyUnicode_Check(obj.ptr()) || !nb::try_cast(obj, rows))
    throw lib::TypeError("expected a Matrix or a 3x3/4x4 list of lists");
  // Builds the exception and leaves the throw to the call sites, so the three places that reject a
  // shape share one message.
  const auto bad_shape = [] { return lib::ValueError("expected a 3x3 or 4x4 matrix"); };
  // The two affine rows, indexed [row][column], with the translation in column 2. The array starts
  // uninitialised; each branch below either fills all six entries or throws.
  double m[2][3];
  if (rows.size() == 3) {
    // The length of every row is checked, the third included, but the loop below copies rows 0 and
    // 1 only. The result gets 0, 0, 1 as its last row whatever the third input row holds.
    for (const auto& r : rows)
      if (r.size() != 3) throw bad_shape();
    for (int r = 0; r < 2; ++r)
      for (int c = 0; c < 3; ++c) m[r][c] = rows[r][c];
  } else if (rows.size() == 4) {
    // Rows 0 and 1 are the ones read below, up to index 3, so their lengths are what has to be
    // tested before the indexing.
    if (rows[0].size() < 4 || rows[1].size() < 4) throw bad_shape();
    // Column 2 is skipped and column 3 moves into its place: the row {1, 0, 0, 5} becomes {1, 0,
    // 5}.
    for (int r = 0; r < 2; ++r) m[r][0] = rows[r][0], m[r][1] = rows[r][1], m[r][2] = rows[r][3];
  } else {
    // Reached for any row count other than 3 or 4, an empty list included.
    throw bad_shape();
  }
  // The nine values are handed over column by column, not row by row. The rows {1, 0, 5} and {0,
  // 1, 7} become {1, 0, 0, 0, 1, 0, 5, 7, 1}; writing them in row order would put the translation
  // into the bottom row.
  return {{m[0][0], m[1][0], 0.0, m[0][1], m[1][1], 0.0, m[0][2], m[1][2], 1.0}};
}

// Reads a ring or path into a container of its own, so the core functions work on plain doubles
// and later changes to the Python list do not reach them.
Polygon point_list(const char* name, nb::handle obj) { return arg(name, to_point2d_seq, obj); }

// The sequence rule of point-sequence parameters (str refused).
void check_sequence(nb::handle obj) {
  // This test has to come before PySequence_Check, which a str passes.
  if (PyUnicode_Check(obj.ptr())) throw_py_type("a str cannot be taken as a sequence of points");
  // None would fail PySequence_Check as well; the separate test only gives it its own wording,
  // 'None' instead of the type name.
  if (obj.is_none()) throw_py_type("'None' is not an instance of 'Sequence'");
  // PySequence_Check asks for item access, not for iteration, so a generator or a set is refused
  // here although for_each_item could walk it.
  if (!PySequence_Check(obj.ptr())) throw_py_type("'" + obj_type_name(obj) + "' object is not an instance of 'Sequence'");
}

// Calls item with an owning reference to each element in iteration order. Each reference from
// PyIter_Next is new and is wrapped at once, so it is released even when item throws, which ends
// the walk.
template <class Item>
void for_each_item(nb::handle seq, Item&& item) {
  // A null iterator means that PyObject_GetIter has already set a Python error; the next line
  // passes that error on.
  nb::object it = nb::steal(PyObject_GetIter(seq.ptr()));
  if (!it) throw nb::python_error();
  while (PyObject* raw = PyIter_Next(it.ptr())) item(nb::steal(raw));
  // PyIter_Next returns null both at the end and when the iterator raises. Without this test a
  // failing iterator would look like a shorter sequence.
  if (PyErr_Occurred()) throw nb::python_error();
}

// Polygon arrays: float64 numpy arrays of exactly two dimensions.
void check_polygon_array(const char* name, nb::handle obj) {
  // Tests the element type and the dimension count only; the column count is left to
  // read_polygon_array. polygons_intersect_numpy uses this to reject either array before it
  // converts min_area.
  Float64Buffer buf(obj);
  if (!buf || buf.view().ndim != 2)
    argument_type_error(name, "expected a float64 numpy array with 2 dimensions, got '" + obj_type_name(obj) + "'");
}

// Copies the first two columns of an array into a new Polygon. The prefix is built from name here,
// so callers invoke this directly and not through arg().
Polygon read_polygon_array(const char* name, nb::handle obj) {
  Float64Buffer buf(obj);
  // The order matters: the view is looked at only after buf has reported that it holds a float64
  // buffer.
  if (!buf || buf.view().ndim != 2)
    argument_type_error(name, "expected a float64 numpy array with 2 dimensions, got '" + obj_type_name(obj) + "'");
  const Float64View& v = buf.view();
  Polygon out;
  // Comes before the column test, so an array without rows is an empty polygon whatever its second
  // dimension: the shape (0, 0) is accepted, while (5, 1) goes on to the ValueError.
  if (v.shape[0] == 0) return out;
  // Guards the access to column 1 below. The array has the right type but the wrong shape, hence a
  // ValueError and not the TypeError above.
  if (v.shape[1] < 2)
    throw lib::ValueError("argument '" + std::string(name) + "': a polygon array needs at least 2 columns, got " +
                          std::to_string(v.shape[1]));
  out.resize(v.shape[0]);
  // Columns past the second are ignored: a (4, 3) array gives four points taken from columns 0 and
  // 1.
  for (std::size_t i = 0; i < v.shape[0]; ++i) out[i] = {v.at(i, 0), v.at(i, 1)};
  return out;
}

// Runs fn on the points of a polygon array: in place when its rows are two
// packed doubles (a C-ordered (N, 2) array), else on a copy; the checks and
// errors are read_polygon_array's.
template <class Fn>
auto on_polygon_array(const char* name, nb::handle obj, Fn&& fn) {
  // The in-place path reads the array's doubles as Points, which needs a Point to be two doubles
  // with no padding. A further field in Point stops the build here instead of shifting every
  // coordinate.
  static_assert(sizeof(Point) == 2 * sizeof(double) && alignof(Point) == alignof(double));
  {
    // The enclosing block ends this buffer's lifetime before read_polygon_array below opens one of
    // its own on the same object.
    Float64Buffer buf(obj);
    if (buf && buf.view().ndim == 2) {
      const Float64View& v = buf.view();
      // Strides are in bytes: 16 from row to row and 8 from x to y. Taking every second row gives
      // a row stride of 32, and a column-ordered array has 8 between rows, so both go to the copy.
      // An array without rows also goes there and reaches fn as an empty span. The address test
      // keeps a misaligned array from being read as Points.
      if (v.shape[0] > 0 && v.shape[1] == 2 && v.strides[0] == 16 && v.strides[1] == 8 &&
          reinterpret_cast<std::uintptr_t>(v.data) % alignof(Point) == 0)
        return fn(std::span<const Point>(reinterpret_cast<const Point*>(v.data), v.shape[0]));
    }
  }
  // Also reached by objects that are no float64 array with two dimensions; read_polygon_array then
  // raises, which keeps the error texts in one place.
  const Polygon ring = read_polygon_array(name, obj);
  // On both paths the memory behind the span ends with this function: ring is a local here, and
  // buf is one above. fn therefore has to return a value that does not refer to the span.
  return fn(std::span<const Point>(ring));
}

Polygons read_polygon_arrays(const char* name, nb::handle obj) {
  // check_sequence returns nothing, so the lambda adds an unused 0 to give arg() a result. Running
  // it through arg() puts the parameter name in front of the sequence errors.
  arg(name, [](nb::handle o) { check_sequence(o); return 0; }, obj);
  Polygons out;
  // Items are read outside arg() because read_polygon_array writes the prefix itself. The message
  // names the list parameter, not the position of the bad array.
  for_each_item(obj, [&](nb::handle item) { out.push_back(read_polygon_array(name, item)); });
  return out;
}

// An element of an array list whose check raises without the argument prefix.
Polygon read_polygon_array_unprefixed(nb::handle obj) {
  // Repeats the type and dimension test so that its error comes without a prefix. Once it has
  // passed, the same test inside read_polygon_array finds nothing to reject.
  Float64Buffer buf(obj);
  if (!buf || buf.view().ndim != 2)
    throw lib::TypeError("expected a float64 numpy array with 2 dimensions, got '" + obj_type_name(obj) + "'");
  // Of the errors in this call, the one for too few columns is still open, and it does carry a
  // prefix, with the fixed name "polygons". The name is spelled out because this function takes
  // none; its caller's parameter has to keep that name.
  return read_polygon_array("polygons", obj);
}

// A tuple path: a sequence of exact pairs or 2-element lists, or a float array.
Polygon tuple_path(nb::handle obj) {
  Polygon out;
  // A float array is taken whole, before the sequence rule is applied. The loop below appends to
  // the same out, so this relies on point_array leaving it empty when it returns false.
  if (point_array(obj, out)) return out;
  check_sequence(obj);
  for_each_item(obj, [&](nb::handle p) { out.push_back(ring_point(p, exact_pair)); });
  return out;
}

// A tuple of exactly four numbers.
geo::Rect quad(nb::handle obj) {
  // The four numbers enter the Rect in tuple order, without any check that a minimum lies below
  // its maximum.
  const auto v = to_exact_tuple<4>(obj);
  return {v[0], v[1], v[2], v[3]};
}

// A non-negative Python int; a negative one raises OverflowError.
std::size_t to_unsigned(nb::handle obj) {
  // bool is a subclass of int, so True passes as 1. numpy integers are not Python ints and are
  // refused, as are floats.
  if (!PyLong_Check(obj.ptr())) throw_py_type("expected int, got '" + obj_type_name(obj) + "'");
  const unsigned long long v = PyLong_AsUnsignedLongLong(obj.ptr());
  // The all-ones value doubles as the error mark, so the pending error has to decide: 2**64 - 1 is
  // a valid result with no error set, while -1 and 2**64 leave an OverflowError behind.
  if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) throw nb::python_error();
  return static_cast<std::size_t>(v);
}

// A Python bool or numpy's boolean scalar; nothing else (an int included).
bool to_bool(nb::handle obj) {
  // Python has exactly two bool objects, so comparing identities settles each real bool here and
  // leaves the name test below to numpy's scalar.
  if (obj.ptr() == Py_True) return true;
  if (obj.ptr() == Py_False) return false;
  const std::string name = obj_type_name(obj);
  // numpy's boolean scalar is called bool_ or bool, depending on the numpy release, so both names
  // are accepted. The test goes by name alone and needs no numpy type object.
  if (name == "bool" || name == "bool_") {
    // PyObject_IsTrue gives 1, 0 or, on failure, -1 with an error set. Returning it directly as a
    // bool would turn a failure into true.
    const int v = PyObject_IsTrue(obj.ptr());
    if (v < 0) throw nb::python_error();
    return v == 1;
  }
  throw_py_type("expected bool, got '" + name + "'");
}

nb::list arrays_to_py(const Polygons& polys) {
  nb::list out;
  for (const auto& p : polys) out.append(polygon_to_array(p));
  return out;
}

// A sequence of tuple paths (each a sequence of exact pairs).
Polygons tuple_paths(nb::handle obj) {
  // Checks the outer sequence; tuple_path then applies its own rule to each element, so a float
  // array is accepted as one path among tuple paths.
  check_sequence(obj);
  Polygons out;
  for_each_item(obj, [&](nb::handle path) { out.push_back(tuple_path(path)); });
  return out;
}

// Adds the enumeration to the module but returns one of its members, ready to serve as a default
// argument. A default_member that is not among members fails at the attribute lookup, while the
// module is being set up.
template <class Box, class Enum>
nb::object add_enum(nb::module_& m, const char* name, const char* doc,
                    std::initializer_list<std::pair<const char*, Enum>> members, const char* default_member) {
  return member_enum::add<Box, Enum>(m, kModuleName, name, members, doc).attr(default_member);
}

// The distance stays squared, as the core delivers it: for a point 3 units away the last value is
// 9. get_polygons_closest_point lays out the same three fields after its first value.
nb::tuple closest_to_py(const core_polygon::ClosestPoint& c) { return nb::make_tuple(c.t, to_py(c.point), c.distance_squared); }

}  // namespace

// Builds the module in three steps: enumerations, functions, publication. The enumerations come
// first because their members serve as default values in the def calls. The .none() marks let None
// through nanobind's own argument check, so the converters decide on it and either accept it or
// raise with the parameter's name.
void register_geo_shape_polygon(Module& shape) {
  Module m = new_module("polygon");

  // Holds the shared MITER instance, not the class. offset_polygon and offset_polyline use it as
  // the default for join_style, so an omitted argument passes the same member() check as an
  // explicit one.
  nb::object miter = add_enum<JoinStyleBox, core_polygon::JoinStyle>(
      m, "JoinStyle",
      "Corner join style for polygon offset operations.\n\n"
      "MITER: Extends edges until they meet (default).\n"
      "ROUND: Adds a circular arc at the corner.\n"
      "SQUARE: Extends edges by the offset distance.",
      {{"MITER", core_polygon::JoinStyle::Miter}, {"ROUND", core_polygon::JoinStyle::Round}, {"SQUARE", core_polygon::JoinStyle::Square}}, "MITER");
  nb::object end_round = add_enum<EndStyleBox, core_polygon::EndStyle>(
      m, "EndStyle",
      "End-cap style for open-path (polyline) offset operations.\n\n"
      "BUTT: Ends squared off without extension.\n"
      "SQUARE: Ends extended by the offset distance.\n"
      "ROUND: Ends capped with a semicircular arc (default).",
      {{"BUTT", core_polygon::EndStyle::Butt}, {"SQUARE", core_polygon::EndStyle::Square}, {"ROUND", core_polygon::EndStyle::Round}}, "ROUND");
  nb::object concave = add_enum<CornerTypeBox, core_polygon::CornerType>(
      m, "CornerType",
      "Which corner type find_polygon_corners finds.\n\n"
      "CONVEX: Convex corners (interior angle below 180 degrees).\n"
      "CONCAVE: Concave or reflex corners (default).",
      {{"CONVEX", core_polygon::CornerType::Convex}, {"CONCAVE", core_polygon::CornerType::Concave}}, "CONCAVE");

  // Functions, in the module's published order.
  def(
      m, "apply_minimum_curvature",
      [](nb::handle polygon, nb::handle r_min) {
        // Conversions run in statement order, so with several bad arguments the first one
        // converted determines the error. Reordering these lines changes which exception a caller
        // sees.
        Polygon ring = point_list("polygon", polygon);
        const double r = number("r_min", r_min);
        return to_py(core_polygon::apply_minimum_curvature(ring, r));
      },
      nb::arg("polygon").none(), nb::arg("r_min").none(), nb::sig("def apply_minimum_curvature(polygon, r_min)"));
  def(
      m, "clean_polygon",
      [](nb::handle polygon, nb::handle tolerance) -> nb::object {
        Polygon ring = point_list("polygon", polygon);
        // The Python signature shows None as the default, so the actual 1e-6 appears only in the
        // code. get_polygon_from_points has its own copy of the number.
        const double tol = optional_number("tolerance", tolerance, 1e-6);
        auto out = core_polygon::clean_polygon(ring, tol);
        // An empty optional reaches Python as None, so callers have to test for it before they use
        // the ring. The declared nb::object return type lets both returns coexist in one lambda.
        if (!out) return nb::none();
        return to_py(*out);
      },
      nb::arg("polygon").none(), nb::arg("tolerance").none() = nb::none(), nb::sig("def clean_polygon(polygon, tolerance=None)"));
  def(
      m, "find_entry_edges",
      [](nb::handle polygon, nb::handle boundaries, nb::handle dist_tol) {
        Polygon ring = point_list("polygon", polygon);
        Polygons group = arg("boundaries", to_point2d_seq_seq, boundaries);
        const double tol = number("dist_tol", dist_tol);
        nb::list out;
        for (std::size_t i : core_polygon::find_entry_edges(ring, group, tol)) out.append(i);
        return out;
      },
      nb::arg("polygon").none(), nb::arg("boundaries").none(), nb::arg("dist_tol").none() = nb::float_(1.0),
      nb::sig("def find_entry_edges(polygon, boundaries, dist_tol=1.0)"),
      "Edges of a polygon that do not lie along any boundary ring.\n\n"
      ":param polygon: The polygon, implicitly closed.\n"
      ":param boundaries: The boundary rings, each a list of (x, y).\n"
      ":param dist_tol: An edge whose midpoint lies within this distance of a boundary is not an entry edge.\n"
      ":returns: The start-vertex indices of the entry edges, in increasing order; every edge when there are\n"
      "    no boundaries, none for fewer than 3 points.\n"
      ":complexity: O(n * m) for n polygon vertices and m boundary vertices in total.");
  // nb::sig supplies the signature text as a literal. It is not derived from the nb::arg defaults,
  // so a changed default has to be changed in both places.
  def(
      m, "find_polygon_corners",
      [](nb::handle polygon, nb::handle corner_type, nb::handle threshold_deg) {
        Polygon ring = point_list("polygon", polygon);
        const core_polygon::CornerType type = member<CornerTypeBox>("corner_type", "CornerType", corner_type);
        const double threshold = number("threshold_deg", threshold_deg);
        nb::list out;
        // Each corner becomes a pair of vertex index and interior angle in degrees, the same unit
        // as threshold_deg.
        for (const auto& c : core_polygon::find_polygon_corners(ring, type, threshold))
          out.append(nb::make_tuple(c.index, c.interior_angle_deg));
        return out;
      },
      nb::arg("polygon").none(), nb::arg("corner_type").none() = concave, nb::arg("threshold_deg").none() = nb::float_(90.0),
      nb::sig("def find_polygon_corners(polygon, corner_type=CornerType.CONCAVE, threshold_deg=90.0)"));
  def(
      m, "does_path_sweep_intersect_polygon",
      [](nb::handle path, nb::handle radius, nb::handle obstacles) {
        // The path follows the tuple_path rules, exact pairs, 2-element lists or a float array,
        // and not the point_list conversion used for rings elsewhere.
        Polygon pts = arg("path", tuple_path, path);
        const double r = number("radius", radius);
        Polygons group = extract_polygons_arg("obstacles", obstacles);
        // The core function takes the bounds as a separate argument, so they have to be computed
        // from this same group. Filtering or changing group between the two uses would leave them
        // out of step.
        return core_polygon::does_path_sweep_intersect_polygon(pts, group, core_polygon::compute_polygon_bounds(group), r);
      },
      nb::arg("path").none(), nb::arg("radius").none(), nb::arg("obstacles").none(),
      nb::sig("def does_path_sweep_intersect_polygon(path, radius, obstacles)"));
  def(
      m, "does_polygon_enclose_circle",
      [](nb::handle center, nb::handle radius, nb::handle polygon) {
        const Point c = pair_arg("center", center);
        const double r = number("radius", radius);
        Polygon ring = point_list("polygon", polygon);
        // The core takes the ring first and the circle after it, the reverse of the Python order.
        // Its second, optional argument is left unset here.
        return core_polygon::does_polygon_enclose_circle_impl(ring, std::nullopt, c, r);
      },
      nb::arg("center").none(), nb::arg("radius").none(), nb::arg("polygon").none(),
      nb::sig("def does_polygon_enclose_circle(center, radius, polygon)"));
  def(
      m, "flip_polygon_numpy",
      [](nb::handle polygon, nb::handle flip_h, nb::handle flip_v) {
        // Works on a copy, so the caller's array keeps its values; the result is converted to an
        // array of its own.
        Polygon ring = read_polygon_array("polygon", polygon);
        const bool h = arg("flip_h", to_bool, flip_h);
        const bool v = arg("flip_v", to_bool, flip_v);
        return polygon_to_array(core_polygon::flip_polygon(ring, h, v));
      },
      nb::arg("polygon").none(), nb::arg("flip_h").none(), nb::arg("flip_v").none(),
      nb::sig("def flip_polygon_numpy(polygon, flip_h, flip_v)"));
  def(
      m, "flip_polygon",
      [](nb::handle polygon, nb::handle flip_h, nb::handle flip_v) {
        Polygon ring = point_list("polygon", polygon);
        const bool h = arg("flip_h", to_bool, flip_h);
        const bool v = arg("flip_v", to_bool, flip_v);
        return to_py(core_polygon::flip_polygon(ring, h, v));
      },
      nb::arg("polygon").none(), nb::arg("flip_h").none(), nb::arg("flip_v").none(), nb::sig("def flip_polygon(polygon, flip_h, flip_v)"));
  def(
      m, "flip_polygons_numpy",
      [](nb::list polygons, nb::handle flip_h, nb::handle flip_v) -> nb::object {
        // polygons is declared as nb::list, unlike the handles elsewhere, so nanobind itself
        // refuses a tuple or None before this body runs, and that error lacks the usual prefix.
        const bool h = arg("flip_h", to_bool, flip_h);
        const bool v = arg("flip_v", to_bool, flip_v);
        // With neither flip requested the caller gets back the very list it passed in, not a copy,
        // and its items are not checked. Changing the result then changes the input.
        if (!h && !v) return polygons;
        Polygons group;
        group.reserve(nb::len(polygons));
        // Arrays are read only once a flip is known to be needed. The first bad item raises, and
        // no partial result is returned.
        for (nb::handle item : polygons) group.push_back(read_polygon_array_unprefixed(item));
        return arrays_to_py(core_polygon::flip_polygons(group, h, v));
      },
      nb::arg("polygons"), nb::arg("flip_h").none(), nb::arg("flip_v").none(),
      nb::sig("def flip_polygons_numpy(polygons, flip_h, flip_v)"));
  def(
      m, "flip_polygons",
      [](nb::handle polygons, nb::handle flip_h, nb::handle flip_v) {
        // The flags are converted before the polygons, the opposite of flip_polygon, so a bad flag
        // is reported first when both are wrong.
        const bool h = arg("flip_h", to_bool, flip_h);
        const bool v = arg("flip_v", to_bool, flip_v);
        return to_py(core_polygon::flip_polygons(extract_polygons_arg("polygons", polygons), h, v));
      },
      nb::arg("polygons").none(), nb::arg("flip_h").none(), nb::arg("flip_v").none(),
      nb::sig("def flip_polygons(polygons, flip_h, flip_v)"));
  def(
      m, "get_polygon_area", [](nb::handle polygon) { return core_polygon::get_polygon_area(point_list("polygon", polygon)); },
      nb::arg("polygon").none(), nb::sig("def get_polygon_area(polygon)"));
  def(
      m, "get_circle_polygon",
      [](nb::handle center, nb::handle radius, std::uint64_t n) {
        // n is a plain unsigned parameter with no .none(): a negative number or None fails
        // nanobind's own signature match, and the error comes without the argument prefix.
        const Point c = pair_arg("center", center);
        const double r = number("radius", radius);
        return to_py(core_polygon::get_circle_polygon(c, r, n));
      },
      nb::arg("center").none(), nb::arg("radius").none(), nb::arg("n") = 64,
      nb::sig("def get_circle_polygon(center, radius, n=64)"));
  def(
      m, "get_polygon_bounds",
      [](nb::handle polygon) { return to_py(core_polygon::get_polygon_bounds(point_list("polygon", polygon))); },
      nb::arg("polygon").none(), nb::sig("def get_polygon_bounds(polygon)"));
  def(
      m, "get_polygon_boundary_distance",
      [](nb::handle a, nb::handle b) {
        Polygon pa = point_list("a", a);
        Polygon pb = point_list("b", b);
        return core_polygon::get_polygon_boundary_distance(pa, pb);
      },
      nb::arg("a").none(), nb::arg("b").none(), nb::sig("def get_polygon_boundary_distance(a, b)"));
  def(
      m, "get_polygon_centroid",
      [](nb::handle polygon) { return to_py(core_polygon::get_polygon_centroid(point_list("polygon", polygon))); },
      nb::arg("polygon").none(), nb::sig("def get_polygon_centroid(polygon)"));
  def(
      m, "get_polygon_closest_point",
      [](nb::handle polygon, nb::handle x, nb::handle y) -> nb::object {
        Polygon ring = point_list("polygon", polygon);
        const double qx = number("x", x);
        const double qy = number("y", y);
        auto c = core_polygon::get_polygon_closest_point(ring, qx, qy);
        // An empty result becomes None; the dereference below is valid only after this test.
        if (!c) return nb::none();
        return closest_to_py(*c);
      },
      nb::arg("polygon").none(), nb::arg("x").none(), nb::arg("y").none(), nb::sig("def get_polygon_closest_point(polygon, x, y)"));
  def(
      m, "get_polygon_from_points",
      [](nb::handle points, nb::handle tolerance) -> nb::object {
        Polygon pts = point_list("points", points);
        const double tol = optional_number("tolerance", tolerance, 1e-6);
        auto out = core_polygon::get_polygon_from_points(pts, tol);
        if (!out) return nb::none();
        return to_py(*out);
      },
      nb::arg("points").none(), nb::arg("tolerance").none() = nb::none(),
      nb::sig("def get_polygon_from_points(points, tolerance=None)"));
  def(
      m, "get_polygon_vertex_centroid",
      [](nb::handle polygon) { return to_py(core_polygon::get_polygon_vertex_centroid(point_list("polygon", polygon))); },
      nb::arg("polygon").none(), nb::sig("def get_polygon_vertex_centroid(polygon)"));
  def(
      m, "get_polygons_closest_point",
      [](nb::handle polygons, nb::handle x, nb::handle y) -> nb::object {
        // The coordinates are converted before the polygons here, while get_polygon_closest_point
        // starts with the ring.
        const double qx = number("x", x);
        const double qy = number("y", y);
        Polygons group = extract_polygons_arg("polygons", polygons);
        auto c = core_polygon::get_polygons_closest_point(group, qx, qy);
        if (!c) return nb::none();
        // The nested pair is flattened into four values: c->first, then t, the point and the
        // squared distance.
        return nb::make_tuple(c->first, c->second.t, to_py(c->second.point), c->second.distance_squared);
      },
      nb::arg("polygons").none(), nb::arg("x").none(), nb::arg("y").none(), nb::sig("def get_polygons_closest_point(polygons, x, y)"));
  def(
      m, "get_polyline_swept_polygon",
      [](nb::handle path, nb::handle radius) {
        Polygon pts = arg("path", tuple_path, path);
        const double r = number("radius", radius);
        return to_py(core_polygon::get_polyline_swept_polygon(pts, r));
      },
      nb::arg("path").none(), nb::arg("radius").none(), nb::sig("def get_polyline_swept_polygon(path, radius)"));
  def(
      m, "get_segment_swept_polygon",
      [](nb::handle a, nb::handle b, nb::handle radius) {
        const Point pa = pair_arg("a", a);
        const Point pb = pair_arg("b", b);
        const double r = number("radius", radius);
        return to_py(core_polygon::get_segment_swept_polygon(pa, pb, r));
      },
      nb::arg("a").none(), nb::arg("b").none(), nb::arg("radius").none(),
      nb::sig("def get_segment_swept_polygon(a, b, radius)"));
  def(
      m, "get_polygon_convex_hull",
      [](nb::handle polygon) { return to_py(core_polygon::get_polygon_convex_hull(point_list("polygon", polygon))); },
      nb::arg("polygon").none(), nb::sig("def get_polygon_convex_hull(polygon)"));
  def(
      m, "get_polygon_edges",
      [](nb::handle polygon) {
        nb::list out;
        // The ring from point_list is a temporary inside the range expression, and before C++23 it
        // is gone when the loop body runs. The edges therefore have to hold their points by value;
        // the returned container itself is kept alive by the loop.
        for (const auto& [a, b] : core_polygon::get_polygon_edges(point_list("polygon", polygon)))
          out.append(nb::make_tuple(to_py(a), to_py(b)));
        return out;
      },
      nb::arg("polygon").none(), nb::sig("def get_polygon_edges(polygon)"));
  def(
      m, "get_polygon_group_bounds",
      [](nb::handle polygons) { return to_py(core_polygon::get_polygon_group_bounds(extract_polygons_arg("polygons", polygons))); },
      nb::arg("polygons").none(), nb::sig("def get_polygon_group_bounds(polygons)"));
  def(
      m, "get_polygon_perimeter",
      [](nb::handle polygon) { return core_polygon::get_polygon_perimeter(point_list("polygon", polygon)); }, nb::arg("polygon").none(),
      nb::sig("def get_polygon_perimeter(polygon)"));
  def(
      m, "get_polygon_signed_area",
      [](nb::handle polygon) { return core_polygon::get_polygon_signed_area(point_list("polygon", polygon)); },
      nb::arg("polygon").none(), nb::sig("def get_polygon_signed_area(polygon)"));
  def(
      m, "get_polygons_difference",
      [](nb::handle poly1, nb::handle poly2) {
        Polygon a = point_list("poly1", poly1);
        Polygon b = point_list("poly2", poly2);
        return to_py(core_polygon::get_polygons_difference(a, b));
      },
      nb::arg("poly1").none(), nb::arg("poly2").none(), nb::sig("def get_polygons_difference(poly1, poly2)"));
  def(
      m, "get_polygons_group_difference",
      [](nb::handle subject, nb::handle clip) {
        Polygons s = extract_polygons_arg("subject", subject);
        Polygons c = extract_polygons_arg("clip", clip);
        // Each side goes through unite_if_large on its own before the two are combined. Subject
        // and clip must not be pooled, since the difference depends on which side a polygon came
        // from.
        return to_py(core_polygon::get_polygons_group_difference(core_polygon::unite_if_large(s), core_polygon::unite_if_large(c)));
      },
      nb::arg("subject").none(), nb::arg("clip").none(), nb::sig("def get_polygons_group_difference(subject, clip)"));
  def(
      m, "get_polygons_group_intersection",
      [](nb::handle subject, nb::handle clip) {
        Polygons s = extract_polygons_arg("subject", subject);
        Polygons c = extract_polygons_arg("clip", clip);
        // The same preparation as in get_polygons_group_difference, applied to each side
        // separately.
        return to_py(
            core_polygon::get_polygons_group_intersection(core_polygon::unite_if_large(s), core_polygon::unite_if_large(c)));
      },
      nb::arg("subject").none(), nb::arg("clip").none(), nb::sig("def get_polygons_group_intersection(subject, clip)"));
  def(
      m, "get_polygons_intersection",
      [](nb::handle poly1, nb::handle poly2) {
        Polygon a = point_list("poly1", poly1);
        Polygon b = point_list("poly2", poly2);
        return to_py(core_polygon::get_polygons_intersection(a, b));
      },
      nb::arg("poly1").none(), nb::arg("poly2").none(), nb::sig("def get_polygons_intersection(poly1, poly2)"));
  def(
      m, "get_polygons_union",
      [](nb::handle polygons) {
        const Polygons group = extract_polygons_arg("polygons", polygons);
        // The union holds the interpreter lock, so it checks for Ctrl-C itself.
        Interrupt interrupt;
        // Both lambdas capture by reference, so interrupt and group have to stay alive until
        // run_interruptible returns; as locals of this function they do.
        return to_py(run_interruptible(interrupt, [&] {
          // Python runs its signal handlers only when the interpreter checks for them, which a
          // long C++ call does not do by itself. The callback passes the result of check_signals
          // back to the union, so that return value must not be dropped.
          return core_polygon::get_polygons_union_single(group, [&interrupt] { return interrupt.check_signals(); });
        }));
      },
      nb::arg("polygons").none(), nb::sig("def get_polygons_union(polygons)"));
  def(
      m, "get_signed_boundary_distance",
      [](nb::handle point, nb::handle polygons) {
        const Point q = pair_arg("point", point);
        // Uses tuple_paths, not extract_polygons_arg as the other group functions do, so each
        // polygon here follows the stricter pair rules of tuple_path.
        Polygons group = arg("polygons", tuple_paths, polygons);
        return core_polygon::get_signed_boundary_distance(group, q.x, q.y);
      },
      nb::arg("point").none(), nb::arg("polygons").none(), nb::sig("def get_signed_boundary_distance(point, polygons)"));
  def(
      m, "is_almost_equal",
      [](nb::handle a, nb::handle b, nb::handle tolerance) {
        const double va = number("a", a);
        const double vb = number("b", b);
        // The default here is 1e-9, a thousand times finer than the 1e-6 used when polygons are
        // cleaned or built from points.
        const double tol = optional_number("tolerance", tolerance, 1e-9);
        return core_polygon::is_almost_equal(va, vb, tol);
      },
      nb::arg("a").none(), nb::arg("b").none(), nb::arg("tolerance").none() = nb::none(),
      nb::sig("def is_almost_equal(a, b, tolerance=None)"));
  def(
      m, "is_path_confined_to_boundary",
      [](nb::handle path, nb::handle boundary, nb::handle clearance) {
        // Here the path goes through point_list, unlike in the two sweep functions, which read
        // theirs with tuple_path.
        Polygon pts = point_list("path", path);
        Polygon ring = point_list("boundary", boundary);
        const double c = number("clearance", clearance);
        return core_polygon::is_path_confined_to_boundary(pts, ring, c);
      },
      nb::arg("path").none(), nb::arg("boundary").none(), nb::arg("clearance").none(),
      nb::sig("def is_path_confined_to_boundary(path, boundary, clearance)"));
  def(
      m, "is_point_inside_polygon",
      [](nb::handle point, nb::handle polygon) {
        const Point q = pair_arg("point", point);
        return core_polygon::is_point_in_polygon(point_list("polygon", polygon), q.x, q.y);
      },
      nb::arg("point").none(), nb::arg("polygon").none(), nb::sig("def is_point_inside_polygon(point, polygon)"));
  def(
      m, "is_point_strictly_inside_polygon",
      [](nb::handle point, nb::handle polygon) {
        const Point q = pair_arg("point", point);
        return core_polygon::is_point_strictly_inside_polygon(point_list("polygon", polygon), q.x, q.y);
      },
      nb::arg("point").none(), nb::arg("polygon").none(), nb::sig("def is_point_strictly_inside_polygon(point, polygon)"));
  def(
      m, "is_polygon_clockwise", [](nb::handle points) { return core_polygon::is_polygon_clockwise(point_list("points", points)); },
      nb::arg("points").none(), nb::sig("def is_polygon_clockwise(points)"));
  def(
      m, "is_polygon_convex", [](nb::handle polygon) { return core_polygon::is_polygon_convex(point_list("polygon", polygon)); },
      nb::arg("polygon").none(), nb::sig("def is_polygon_convex(polygon)"));
  def(
      m, "get_miter_offset_intersection",
      [](nb::handle v, nb::handle off_a, nb::handle dir_a, nb::handle off_b, nb::handle dir_b) {
        // Each pair gets its own statement because C++ leaves the evaluation order of call
        // arguments open. Converted inside the call, two bad arguments could raise for either one.
        const Point pv = pair_arg("v", v);
        const Point a = pair_arg("off_a", off_a);
        const Point da = pair_arg("dir_a", dir_a);
        const Point b = pair_arg("off_b", off_b);
        const Point db = pair_arg("dir_b", dir_b);
        return to_py(core_polygon::get_miter_offset_intersection(pv, a, da, b, db));
      },
      nb::arg("v").none(), nb::arg("off_a").none(), nb::arg("dir_a").none(), nb::arg("off_b").none(),
      nb::arg("dir_b").none(), nb::sig("def get_miter_offset_intersection(v, off_a, dir_a, off_b, dir_b)"));
  def(
      m, "normalize_polygons_numpy",
      [](nb::handle polygons) {
        // The binding takes the result as a local object, so group is still valid while
        // arrays_to_py reads it. Python gets one tuple: the list of arrays, then min_x and min_y.
        auto [group, min_x, min_y] = core_polygon::normalize_polygons(read_polygon_arrays("polygons", polygons));
        return nb::make_tuple(arrays_to_py(group), min_x, min_y);
      },
      nb::arg("polygons").none(), nb::sig("def normalize_polygons_numpy(polygons)"));
  def(
      m, "normalize_polygons",
      [](nb::handle polygons) {
        auto [group, min_x, min_y] = core_polygon::normalize_polygons(extract_polygons_arg("polygons", polygons));
        return nb::make_tuple(to_py(group), min_x, min_y);
      },
      nb::arg("polygons").none(), nb::sig("def normalize_polygons(polygons)"));
  def(
      m, "offset_polygon",
      [](nb::handle polygon, nb::handle offset, nb::handle join_style) {
        Polygon ring = point_list("polygon", polygon);
        const double d = number("offset", offset);
        const core_polygon::JoinStyle join = member<JoinStyleBox>("join_style", "JoinStyle", join_style);
        // The core expects the join style before the distance, while the Python signature has the
        // offset first.
        return to_py(core_polygon::offset_polygon(ring, join, d));
      },
      nb::arg("polygon").none(), nb::arg("offset").none(), nb::arg("join_style").none() = miter,
      nb::sig("def offset_polygon(polygon, offset, join_style=JoinStyle.MITER)"));
  def(
      m, "offset_polyline",
      [](nb::handle polyline, nb::handle offset, nb::handle join_style, nb::handle end_style) {
        Polygon path = point_list("polyline", polyline);
        const double d = number("offset", offset);
        const core_polygon::JoinStyle join = member<JoinStyleBox>("join_style", "JoinStyle", join_style);
        // Checked against its own box type, so swapping the two style arguments raises a TypeError
        // instead of offsetting with the wrong style.
        const core_polygon::EndStyle end = member<EndStyleBox>("end_style", "EndStyle", end_style);
        return to_py(core_polygon::offset_polyline(path, join, end, d));
      },
      nb::arg("polyline").none(), nb::arg("offset").none(), nb::arg("join_style").none() = miter, nb::arg("end_style").none() = end_round,
      nb::sig("def offset_polyline(polyline, offset, join_style=JoinStyle.MITER, end_style=EndStyle.ROUND)"));
  def(
      m, "point_in_polygon_numpy",
      [](nb::handle point, nb::handle polygon) {
        const Point q = pair_arg("point", point);
        // The point is converted first, then the ring is tested in place where its layout allows.
        // The lambda returns a plain result, as on_polygon_array requires.
        return on_polygon_array("polygon", polygon, [&](std::span<const Point> ring) {
          return core_polygon::is_point_in_polygon(ring, q.x, q.y);
        });
      },
      nb::arg("point").none(), nb::arg("polygon").none(), nb::sig("def point_in_polygon_numpy(point, polygon)"));
  def(
      m, "get_point_line_distance",
      [](nb::handle point, nb::handle line_start, nb::handle line_end) {
        const Point p = pair_arg("point", point);
        const Point a = pair_arg("line_start", line_start);
        const Point b = pair_arg("line_end", line_end);
        return core_polygon::get_point_line_distance(p, a, b);
      },
      nb::arg("point").none(), nb::arg("line_start").none(), nb::arg("line_end").none(),
      nb::sig("def get_point_line_distance(point, line_start, line_end)"));
  def(
      m, "polygon_area_numpy",
      [](nb::handle polygon) {
        // Calls the signed-area function, the one behind get_polygon_signed_area and not the one
        // behind get_polygon_area, and passes the sign on to Python.
        return on_polygon_array("polygon", polygon, [](std::span<const Point> ring) { return core_polygon::get_polygon_signed_area(ring); });
      },
      nb::arg("polygon").none(), nb::sig("def polygon_area_numpy(polygon)"));
  def(
      m, "polygon_bounds_numpy",
      [](nb::handle polygon) {
        // to_py runs after on_polygon_array has returned and the buffer is gone, so the bounds
        // have to be a value of their own.
        return to_py(on_polygon_array("polygon", polygon, [](std::span<const Point> ring) { return core_polygon::get_polygon_bounds(ring); }));
      },
      nb::arg("polygon").none(), nb::sig("def polygon_bounds_numpy(polygon)"));
  def(
      m, "polygon_group_bounds_numpy",
      [](nb::handle polygons) {
        return to_py(core_polygon::get_polygon_group_bounds(read_polygon_arrays("polygons", polygons)));
      },
      nb::arg("polygons").none(), nb::sig("def polygon_group_bounds_numpy(polygons)"));
  def(
      m, "polygon_perimeter_numpy",
      [](nb::handle polygon) {
        return on_polygon_array("polygon", polygon, [](std::span<const Point> ring) { return core_polygon::get_polygon_perimeter(ring); });
      },
      nb::arg("polygon").none(), nb::sig("def polygon_perimeter_numpy(polygon)"));
  def(
      m, "polygons_intersect_numpy",
      [](nb::handle poly1, nb::handle poly2, nb::handle min_area) {
        // Both arrays are checked before min_area, and the points are read last. With a (5, 1)
        // array for poly1 and a str for min_area, the error is therefore about min_area and not
        // about the columns.
        check_polygon_array("poly1", poly1);
        check_polygon_array("poly2", poly2);
        const double area = number("min_area", min_area);
        Polygon a = read_polygon_array("poly1", poly1);
        Polygon b = read_polygon_array("poly2", poly2);
        return core_polygon::do_polygons_intersect(a, b, area);
      },
      nb::arg("poly1").none(), nb::arg("poly2").none(), nb::arg("min_area").none() = nb::float_(0.0),
      nb::sig("def polygons_intersect_numpy(poly1, poly2, min_area=0.0)"));
  def(
      m, "do_polygons_intersect",
      [](nb::handle p1, nb::handle p2, nb::handle min_area) {
        // Both rings are converted completely before min_area, so here a malformed point is
        // reported ahead of a bad min_area.
        Polygon a = point_list("p1", p1);
        Polygon b = point_list("p2", p2);
        const double area = number("min_area", min_area);
        return core_polygon::do_polygons_intersect(a, b, area);
      },
      nb::arg("p1").none(), nb::arg("p2").none(), nb::arg("min_area").none() = nb::float_(0.0),
      nb::sig("def do_polygons_intersect(p1, p2, min_area=0.0)"));
  def(
      m, "resample_polygon",
      [](nb::handle polygon, nb::handle spacing) {
        Polygon ring = point_list("polygon", polygon);
        const double s = number("spacing", spacing);
        return to_py(core_polygon::resample_polygon(ring, s));
      },
      nb::arg("polygon").none(), nb::arg("spacing").none(), nb::sig("def resample_polygon(polygon, spacing)"));
  def(
      m, "get_polygon_heading_at",
      [](nb::handle polygon, nb::handle vertex) {
        Polygon ring = point_list("polygon", polygon);
        const Point q = pair_arg("vertex", vertex);
        return core_polygon::get_polygon_heading_at(ring, q.x, q.y);
      },
      nb::arg("polygon").none(), nb::arg("vertex").none(), nb::sig("def get_polygon_heading_at(polygon, vertex)"),
      "Outward heading of a polygon at a boundary point.\n\n"
      ":param polygon: The polygon, implicitly closed.\n"
      ":param vertex: The boundary point (x, y), usually a vertex.\n"
      ":returns: The angle of the outward normal in radians, in [-pi, pi]; at a vertex it bisects the\n"
      "    normals of the two adjacent edges; 0.0 for a point off the boundary or fewer than 3 points.\n"
      ":complexity: O(n) for n vertices.");
  def(
      m, "walk_polygon_from_point",
      [](nb::handle polygon, nb::handle start) {
        Polygon ring = point_list("polygon", polygon);
        const Point q = pair_arg("start", start);
        // Created before the size test, so a ring that is too small yields an empty list and not
        // None.
        nb::list out;
        const std::size_t n = ring.size();
        // Returns before the nearest-vertex search, which therefore never sees an empty ring from
        // here.
        if (n < 3) return out;
        const std::size_t first = core_polygon::find_nearest_vertex(ring, q);
        // Forward with a stride of 1 visits each vertex once: with four vertices and first = 2 the
        // indices are 2, 3, 0, 1. Returning nullopt from the callback lets the walk go on.
        core_polygon::walk_polygon_vertices(ring, first, true, 1, [&](std::size_t i) -> std::optional<int> {
          out.append(nb::make_tuple(i, ring[i].x, ring[i].y));
          return std::nullopt;
        });
        return out;
      },
      nb::arg("polygon").none(), nb::arg("start").none(), nb::sig("def walk_polygon_from_point(polygon, start)"),
      "Lists every vertex of a polygon forward from the vertex nearest to a point.\n\n"
      ":param polygon: The polygon, implicitly closed.\n"
      ":param start: The point (x, y); the nearest vertex starts the walk, the lowest index on ties.\n"
      ":returns: A list of (index, x, y) for all n vertices in storage order from the start vertex;\n"
      "    empty for fewer than 3 points.\n"
      ":complexity: O(n).");
  def(
      m, "walk_polygon_vertices",
      [](nb::handle polygon, nb::handle start_idx, nb::handle forward, nb::handle stride) {
        Polygon ring = point_list("polygon", polygon);
        // A negative start raises OverflowError; it does not count from the end as a Python index
        // would.
        const std::size_t start = arg("start_idx", to_unsigned, start_idx);
        const bool fwd = arg("forward", to_bool, forward);
        // None becomes 1, while an explicit 0 is passed through and gives the empty list promised
        // in the docstring.
        const std::size_t step = stride.is_none() ? 1 : arg("stride", to_unsigned, stride);
        nb::list out;
        // With five vertices, start 1 and stride 2, the walk visits ceil(5 / 2) = 3 vertices: 1,
        // 3, 0 forward, or 1, 4, 2 backward.
        core_polygon::walk_polygon_vertices(ring, start, fwd, step, [&](std::size_t i) -> std::optional<int> {
          out.append(nb::make_tuple(i, ring[i].x, ring[i].y));
          return std::nullopt;
        });
        return out;
      },
      nb::arg("polygon").none(), nb::arg("start_idx").none(), nb::arg("forward").none(),
      nb::arg("stride").none() = nb::none(),
      nb::sig("def walk_polygon_vertices(polygon, start_idx, forward, stride=None)"),
      "Walks around a polygon from a start vertex with a stride.\n\n"
      ":param polygon: The polygon, implicitly closed.\n"
      ":param start_idx: The first vertex visited (taken modulo the vertex count).\n"
      ":param forward: True to walk in storage order, False to walk backward.\n"
      ":param stride: The index step (None means 1).\n"
      ":returns: A list of (index, x, y) for the ceil(n / stride) visited vertices; empty for fewer than\n"
      "    3 points or a stride of 0.\n"
      ":complexity: O(n / stride).");
  def(
      m, "rotate_polygon_numpy",
      [](nb::handle polygon, nb::handle angle) {
        Polygon ring = read_polygon_array("polygon", polygon);
        return polygon_to_array(core_polygon::rotate_polygon(ring, number("angle", angle)));
      },
      nb::arg("polygon").none(), nb::arg("angle").none(), nb::sig("def rotate_polygon_numpy(polygon, angle)"));
  def(
      m, "rotate_polygon",
      [](nb::handle polygon, nb::handle angle) {
        Polygon ring = point_list("polygon", polygon);
        return to_py(core_polygon::rotate_polygon(ring, number("angle", angle)));
      },
      nb::arg("polygon").none(), nb::arg("angle").none(), nb::sig("def rotate_polygon(polygon, angle)"));
  def(
      m, "rotate_polygons_numpy",
      [](nb::handle polygons, nb::handle angle) {
        // The arrays are read before the angle here; rotate_polygons below converts the angle
        // first.
        Polygons group = read_polygon_arrays("polygons", polygons);
        return arrays_to_py(core_polygon::rotate_polygons(group, number("angle", angle)));
      },
      nb::arg("polygons").none(), nb::arg("angle").none(), nb::sig("def rotate_polygons_numpy(polygons, angle)"));
  def(
      m, "rotate_polygons",
      [](nb::handle polygons, nb::handle angle) {
        const double a = number("angle", angle);
        return to_py(core_polygon::rotate_polygons(extract_polygons_arg("polygons", polygons), a));
      },
      nb::arg("polygons").none(), nb::arg("angle").none(), nb::sig("def rotate_polygons(polygons, angle)"));
  def(
      m, "scale_polygon",
      [](nb::handle polygon, nb::handle scale, nb::handle scale_y) {
        Polygon ring = point_list("polygon", polygon);
        const double sx = number("scale", scale);
        // sx has to be converted first because it is the fallback: scale=2 alone scales by (2, 2),
        // scale=2 with scale_y=3 by (2, 3). A scale_y of 0 is passed on and not replaced.
        const double sy = optional_number("scale_y", scale_y, sx);
        return to_py(core_polygon::scale_polygon(ring, sx, sy));
      },
      nb::arg("polygon").none(), nb::arg("scale").none(), nb::arg("scale_y").none() = nb::none(),
      nb::sig("def scale_polygon(polygon, scale, scale_y=None)"));
  def(
      m, "to_clipper_numpy",
      [](nb::handle polygon) {
        nb::list out;
        // Despite the singular name, the parameter is a sequence of arrays. A bare (N, 2) array
        // with rows is refused, because iterating over it yields one-dimensional rows.
        for (const auto& ring : read_polygon_arrays("polygon", polygon)) {
          nb::list pts;
          // The output is plain Python data: one list per ring, holding an (x, y) tuple for each
          // point, with both coordinates passed through truncate_to_grid separately.
          for (const Point p : ring) pts.append(nb::make_tuple(core_polygon::truncate_to_grid(p.x), core_polygon::truncate_to_grid(p.y)));
          out.append(pts);
        }
        return out;
      },
      nb::arg("polygon").none(), nb::sig("def to_clipper_numpy(polygon)"));

  def(
      m, "translate_bounds",
      [](nb::handle bounds, nb::handle dx, nb::handle dy) {
        // Takes a tuple of exactly four numbers; any other length is an error and is never padded
        // or cut.
        const geo::Rect b = arg("bounds", quad, bounds);
        const double x = number("dx", dx);
        const double y = number("dy", dy);
        return to_py(core_polygon::translate_bounds(b, x, y));
      },
      nb::arg("bounds").none(), nb::arg("dx").none(), nb::arg("dy").none(),
      nb::sig("def translate_bounds(bounds, dx, dy)"));
  def(
      m, "translate_polygon_numpy",
      [](nb::handle polygon, nb::handle dx, nb::handle dy) {
        Polygon ring = read_polygon_array("polygon", polygon);
        const double x = number("dx", dx);
        const double y = number("dy", dy);
        return polygon_to_array(core_polygon::translate_polygon(ring, x, y));
      },
      nb::arg("polygon").none(), nb::arg("dx").none(), nb::arg("dy").none(),
      nb::sig("def translate_polygon_numpy(polygon, dx, dy)"));
  def(
      m, "translate_polygon",
      [](nb::handle polygon, nb::handle dx, nb::handle dy) {
        Polygon ring = point_list("polygon", polygon);
        const double x = number("dx", dx);
        const double y = number("dy", dy);
        return to_py(core_polygon::translate_polygon(ring, x, y));
      },
      nb::arg("polygon").none(), nb::arg("dx").none(), nb::arg("dy").none(),
      nb::sig("def translate_polygon(polygon, dx, dy)"));
  def(
      m, "translate_polygons_numpy",
      [](nb::handle polygons, nb::handle dx, nb::handle dy) {
        Polygons group = read_polygon_arrays("polygons", polygons);
        const double x = number("dx", dx);
        const double y = number("dy", dy);
        return arrays_to_py(core_polygon::translate_polygons(group, x, y));
      },
      nb::arg("polygons").none(), nb::arg("dx").none(), nb::arg("dy").none(),
      nb::sig("def translate_polygons_numpy(polygons, dx, dy)"));
  def(
      m, "translate_polygons",
      [](nb::handle polygons, nb::handle dx, nb::handle dy) {
        // The shifts are converted ahead of the polygons, while translate_polygons_numpy reads its
        // arrays first.
        const double x = number("dx", dx);
        const double y = number("dy", dy);
        return to_py(core_polygon::translate_polygons(extract_polygons_arg("polygons", polygons), x, y));
      },
      nb::arg("polygons").none(), nb::arg("dx").none(), nb::arg("dy").none(),
      nb::sig("def translate_polygons(polygons, dx, dy)"));
  def(
      m, "transform_polygons",
      [](nb::handle polygons, nb::handle matrix) {
        auto group = extract_polygons_arg("polygons", polygons);
        // transform_matrix is called without arg(), so its errors do not name the matrix
        // parameter. The polygons are already converted by then, and their errors come first.
        return to_py(core_polygon::transform_polygons(group, transform_matrix(matrix)));
      },
      nb::arg("polygons").none(), nb::arg("matrix").none(), nb::sig("def transform_polygons(polygons, matrix)"));

  // Publication comes last, so an exception in any def above leaves neither the parent nor
  // sys.modules with a half-filled module from here.
  add_submodule(shape, m);
  // Attaching to the parent gives attribute access only. The import statement looks up the full
  // dotted name in sys.modules, so this entry is what makes importing the module by that name
  // work.
  enter_sys_modules(kModuleName, m);
}

}  // namespace tolvik::py

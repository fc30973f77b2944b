// Geometry methods that transform, measure and query a path.
#include "python/geo/geometry_methods.hpp"

#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/vector.h>

#include <cmath>

#include "geo/algo/analysis.hpp"
#include "geo/algo/arc_convert.hpp"
#include "geo/algo/cleanup.hpp"
#include "geo/algo/contour_ops.hpp"
#include "geo/algo/contour.hpp"
#include "geo/algo/enclosure.hpp"
#include "geo/algo/fitting.hpp"
#include "geo/algo/intersect.hpp"
#include "geo/algo/linearize.hpp"
#include "geo/algo/offset.hpp"
#include "geo/algo/simplify.hpp"
#include "geo/math.hpp"
#include "geo/matrix.hpp"
#include "geo/query.hpp"
#include "lib/error.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/named.hpp"

namespace tolvik::py {

namespace {

namespace nb = nanobind;
using geo::Command;
using geo::Geometry;
using geo::Point3;

// Where a command begins is not stored with it: each one starts at the end of its predecessor. The
// command at index 0 starts at the origin, and index 2 starts at commands[1].end. The index is not
// checked here, so callers first return None when it is at or beyond g.size().
Point3 start_of(const Geometry& g, std::size_t index) { return index == 0 ? Point3{} : g.commands[index - 1].end; }

// Turns an absent rectangle into Python None, so segment_bounds can hand on the optional result of
// geo::bounding_box without a test of its own.
nb::object rect_or_none(const std::optional<geo::Rect>& r) { return r ? nb::object(to_py(*r)) : nb::none(); }

// A Matrix uses its 4x4 form (z passes through); anything else must be four
// rows of four numbers.
geo::Matrix4x4 to_matrix4x4(nb::handle matrix) {
  // A bound Matrix skips the element-by-element reading below and its shape checks, because to_4x4
  // already yields the fixed-size form.
  if (nb::isinstance<geo::Matrix>(matrix)) return bound_instance<const geo::Matrix>(matrix, "Matrix").to_4x4();
  std::vector<std::vector<double>> rows;
  // A Python str also passes PySequence_Check, so it is excluded by name. Otherwise a string would
  // be walked character by character as if it held rows.
  bool ok = !PyUnicode_Check(matrix.ptr()) && PySequence_Check(matrix.ptr());
  // More than four rows, or a row of more than four numbers, is no 4x4
  // matrix: refused without reading it (a huge array would take hours).
  bool oversized = ok && longer_than(matrix, 4);
  // Oversized input skips the loop with ok still true, so it ends in the value error and not the
  // type error. nb::borrow does no type check of its own, which is why the sequence test has to
  // come first.
  if (ok && !oversized) {
    // Iterating and converting can run arbitrary Python code, such as a custom iterator or number
    // type. An exception raised there surfaces as nb::python_error and is turned into the single
    // type error below.
    try {
      for (nb::handle row : nb::borrow<nb::sequence>(matrix)) {
        // The same string rule holds for each row: a row given as "1234" is refused rather than
        // read as four items.
        if (PyUnicode_Check(row.ptr()) || !PySequence_Check(row.ptr())) {
          ok = false;
          break;
        }
        std::vector<double> r;
        // An oversized row is not read, but the loop carries on to the remaining rows. A later row
        // of the wrong type can therefore still turn the outcome into a type error, which takes
        // precedence over the size error.
        if (longer_than(row, 4))
          oversized = true;
        else
          for (nb::handle v : nb::borrow<nb::sequence>(row)) r.push_back(to_float(v));
        // An oversized row is stored empty. That is harmless because the oversized flag raises the
        // value error before any row size is looked at.
        rows.push_back(std::move(r));
      }
    } catch (nb::python_error&) {
      ok = false;
    }
  }
  // The wrong kind of input is reported before the wrong shape. A list of three valid rows passes
  // this line and fails on the next one, while a row holding something that raises during
  // conversion fails here.
  if (!ok) throw nb::type_error("expected a Matrix or a 4x4 list of lists");
  // Once this passes there are exactly four rows, so rows[0] to rows[3] can be indexed in the loop
  // below.
  if (oversized || rows.size() != 4) throw nb::value_error("expected a 4x4 matrix");
  geo::Matrix4x4 m{};
  for (int r = 0; r < 4; ++r) {
    // Catches rows that are too short; rows of more than four numbers were already refused through
    // the oversized flag.
    if (rows[static_cast<std::size_t>(r)].size() != 4) throw nb::value_error("expected a 4x4 matrix");
    // The input is a list of rows but the result is stored column by column, so row r and column c
    // land at 4 * c + r. The x translation, at row 0 and column 3, goes to m[12], and the entry at
    // row 3 and column 0 goes to m[3]. Swapping the two factors would transpose the matrix.
    for (int c = 0; c < 4; ++c) m[static_cast<std::size_t>(4 * c + r)] = rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
  }
  return m;
}

// Mirror about one coordinate axis: positions, directions and the arc sense.
void flip(Geometry& g, bool x_axis) {
  // The parenthesised conditional yields a reference to the chosen coordinate, so the assignment
  // writes into the point itself. With x_axis true, (3, 2) becomes (-3, 2); with it false, (3,
  // -2). z is never touched.
  auto neg = [x_axis](Point3& p) { (x_axis ? p.x : p.y) = -(x_axis ? p.x : p.y); };
  for (Command& c : g.commands) {
    neg(c.end);
    // An arc keeps its centre in a as an offset from its start, and an offset mirrors by the same
    // sign change as a position: (5, 0) becomes (-5, 0) under an x flip. In b only z changes,
    // since it holds the direction of travel.
    if (c.is_arc()) {
      neg(c.a);
      // Mirroring turns a clockwise arc into a counter-clockwise one. An arc with b.z of -1 gets 1
      // here; left alone, it would run the other way round its mirrored centre and trace a
      // different curve.
      c.b.z = -c.b.z;
    } else if (c.is_bezier()) {
      // Both control points must follow the end point, or the curve would keep its old shape
      // between mirrored ends.
      neg(c.a);
      neg(c.b);
    }
  }
  // The stored position is mirrored along with the commands. On a path without commands it is the
  // point from which arc_to_as_bezier starts, so it has to stay in the same coordinates as the
  // rest.
  neg(g.last_move_to);
}

// Shared by the two polygon methods below so that both return the same nested list form. The input
// is only read, and an empty vector gives an empty list.
nb::list polygons_py(const std::vector<geo::Polygon>& polys) {
  nb::list out;
  for (const auto& p : polys) out.append(to_py(p));
  return out;
}

// An empty path extended by each contour: commands joined, last_move_to at the
// origin, uniform_scalable only when every contour has it.
Geometry joined(const std::vector<Geometry>& contours) {
  // Contours are appended in the order given, and that order decides the command indices in the
  // result. Joining a contour of 4 commands and one of 3 places the second contour at indices 4 to
  // 6.
  Geometry out;
  for (const Geometry& c : contours) {
    out.commands.insert(out.commands.end(), c.commands.begin(), c.commands.end());
    // The flag is combined with AND, so one contour without it clears it for the whole result and
    // no later contour can set it again.
    out.uniform_scalable = out.uniform_scalable && c.uniform_scalable;
  }
  return out;
}

// Takes the vector as an rvalue and moves each Geometry into its new Python object, so the command
// arrays are not copied. The elements are left moved-from, which is why callers pass a temporary
// they do not use again.
nb::list geometries_py(std::vector<Geometry>&& gs) {
  nb::list out;
  for (auto& g : gs) out.append(nb::cast(std::move(g)));
  return out;
}

// Keeps None apart from a number: None gives an empty optional, while 0.0 stays a real value.
// map_to_frame relies on this to pass on which anchors and source sizes were given.
std::optional<double> opt_float(const char* name, nb::handle h) {
  if (h.is_none()) return std::nullopt;
  return arg(name, to_float, h);
}

}  // namespace

// Registers the methods that work on contours, curves and enclosure. Two habits recur: queries
// take a const Geometry and return new Python objects, while editing methods change g in place
// and, apart from convert_arcs_to_beziers, return it for chaining. Some edits replace only
// g.commands and leave last_move_to and uniform_scalable as they were; others assign a whole new
// Geometry and so replace those fields as well.
void bind_topology_methods(nb::class_<Geometry>& cls) {
  // The editing lambdas return a reference to the object they were called on. This policy keeps
  // nanobind from copying it, so every step of a chain like g.linearize(0.1).flip_x() works on g
  // itself.
  auto self_ref = nb::rv_policy::reference;
  // An empty path answers 0.0 directly, without calling the area routine on an empty array.
  def_named(cls, "area", [](const Geometry& g) { return g.empty() ? 0.0 : geo::algo::get_area_from_array(g.commands); },
         nb::sig("def area(self)"),
         "Return the signed area of the geometry.\n\n:returns: The signed area in mm².\n"
         ":complexity: O(n) time, O(1) space");
  def_named(cls, "get_outward_normal_at",
          [](const Geometry& g, std::size_t index, double t) -> nb::object {
            // The index counts commands, moves included. An index past the end gives None instead
            // of an error, as does a command for which the routine finds no normal.
            if (index >= g.size()) return nb::none();
            auto n = geo::algo::get_outward_normal_at_from_array(g.commands, index, t);
            return n ? nb::object(to_py(*n)) : nb::none();
          },
          nb::arg("segment_index"), nb::arg("t"), nb::sig("def get_outward_normal_at(self, segment_index, t)"),
          "Get the outward normal at parameter t on a segment.\n\n:param segment_index: Index of the segment.\n"
          ":param t: Parameter in [0, 1].\n:returns: Normal vector or None.\n:complexity: O(1) time, O(1) space");
  def_named(cls, "to_polygons",
          [](const Geometry& g, double tolerance) {
            // The tolerance is checked before any conversion starts, so a bad value is reported
            // without linearizing anything.
            lib::require_positive(tolerance, "tolerance");
            return polygons_py(geo::algo::to_polygons(g, tolerance));
          },
          nb::arg("tolerance") = 0.01, nb::sig("def to_polygons(self, tolerance=0.01)"),
          "Convert the geometry to a list of polygons.\n\n:param tolerance: Max deviation for linearization.\n"
          ":returns: List of polygons, each a list of ``(x, y)`` vertices.\n:complexity: O(n) time, O(n) space");
  def_named(cls, "split_inner_and_outer_polygons",
          [](const Geometry& g) {
            // The result puts outers first and islands second. split_inner_and_outer_contours
            // returns its groups the other way round, inner first, so the two tuples cannot be
            // unpacked with the same names.
            auto [outers, islands] = geo::algo::split_inner_and_outer_polygons(g);
            return nb::make_tuple(polygons_py(outers), polygons_py(islands));
          },
          nb::sig("def split_inner_and_outer_polygons(self)"),
          "Split the geometry into its closed contours, classified into\nouter boundaries and inner islands.\n\n"
          ":returns: ``(outers, islands)`` — two lists of polygons, each a\n    list of ``(x, y)`` vertices.\n"
          ":complexity: O(n) time, O(n) space");
  def_named(cls, "split_into_contours", [](const Geometry& g) { return geometries_py(geo::algo::split_into_contours(g)); },
          nb::sig("def split_into_contours(self)"),
          "Split the geometry into individual contours.\n\n:returns: List of Geometry objects, one per contour.\n"
          ":complexity: O(n) time, O(n) space");
  def_named(cls, "split_inner_and_outer_contours",
          [](const Geometry& g) {
            std::vector<Geometry> contours = geo::algo::split_into_contours(g);
            // The classification returns indices into contours, not geometries, so contours must
            // stay unchanged until both loops below have read from it.
            auto [inner, outer] = geo::algo::split_inner_and_outer_contours(contours);
            nb::list a, b;
            // Passing an lvalue makes nb::cast copy the contour. The copy is needed because the
            // vector is local and is destroyed when the lambda returns, while the Python list
            // lives on.
            for (std::size_t i : inner) a.append(nb::cast(contours[i]));
            for (std::size_t i : outer) b.append(nb::cast(contours[i]));
            return nb::make_tuple(a, b);
          },
          nb::sig("def split_inner_and_outer_contours(self)"),
          "Split contours into inner and outer groups.\n\n"
          ":returns: Tuple of ``(inner_contours, outer_contours)``, each a list of Geometry.\n"
          ":complexity: O(n log n) average time, O(n) space");
  def_named(cls, "get_valid_contours_data",
          [](const Geometry& g) {
            std::vector<Geometry> contours = geo::algo::split_into_contours(g);
            nb::list out;
            for (std::size_t i = 0; i < contours.size(); ++i) {
              // Each contour is checked alone, in a list of one, so the result is either empty or
              // describes exactly this contour at valid[0]. Passing them all at once would lose
              // the direct link between a result and i.
              auto valid = geo::algo::get_valid_contours_data({contours[i]});
              if (valid.empty()) continue;
              nb::dict d;
              d["geo"] = nb::cast(contours[i]);
              d["vertices"] = to_py(valid[0].vertices);
              d["is_closed"] = nb::bool_(valid[0].closed);
              // The index refers to the list that split_into_contours produced, before invalid
              // contours are dropped, and not to a command. With three contours of which the
              // middle one is invalid, the two dicts carry 0 and 2.
              d["original_index"] = nb::int_(i);
              out.append(d);
            }
            return out;
          },
          nb::sig("def get_valid_contours_data(self)"),
          "Get valid contour data from the geometry's contours.\n\n"
          ":returns: List of dicts with keys \"geo\", \"vertices\",\n    \"is_closed\", \"original_index\".\n"
          ":complexity: O(n) time, O(n) space");
  def_named(cls, "linearize",
          [](Geometry& g, double tolerance) -> Geometry& {
            // The check comes before the test for an empty path, so the tolerance has to be valid
            // even when there is nothing to linearize.
            lib::require_positive(tolerance, "tolerance");
            if (!g.empty()) g.commands = geo::algo::linearize_data(g.commands, tolerance);
            return g;
          },
          nb::arg("tolerance"), self_ref, nb::sig("def linearize(self, tolerance)"),
          "Convert all curves to line segments.\n\n:param tolerance: Maximum deviation from curves.\n"
          ":returns: The geometry (for method chaining).\n:complexity: O(n) time, O(n) space");
  def_named(cls, "simplify",
          [](Geometry& g, double tolerance) -> Geometry& {
            // Two commands, such as a move and one line, have no point between their ends that
            // could be dropped. Three is the smallest count worth simplifying.
            if (g.size() > 2) g.commands = geo::algo::simplify_data(g.commands, tolerance);
            return g;
          },
          nb::arg("tolerance"), self_ref, nb::sig("def simplify(self, tolerance)"),
          "Simplify the geometry using Ramer-Douglas-Peucker.\n\n:param tolerance: Maximum deviation from original.\n"
          ":returns: The geometry (for method chaining).\n:complexity: O(n log n) average time, O(n) space");
  def_named(cls, "arc_to_as_bezier",
          [](Geometry& g, double x, double y, double i, double j, bool clockwise, double z) -> Geometry& {
            // An arc begins where the path stands: at the end of the last command or, with no
            // commands yet, at last_move_to. The point is copied before the loop below, which
            // matters because push_back may reallocate the commands.
            Point3 start = g.empty() ? g.last_move_to : g.commands.back().end;
            // i and j are offsets from the start to the centre, kept in a, and the direction is
            // the sign of b.z: -1 for clockwise, 1 for counter-clockwise. This is the same field
            // that flip negates. The arc command itself is only input for the conversion and is
            // never added to the path.
            Command arc = Command::arc({x, y, z}, {i, j, 0.0}, {0.0, 0.0, clockwise ? -1.0 : 1.0});
            // A degenerate arc becomes a line to its end, so the path never jumps.
            for (const Command& c : geo::algo::convert_arc_to_beziers_or_line(start, arc)) g.commands.push_back(c);
            return g;
          },
          nb::arg("x"), nb::arg("y"), nb::arg("i"), nb::arg("j"), nb::arg("clockwise") = true, nb::arg("z") = 0.0,
          self_ref, nb::sig("def arc_to_as_bezier(self, x, y, i, j, clockwise=True, z=0.0)"),
          "Draw an arc, converting it to bezier curves.\n\n:param x: End X coordinate.\n:param y: End Y coordinate.\n"
          ":param i: I offset to center.\n:param j: J offset to center.\n:param clockwise: Arc direction.\n"
          ":param z: End Z coordinate.\n:returns: The geometry (for method chaining).\n"
          ":complexity: O(1) time, O(1) space");
  // Unlike the other editing methods here, the lambda returns nothing, so Python gets None and the
  // call cannot be chained. upgrade_to_scalable runs the same conversion and returns the geometry.
  def_named(cls, "convert_arcs_to_beziers", [](Geometry& g) { geo::algo::convert_arcs_to_beziers(g); },
          nb::sig("def convert_arcs_to_beziers(self)"),
          "Convert all Arc commands to Bezier curve approximations in-place.\n\n"
          "After this call, the geometry will only contain Move, Line, and Bezier\ncommands.\n\n"
          ":complexity: O(n) time, O(n) space where n = number of commands");
  def_named(cls, "grow",
          [](Geometry& g, double amount) -> Geometry& {
            // The whole object is replaced, not only its commands, so last_move_to and
            // uniform_scalable also come from the offset result. The Python object stays the same,
            // since the assignment writes into g.
            g = geo::algo::offset::grow_geometry(g, amount);
            return g;
          },
          nb::arg("amount"), self_ref, nb::sig("def grow(self, amount)"),
          "Offset (grow/shrink) the geometry by the given amount.\n\n:param amount: Positive to grow, negative to shrink.\n"
          ":returns: The geometry (for method chaining).\n:complexity: O(n log n) average time, O(n) space");
  def_named(cls, "cleanup",
          [](Geometry& g, double tolerance) -> Geometry& {
            // Works on the commands alone; last_move_to and the scalable flag keep their values.
            if (!g.empty()) g.commands = geo::algo::remove_duplicate_segments(g.commands, tolerance);
            return g;
          },
          nb::arg("tolerance"), self_ref, nb::sig("def cleanup(self, tolerance)"),
          "Remove duplicate segments from the geometry.\n\n:param tolerance: Maximum deviation for equality.\n"
          ":returns: The geometry (for method chaining).\n:complexity: O(n log n) average time, O(n) space");
  def_named(cls, "close_gaps",
          [](Geometry& g, std::optional<double> tolerance) -> Geometry& {
            // Only None selects the default of 0.5. An explicit 0.0 is passed on as zero, because
            // value_or looks at whether a value is present and not at its size.
            if (!g.empty()) g.commands = geo::algo::close_geometry_gaps_from_array(g.commands, tolerance.value_or(0.5));
            return g;
          },
          nb::arg("tolerance") = nb::none(), self_ref, nb::sig("def close_gaps(self, tolerance=None)"),
          "Close gaps between sub-paths.\n\n:param tolerance: Max gap to close.\n"
          ":returns: The geometry (for method chaining).\n:complexity: O(n) time, O(n) space");
  def_named(cls, "reverse_contour",
          [](Geometry& g) -> Geometry& {
            g = geo::algo::reverse_contour(g);
            return g;
          },
          self_ref, nb::sig("def reverse_contour(self)"),
          "Reverse the winding direction of all contours.\n\n:returns: The geometry (for method chaining).\n"
          ":complexity: O(n) time, O(n) space");
  def_named(cls, "close_all_contours",
          [](Geometry& g) -> Geometry& {
            g = geo::algo::close_all_contours(g);
            return g;
          },
          self_ref, nb::sig("def close_all_contours(self)"),
          "Close all open contours in the geometry.\n\n:returns: The geometry (for method chaining).\n"
          ":complexity: O(n) time, O(n) space");
  def_named(cls, "remove_inner_edges",
          [](Geometry& g) -> Geometry& {
            g = geo::algo::remove_inner_edges(g);
            return g;
          },
          self_ref, nb::sig("def remove_inner_edges(self)"),
          "Remove inner edges (shared between contours).\n\n:returns: The geometry (for method chaining).\n"
          ":complexity: O(n) time, O(n) space");
  def_named(cls, "normalize_winding_orders",
          [](Geometry& g) -> Geometry& {
            // Winding depends on how contours lie inside each other, so the path is split, the
            // contours are handled as a group, and the result is joined into one path again. The
            // assignment happens last, so g is still intact while it is being split.
            g = joined(geo::algo::normalize_winding_orders(geo::algo::split_into_contours(g)));
            return g;
          },
          self_ref, nb::sig("def normalize_winding_orders(self)"),
          "Normalize winding orders (outer CCW, inner CW) of all contours.\n\n"
          ":returns: The geometry (for method chaining).\n:complexity: O(n log n) average time, O(n) space");
  def_named(cls, "filter_to_external_contours",
          [](Geometry& g) -> Geometry& {
            // Uses the same split and join as normalize_winding_orders, but contours can drop out
            // on the way. Command indices obtained before the call may then point at other
            // commands or past the end.
            g = joined(geo::algo::filter_to_external_contours(geo::algo::split_into_contours(g)));
            return g;
          },
          self_ref, nb::sig("def filter_to_external_contours(self)"),
          "Filter to only external (outermost) contours.\n\n:returns: The geometry (for method chaining).\n"
          ":complexity: O(n log n) average time, O(n) space");
  def_named(cls, "split_into_components",
          [](const Geometry& g) { return geometries_py(geo::algo::split_into_components(g)); },
          nb::sig("def split_into_components(self)"),
          "Split the geometry into connected components.\n\n"
          ":returns: List of Geometry objects, one per connected component.\n"
          ":complexity: O(n log n) average time, O(n) space");
  def_named(cls, "fit_curves",
          [](Geometry& g, double tolerance, bool beziers, bool arcs, nb::handle on_progress) -> Geometry& {
            // An empty path returns before the callback is wrapped, so on_progress is not called
            // for it.
            if (g.empty()) return g;
            geo::algo::FitProgress progress;
            if (!on_progress.is_none()) {
              // The lambda captures a plain handle, which holds no reference of its own. It relies
              // on the caller's argument keeping the callback alive while this call runs. Without
              // a callback, progress stays an empty function.
              progress = [on_progress](std::size_t current, std::size_t total) {
                // What the callback returns or raises is dropped: fitting goes on.
                PyObject* r = PyObject_CallFunction(on_progress.ptr(), "nn", static_cast<Py_ssize_t>(current),
                                                    static_cast<Py_ssize_t>(total));
                // A successful call returns a new reference that must be released here, or every
                // progress step would leak an object. A null result means a Python exception is
                // pending; it has to be cleared so that it does not surface in a later, unrelated
                // Python call.
                if (r) Py_DECREF(r);
                else PyErr_Clear();
              };
            }
            g.commands = geo::algo::fit_curves(g.commands, tolerance, beziers, arcs, progress);
            return g;
          },
          nb::arg("tolerance"), nb::arg("beziers") = true, nb::arg("arcs") = true, nb::arg("on_progress") = nb::none(),
          self_ref, nb::sig("def fit_curves(self, tolerance, beziers=True, arcs=True, on_progress=None)"),
          "Fit curves (beziers and arcs) to the linearized geometry.\n\n:param tolerance: Maximum deviation.\n"
          ":param beziers: Whether to fit bezier curves.\n:param arcs: Whether to fit arcs.\n"
          ":param on_progress: Optional progress callback called with ``(current, total)``.\n"
          ":returns: The geometry (for method chaining).\n:complexity: O(n log n) average time, O(n) space");
  def_named(cls, "fit_arcs",
          [](Geometry& g, double tolerance) -> Geometry& {
            // Same fitting routine as fit_curves, with beziers switched off, arcs switched on and
            // no progress callback.
            if (!g.empty()) g.commands = geo::algo::fit_curves(g.commands, tolerance, false, true);
            return g;
          },
          nb::arg("tolerance"), self_ref, nb::sig("def fit_arcs(self, tolerance)"),
          "Fit arcs only to the linearized geometry.\n\n:param tolerance: Maximum deviation.\n"
          ":returns: The geometry (for method chaining).\n:complexity: O(n log n) average time, O(n) space");
  def_named(cls, "intersects_with",
          [](const Geometry& g, const Geometry& other) {
            // A path without commands has nothing to cross, so either side being empty answers
            // False before the pairwise test.
            if (g.empty() || other.empty()) return false;
            return geo::algo::data_intersect(g.commands, other.commands, false, false);
          },
          nb::arg("other"), nb::sig("def intersects_with(self, other)"),
          "Check if this geometry intersects with another.\n\n:param other: The other geometry.\n"
          ":returns: ``True`` if the geometries intersect.\n"
          ":complexity: O(n * m) worst-case time, O(1) space where n and m are the number of segments in each "
          "geometry");
  def_named(cls, "encloses", [](const Geometry& g, const Geometry& other) { return geo::algo::does_enclose(g, other); },
          nb::arg("other"), nb::sig("def encloses(self, other)"),
          "Check if this geometry encloses another.\n\n:param other: The potentially enclosed geometry.\n"
          ":returns: ``True`` if this geometry encloses the other.\n:complexity: O(n log n) average time, O(n) space");
  def_named(cls, "has_self_intersections",
          [](const Geometry& g, bool fail_on_t_junction) {
            // Answers False for an empty path whatever fail_on_t_junction says.
            if (g.empty()) return false;
            return geo::algo::check_self_intersection_from_array(g.commands, fail_on_t_junction);
          },
          nb::arg("fail_on_t_junction") = false, nb::sig("def has_self_intersections(self, fail_on_t_junction=False)"),
          "Check if the geometry has self-intersections.\n\n:param fail_on_t_junction: Whether to fail on T-junctions.\n"
          ":returns: ``True`` if the geometry has self-intersections.\n:complexity: O(n²) worst-case time, O(1) space");
  def_named(cls, "upgrade_to_scalable",
          [](Geometry& g) -> Geometry& {
            // The chainable form of convert_arcs_to_beziers. An empty path is returned as it is,
            // without running the conversion.
            if (!g.empty()) geo::algo::convert_arcs_to_beziers(g);
            return g;
          },
          self_ref, nb::sig("def upgrade_to_scalable(self)"),
          "Replace every arc by cubic Bezier curves and mark the path uniformly scalable.\n\n"
          ":returns: The geometry (for method chaining).\n:complexity: O(n) time, O(n) space");
}

// Registers the methods that measure, query and map a path, and finishes by calling
// bind_topology_methods on the same class, so one call from outside adds both groups.
void bind_geometry_methods(nb::class_<Geometry>& cls) {
  auto self_ref = nb::rv_policy::reference;
  def_named(cls, "distance",
         [](const Geometry& g) {
           double total = 0.0;
           Point3 prev;
           for (const Command& c : g.commands) {
             // A move adds no length, but its end still becomes the start of the next command.
             // Move (0, 0), line (3, 4), move (10, 10), line (10, 12) gives 5 + 2 = 7, and the
             // jump between the two lines is not counted. A path that does not begin with a move
             // is measured from the origin, in line with start_of.
             if (!c.is_move()) total += geo::length(c, prev);
             prev = c.end;
           }
           return total;
         },
         nb::sig("def distance(self)"),
         "Return the total path distance.\n\n:returns: The total path distance in mm.\n"
         ":complexity: O(n) time, O(1) space");
  def_named(cls, "rect", [](const Geometry& g) { return to_py(geo::geometry_rect(g)); }, nb::sig("def rect(self)"),
          "Return the bounding rectangle (x_min, y_min, x_max, y_max).\n\n:returns: (x_min, y_min, x_max, y_max).\n"
          ":complexity: O(n) time, O(1) space");
  def_named(cls, "is_closed",
          [](const Geometry& g, double tolerance) {
            // Needs a leading move, because its end is taken as the start of the path, and at
            // least one command after it.
            if (g.size() < 2 || !g.commands.front().is_move()) return false;
            Point3 d = g.commands.front().end - g.commands.back().end;
            // Compares squared lengths, which avoids a square root. A gap of 0.001 against the
            // default tolerance gives 1e-6 < 1e-12, so the path counts as open. The comparison is
            // strict, so a tolerance of 0 is not met even by identical ends. Only the first and
            // last points of the whole path are compared, not those of each contour.
            return geo::dot(d, d) < tolerance * tolerance;
          },
          nb::arg("tolerance") = 1e-6, nb::sig("def is_closed(self, tolerance=1e-6)"),
          "Check if the geometry forms a closed path.\n\n:param tolerance: Max gap between start and end point.\n"
          ":returns: ``True`` if the geometry forms a closed path.\n:complexity: O(n) time, O(1) space");
  def_named(cls, "segments",
          [](const Geometry& g) {
            nb::list out;
            for (const auto& s : g.segments()) out.append(to_py(s));
            return out;
          },
          nb::sig("def segments(self)"),
          "Return the geometry split into segments of connected commands.\n\n"
          ":returns: List of segments, each a list of 3D points.\n:complexity: O(n) time, O(n) space");
  def_named(cls, "segment_bounds",
          [](const Geometry& g, std::size_t index) -> nb::object {
            if (index >= g.size()) return nb::none();
            Point3 s = start_of(g, index);
            // The box is two-dimensional, so only x and y of the start are passed on and z is set
            // to 0. A command without a box yields an empty optional, which becomes None.
            return rect_or_none(geo::bounding_box(g.commands[index], {s.x, s.y, 0.0}));
          },
          nb::arg("index"), nb::sig("def segment_bounds(self, index)"),
          "Return the bounding box of a single segment at the given index.\n"
          "Returns None for Move commands or if the index is out of bounds.\n\n:param index: Segment index.\n"
          ":returns: (x_min, y_min, x_max, y_max) or None.\n:complexity: O(1) time, O(1) space");
  def_named(cls, "segments_in_frame",
          [](const Geometry& g, double x1, double y1, double x2, double y2) {
            return geo::segments_in_frame(g, x1, y1, x2, y2);
          },
          nb::arg("x1"), nb::arg("y1"), nb::arg("x2"), nb::arg("y2"),
          nb::sig("def segments_in_frame(self, x1, y1, x2, y2)"),
          "Return indices of all segments whose bounding box intersects the\n"
          "given rectangle. Excludes Move commands.\n\n:param x1: First corner X.\n:param y1: First corner Y.\n"
          ":param x2: Second corner X.\n:param y2: Second corner Y.\n:returns: List of segment indices.\n"
          ":complexity: O(n) time, O(n) space");
  def_named(cls, "get_point_at",
          [](const Geometry& g, std::size_t index, double t) -> nb::object {
            if (index >= g.size()) return nb::none();
            // The start has to be looked up because a command stores only its end. t is passed on
            // unchecked, and an empty result becomes None just like an index past the end.
            auto p = geo::point_at(g.commands[index], start_of(g, index), t);
            return p ? nb::object(to_py(*p)) : nb::none();
          },
          nb::arg("segment_index"), nb::arg("t"), nb::sig("def get_point_at(self, segment_index, t)"),
          "Get the point at parameter t on a segment.\n\n:param segment_index: Index of the segment.\n"
          ":param t: Parameter in [0, 1].\n:returns: The 3D point or None.\n:complexity: O(1) time, O(1) space");
  def_named(cls, "get_tangent_at",
          [](const Geometry& g, std::size_t index, double t) -> nb::object {
            if (index >= g.size()) return nb::none();
            // Follows the same steps as get_point_at, so the two can be called with the same index
            // and t to get a point and the direction there.
            auto p = geo::tangent_at(g.commands[index], start_of(g, index), t);
            return p ? nb::object(to_py(*p)) : nb::none();
          },
          nb::arg("segment_index"), nb::arg("t"), nb::sig("def get_tangent_at(self, segment_index, t)"),
          "Get the tangent vector at parameter t on a segment.\n\n:param segment_index: Index of the segment.\n"
          ":param t: Parameter in [0, 1].\n:returns: The normalized tangent vector or None.\n"
          ":complexity: O(1) time, O(1) space");
  def_named(cls, "find_closest_point",
          [](const Geometry& g, double x, double y) -> nb::object {
            auto r = geo::query::find_closest_point_on_path_from_array(g.commands, x, y);
            if (!r) return nb::none();
            // The index and t have the meaning that get_point_at and get_tangent_at expect, so a
            // result can be passed straight to them.
            return nb::make_tuple(r->index, r->t, to_py(r->point));
          },
          nb::arg("x"), nb::arg("y"), nb::sig("def find_closest_point(self, x, y)"),
          "Find the closest point on the path to (x, y).\n\n:param x: X coordinate.\n:param y: Y coordinate.\n"
          ":returns: Tuple of (segment_index, t, point) or None.\n:complexity: O(n) time, O(1) space");
  def_named(cls, "get_positions_at_distances",
          [](const Geometry& g, nb::handle distances) {
            // The whole list is converted before the path is walked, so an entry that cannot be
            // converted fails the call instead of leaving a partly filled result.
            std::vector<double> ds = arg("distances", to_float_seq, distances);
            nb::list out;
            for (const auto& p : geo::get_positions_at_distances(g, ds))
              out.append(nb::make_tuple(p.index, p.t, to_py(p.point)));
            return out;
          },
          nb::arg("distances"), nb::sig("def get_positions_at_distances(self, distances)"),
          "Given a list of distances along the path, returns the corresponding\n"
          "(segment_index, t, point) for each distance.\n\nDistances are clamped to [0, total_length].\n\n"
          ":param distances: List of distances along the path.\n"
          ":returns: List of (segment_index, t, (x, y)) tuples.\n"
          ":complexity: O(n + m) time, O(m) space where n is the number of segments and m the number of distances");
  def_named(cls, "filter",
          [](const Geometry& g, nb::handle indices) {
            // Accepts set and frozenset, including their subclasses. A list or tuple is refused
            // with a type error that names the type received.
            if (!PyAnySet_Check(indices.ptr())) {
              std::string name = type_name_str(indices);
              throw nb::type_error(("argument 'indices': '" + name + "' object is not an instance of 'set'").c_str());
            }
            // Marking positions first and copying afterwards keeps the commands in path order,
            // whatever order the set is iterated in.
            std::vector<bool> keep(g.size(), false);
            iterate_items(indices, [&](nb::handle item) {
              const std::size_t i = arg("indices", Param<std::size_t>::get, item);
              // Indices past the end are ignored without an error: {0, 5} on a path of three
              // commands keeps only the first.
              if (i < keep.size()) keep[i] = true;
            });
            Geometry out;
            // Commands are copied unchanged, and each starts where the one before it in the new
            // path ends. Keeping {0, 2} of a move and two lines makes the second line start at the
            // move's end, so its shape differs from the source.
            for (std::size_t i = 0; i < g.size(); ++i)
              if (keep[i]) out.commands.push_back(g.commands[i]);
            return out;
          },
          nb::arg("indices"), nb::sig("def filter(self, indices)"),
          "Return a new Geometry containing only commands at the given\nindices.\n\n"
          ":param indices: Set of command indices to keep.\n:returns: A new Geometry with the filtered commands.\n"
          ":complexity: O(n) time, O(n) space");
  def_named(cls, "transform",
          [](Geometry& g, nb::handle matrix) -> Geometry& {
            // The matrix is read before the test for an empty path, so an invalid one is reported
            // in every case, and g is still untouched when that happens.
            geo::Matrix4x4 m = to_matrix4x4(matrix);
            if (!g.empty()) {
              g.commands = geo::math::apply_affine_transform_to_array(g.commands, m);
              // The stored position has to go through the same matrix as the commands, or it would
              // remain in the old coordinates.
              g.last_move_to = geo::math::transform_point(m, g.last_move_to);
            }
            return g;
          },
          nb::arg("matrix"), self_ref, nb::sig("def transform(self, matrix)"),
          "Apply an affine transformation matrix.\n\n"
          ":param matrix: A :class:`~tolvik.geo.Matrix` or a 4x4 matrix as list\n    of lists.\n"
          ":complexity: O(n) time, O(1) space");
  def_named(cls, "map_to_frame",
          [](Geometry& g, nb::handle origin, nb::handle p_width, nb::handle p_height, nb::handle anchor_y,
             nb::handle stable_src_height, nb::handle anchor_x, nb::handle stable_src_width) -> Geometry& {
            // All arguments are converted before g is assigned, so a bad value in any of them
            // leaves the geometry as it was.
            auto o = arg("origin", to_pair, origin);
            auto w = arg("p_width", to_pair, p_width);
            auto h = arg("p_height", to_pair, p_height);
            auto ay = opt_float("anchor_y", anchor_y);
            auto sh = opt_float("stable_src_height", stable_src_height);
            auto ax = opt_float("anchor_x", anchor_x);
            auto sw = opt_float("stable_src_width", stable_src_width);
            // The order here differs from the Python signature: x comes before y and width before
            // height, while Python callers pass anchor_y and stable_src_height first. All four are
            // optional doubles, so the compiler would accept a swapped pair without complaint.
            g = geo::math::map_geometry_to_frame(g, {o.first, o.second}, {w.first, w.second}, {h.first, h.second},
                                                 ax, ay, sw, sh);
            return g;
          },
          nb::arg("origin"), nb::arg("p_width"), nb::arg("p_height"), nb::arg("anchor_y") = nb::none(),
          nb::arg("stable_src_height") = nb::none(), nb::arg("anchor_x") = nb::none(),
          nb::arg("stable_src_width") = nb::none(), self_ref,
          nb::sig("def map_to_frame(self, origin, p_width, p_height, anchor_y=None, stable_src_height=None, "
                  "anchor_x=None, stable_src_width=None)"),
          "Map the geometry into a rectangular frame.\n\n:param origin: Frame origin (x, y).\n"
          ":param p_width: Frame width vector.\n:param p_height: Frame height vector.\n"
          ":param anchor_y: Y anchor position.\n:param stable_src_height: Stable source height for anchoring.\n"
          ":param anchor_x: X anchor position.\n:param stable_src_width: Stable source width for anchoring.\n"
          ":returns: The geometry (for method chaining).\n:complexity: O(n) time, O(n) space");
  def_named(cls, "flip_x",
          [](Geometry& g) -> Geometry& {
            // Negates x and keeps y, so (3, 2) becomes (-3, 2) and the path is mirrored across the
            // line x = 0. Calling it twice restores the original.
            flip(g, true);
            return g;
          },
          self_ref, nb::sig("def flip_x(self)"),
          "Mirror the geometry along the X axis.\n\n:returns: The geometry (for method chaining).\n"
          ":complexity: O(n) time, O(1) space");
  def_named(cls, "flip_y",
          [](Geometry& g) -> Geometry& {
            // Negates y and keeps x: (3, 2) becomes (3, -2), mirrored across the line y = 0.
            flip(g, false);
            return g;
          },
          self_ref, nb::sig("def flip_y(self)"),
          "Mirror the geometry along the Y axis.\n\n:returns: The geometry (for method chaining).\n"
          ":complexity: O(n) time, O(1) space");
  // Passes on the same class object, so these methods end up on the same Python type as the ones
  // above.
  bind_topology_methods(cls);
}

}  // namespace tolvik::py

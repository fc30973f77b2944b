// tolvik.geo.shape.arc: arc queries, linearisation and angle utilities.
#include <nanobind/nanobind.h>

#include <array>
#include <cmath>
#include <numbers>
#include <string>

#include "geo/shape/arc.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/module.hpp"
#include "python/registry.hpp"

namespace tolvik::py {

namespace {

namespace shape = geo::shape;
// Full turn in radians, the period that normalize_angle_signed below removes before it shifts the
// remainder into its half-open range.
constexpr double kTwoPi = 2.0 * std::numbers::pi;
// Shared text for the rejections made by arc_params_from_any itself: a missing arc attribute, a
// string or other non-sequence, a row that is too short, and a row holding something that is not a
// number. The caller thus sees both accepted forms whichever check failed.
constexpr const char* kArcCmd = "expected a command row or a MockArc-like namedtuple with end, center_offset, normal";

// Common form of both accepted arc inputs. center_offset is relative to the arc's start, which is
// not stored here, so the bindings that take an arc command also ask for the start point and pass
// it along with these three fields.
struct ArcParams {
  geo::Point3 end, center_offset, normal;
};

// An arc from an object with end / center_offset / normal attributes, or from
// a command row (kind, end xyz, centre offset ijk, normal xyz, ...).
ArcParams arc_params_from_any(nb::handle obj) {
  // The presence of an `end` attribute decides which form is read. Once it is found, the object is
  // committed to the attribute form and is not retried as a row, so a later failure raises instead
  // of falling through.
  if (PyObject* end = PyObject_GetAttrString(obj.ptr(), "end")) {
    nb::object end_obj = nb::steal(end);
    ArcParams p;
    // A bad `end` value raises the converter's own error, not kArcCmd. The new reference from the
    // lookup is already held by end_obj, so it is released if the conversion throws.
    p.end = to_tuple_point3d(end_obj);
    // A command with an end but no arc fields (a Line, Bezier or Move) is no arc.
    auto field = [&](const char* name) {
      // The lookup gives a new reference or null with a Python error set. Only AttributeError is
      // turned into the kArcCmd TypeError; an exception of another type, such as one raised inside
      // a property, goes on to the caller unchanged. The type has to be tested before PyErr_Clear,
      // since clearing discards it.
      PyObject* v = PyObject_GetAttrString(obj.ptr(), name);
      if (!v) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw nb::python_error();
        PyErr_Clear();
        raise_type_error(kArcCmd);
      }
      return to_tuple_point3d(nb::steal(v));
    };
    p.center_offset = field("center_offset");
    p.normal = field("normal");
    return p;
  }
  // The failed `end` lookup left an error set. It must be gone before the row is read, because the
  // loop below asks PyErr_Occurred whether a number failed to convert, and a leftover error would
  // make a genuine -1.0 look like a failure.
  PyErr_Clear();
  // A str passes PySequence_Check, so it is refused by name first; otherwise its characters would
  // be walked as if they were row values.
  if (PyUnicode_Check(obj.ptr()) || !PySequence_Check(obj.ptr())) raise_type_error(kArcCmd);
  const Py_ssize_t n = PySequence_Size(obj.ptr());
  // Covers two cases at once: a row with fewer than ten values, and a failing length call, which
  // returns -1 with an error set. That possible error is cleared so that the TypeError raised next
  // is the only one pending.
  if (n < 10) {
    PyErr_Clear();
    raise_type_error(kArcCmd);
  }
  double v[10];
  // The loop runs over the whole row, not just the ten values that are used, so a non-numeric
  // entry in a trailing column also rejects the command. A row of 12 has columns 10 and 11 checked
  // and then dropped.
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* item = PySequence_GetItem(obj.ptr(), i);
    // PyFloat_AsDouble returns -1.0 on failure, which is also a legal coordinate. The test below
    // therefore needs PyErr_Occurred as well: -1.0 without an error is kept, -1.0 with one is
    // rejected. A null item skips the conversion and is caught by its own check.
    double x = item ? PyFloat_AsDouble(item) : -1.0;
    // Releases the new reference once the number has been read and before a possible throw, so
    // neither path leaks it. The X form is needed because item may be null.
    Py_XDECREF(item);
    if (!item || (x == -1.0 && PyErr_Occurred())) {
      PyErr_Clear();
      raise_type_error(kArcCmd);
    }
    // Bounds guard for v, which holds ten values while n may be larger.
    if (i < 10) v[i] = x;
  }
  // v[0], the kind, has to be a number but is otherwise ignored. A row (k, 10, 0, 0, 5, 0, 0, 0,
  // 0, 1) gives end (10, 0, 0), centre offset (5, 0, 0) and normal (0, 0, 1).
  return {{v[1], v[2], v[3]}, {v[4], v[5], v[6]}, {v[7], v[8], v[9]}};
}

// Direction of p seen from c, straight from atan2 and without reduction to [0, 2*pi). For c = (0,
// 0), the point (0, 1) gives pi/2 and (0, -1) gives -pi/2. A point equal to c raises no error, as
// atan2 accepts two zeros. Note the order of arguments: the point first, then the centre.
double raw_angle(geo::Point p, geo::Point c) { return std::atan2(p.y - c.y, p.x - c.x); }

// Returns a new reference that the caller must hand on or release; segments_to_py gives it
// straight to PyTuple_SetItem, which takes it over. The three floats are likewise owned by the
// tuple once set, so they need no release here.
PyObject* point3_tuple(const geo::Point3& p) {
  PyObject* t = PyTuple_New(3);
  if (!t) throw nb::python_error();
  PyTuple_SetItem(t, 0, PyFloat_FromDouble(p.x));
  PyTuple_SetItem(t, 1, PyFloat_FromDouble(p.y));
  PyTuple_SetItem(t, 2, PyFloat_FromDouble(p.z));
  return t;
}

// Built with the C API directly: this list is the bulk of linearize_arc's cost.
// Consecutive segments share their joint, so each joint's (immutable) tuple is
// made once and held by both.
nb::list segments_to_py(const shape::ArcSegments& segs) {
  // The list is created at full length with empty slots and filled by index, which avoids
  // regrowing it. No Python code may see it before each slot is set.
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(segs.size()));
  if (!list) throw nb::python_error();
  // Ownership moves to `out` before the loop, so a throw while a tuple is being built frees the
  // list together with the segments already placed in it. `list` stays in use only as a raw alias.
  nb::list out = nb::steal<nb::list>(list);
  PyObject* prev = nullptr;  // borrowed from the previous segment
  for (size_t i = 0; i < segs.size(); ++i) {
    PyObject* seg = PyTuple_New(2);
    if (!seg) throw nb::python_error();
    // The list takes over the reference to seg at once, before its two points exist. If
    // point3_tuple then throws, seg is freed through the list and needs no cleanup of its own.
    PyList_SetItem(list, static_cast<Py_ssize_t>(i), seg);
    PyObject* a;
    // prev is null only in the first round, which also keeps segs[i - 1] in range. Sharing needs
    // exactly equal coordinates; where the chain has a gap, the start gets a tuple of its own.
    // Three joined segments need 4 point tuples instead of 6.
    if (prev && segs[i].first == segs[i - 1].second) {
      // PyTuple_SetItem consumes a reference, and the one behind prev belongs to the previous
      // segment. Without this increment two tuples would own a single count, and the point would
      // be freed too early.
      Py_INCREF(prev);
      a = prev;
    } else {
      a = point3_tuple(segs[i].first);
    }
    PyTuple_SetItem(seg, 0, a);
    // prev stays valid after its reference is given away on the next line, because the segment
    // that owns it is already in the list, and the list outlives the loop.
    prev = point3_tuple(segs[i].second);
    PyTuple_SetItem(seg, 1, prev);
  }
  return out;
}

}  // namespace

// Builds the module, adds the functions and attaches it at the end. The .none() marks let None
// through nanobind's own argument check, so that the converters called in the lambdas are the ones
// to judge it. Conversions run in order as separate statements, so the first bad argument is the
// one reported.
void register_geo_shape_arc(Module& shape_mod) {
  Module m = new_module(
      "arc",
      "Arc geometry queries and conversions.\n\n"
      "- bounding rectangles of arcs\n"
      "- arc-versus-rectangle, arc-versus-circle and arc-versus-polygons tests\n"
      "- linearisation of arcs into line segments\n"
      "- angle utilities: normalise, direction, containment\n"
      "- midpoint and closest-point look-ups");

  def(m, "get_arc_through_point",
      [](nb::handle t_start, nb::handle t_end, nb::handle t_mid, nb::handle center, double radius) {
        auto s = arg("t_start", to_tuple_point2d, t_start);
        auto e = arg("t_end", to_tuple_point2d, t_end);
        auto mid = arg("t_mid", to_tuple_point2d, t_mid);
        auto c = arg("center", to_tuple_point2d, center);
        // radius is passed on without being compared with the distance from center to t_start. The
        // ends are copied as given, so a mismatch shows up in the end chords: with center (0, 0),
        // start (1, 0) and radius 2, the first chord also moves outwards from distance 1 to 2.
        return to_py(shape::get_arc_through_point(s, e, mid, c, radius));
      },
      nb::arg("t_start").none(), nb::arg("t_end").none(), nb::arg("t_mid").none(), nb::arg("center").none(), nb::arg("radius"),
      nb::sig("def get_arc_through_point(t_start, t_end, t_mid, center, radius)"),
      "Polyline from t_start to t_end around center, passing on the side of t_mid.\n\n"
      ":param t_start: first point (x, y), copied as given.\n"
      ":param t_end: last point (x, y), copied as given.\n"
      ":param t_mid: a point on the side the arc passes.\n"
      ":param center: centre (x, y).\n"
      ":param radius: radius of the interior points.\n"
      ":returns: list of (x, y), 4 to 64 chords (5 to 65 points).\n"
      ":raises TypeError: when an argument does not convert.\n"
      ":complexity: O(1), at most 65 points.");

  def(m, "get_arc_bounds",
      [](nb::handle start, nb::handle end, nb::handle center, bool clockwise) {
        auto s = arg("start", to_tuple_point2d, start);
        auto e = arg("end", to_tuple_point2d, end);
        auto c = arg("center", to_tuple_point2d, center);
        // The geometry function takes the centre as an offset from the start, while Python passes
        // an absolute centre. Start (1, 0) with centre (0, 0) becomes the offset (-1, 0). Both are
        // points, so the compiler would not notice if the subtraction were lost.
        return to_py(shape::get_arc_bounds(clockwise, s, e, c - s));
      },
      nb::arg("start").none(), nb::arg("end").none(), nb::arg("center").none(), nb::arg("clockwise"),
      nb::sig("def get_arc_bounds(start, end, center, clockwise)"),
      "Exact bounding rectangle of an arc.\n\n"
      ":param start: start point (x, y).\n"
      ":param end: end point (x, y).\n"
      ":param center: centre point (x, y).\n"
      ":param clockwise: direction of travel.\n"
      ":returns: (x_min, y_min, x_max, y_max); coincident ends are not widened to a full circle.\n"
      ":raises TypeError: when an argument does not convert.\n"
      ":complexity: O(1).");

  def(m, "get_arc_direction",
      [](nb::handle center, nb::handle start, nb::handle mouse) {
        auto c = arg("center", to_tuple_point2d, center);
        auto s = arg("start", to_tuple_point2d, start);
        auto p = arg("mouse", to_tuple_point2d, mouse);
        // The sign of the cross product gives the side, with y pointing up. For centre (0, 0) and
        // start (1, 0), a mouse at (0, -1) gives -1 and True, one at (0, 1) gives 1 and False. The
        // strict comparison puts a zero product, including a mouse on the centre, on the False
        // side.
        return geo::cross(s - c, p - c) < 0.0;
      },
      nb::arg("center").none(), nb::arg("start").none(), nb::arg("mouse").none(), nb::sig("def get_arc_direction(center, start, mouse)"),
      "Whether the mouse lies clockwise of the start, seen from the centre.\n\n"
      ":param center: centre (x, y).\n"
      ":param start: start point (x, y).\n"
      ":param mouse: pointer position (x, y).\n"
      ":returns: True for clockwise; False otherwise, collinear included.\n"
      ":raises TypeError: when an argument does not convert.\n"
      ":complexity: O(1).");

  def(m, "get_arc_closest_point",
      [](nb::handle arc_cmd, nb::handle start_pos, double x, double y) -> nb::object {
        auto s = arg("start_pos", to_tuple_point3d, start_pos);
        // Not wrapped in arg(), since the helper raises its own message describing both command
        // forms. The start is converted first, so when both are bad the error is about start_pos.
        ArcParams a = arc_params_from_any(arc_cmd);
        auto r = shape::get_arc_closest_point(a.end, a.center_offset, a.normal, s, {x, y});
        // The result is optional and must be tested before its fields are read; an empty one
        // becomes None rather than an exception.
        if (!r) return nb::none();
        return nb::make_tuple(r->t, to_py(r->point), r->dist_sq);
      },
      nb::arg("arc_cmd").none(), nb::arg("start_pos").none(), nb::arg("x"), nb::arg("y"),
      nb::sig("def get_arc_closest_point(arc_cmd, start_pos, x, y)"),
      "Closest point of an arc command to (x, y).\n\n"
      ":param arc_cmd: a command row [kind, x, y, z, i, j, k, nx, ny, nz] or a MockArc-like\n"
      "    object with end, center_offset and normal.\n"
      ":param start_pos: start of the arc (x, y, z).\n"
      ":param x: target x.\n"
      ":param y: target y.\n"
      ":returns: (t, (x, y), squared distance), t the fraction of the sweep; None for a\n"
      "    spiral arc with non-finite input.\n"
      ":raises TypeError: when an argument or the arc command does not convert.\n"
      ":complexity: O(1); O(n) chords for a spiral arc.");

  def(m, "get_arc_midpoint",
      [](nb::handle start, nb::handle end, nb::handle center, bool clockwise) {
        auto s = arg("start", to_tuple_point2d, start);
        auto e = arg("end", to_tuple_point2d, end);
        auto c = arg("center", to_tuple_point2d, center);
        // The radius comes from the start alone. The end contributes only its angle, so an end
        // that lies off the circle changes the sweep but not the distance of the result from the
        // centre.
        const double r = geo::distance(s, c);
        const double a = raw_angle(s, c);
        // The sweep is signed, so adding half of it moves in the direction of travel. From (1, 0)
        // to (0, 1) about the origin, counter-clockwise gives pi/2 and a midpoint at angle pi/4;
        // clockwise gives -3*pi/2 and a midpoint at -3*pi/4. The sum needs no reduction, as sine
        // and cosine are periodic.
        const double sw = shape::get_arc_sweep(a, raw_angle(e, c), clockwise);
        return to_py(c + r * geo::Point{std::cos(a + sw / 2.0), std::sin(a + sw / 2.0)});
      },
      nb::arg("start").none(), nb::arg("end").none(), nb::arg("center").none(), nb::arg("clockwise"),
      nb::sig("def get_arc_midpoint(start, end, center, clockwise)"),
      "Point halfway along the sweep of an arc.\n\n"
      ":param start: start point (x, y).\n"
      ":param end: end point (x, y).\n"
      ":param center: centre (x, y).\n"
      ":param clockwise: direction of travel.\n"
      ":returns: (x, y) at the start radius; coincident ends give the point opposite the start.\n"
      ":raises TypeError: when an argument does not convert.\n"
      ":complexity: O(1).");

  def(m, "get_arc_angles",
      [](nb::handle start, nb::handle end, nb::handle center, bool clockwise) {
        auto s = arg("start", to_tuple_point2d, start);
        auto e = arg("end", to_tuple_point2d, end);
        auto c = arg("center", to_tuple_point2d, center);
        const double a_s = raw_angle(s, c), a_e = raw_angle(e, c);
        // The sweep is returned separately because it is not always the end angle minus the start
        // angle. From (-1, 0) to (0, -1) about the origin, counter-clockwise, the angles are pi
        // and -pi/2, whose difference is -3*pi/2, while the sweep is pi/2.
        return nb::make_tuple(a_s, a_e, shape::get_arc_sweep(a_s, a_e, clockwise));
      },
      nb::arg("start").none(), nb::arg("end").none(), nb::arg("center").none(), nb::arg("clockwise"),
      nb::sig("def get_arc_angles(start, end, center, clockwise)"),
      "Start angle, end angle and signed sweep of an arc.\n\n"
      ":param start: start point (x, y).\n"
      ":param end: end point (x, y).\n"
      ":param center: centre (x, y).\n"
      ":param clockwise: direction of travel.\n"
      ":returns: (start_angle, end_angle, sweep); the angles in (-pi, pi], not normalised.\n"
      ":raises TypeError: when an argument does not convert.\n"
      ":complexity: O(1).");

  def(m, "does_arc_intersect_rect",
      [](nb::handle arc_start, nb::handle arc_end, nb::handle arc_center, bool clockwise, nb::handle rect) {
        auto s = arg("arc_start", to_tuple_point2d, arc_start);
        auto e = arg("arc_end", to_tuple_point2d, arc_end);
        auto c = arg("arc_center", to_tuple_point2d, arc_center);
        auto r = arg("rect", to_tuple_rect, rect);
        // Here the centre is passed as an absolute point, unlike the calls for bounds and for
        // polygons, which take c - s. The test works on chords: at radius 10 they are up to 1
        // long, and the true arc bulges about 0.0125 beyond such a chord.
        return shape::does_arc_intersect_rect(clockwise, r, s, e, c);
      },
      nb::arg("arc_start").none(), nb::arg("arc_end").none(), nb::arg("arc_center").none(), nb::arg("clockwise"), nb::arg("rect").none(),
      nb::sig("def does_arc_intersect_rect(arc_start, arc_end, arc_center, clockwise, rect)"),
      "Whether an arc touches a closed rectangle.\n\n"
      ":param arc_start: start point (x, y).\n"
      ":param arc_end: end point (x, y).\n"
      ":param arc_center: centre (x, y).\n"
      ":param clockwise: direction of travel.\n"
      ":param rect: (x_min, y_min, x_max, y_max).\n"
      ":returns: True when a chord of the arc (resolution 0.1 x radius) touches the rectangle.\n"
      ":raises TypeError: when an argument does not convert.\n"
      ":complexity: O(1) when the boxes are apart, else O(n) chords.");

  def(m, "does_arc_intersect_circle",
      [](nb::handle arc_start, nb::handle arc_end, nb::handle arc_center, bool clockwise, nb::handle circle_center,
         double circle_radius) {
        auto s = arg("arc_start", to_tuple_point2d, arc_start);
        auto e = arg("arc_end", to_tuple_point2d, arc_end);
        auto c = arg("arc_center", to_tuple_point2d, arc_center);
        auto k = arg("circle_center", to_tuple_point2d, circle_center);
        // Takes both centres as absolute points, the arc's first and the disk's second; swapping
        // them would still compile.
        return shape::does_arc_intersect_circle(clockwise, s, e, c, k, circle_radius);
      },
      nb::arg("arc_start").none(), nb::arg("arc_end").none(), nb::arg("arc_center").none(), nb::arg("clockwise"),
      nb::arg("circle_center").none(), nb::arg("circle_radius"),
      nb::sig("def does_arc_intersect_circle(arc_start, arc_end, arc_center, clockwise, circle_center, "
              "circle_radius)"),
      "Whether an arc meets a closed disk.\n\n"
      ":param arc_start: start point (x, y).\n"
      ":param arc_end: end point (x, y).\n"
      ":param arc_center: centre (x, y).\n"
      ":param clockwise: direction of travel.\n"
      ":param circle_center: disk centre (x, y).\n"
      ":param circle_radius: disk radius.\n"
      ":returns: True when the arc meets the disk.\n"
      ":raises TypeError: when an argument does not convert.\n"
      ":complexity: O(1).");

  def(m, "is_arc_clockwise",
      [](nb::handle points, nb::handle center) {
        auto pts = arg("points", to_point2d_seq, points);
        auto c = arg("center", to_point2d, center);
        // Uses the converters that also accept 3-element points, unlike the tuple converters
        // above. For (1, 0), (0, -1), (-1, 0) about the origin the two products are -1 each, so
        // the sum -2 gives True. The pair from the last point back to the first is not counted.
        return shape::is_arc_clockwise(pts, c);
      },
      nb::arg("points").none(), nb::arg("center").none(), nb::sig("def is_arc_clockwise(points, center)"),
      "Turning direction of sampled arc points about a centre.\n\n"
      ":param points: sequence of 2- or 3-element points; only x and y are used.\n"
      ":param center: 2- or 3-element centre.\n"
      ":returns: True when the summed cross products of the open chain are negative; False for\n"
      "    fewer than two points.\n"
      ":raises TypeError: when an argument does not convert.\n"
      ":raises ValueError: when a point has fewer than two values.\n"
      ":complexity: O(n).");

  def(m, "is_arc_inside_polygons",
      [](nb::handle arc_start, nb::handle arc_end, nb::handle arc_center, bool clockwise, nb::handle polygons) {
        auto s = arg("arc_start", to_tuple_point2d, arc_start);
        auto e = arg("arc_end", to_tuple_point2d, arc_end);
        auto c = arg("arc_center", to_tuple_point2d, arc_center);
        auto polys = extract_polygons_arg("polygons", polygons);
        // Needs the centre as an offset from the start. The box corners count too, so False does
        // not prove that the arc leaves the polygons: a quarter arc from (1, 0) to (0, 1) about
        // the origin also requires (0, 0) to be covered.
        return shape::is_arc_inside_polygons(clockwise, polys, s, e, c - s);
      },
      nb::arg("arc_start").none(), nb::arg("arc_end").none(), nb::arg("arc_center").none(), nb::arg("clockwise"), nb::arg("polygons").none(),
      nb::sig("def is_arc_inside_polygons(arc_start, arc_end, arc_center, clockwise, polygons)"),
      "Conservative test whether an arc lies inside a polygon group.\n\n"
      ":param arc_start: start point (x, y).\n"
      ":param arc_end: end point (x, y).\n"
      ":param arc_center: centre (x, y).\n"
      ":param clockwise: direction of travel.\n"
      ":param polygons: iterable of polygons (point sequences or float64 arrays).\n"
      ":returns: True when the corners of the arc's box, both ends and the mid-sweep point each\n"
      "    lie in some polygon (edges count as inside); False for no polygons.\n"
      ":raises TypeError: when an argument or a polygon does not convert.\n"
      ":complexity: O(total vertices).");

  def(m, "is_angle_between",
      [](double angle, double start, double end, bool clockwise) {
        // Equal start and end stand for a single angle here, whereas get_arc_sweep reads them as a
        // full turn. A full circle therefore cannot be expressed by passing the same angle twice.
        return shape::is_angle_between(angle, start, end, clockwise);
      },
      nb::arg("angle"), nb::arg("start"), nb::arg("end"), nb::arg("clockwise"),
      nb::sig("def is_angle_between(angle, start, end, clockwise)"),
      "Whether an angle lies in the sweep from start to end.\n\n"
      ":param angle: the angle tested, radians.\n"
      ":param start: start of the sweep, radians.\n"
      ":param end: end of the sweep, radians.\n"
      ":param clockwise: direction of the sweep.\n"
      ":returns: True inside the sweep, ends included; equal start and end admit only that angle.\n"
      ":raises TypeError: when an argument does not convert.\n"
      ":complexity: O(1).");

  def(m, "normalize_angle", [](double angle) { return shape::normalize_angle(angle); }, nb::arg("angle"),
      nb::sig("def normalize_angle(angle)"),
      "An angle reduced to [0, 2*pi).\n\n"
      ":param angle: radians.\n"
      ":returns: the angle in [0, 2*pi).\n"
      ":raises TypeError: when the argument is not a number.\n"
      ":complexity: O(1).");

  def(m, "normalize_angle_signed",
      [](double angle) {
        // fmod keeps the sign of its input and leaves a value strictly between -2*pi and 2*pi, so
        // at most one shift by a full turn is needed. 4.0 becomes about -2.283 and -4.0 becomes
        // about 2.283. An infinite or NaN angle gives NaN, which fails both comparisons and is
        // returned.
        double b = std::fmod(angle, kTwoPi);
        // The comparison includes pi so that the upper end stays outside the range: pi itself maps
        // to -pi. The next test is strict, so that value is not shifted back.
        if (b >= std::numbers::pi) b -= kTwoPi;
        if (b < -std::numbers::pi) b += kTwoPi;
        return b;
      },
      nb::arg("angle"), nb::sig("def normalize_angle_signed(angle)"),
      "An angle reduced to [-pi, pi).\n\n"
      ":param angle: radians.\n"
      ":returns: the angle in [-pi, pi).\n"
      ":raises TypeError: when the argument is not a number.\n"
      ":complexity: O(1).");

  def(m, "linearize_arc",
      [](nb::handle arc_cmd, nb::handle start_point, double resolution) {
        auto s = arg("start_point", to_tuple_point3d, start_point);
        ArcParams a = arc_params_from_any(arc_cmd);
        shape::ArcSegments segs;
        // Appends to segs, which starts empty for each call. The resolution is not checked in this
        // lambda; it goes to the geometry function as given.
        shape::linearize_arc(a.end, a.center_offset, a.normal, s, resolution, segs);
        return segments_to_py(segs);
      },
      nb::arg("arc_cmd").none(), nb::arg("start_point").none(), nb::arg("resolution") = 0.1,
      nb::sig("def linearize_arc(arc_cmd, start_point, resolution=0.1)"),
      "Straight segments along an arc command, helical and spiral arcs included.\n\n"
      ":param arc_cmd: a command row [kind, x, y, z, i, j, k, nx, ny, nz] or a MockArc-like\n"
      "    object with end, center_offset and normal.\n"
      ":param start_point: start of the arc (x, y, z).\n"
      ":param resolution: largest chord length in the arc's plane.\n"
      ":returns: list of ((x, y, z), (x, y, z)) segments, the first starting at start_point.\n"
      ":raises TypeError: when an argument or the arc command does not convert.\n"
      ":raises ValueError: when resolution is not positive and finite, or the arc would need\n"
      "    more than 1000000 segments.\n"
      ":complexity: O(n) segments.");

  def(m, "get_arc_length",
      [](nb::handle start_pos, nb::handle end_pos, nb::handle center_offset, bool clockwise) {
        auto s = arg("start_pos", to_tuple_point2d, start_pos);
        auto e = arg("end_pos", to_tuple_point2d, end_pos);
        auto o = arg("center_offset", to_tuple_point2d, center_offset);
        const double r = geo::length(o);
        // With almost no offset the start has no usable direction from the centre, so the angles
        // would be noise. The length is reported as zero before they are computed.
        if (r < 1e-9) return 0.0;
        const geo::Point c = s + o;
        // The absolute value drops the sign that marks clockwise sweeps. Start (1, 0), offset (-1,
        // 0) and end (0, 1) put the centre at the origin: the length is pi/2 counter-clockwise and
        // 3*pi/2 clockwise.
        return r * std::abs(shape::get_arc_sweep(raw_angle(s, c), raw_angle(e, c), clockwise));
      },
      nb::arg("start_pos").none(), nb::arg("end_pos").none(), nb::arg("center_offset").none(), nb::arg("clockwise"),
      nb::sig("def get_arc_length(start_pos, end_pos, center_offset, clockwise)"),
      "Length of a circular arc at its start radius.\n\n"
      ":param start_pos: start point (x, y).\n"
      ":param end_pos: end point (x, y).\n"
      ":param center_offset: centre minus start (x, y).\n"
      ":param clockwise: direction of travel.\n"
      ":returns: radius x |sweep|; a full circle when the end lies at the start's angle; 0.0 for\n"
      "    a zero offset.\n"
      ":raises TypeError: when an argument does not convert.\n"
      ":complexity: O(1).");

  def(m, "get_arc_sweep",
      [](double start_angle, double end_angle, bool clockwise) {
        // Direction picks which way round is measured: from 0 to pi/2 the result is pi/2
        // counter-clockwise and -3*pi/2 clockwise.
        return shape::get_arc_sweep(start_angle, end_angle, clockwise);
      },
      nb::arg("start_angle"), nb::arg("end_angle"), nb::arg("clockwise"),
      nb::sig("def get_arc_sweep(start_angle, end_angle, clockwise)"),
      "Signed sweep from start_angle to end_angle.\n\n"
      ":param start_angle: radians, used as given.\n"
      ":param end_angle: radians, used as given.\n"
      ":param clockwise: direction of the sweep.\n"
      ":returns: the sweep, negative when clockwise; equal angles give a full turn.\n"
      ":raises TypeError: when an argument does not convert.\n"
      ":complexity: O(1).");

  def(m, "get_polyline_turn_sign",
      [](nb::handle polyline) { return shape::get_polyline_turn_sign(arg("polyline", to_tuple_point2d_seq, polyline)); },
      nb::arg("polyline").none(), nb::sig("def get_polyline_turn_sign(polyline)"),
      "Side to which a polyline turns at its middle vertex.\n\n"
      ":param polyline: sequence of (x, y) tuples.\n"
      ":returns: 1.0 for a left turn, straight on or fewer than three points; -1.0 for a right turn.\n"
      ":raises TypeError: when an argument does not convert.\n"
      ":complexity: O(n) to convert, O(1) to decide.");

  add_submodule(shape_mod, m);
  // Python's import system looks up the full dotted name in sys.modules, so this string has to
  // match the path that callers import.
  enter_sys_modules("tolvik.geo.shape.arc", m);
}

}  // namespace tolvik::py

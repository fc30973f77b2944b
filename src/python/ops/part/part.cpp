// tolvik.ops.part: the package, and the Python Part.
#include "ops/part/part.hpp"

#include <nanobind/stl/string.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <string>

#include "geo/algo/cleanup.hpp"
#include "lib/error.hpp"
#include "python/bind/borrow.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/module.hpp"
#include "python/bind/named.hpp"
#include "python/bind/numpy.hpp"
#include "python/bind/panic.hpp"
#include "python/bind/sequence.hpp"
#include "python/bind/state_bytes.hpp"
#include "python/ops/part/image_source.hpp"
#include "python/ops/part/part_bind.hpp"

namespace tolvik::py {

namespace ops_part {

namespace {

using ops::part::part::FaceState;
using ops::part::part::Part;
using Size = std::pair<double, double>;

// The Python Part: the core part and the Python object of its image source,
// set and cleared together.
struct PyPart {
  // Owns a source of its own, separate from the Python object below: a second copy of the pixels
  // for a whole image, or a second reference to the same image for a lazy one.
  Part part;
  // Kept so that the image_source getter can return the very instance that was assigned; an empty
  // object means that no source is attached.
  nb::object image_source_object;
};

constexpr const char* kPackageDoc =
    "Workpiece state: cleared-area tracker, stock region, and part descriptor.\n\n"
    "Maintains a union of swept-disk polygons and provides a spatial-indexed\n"
    "windowed query for efficient engagement computation.\n";

// The array from the converter becomes a pair in the same order, first element first.
Size size_pair(const char* name, nb::handle h) {
  const auto v = arg(name, to_exact_tuple<2>, h);
  return {v[0], v[1]};
}

// Returns a copy of the Python object's geometry. Callers depend on that: they close gaps in it
// and move from it, and the caller's own Geometry must not change.
std::optional<geo::Geometry> optional_geometry(const char* name, nb::handle h) {
  if (h.is_none()) return std::nullopt;
  return arg(
      name,
      [](nb::handle g) {
        if (!nb::isinstance<geo::Geometry>(g)) raise_type_error(not_instance_message(g, "Geometry"));
        return geo::Geometry(ready_cast<const geo::Geometry>(g));
      },
      h);
}

// Only a str is accepted, and the type is tested before to_utf8 sees the object. Ids are held as
// UTF-8 strings from here on, the same form as the keys of Part::faces.
std::string face_id(nb::handle h) {
  return arg(
      "id",
      [](nb::handle s) {
        if (!PyUnicode_Check(s.ptr())) raise_type_error(not_instance_message(s, "str"));
        return to_utf8(s);
      },
      h);
}

// The default face is the one stored under the empty id. The lookup can come back null, for
// instance after restoring a state that lists no such face, so callers test the result. The
// pointer leads into the part's own map and is good only while the part is borrowed.
const FaceState* default_face(const Part& p) {
  auto it = p.faces.find(std::string());
  return it == p.faces.end() ? nullptr : &it->second;
}

// Meant for a part without an image source, since the object stored beside it starts out empty and
// the two have to agree.
nb::object new_part(Part&& p) {
  return nb::cast(PyPart{std::move(p), nb::object()}, nb::rv_policy::move);
}

// snprintf bounds the write, so a value too long for the buffer is cut rather than overrunning it:
// 1e100 gives only its first 63 characters. 12.34 gives 12.3.
std::string one_decimal(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

// A float image is read as floats are drawn: 0..1 (Pillow, matplotlib and
// scikit-image write them so), scaled to bytes with a warning; one beyond
// 0..255, or not finite, has no byte reading and is refused. Cast as it
// stands, a 0..1 picture would keep only the bytes 0 and 1: all black.
nb::object image_bytes_of_floats(nb::handle value) {
  nb::module_ np = nb::module_::import_("numpy");
  nb::object arr;
  try {
    // Going through asarray means that nested lists of floats get the same treatment as arrays.
    arr = np.attr("asarray")(value);
  } catch (nb::python_error&) {
    return nb::borrow(value);  // not an array: the reader's own error says so
  }
  // Other kinds of data need no scaling and go back as they came. Empty arrays leave here as well,
  // because numpy's min and max raise on them; set_image later refuses a zero dimension with its
  // own message.
  if (nb::cast<std::string>(nb::str(arr.attr("dtype").attr("kind"))) != "f" ||
      nb::cast<std::size_t>(nb::int_(arr.attr("size"))) == 0)
    return nb::borrow(value);
  // PyObject_IsTrue returns -1 with a Python error pending, so that case is separated from plain
  // false before the result is used.
  const int all_finite = PyObject_IsTrue(np.attr("isfinite")(arr).attr("all")().ptr());
  if (all_finite < 0) throw nb::python_error();
  const bool finite = all_finite == 1;
  // The range is taken only from finite data. With NaN present, min and max would be NaN and both
  // range comparisons below would be false, letting the image through. The zeros used otherwise
  // are never shown, since the message then speaks of NaN or infinity instead.
  const double lo = finite ? nb::cast<double>(nb::float_(arr.attr("min")())) : 0.0;
  const double hi = finite ? nb::cast<double>(nb::float_(arr.attr("max")())) : 0.0;
  if (!finite || lo < 0.0 || hi > 255.0) {
    char range[96];
    std::snprintf(range, sizeof range, "from %.6g to %.6g", lo, hi);
    throw lib::ValueError(std::string("Part.image: a float image holds pixel values from 0 to 1 or from 0 to 255, "
                                      "this one ") +
                          (finite ? range : "holds NaN or infinity") +
                          ": scale it to 0..255 first, e.g. numpy.clip(image, 0, 255).astype(numpy.uint8)");
  }
  // The maximum alone decides: an array reaching 200 is returned unscaled, while one whose largest
  // value is exactly 1.0 is treated as 0..1, so that 1.0 becomes 255.
  if (hi > 1.0) return arr;
  // A nonzero result means that the warning filters turned the warning into an exception. It is
  // passed on, and as nothing has been stored yet the part keeps its previous image.
  if (PyErr_WarnEx(PyExc_UserWarning,
                   "Part.image: a float image from 0 to 1 is scaled by 255 to bytes; pass uint8 to store bytes "
                   "as they are",
                   1) != 0)
    throw nb::python_error();
  // Rounding comes before the cast because the cast drops the fraction: 0.25 * 255 is 63.75, which
  // rint makes 64 and a bare cast would make 63.
  return np.attr("rint")(arr * nb::float_(255.0)).attr("astype")(np.attr("uint8"));
}

void set_image(PyPart& self, nb::handle value) {
  if (value.is_none()) {
    self.part.image_source.reset();
    self.image_source_object = nb::object();
    return;
  }
  // Holds the reference to the converted array while its pixels are read.
  const nb::object pixels = image_bytes_of_floats(value);
  U8Image img = read_u8_image(pixels);
  if (img.width == 0 || img.height == 0) throw lib::ValueError("Part.image: array has zero dimension");
  // Both sizes are stored in 32 bits, so they are tested before the casts below could cut them.
  if (img.width > std::numeric_limits<std::uint32_t>::max() || img.height > std::numeric_limits<std::uint32_t>::max())
    throw lib::ValueError("Part.image: array is too large");
  const auto w = static_cast<std::uint32_t>(img.width), h = static_cast<std::uint32_t>(img.height);
  // The Python object is given a copy of the pixels, which leaves img.pixels intact to be moved
  // into the core source on the next line. Both sources are built before either field changes, so
  // running out of memory leaves the old pair in place.
  nb::object obj = nb::cast(WholeImageSource(img.pixels, w, h), nb::rv_policy::move);
  self.part.image_source = std::make_unique<WholeImageSource>(std::move(img.pixels), w, h);
  self.image_source_object = std::move(obj);
}

void set_image_source(PyPart& self, nb::handle value) {
  if (value.is_none()) {
    self.part.image_source.reset();
    self.image_source_object = nb::object();
    return;
  }
  if (nb::isinstance<WholeImageSource>(value)) {
    // The core part copies the pixels rather than pointing into the Python object, so each side
    // can be destroyed without regard to the other.
    const auto& s = ready_cast<const WholeImageSource>(value);
    self.part.image_source = std::make_unique<WholeImageSource>(s.pixels, s.width, s.height);
  } else if (nb::isinstance<VipsChunkSource>(value)) {
    // Copies the handle, not the pixels: the new source takes another reference to the same image
    // and keeps the same threshold and size.
    self.part.image_source = std::make_unique<VipsChunkSource>(ready_cast<const VipsChunkSource>(value));
  } else {
    // Raised before either field is touched, so an object of the wrong type leaves the attached
    // source as it was.
    raise_type_error("Part.image_source expects a WholeImageSource or VipsChunkSource");
  }
  // Stored last, after the core source has been built, so that the two fields change together.
  self.image_source_object = nb::borrow(value);
}

// The attached source object, and a lazy source's image, may refer back to
// the part: the part takes part in garbage collection.
int part_traverse(PyObject* self, visitproc visit, void* arg) {
  // The collector may look at the instance before __init__ has constructed the PyPart in it.
  if (!nb::inst_ready(self)) return 0;
  PyPart* p = nb::inst_ptr<PyPart>(self);
  Py_VISIT(p->image_source_object.ptr());
  // The core's lazy source holds its own reference to the image, which cannot be found through
  // image_source_object and so is visited separately. dynamic_cast yields null both for an absent
  // source and for a whole image, and neither has anything to visit.
  if (auto* lazy = dynamic_cast<VipsChunkSource*>(p->part.image_source.get())) Py_VISIT(lazy->vips_image);
  Py_VISIT(Py_TYPE(self));
  return 0;
}

int part_clear(PyObject* self) {
  if (!nb::inst_ready(self)) return 0;
  PyPart* p = nb::inst_ptr<PyPart>(self);
  // Destroying the source releases its reference to the image, and the next line drops the
  // attached object; together they break a cycle through either one. The part remains a valid
  // object whose image getters return None.
  p->part.image_source.reset();
  p->image_source_object = nb::object();
  return 0;
}

// Given to nb::type_slots when Part is bound; the collector follows the references held by a part
// only through these two functions.
PyType_Slot g_part_slots[] = {{Py_tp_traverse, reinterpret_cast<void*>(&part_traverse)},
                              {Py_tp_clear, reinterpret_cast<void*>(&part_clear)},
                              {0, nullptr}};

// Replaces the property `name` by one whose deleter refuses with
// AttributeError "property has no deleter".
void refuse_delete(nb::handle cls, const char* name) {
  // The accessors of an existing Python property are read-only, so a deleter cannot be added in
  // place. The property is fetched from the class dictionary and a new one is built around the
  // same getter, setter and docstring.
  nb::object prop = nb::borrow(cls.attr("__dict__")[name]);
  nb::object deleter = nb::cpp_function([](nb::handle) {
    PyErr_SetString(PyExc_AttributeError, "property has no deleter");
    throw nb::python_error();
  });
  nb::object builtins = nb::module_::import_("builtins");
  nb::object replaced = builtins.attr("property")(prop.attr("fget"), prop.attr("fset"), deleter, prop.attr("__doc__"));
  nb::setattr(cls, name, replaced);
}

// ---- pickle state: (bytes of the faces, size and density; each face's
// geometry as a Geometry or None, in the same order; the image source object
// or None). A face carries what a copy of it carries: geometry, stock region
// and the cleared area's record; the caches start empty. ----

nb::tuple part_state(const PyPart& self) {
  StateWriter w;
  nb::list geometries;
  const Part& p = self.part;
  // One ordering drives both the byte stream and the geometries list, so that entry i of the list
  // belongs to the i-th face in the bytes.
  const std::vector<std::string> ids = p.face_ids_ordered();
  // The count goes first, because the reader needs it to know how many face records follow.
  w.put(static_cast<std::uint64_t>(ids.size()));
  for (const std::string& id : ids) {
    const FaceState& f = p.faces.at(id);
    // The order of these writes is the format. set_part_state reads the fields in the same
    // sequence, so a field added here must be added there at the same position.
    w.put(id);
    w.put(f.stock_region.boundary);
    w.put(f.stock_region.islands);
    const ClearedArea& c = f.cleared;
    w.put(c.fragments);
    w.put(c.batch_points);
    w.put(c.grid_cell_size);
    w.put(c.batch_radius);
    // Read through load() here and put back with store() on restoring, unlike the plain fields
    // around it.
    w.put(c.generation.load());
    w.put(c.batch_active);
    // A face without geometry still adds an entry, None, or the later faces would be matched with
    // the wrong geometry.
    geometries.append(f.geometry ? nb::cast(geo::Geometry(*f.geometry), nb::rv_policy::move) : nb::none());
  }
  w.put(p.size_mm);
  w.put(p.pixels_per_mm);
  // The source is stored as the Python object itself, so pickle handles it by that object's own
  // rules. The constructor's closing tolerance is not part of the state.
  return nb::make_tuple(w.bytes(), geometries,
                        self.image_source_object ? self.image_source_object : nb::none());
}

void set_part_state(nb::handle self, nb::handle state) {
  // The instance comes in as a plain handle because pickle creates it without running __init__, so
  // there may be no PyPart in it yet to bind to. The type therefore has to be tested by hand.
  if (!nb::isinstance<PyPart>(self)) raise_type_error(not_instance_message(self, "Part"));
  const auto bad = [] {
    throw lib::ValueError("Part.__setstate__: the state is not one written by Part.__getstate__");
  };
  // The length is tested before state[1] is taken, so all three items are known to exist below.
  if (!nb::isinstance<nb::tuple>(state) || nb::len(state) != 3) bad();
  nb::handle geometries = state[1];
  if (!nb::isinstance<nb::list>(geometries)) bad();
  StateReader r(state[0], "Part");
  // Everything is read into a local part first. A state refused halfway through throws before
  // `self` has been given anything.
  Part p;
  const std::size_t n = r.count(1);
  // There must be one entry for each face, None included, which keeps geometries[i] within the
  // list in the loop.
  if (nb::len(geometries) != n) bad();
  for (std::size_t i = 0; i < n; ++i) {
    const std::string id = r.take<std::string>();
    FaceState f;
    r.get(f.stock_region.boundary);
    r.get(f.stock_region.islands);
    ClearedArea& c = f.cleared;
    r.get(c.fragments);
    r.get(c.batch_points);
    r.get(c.grid_cell_size);
    r.get(c.batch_radius);
    c.generation.store(r.take<std::uint64_t>());
    r.get(c.batch_active);
    // The grid is not stored in the state, so it is built again once the fields above have been
    // read.
    c.rebuild_grid();
    nb::handle g = geometries[i];
    if (!g.is_none()) {
      if (!nb::isinstance<geo::Geometry>(g)) bad();
      // Copies the geometry, so the restored face shares nothing with the object in the state.
      f.geometry = ready_cast<const geo::Geometry>(g);
    }
    // emplace leaves an existing entry alone and reports false. A repeated id is therefore refused
    // instead of silently losing the second face.
    if (!p.faces.emplace(id, std::move(f)).second) bad();
  }
  r.get(p.size_mm);
  r.get(p.pixels_per_mm);
  r.finish();
  // The image object starts empty here, matching a core part that has no source yet; the source
  // follows below.
  set_instance_state(self, PyPart{std::move(p), nb::object()});
  // Can be taken only now, since the line above is what puts a PyPart into the instance.
  PyPart& made = *nb::inst_ptr<PyPart>(self);
  ExclusiveBorrow b(&made);
  // Uses the same setter as Python code, so the core source and the kept object are set as a pair;
  // None simply leaves the part without one.
  set_image_source(made, state[2]);
}

}  // namespace

PartRef part_arg(const char* name, nb::handle obj) {
  PyPart& p = arg(
      name, [](nb::handle h) -> PyPart& { return bound_instance<PyPart>(h, "Part"); }, obj);
  // Both pointers lead into the Python object and own nothing, so the caller must keep that object
  // alive. The second is the address of the PyPart, not of its inner part, because that is the key
  // the bound methods of Part borrow with; another key would not be checked against theirs.
  return {&p.part, &p};
}

void take_part_arg(const char* name, nb::handle obj, PartArg& out) {
  const PartRef r = part_arg(name, obj);
  // The borrow is placed in `out` before the part pointer is, so a borrow that throws leaves
  // `out.part` unset. It is held for as long as `out` keeps it, which has to cover every use of
  // the pointer.
  out.borrow.emplace(r.borrow_key);
  out.part = r.part;
}

bool is_part(nb::handle obj) { return nb::isinstance<PyPart>(obj); }

Part take_part(nb::handle obj) {
  PyPart& self = ready_cast<PyPart>(obj);
  // Taking the part empties it, so this needs the exclusive borrow although the caller only asks
  // for a value.
  ExclusiveBorrow b(&self);
  Part out = std::move(self.part);
  // A moved-from part has no dependable contents, so it is replaced by a new one with no geometry
  // and zero size. The Python object can then still be used, as an empty part.
  self.part = Part::new_part(std::nullopt, {0.0, 0.0});
  // The core source left with the moved part, so the object kept beside it is dropped to match.
  self.image_source_object = nb::object();
  return out;
}

// Open contours bound no face: say which, so a shape meant to be cut is not lost unseen.
void warn_open_contours(const std::vector<geo::Geometry>& open) {
  // Three significant digits keep the message short: 12.345 is written as 12.3.
  auto num = [](double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3g", v);
    return std::string(buf);
  };
  std::string msg = "Part.from_geometry_multi_face: " + std::to_string(open.size()) + " open contour" +
                    (open.size() == 1 ? " is" : "s are") + " left out of the faces (";
  // At most five contours are described: of eight open ones, five are listed and the text ends
  // with "and 3 more".
  const std::size_t shown = std::min<std::size_t>(open.size(), 5);
  for (std::size_t i = 0; i < shown; ++i) {
    const geo::Geometry& c = open[i];
    // The end point of the first command serves as the start of the contour. Each geometry passed
    // in must hold at least one command, because front() and back() are undefined on an empty
    // vector.
    const geo::Point3 a = c.commands.front().end, b = c.commands.back().end;
    const geo::Rect r = geo::geometry_rect(c);
    if (i) msg += "; ";
    // The number is the position among the open contours, counted from 1, not a position in the
    // whole drawing.
    msg += "contour " + std::to_string(i + 1) + " from (" + num(a.x) + ", " + num(a.y) + ") to (" + num(b.x) +
           ", " + num(b.y) + "), " + num(r.x_max - r.x_min) + " x " + num(r.y_max - r.y_min) + " mm";
  }
  if (open.size() > shown) msg += "; and " + std::to_string(open.size() - shown) + " more";
  msg += "): only a closed contour bounds an area to cut; close it to cut it";
  if (PyErr_WarnEx(PyExc_UserWarning, msg.c_str(), 1) != 0) throw nb::python_error();
}

// The closing tolerance a shop expects of a drawing's outlines, mm.
constexpr double kDefaultClosingTolerance = 0.2;

// Converts first and checks the sign second, both under the same parameter name, so that both
// constructors treat the tolerance alike.
double closing_tolerance_arg(nb::handle obj) {
  return non_negative("closing_tolerance", arg("closing_tolerance", to_float, obj));
}

// Outlines left open by a hair are read as closed; one warning says how many
// and the largest gap, so that the reading is never silent.
void close_near_gaps(const char* who, geo::Geometry& g, double tolerance) {
  geo::algo::ClosedGaps closed;
  std::vector<geo::Command> commands = geo::algo::close_near_gaps(g.commands, tolerance, closed);
  // With nothing closed, the geometry keeps its own commands and no warning is given.
  if (closed.count == 0) return;
  // The geometry changes before the warning, which may throw. That does no lasting harm, as both
  // callers pass a local copy that is dropped with the exception.
  g.commands = std::move(commands);
  char buf[256];
  std::snprintf(buf, sizeof buf,
                "%s: closed %zu outline%s left open by up to %.3g mm (closing_tolerance %g mm)", who, closed.count,
                closed.count == 1 ? "" : "s", closed.largest, tolerance);
  if (PyErr_WarnEx(PyExc_UserWarning, buf, 1) != 0) throw nb::python_error();
}

// Members that read an existing part take a SharedBorrow on the PyPart's address and those that
// change it take an ExclusiveBorrow, in each case before the first access to its fields. A new
// member has to follow the same pattern with the same key.
void bind_part(Module& pkg) {
  nb::class_<PyPart> cls(pkg, "Part",
                         "The workpiece: faces keyed by id, its size, optional pixel density and image.\n\n"
                         "Every part has the default face with the empty id; from_geometry_multi_face\n"
                         "numbers further faces from 1 in order of decreasing pocket area. Getters hand\n"
                         "out copies: changing one does not change the part.",
                         nb::type_slots(g_part_slots));
  cls.def(
         "__init__",
         [](PyPart* self, nb::handle geometry, nb::handle size_mm, nb::handle pixels_per_mm,
            nb::handle closing_tolerance) {
           std::optional<geo::Geometry> g = optional_geometry("geometry", geometry);
           const Size size = size_pair("size_mm", size_mm);
           std::optional<Size> ppm;
           if (!pixels_per_mm.is_none()) ppm = size_pair("pixels_per_mm", pixels_per_mm);
           const double closing = closing_tolerance_arg(closing_tolerance);
           // Runs before the part is built, so an outline left open by a hair already counts as a
           // closed shape when the largest one is chosen.
           if (g) close_near_gaps("Part", *g, closing);
           std::size_t left = 0;
           Part p = Part::new_part(std::move(g), size, &left);
           // The one face holds the largest shape: say what else the drawing had.
           if (left) {
             // `left` counts only the shapes that were not used. For a drawing with three of them
             // it is 2, and the text speaks of 3 shapes with 2 left out.
             const std::string msg = "Part: the geometry holds " + std::to_string(left + 1) +
                                     " separate closed shapes; the part's one face is the largest and leaves " +
                                     std::to_string(left) + " out (Part.from_geometry_multi_face makes a face of each)";
             if (PyErr_WarnEx(PyExc_UserWarning, msg.c_str(), 1) != 0) throw nb::python_error();
           }
           // Part::new_part takes no pixel density, so it is set on the finished part.
           p.pixels_per_mm = ppm;
           // The last step, after every conversion and warning that can throw, so a failing
           // constructor leaves no PyPart in the instance.
           new (self) PyPart{std::move(p), nb::object()};
         },
         nb::arg("geometry").none() = nb::none(), nb::arg("size_mm").none() = nb::make_tuple(0.0, 0.0),
         nb::arg("pixels_per_mm").none() = nb::none(), nb::arg("closing_tolerance") = kDefaultClosingTolerance,
         nb::sig("def __init__(self, geometry=None, size_mm=(0.0, 0.0), pixels_per_mm=None, "
                 "closing_tolerance=0.2)"),
         "A part with the single default face built from the geometry.\n\n"
         "Only the largest closed shape becomes the face: a geometry with several warns\n"
         "(UserWarning) that the others are left out; Part.from_geometry_multi_face makes a\n"
         "face of each. An outline that ends within closing_tolerance of its start (and\n"
         "within a twentieth of its size) is closed, with a UserWarning giving how many\n"
         "and the largest gap; the face's geometry holds it closed.\n\n"
         ":param geometry: Geometry or None; its outer contour of largest area is the boundary,\n"
         "    its inner contours the islands.\n"
         ":param size_mm: (width, height) in mm; default (0.0, 0.0).\n"
         ":param pixels_per_mm: (x, y) in px/mm, or None.\n"
         ":param closing_tolerance: mm an outline may stay open and be read as closed; default 0.2.")
      .def_static(
          "from_polygons",
          [](nb::handle boundary, nb::handle islands, nb::handle size_mm, nb::handle initial) {
            const geo::Polygon b = arg("boundary", to_exact_point_list, boundary);
            geo::Polygons isl, init;
            if (!islands.is_none()) isl = arg("islands", to_exact_polygon_list, islands);
            const Size size = size_pair("size_mm", size_mm);
            if (!initial.is_none()) init = arg("initial", to_exact_polygon_list, initial);
            // None and an empty list both leave `init` empty and take the plain path; the other
            // constructor is used only when there is cleared area to start from.
            return new_part(init.empty() ? Part::from_polygons(b, isl, size)
                                         : Part::from_polygons_initial(b, isl, init, size));
          },
          nb::arg("boundary").none(), nb::arg("islands").none() = nb::none(),
          nb::arg("size_mm").none() = nb::make_tuple(0.0, 0.0), nb::arg("initial").none() = nb::none(),
          nb::sig("def from_polygons(boundary, islands=None, size_mm=(0.0, 0.0), initial=None)"),
          "A part with one default face from explicit polygons, stored as given.\n\n"
          ":param boundary: Polygon of (x, y) tuples.\n:param islands: Polygon list; None means [].\n"
          ":param size_mm: (width, height) in mm.\n"
          ":param initial: Polygon list the cleared area starts from; None means [].")
      .def_static(
          "from_geometry_multi_face",
          [](nb::handle geometry, nb::handle size_mm, nb::handle closing_tolerance) {
            // The argument is declared none() so that None gets this far and is refused with the
            // usual type message. optional_geometry would accept it and return nullopt, which the
            // code below dereferences without a test.
            if (geometry.is_none())
              arg("geometry", [](nb::handle g) { raise_type_error(not_instance_message(g, "Geometry")); }, geometry);
            std::optional<geo::Geometry> g = optional_geometry("geometry", geometry);
            const Size size = size_pair("size_mm", size_mm);
            // Nearly closed outlines are closed before the faces are made, so they become faces
            // rather than turning up in `open`.
            close_near_gaps("Part.from_geometry_multi_face", *g, closing_tolerance_arg(closing_tolerance));
            std::vector<geo::Geometry> open;
            Part p = Part::from_geometry_multi_face(std::move(*g), size, &open);
            // Warns before the Python object is made: if the filters turn the warning into an
            // exception, the new part is discarded.
            if (!open.empty()) warn_open_contours(open);
            return new_part(std::move(p));
          },
          nb::arg("geometry").none(), nb::arg("size_mm").none() = nb::make_tuple(0.0, 0.0),
          nb::arg("closing_tolerance") = kDefaultClosingTolerance,
          nb::sig("def from_geometry_multi_face(geometry, size_mm=(0.0, 0.0), closing_tolerance=0.2)"),
          "One face per pocket of the drawing, read as it is filled: the largest under the\n"
          "empty id, the others 1, 2, ... by decreasing area; open paths ride with the\n"
          "default face, bound no face, and are named in a UserWarning.\n\n"
          "One rule reads every closed ring, at any nesting depth and whether or not it\n"
          "touches the ring around it: its depth is the number of other rings that cover\n"
          "it (shared edges and corners count as covered); even depth is area to cut, odd\n"
          "depth material to keep. Each ring of even depth is cut less the rings of the next\n"
          "depth inside it, and overlapping areas are one pocket, so crossing shapes are cut\n"
          "as their union. An island belongs to the pocket that holds it; islands on a\n"
          "pocket's wall or against one another become part of its outline. An outline that\n"
          "ends within closing_tolerance of its start (and within a twentieth of its size) is\n"
          "closed, with a UserWarning giving how many and the largest gap.\n\n"
          ":param geometry: Geometry.\n:param size_mm: (width, height) in mm.\n"
          ":param closing_tolerance: mm an outline may stay open and be read as closed; default 0.2.")
      .def(
          "face",
          [](const PyPart& self, nb::handle id) -> nb::object {
            SharedBorrow b(&self);
            auto it = self.part.faces.find(face_id(id));
            if (it == self.part.faces.end()) return nb::none();
            // The face is copied while the borrow is held, so the returned object stays valid
            // after the part changes or is destroyed.
            return nb::cast(FaceState(it->second), nb::rv_policy::move);
          },
          nb::arg("id").none(), nb::sig("def face(self, id)"),
          "A copy of the face with this id, or None.\n\n:param id: Face id (str); \"\" is the default face.")
      .def(
          "add_face",
          [](PyPart& self, nb::handle id, nb::handle geometry) {
            ExclusiveBorrow b(&self);
            const std::string fid = face_id(id);
            // Both arguments are converted before the part is touched, so a wrong type for either
            // one leaves the faces as they were.
            self.part.add_face(fid, optional_geometry("geometry", geometry));
          },
          nb::arg("id").none(), nb::arg("geometry").none(), nb::sig("def add_face(self, id, geometry)"),
          "Add a face built from the geometry (or empty for None).\n\n"
          "An id already in use, the default face's included, raises the panic exception\n"
          "(a BaseException, not an Exception) and leaves the part unchanged.\n\n"
          ":param id: Face id (str).\n:param geometry: Geometry or None.")
      .def(
          "has_geometry",
          [](const PyPart& self) {
            SharedBorrow b(&self);
            const FaceState* f = default_face(self.part);
            return f && f->geometry.has_value();
          },
          nb::sig("def has_geometry(self)"), "Whether the default face has a geometry.")
      .def_prop_ro(
          "size_mm",
          [](const PyPart& self) {
            SharedBorrow b(&self);
            return nb::make_tuple(self.part.size_mm.first, self.part.size_mm.second);
          },
          "(width, height) in mm.")
      .def_prop_ro(
          "pixels_per_mm",
          [](const PyPart& self) -> nb::object {
            SharedBorrow b(&self);
            if (!self.part.pixels_per_mm) return nb::none();
            return nb::make_tuple(self.part.pixels_per_mm->first, self.part.pixels_per_mm->second);
          },
          "(x, y) in px/mm, or None; set only by the constructor.")
      .def_prop_ro(
          "face_ids",
          [](const PyPart& self) {
            SharedBorrow b(&self);
            nb::list out;
            // The length is passed explicitly, so an id containing a zero character comes back
            // whole.
            for (const std::string& id : self.part.face_ids_ordered()) out.append(nb::str(id.data(), id.size()));
            return out;
          },
          "Face ids: the empty id first, then numeric ids by value, then the others byte-wise.")
      .def_prop_ro(
          "geometry",
          [](const PyPart& self) -> nb::object {
            SharedBorrow b(&self);
            const FaceState* f = default_face(self.part);
            if (!f || !f->geometry) return nb::none();
            return nb::cast(geo::Geometry(*f->geometry), nb::rv_policy::move);
          },
          "A copy of the default face's geometry, or None.")
      .def_prop_ro(
          "stock_region",
          [](const PyPart& self) {
            SharedBorrow b(&self);
            const FaceState* f = default_face(self.part);
            // Without a default face the getter returns an empty region rather than None, so its
            // result always has the same type.
            return new_stock_region(f ? f->stock_region : StockRegion{});
          },
          "A copy of the default face's stock region.")
      .def_prop_ro(
          "cleared",
          [](const PyPart& self) {
            SharedBorrow b(&self);
            const FaceState* f = default_face(self.part);
            // The same fallback as for the stock region: no default face gives a new, empty
            // cleared area.
            return new_cleared_area(f ? ClearedArea(f->cleared) : ClearedArea());
          },
          "A copy of the default face's cleared area; cutting into it leaves the part unchanged.")
      .def_prop_rw(
          "image",
          [](const PyPart& self) -> nb::object {
            SharedBorrow b(&self);
            if (!self.part.image_source) return nb::none();
            // Reads through the core's own source, not the attached Python object. A lazy source
            // calls into Python here and returns nothing above its threshold, which the getter
            // reports as None.
            auto data = self.part.image_source->read_all();
            if (!data) return nb::none();
            return nb::bytes(reinterpret_cast<const char*>(data->data()), data->size());
          },
          [](PyPart& self, nb::handle value) {
            ExclusiveBorrow b(&self);
            set_image(self, value);
          },
          nb::for_setter(nb::arg("value").none()),
          "The whole image as width * height bytes, or None (no source, or one that cannot\n"
          "materialise the image). Assigning an array converts it as WholeImageSource does\n"
          "and keeps two copies of the pixels; None detaches the source.")
      .def_prop_rw(
          "image_source",
          [](const PyPart& self) -> nb::object {
            SharedBorrow b(&self);
            // Returns the kept object itself and not a copy, so a source that was assigned
            // compares identical when read back.
            return self.image_source_object ? self.image_source_object : nb::none();
          },
          [](PyPart& self, nb::handle value) {
            ExclusiveBorrow b(&self);
            set_image_source(self, value);
          },
          nb::for_setter(nb::arg("value").none()),
          "The attached WholeImageSource or VipsChunkSource object (the same instance), or None.")
      .def(
          "__getstate__",
          [](const PyPart& self) {
            SharedBorrow b(&self);
            return part_state(self);
          },
          nb::sig("def __getstate__(self)"))
      .def("__setstate__", &set_part_state, nb::arg("state").none(), nb::sig("def __setstate__(self, state)"))
      .def("__repr__", [](const PyPart& self) {
        SharedBorrow b(&self);
        const FaceState* f = default_face(self.part);
        return "Part(size_mm=(" + one_decimal(self.part.size_mm.first) + ", " +
               one_decimal(self.part.size_mm.second) + "), geometry=" + (f && f->geometry ? "Some" : "None") + ")";
      });
  // Has to follow the definitions above, since it looks up the finished properties in the class
  // dictionary and wraps their accessors.
  refuse_delete(cls, "image");
  refuse_delete(cls, "image_source");
  // pickle finds the class by its dotted module.
  cls.attr("__module__") = "tolvik.ops.part";
  added_class(pkg, "Part");
}

}  // namespace ops_part

void register_ops_part(Module& ops) {
  // Installed before the classes are bound, because Part.add_face reports an id already in use
  // through the panic exception.
  install_panic_translator();
  Module m = new_module("part", ops_part::kPackageDoc);
  ops_part::register_cleared_area(m);
  ops_part::register_crescent(m);
  ops_part::bind_face_state(m);
  ops_part::register_image_source(m);
  ops_part::bind_part(m);
  ops_part::bind_stock_region(m);
  add_submodule(ops, m);
  // Makes the package importable by its full dotted name, the same name that Part carries in
  // __module__ for pickle.
  enter_sys_modules("tolvik.ops.part", m);
}

}  // namespace tolvik::py

// tolvik.geo.shape.text: the FontConfig class and text outlines.
#include "geo/shape/text.hpp"

#include <nanobind/stl/string.h>

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "python/bind/convert.hpp"
#include "python/bind/module.hpp"
#include "python/registry.hpp"

namespace tolvik::py {

namespace text = geo::shape::text;

namespace {

// Gives Python a FontConfig class and text_to_geometry, which turn a font description and a string
// into widths, offsets, metrics or glyph outlines through the core text functions. A PyFontConfig
// pairs the core config with a Python dict of further keys; measuring, outlining and hashing use
// the config alone, while equality, copying and the dict form also look at extra. Strings cross
// the boundary through utf8 and new_str. Since extra can lead back to its owner, the type also
// supplies garbage collector hooks.
struct PyFontConfig {
  text::FontConfig config;
  // Copying the struct copies only a reference, so both copies would share one dict. copy_of
  // therefore builds a new dict instead.
  nb::dict extra;
};

// Keys that have a field of their own. The list must match the names that to_dict writes and
// from_dict reads, or a field could also turn up among the extras.
constexpr const char* kReserved[] = {"font_family", "font_size", "bold", "italic"};

// Strings cross as UTF-8; unpaired surrogates pass through so any str round-trips.
std::string utf8(nb::handle s) {
  nb::object bytes = nb::steal(PyUnicode_AsEncodedString(s.ptr(), "utf-8", "surrogatepass"));
  if (!bytes) throw nb::python_error();
  char* data = nullptr;
  Py_ssize_t size = 0;
  // data points into the bytes object, so the string has to be built while bytes is alive. Passing
  // the size keeps any embedded null characters.
  if (PyBytes_AsStringAndSize(bytes.ptr(), &data, &size) != 0) throw nb::python_error();
  return std::string(data, static_cast<std::size_t>(size));
}

// The inverse of utf8, and it must use the same error handler: a lone surrogate such as U+D800 is
// stored as three bytes that strict UTF-8 decoding would refuse.
nb::str new_str(const std::string& s) {
  PyObject* o = PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "surrogatepass");
  if (!o) throw nb::python_error();
  return nb::steal<nb::str>(o);
}

bool is_str(nb::handle h) { return PyUnicode_Check(h.ptr()); }

std::string type_name_of(nb::handle h) { return nb::type_name(h.type()).c_str(); }

// Raised as a Python error so that arg() can name the parameter.
[[noreturn]] void raise_type_error(const std::string& msg) {
  PyErr_SetString(PyExc_TypeError, msg.c_str());
  throw nb::python_error();
}

// The text parameters allow None at the nanobind level, so None arrives here and is refused with
// the same message form as any other non-str.
std::string text_arg(nb::handle h) {
  if (!is_str(h)) raise_type_error("expected str, got " + type_name_of(h));
  return utf8(h);
}

// A dict key taken as str; any other key type is refused.
std::string key_str(nb::handle key) {
  if (!is_str(key)) raise_type_error("dict key must be str, not " + type_name_of(key));
  return utf8(key);
}

bool is_reserved(const std::string& key) {
  return std::any_of(std::begin(kReserved), std::end(kReserved), [&](const char* r) { return key == r; });
}

// The entries whose key and value are both str, ordered by key bytes.
std::vector<std::pair<std::string, std::string>> string_entries(const nb::dict& d) {
  std::vector<std::pair<std::string, std::string>> out;
  for (auto [k, v] : d)
    if (is_str(k) && is_str(v)) out.emplace_back(utf8(k), utf8(v));
  // Pairs sort by key and then by value, which removes the insertion order: {"a": "1", "b": "2"}
  // and {"b": "2", "a": "1"} give the same vector.
  std::sort(out.begin(), out.end());
  return out;
}

// Builds a separate dict, so later changes to one extra do not show in the other. {"a": "x", "n":
// 3} is copied as {"a": "x"}. The trip through utf8 and new_str also turns str subclasses into
// plain str.
PyFontConfig copy_of(const PyFontConfig& src) {
  PyFontConfig out{src.config, nb::dict()};
  for (auto [k, v] : src.extra)
    if (is_str(k) && is_str(v)) out.extra[new_str(utf8(k))] = new_str(utf8(v));
  return out;
}

// These values repeat the default arguments of __init__; the two must change together, or
// from_dict(None) and FontConfig() would differ.
text::FontConfig default_config() { return {"sans-serif", 10.0, false, false}; }

// Returns the core config by value, so the caller is unaffected by the Python object's lifetime,
// and extra stays behind.
text::FontConfig config_arg(nb::handle h) {
  if (h.is_none()) return default_config();
  if (!nb::isinstance<PyFontConfig>(h))
    raise_type_error("expected FontConfig or None, got " + type_name_of(h));
  return ready_cast<const PyFontConfig>(h).config;
}

nb::dict dict_arg(nb::handle h) {
  if (!PyDict_Check(h.ptr())) raise_type_error("expected dict, got " + type_name_of(h));
  return nb::borrow<nb::dict>(h);
}

// Strict about the container and its keys, lenient about the values of the four known fields:
// {"font_size": "12", "bold": 1} raises nothing and leaves size 10.0 and bold false.
PyFontConfig from_dict(nb::handle data) {
  PyFontConfig out{default_config(), nb::dict()};
  if (data.is_none()) return out;
  nb::dict d = arg("data", dict_arg, data);
  for (auto [k, v] : d) {
    const std::string key = key_str(k);
    if (key == "font_family") {
      if (is_str(v)) out.config.family = utf8(v);
    } else if (key == "font_size") {
      double size = PyFloat_AsDouble(v.ptr());
      // -1.0 is both the error marker and a possible number, so only a pending error means
      // failure. That error must be cleared, since the loop carries on with the default size.
      if (size == -1.0 && PyErr_Occurred())
        PyErr_Clear();
      else
        out.config.size = size;
    } else if (key == "bold") {
      // Only the real True and False count; an int 1 or a string leaves the default in place.
      if (PyBool_Check(v.ptr())) out.config.bold = v.ptr() == Py_True;
    } else if (key == "italic") {
      if (PyBool_Check(v.ptr())) out.config.italic = v.ptr() == Py_True;
    } else {
      // Key and value are stored as the same objects, not copies, so a list held in data is shared
      // with the new config.
      out.extra[k] = v;
    }
  }
  return out;
}

nb::dict to_dict(const PyFontConfig& self) {
  nb::dict d;
  d["font_family"] = new_str(self.config.family);
  d["font_size"] = self.config.size;
  d["bold"] = self.config.bold;
  d["italic"] = self.config.italic;
  // A non-str key raises here, whereas copy_of skips it. Reserved names are left out, so a host
  // that sets extra["font_size"] = 99 cannot replace the real size written above.
  for (auto [k, v] : self.extra)
    if (!is_reserved(key_str(k))) d[k] = v;
  return d;
}

// Sizes are compared exactly. Of the extras only str-to-str entries count, so {"n": 1} and {"n":
// 2} compare as equal.
bool equal(const PyFontConfig& a, const PyFontConfig& b) {
  return a.config.family == b.config.family && a.config.size == b.config.size && a.config.bold == b.config.bold &&
         a.config.italic == b.config.italic && string_entries(a.extra) == string_entries(b.extra);
}

std::string repr(const PyFontConfig& self) {
  const auto& c = self.config;
  return "FontConfig(family='" + c.family + "', size=" + text::format_font_size(c.size) +
         ", bold=" + (c.bold ? "true" : "false") + ", italic=" + (c.italic ? "true" : "false") + ")";
}

// The extra dict may hold the config itself; let the collector see it.
int traverse(PyObject* self, visitproc visit, void* arg) {
  // Instances of heap types hold a reference to their type, and the collector has to be told of it
  // to free the type in a cycle.
  Py_VISIT(Py_TYPE(self));
  // The collector may visit an object whose __init__ has not finished; its extra is not
  // constructed yet and must not be read.
  if (!nb::inst_ready(self)) return 0;
  Py_VISIT(nb::inst_ptr<PyFontConfig>(self)->extra.ptr());
  return 0;
}

int clear(PyObject* self) {
  // Assigning a fresh dict drops the old reference, which breaks the cycle, and leaves extra a
  // usable dict instead of a null handle.
  nb::inst_ptr<PyFontConfig>(self)->extra = nb::dict();
  return 0;
}

// CPython reads the slots up to the zero entry, so additions must go before it.
PyType_Slot gc_slots[] = {{Py_tp_traverse, reinterpret_cast<void*>(traverse)},
                          {Py_tp_clear, reinterpret_cast<void*>(clear)},
                          {0, nullptr}};

}  // namespace

void register_geo_shape_text(Module& shape) {
  Module m = new_module("text");

  nb::class_<PyFontConfig> cls(m, "FontConfig", nb::type_slots(gc_slots),
                               "A font description: family, size in points, bold and italic, plus an extra dict "
                               "of the host's own keys that takes no part in face choice or measurement.");
  added_class(m, "FontConfig");
  // The module is created by its leaf name; the class names its dotted home.
  nb::setattr(cls, "__module__", nb::str("tolvik.geo.shape.text"));
  cls.def(
         "__init__",
         [](PyFontConfig* self, nb::str family, double size, bool bold, bool italic) {
           // nanobind passes raw storage to __init__, so the object is constructed in place;
           // assigning to it would use members that do not exist yet. Each instance gets its own
           // empty dict.
           new (self) PyFontConfig{{utf8(family), size, bold, italic}, nb::dict()};
         },
         nb::arg("family") = "sans-serif", nb::arg("size") = 10.0, nb::arg("bold") = false,
         nb::arg("italic") = false,
         nb::sig("def __init__(self, family='sans-serif', size=10.0, bold=False, italic=False) -> None"))
      .def_prop_ro(
          "family", [](const PyFontConfig& s) { return new_str(s.config.family); }, "The requested family name.")
      .def_prop_ro(
          "font_family", [](const PyFontConfig& s) { return new_str(s.config.family); },
          "The requested family name (same as family).")
      .def_prop_ro(
          "size", [](const PyFontConfig& s) { return s.config.size; }, "The font size in points.")
      .def_prop_ro(
          "font_size", [](const PyFontConfig& s) { return s.config.size; },
          "The font size in points (same as size).")
      .def_prop_ro(
          "bold", [](const PyFontConfig& s) { return s.config.bold; }, "Weight 700 instead of 400.")
      .def_prop_ro(
          "italic", [](const PyFontConfig& s) { return s.config.italic; }, "Italic style.")
      .def_prop_ro(
          "extra", [](const PyFontConfig& s) { return s.extra; },
          "The object's own dict of further keys; change it in place.")
      .def("to_dict", &to_dict, nb::sig("def to_dict(self)"),
           "The dict form: font_family, font_size, bold and italic, then the extra entries.\n\n"
           ":returns: a new dict\n"
           ":raises TypeError: when a key of extra is not a str\n"
           ":complexity: O(n) in the extra entries")
      .def_static("from_dict", &from_dict, nb::arg("data").none(), nb::sig("def from_dict(data)"),
                  "Rebuild a FontConfig from its dict form; wrongly typed values give the defaults.\n\n"
                  ":param data: the dict form, or None for all defaults\n"
                  ":returns: a new FontConfig\n"
                  ":raises TypeError: when data is not a dict or None, or a key is not a str\n"
                  ":complexity: O(n) in the entries")
      .def("copy", &copy_of, nb::sig("def copy(self)"),
           "A new FontConfig with the same fields; extra keeps only its str-to-str entries.\n\n"
           ":returns: a new FontConfig\n:complexity: O(n) in the extra entries")
      .def("__copy__", &copy_of, nb::sig("def __copy__(self)"),
           "The copy protocol, so that objects carrying a FontConfig (such as text boxes of sketches) can be "
           "copied and deep-copied; extra keeps only its str-to-str entries.\n\n"
           ":returns: a new FontConfig\n:complexity: O(n) in the extra entries")
      .def(
          "__deepcopy__", [](const PyFontConfig& s, nb::handle) { return copy_of(s); }, nb::arg("_memo").none(),
          nb::sig("def __deepcopy__(self, _memo)"),
          "As copy(); the memo is not used.\n\n:param _memo: the deepcopy memo\n"
          ":returns: a new FontConfig\n:complexity: O(n) in the extra entries")
      .def(
          "get_text_width",
          [](const PyFontConfig& s, nb::handle t) {
            return text::get_text_width(arg("text", text_arg, t), s.config).value_or(0.0);
          },
          nb::arg("text").none(), nb::sig("def get_text_width(self, text)"),
          "The advance width of the text in millimetres.\n\n"
          ":param text: the text, one glyph per code point on one line\n"
          ":returns: the width, 0.0 when no font is usable\n"
          ":complexity: O(n) in the code points")
      .def(
          "get_text_position",
          [](const PyFontConfig& s, nb::handle t, std::uint64_t index) {
            // index is unsigned, which is what makes nanobind refuse a negative number before this
            // body runs.
            return text::get_text_position(arg("text", text_arg, t), index, s.config).value_or(0.0);
          },
          nb::arg("text").none(), nb::arg("index"), nb::sig("def get_text_position(self, text, index)"),
          "The x offset in millimetres of the pen before the code point at index.\n\n"
          ":param text: the text\n"
          ":param index: a code point index; beyond the end gives the full width\n"
          ":returns: the offset, 0.0 when no font is usable\n"
          ":raises TypeError: when index is negative\n"
          ":complexity: O(index)")
      .def(
          "get_font_metrics",
          [](const PyFontConfig& s) {
            auto m = text::get_font_metrics(s.config).value_or(std::array<double, 3>{0.0, 0.0, 0.0});
            return nb::make_tuple(m[0], m[1], m[2]);
          },
          nb::sig("def get_font_metrics(self)"),
          "The face's ascent, descent (a signed y, negative below the baseline) and their difference, in "
          "millimetres.\n\n"
          ":returns: (ascent, descent, height), (0.0, 0.0, 0.0) when no font is usable\n"
          ":complexity: O(1)")
      .def(
          "__eq__",
          [](const PyFontConfig& s, nb::handle other) {
            // The tests run in this order on purpose: the type, then whether __init__ has
            // completed, and only then the cast. Any other type gives False instead of an error.
            return nb::isinstance<PyFontConfig>(other) && nb::inst_ready(other) && equal(s, ready_cast<const PyFontConfig>(other));
          },
          nb::arg("other").none(), nb::sig("def __eq__(self, other)"))
      .def(
          "__ne__",
          [](nb::handle self, nb::handle other) {
            // Through the interpreter, so a subclass's __eq__ decides.
            nb::object eq = nb::steal(PyObject_RichCompare(self.ptr(), other.ptr(), Py_EQ));
            // A rich comparison may return any object, or fail, so its truth value is taken in a
            // second step that can fail too.
            if (!eq) throw nb::python_error();
            int truth = PyObject_IsTrue(eq.ptr());
            if (truth < 0) throw nb::python_error();
            return truth == 0;
          },
          nb::arg("other").none(), nb::sig("def __ne__(self, other)"))
      .def(
          "__hash__", [](const PyFontConfig& s) { return text::font_config_hash(s.config); },
          nb::sig("def __hash__(self)"))
      .def("__repr__", &repr, nb::sig("def __repr__(self)"));

  def(
      m, "text_to_geometry",
      [](nb::handle t, nb::handle font_config) {
        // text is converted before font_config, so when both are bad the error names text.
        auto s = arg("text", text_arg, t);
        auto config = arg("font_config", config_arg, font_config);
        // A misspelt family would otherwise be cut in another typeface without a word.
        if (auto used = text::substituted_family(config)) {
          // No value in used means no warning. An empty name reads "no font is used"; a name such
          // as Foo ends the message with "Foo" is used in its place, quotes included.
          const std::string message = "font family \"" + config.family + "\" is not installed; " +
                                      (used->empty() ? std::string("no font is used")
                                                     : "\"" + *used + "\" is used in its place");
          // Under a warnings filter set to "error" this call returns nonzero with an exception
          // pending. It must be thrown, and since it comes before the outlines are made, no
          // geometry is built then.
          if (PyErr_WarnEx(PyExc_UserWarning, message.c_str(), 1) != 0) throw nb::python_error();
        }
        return text::text_to_geometry(s, config).value_or(geo::Geometry{});
      },
      nb::arg("text").none(), nb::arg("font_config").none() = nb::none(),
      nb::sig("def text_to_geometry(text, font_config=None)"),
      "Converts a text string to a Geometry containing the glyph outlines.\n\n"
      ":param text: the text, laid out on one baseline, one glyph per code point\n"
      ":param font_config: the font, or None for FontConfig()\n"
      ":returns: a new Geometry in millimetres, empty when no font is usable\n"
      ":raises TypeError: when font_config is not a FontConfig or None\n"
      ":raises UserWarning: (a warning) when the font's family is not installed, naming the family used\n"
      ":complexity: O(n) in the code points and their outline points");

  add_submodule(shape, m);
  // The dotted name must equal the __module__ set on FontConfig above, so that code looking the
  // class up by module and name, as pickle does, finds it.
  enter_sys_modules("tolvik.geo.shape.text", m);
}

}  // namespace tolvik::py

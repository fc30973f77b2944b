// The transform methods of tolvik.ops.Ops: affine edits and layer offsets,
// frames and splitting, linearisation, reversal, multipass, transformer
// batches, and the text dump. Each converts its arguments and calls one core.
#include <nanobind/stl/string.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "geo/matrix.hpp"
#include "ops/convert/dump.hpp"
#include "ops/transform/affine.hpp"
#include "ops/transform/flip.hpp"
#include "ops/transform/frame.hpp"
#include "ops/transform/group.hpp"
#include "ops/transform/layer.hpp"
#include "ops/transform/linearize.hpp"
#include "ops/transform/multipass.hpp"
#include "ops/transform/specs.hpp"
#include "ops/transform/split.hpp"
#include "python/bind/convert.hpp"
#include "python/ops/ops_class.hpp"
#include "python/ops/ops_support.hpp"
#include "python/ops/transform/transform.hpp"

namespace tolvik::py {

namespace {

namespace core_transform = ops::transform;
using ops::container::Ops;
using ops_class::ExclusiveBorrow;
using ops_class::SharedBorrow;

// Each piece is moved into its own Python Ops, so the results can be edited independently. The
// order is kept, and no pieces give an empty list.
nb::list ops_list(std::vector<Ops>&& pieces) {
  nb::list out;
  for (Ops& o : pieces) out.append(ops_class::new_ops(std::move(o)));
  return out;
}

// Marked noreturn so that callers can use it as the last step of a failed check. The Python error
// has to be set first, since nb::python_error picks up the pending one when it is constructed.
[[noreturn]] void raise(PyObject* type, const std::string& msg) {
  PyErr_SetString(type, msg.c_str());
  throw nb::python_error();
}

// A Matrix (2D affine, z unchanged) or four rows of four numbers, row by row.
geo::Matrix4x4 matrix_arg(nb::handle h) {
  // Handled first and returned at once, so a Matrix never goes through the row checks below.
  if (nb::isinstance<geo::Matrix>(h)) return ready_cast<const geo::Matrix>(h).to_4x4();
  std::vector<std::vector<double>> rows;
  // More than four rows, or a row of more than four numbers, is no 4x4
  // matrix: refused without reading it (a huge array would take hours).
  bool square = !longer_than(h, 4);
  try {
    // When the outer sequence is too long nothing is read and rows stays empty; the call then ends
    // in the ValueError further down and not in the TypeError.
    if (square)
      for (const nb::object& row : transform::sequence_items(h)) {
        // Checked before the row is converted, so at most four numbers of a row are ever turned
        // into doubles.
        if (longer_than(row, 4)) {
          square = false;
          break;
        }
        rows.push_back(to_float_seq(row));
      }
  } catch (nb::python_error&) {
    // Whatever Python error came up while reading the rows, be it a non-sequence or an entry that
    // is no number, is replaced by this single message.
    raise(PyExc_TypeError, "expected a Matrix or a 4x4 list of lists");
  }
  // The loop above only rules out too many rows or numbers. Too few are caught here and on the
  // next line, so a 3x4 list fails on the row count and a row of three numbers on its length.
  square = square && rows.size() == 4;
  for (const auto& r : rows) square = square && r.size() == 4;
  if (!square) raise(PyExc_ValueError, "transform requires a 4x4 matrix");
  geo::Matrix4x4 m{};
  // The input is row by row but the matrix is stored column by column. The x translation in
  // rows[0][3] goes to m[4 * 3 + 0], that is m[12]. Swapping r and c would transpose the
  // transform.
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) m[4 * c + r] = rows[r][c];
  return m;
}

// Keeps None apart from zero: None gives an empty optional, while 0.0 is passed on as a real
// value.
std::optional<double> optional_real(const char* name, nb::handle h) {
  if (h.is_none()) return std::nullopt;
  return ops_class::real(name, h);
}

// Builds a list of pairs in the order of the dict. None and an empty dict both give an empty list,
// which leaves every layer to the default offset.
core_transform::LayerOffsets layer_offsets_arg(nb::handle h) {
  core_transform::LayerOffsets out;
  if (h.is_none()) return out;
  // This call only checks that the argument is a dict. The 0 it returns is discarded and exists
  // because the converter has to return something.
  arg(
      "layer_offsets",
      [](nb::handle d) {
        if (!PyDict_Check(d.ptr())) raise_type_error(not_instance_message(d, "dict"));
        return 0;
      },
      h);
  for (auto [k, v] : nb::borrow<nb::dict>(h)) {
    if (!nb::isinstance<nb::str>(k)) raise_type_error(not_instance_message(k, "str"));
    // Each value must hold exactly three numbers, so an (x, y) pair is refused instead of being
    // given a z of zero.
    auto p = to_exact_tuple<3>(v);
    out.emplace_back(to_utf8(k), geo::Point3{p[0], p[1], p[2]});
  }
  return out;
}

// Turns a Python enum member into a core command type by reading its value attribute. The checks
// run from form to meaning: an integer, within a byte, a known type, and finally the start of a
// pair. Each stage has its own exception, and later stages rely on the earlier ones.
ops::CommandType split_code(nb::handle command_type) {
  nb::object value = attr_arg("command_type", command_type, "value");
  long code = -1;
  // Objects that support __index__ are accepted, floats are not, so 3.0 is refused even though it
  // is a whole number.
  if (PyFloat_Check(value.ptr()) || !PyIndex_Check(value.ptr()))
    arg("command_type", [](nb::handle v) -> int { raise_type_error(not_instance_message(v, "int")); }, value);
  code = PyLong_AsLong(value.ptr());
  // PyLong_AsLong returns -1 both for a failure and for a real -1, and only the pending error
  // tells them apart. A real -1 goes on to the range check and is refused there.
  if (code == -1 && PyErr_Occurred()) throw nb::python_error();
  // Must precede the cast to one byte, which would otherwise wrap 256 to 0 and select a different
  // command type.
  if (code < 0 || code > 255) raise(PyExc_OverflowError, "value out of range for u8");
  auto t = ops::try_command_type(static_cast<std::uint8_t>(code));
  if (!t) raise(PyExc_ValueError, "invalid CommandType value: " + std::to_string(code));
  if (!core_transform::is_paired_start(*t))
    raise(PyExc_ValueError, std::string("unsupported marker type: ") + ops::display_name(*t) +
                                ". Use LAYER_START, WORKPIECE_START, OPS_SECTION_START, or JOB_START");
  return *t;
}

void bind_affine(nb::class_<Ops>& cls) {
  cls.def(
      "transform",
      [](Ops& self, nb::handle matrix) {
        // The borrow is taken before the argument is converted. Reading a matrix can run Python
        // code, and if that code calls a method on the same Ops it gets a RuntimeError instead of
        // changing it midway. A conversion that raises leaves the commands untouched, because the
        // core has not been called yet.
        ExclusiveBorrow b(&self);
        core_transform::transform(self, matrix_arg(matrix));
      },
      nb::arg("matrix").none(), nb::sig("def transform($self, matrix)"),
      "Apply an affine matrix to every command.\n\n"
      ":param matrix: A Matrix or a 4x4 list of lists (column-vector convention).\n"
      ":raises TypeError: When matrix is neither.\n:raises ValueError: When the list is not 4x4.\n"
      ":complexity: O(n)");
  cls.def(
      "scale",
      [](Ops& self, nb::handle sx, nb::handle sy, nb::handle sz) {
        ExclusiveBorrow b(&self);
        // The three conversions run from left to right, so when several factors are bad the first
        // one is reported. All of them succeed before any command changes.
        double x = ops_class::real("sx", sx), y = ops_class::real("sy", sy), z = ops_class::real("sz", sz);
        core_transform::transform(self, core_transform::scaling_matrix(x, y, z));
      },
      nb::arg("sx").none(), nb::arg("sy").none(), nb::arg("sz").none() = 1.0,
      nb::sig("def scale($self, sx, sy, sz=1.0)"),
      "Scale every command about the origin.\n\n"
      ":param sx: Factor in x.\n:param sy: Factor in y.\n:param sz: Factor in z.\n:complexity: O(n)");
  cls.def(
      "rotate",
      [](Ops& self, nb::handle angle_deg, nb::handle cx, nb::handle cy) {
        ExclusiveBorrow b(&self);
        double a = ops_class::real("angle_deg", angle_deg), x = ops_class::real("cx", cx),
               y = ops_class::real("cy", cy);
        core_transform::rotate(self, a, x, y);
      },
      nb::arg("angle_deg").none(), nb::arg("cx").none(), nb::arg("cy").none(),
      nb::sig("def rotate($self, angle_deg, cx, cy)"),
      "Rotate about the Z axis through (cx, cy), counter-clockwise for positive angles.\n\n"
      ":param angle_deg: Angle in degrees.\n:param cx: Pivot x.\n:param cy: Pivot y.\n:complexity: O(n)");
  cls.def(
      "translate",
      [](Ops& self, nb::handle dx, nb::handle dy, nb::handle dz) {
        ExclusiveBorrow b(&self);
        double x = ops_class::real("dx", dx), y = ops_class::real("dy", dy), z = ops_class::real("dz", dz);
        core_transform::translate(self, x, y, z);
      },
      nb::arg("dx").none(), nb::arg("dy").none(), nb::arg("dz").none() = 0.0,
      nb::sig("def translate($self, dx, dy, dz=0.0)"),
      "Move every command by (dx, dy, dz).\n\n:complexity: O(n)");
  cls.def(
      "translate_layers",
      [](Ops& self, nb::handle default_offset, nb::handle layer_offsets) {
        ExclusiveBorrow b(&self);
        // Converted in a statement of its own, so a bad default offset is reported before the dict
        // is looked at. As two arguments of one call, their order would not be fixed.
        geo::Point3 d = ops_class::point("default_offset", default_offset);
        core_transform::translate_layers(self, d, layer_offsets_arg(layer_offsets));
      },
      nb::arg("default_offset").none(), nb::arg("layer_offsets").none() = nb::none(),
      nb::sig("def translate_layers($self, default_offset, layer_offsets=None)"),
      "Subtract a per-layer offset from the moving commands of each layer.\n\n"
      ":param default_offset: (x, y, z) outside layers and for layers not listed.\n"
      ":param layer_offsets: Dict from layer uid to (x, y, z), or None.\n:complexity: O(n)");
  cls.def(
      "get_frame",
      [](const Ops& self, nb::handle power, nb::handle feed_rate) {
        // A shared borrow is enough because the frame is built as a new Ops and this one is only
        // read.
        SharedBorrow b(&self);
        auto p = optional_real("power", power);
        auto f = optional_real("feed_rate", feed_rate);
        return ops_class::new_ops(core_transform::get_frame(self, p, f));
      },
      nb::arg("power").none() = nb::none(), nb::arg("feed_rate").none() = nb::none(),
      nb::sig("def get_frame($self, power=None, feed_rate=None)"),
      "Build the rectangle that frames the cutting moves.\n\n"
      ":param power: SetPower value in front of the frame, or None.\n"
      ":param feed_rate: SetFeedRate value in front of the frame, or None.\n"
      ":returns: A new Ops, empty when nothing cuts.\n:complexity: O(n)");
}

void bind_split(nb::class_<Ops>& cls) {
  cls.def(
      "sub_ops",
      [](const Ops& self, nb::handle indices) {
        SharedBorrow b(&self);
        std::vector<std::size_t> idx;
        // The converter fills idx through its reference capture, so the 0 it returns carries no
        // meaning.
        arg(
            "indices",
            [&](nb::handle h) {
              for (const nb::object& item : transform::sequence_items(h))
                idx.push_back(ops_class::index("indices", item));
              return 0;
            },
            indices);
        // All indices are checked before anything is copied. With five commands, [0, 5] raises and
        // produces no partial result. An empty list passes the check.
        for (std::size_t i : idx) ops_class::check_index(i, self.size());
        return ops_class::new_ops(core_transform::sub_ops(self, idx));
      },
      nb::arg("indices").none(), nb::sig("def sub_ops($self, indices)"),
      "Copy the commands at the given indices, in that order.\n\n"
      ":param indices: Command indices; repeats allowed.\n:returns: A new Ops.\n"
      ":raises IndexError: When an index is out of range.\n:complexity: O(k)");
  cls.def(
      "split_into_subpaths",
      [](const Ops& self) {
        SharedBorrow b(&self);
        return ops_list(core_transform::split_into_subpaths(self));
      },
      nb::sig("def split_into_subpaths($self)"),
      "Split into one Ops per subpath.\n\n:returns: A list of new Ops.\n:complexity: O(n)");
  cls.def(
      "split_at",
      [](const Ops& self, nb::handle command_type) {
        SharedBorrow b(&self);
        // split_code finishes before the core starts, so an unsupported marker type raises without
        // any splitting having been done.
        return ops_list(core_transform::split_at(self, split_code(command_type)));
      },
      nb::arg("command_type").none(), nb::sig("def split_at($self, command_type)"),
      "Split at paired start and end markers of one kind.\n\n"
      ":param command_type: LAYER_START, WORKPIECE_START, OPS_SECTION_START or JOB_START.\n"
      ":returns: A list of new Ops that concatenate to this one.\n"
      ":raises ValueError: For any other command type.\n:complexity: O(n)");
  cls.def(
      "group_by_auxiliary_state",
      [](const Ops& self) {
        SharedBorrow b(&self);
        return ops_list(core_transform::group_by_auxiliary_state(self));
      },
      nb::sig("def group_by_auxiliary_state($self)"),
      "Group contiguous commands with the same auxiliary state into separate Ops sequences.");
  cls.def(
      "flip_ops",
      [](const Ops& self) {
        SharedBorrow b(&self);
        // Returns the result as a new Ops and leaves this one in its old order, unlike the
        // in-place methods that return nothing.
        return ops_class::new_ops(core_transform::flip_ops(self));
      },
      nb::sig("def flip_ops($self)"), "Reverse the order of subpaths.");
}

void bind_linearize(nb::class_<Ops>& cls) {
  cls.def(
      "linearize",
      [](const Ops& self, nb::handle idx, nb::handle start_point) {
        SharedBorrow b(&self);
        std::size_t i = ops_class::index("idx", idx);
        geo::Point3 start = ops_class::point("start_point", start_point);
        // The range check has to stand between the conversions and the first use of self[i]. It
        // also means that a malformed start_point is reported ahead of an index that is out of
        // range.
        ops_class::check_index(i, self.size());
        if (!self[i].is_moving())
          raise(PyExc_TypeError, "Cannot linearize command at index " + std::to_string(i) + ": " +
                                     ops::variant_name(self[i].command_type()));
        return ops_class::new_ops(core_transform::linearize(self, i, start));
      },
      nb::arg("idx").none(), nb::arg("start_point").none(), nb::sig("def linearize($self, idx, start_point)"),
      "Expand one command into straight moves.\n\n"
      ":param idx: Command index.\n:param start_point: (x, y, z) where the command starts.\n"
      ":returns: A new Ops.\n:raises TypeError: For a state command or marker.\n"
      ":raises IndexError: When idx is out of range.\n:complexity: O(segments)");
  // Registers one method that edits the Ops in place through a core function. The outer lambda
  // captures by reference because it is used only while this function runs; the inner one is kept
  // by Python, so it captures core by value. The core pointer must have the exact form void(Ops&).
  auto in_place = [&](const char* name, void (*core)(Ops&), const char* sig, const char* doc) {
    cls.def(
        name,
        [core](Ops& self) {
          ExclusiveBorrow b(&self);
          core(self);
        },
        nb::sig(sig), doc);
  };
  in_place("linearize_all", core_transform::linearize_all, "def linearize_all($self)",
           "Replace every arc, Bezier and scan line by straight moves.\n\n:complexity: O(n + segments)");
  in_place("linearize_arcs", core_transform::linearize_arcs, "def linearize_arcs($self)",
           "Replace every arc by straight moves.\n\n:complexity: O(n + segments)");
  in_place("linearize_curves", core_transform::linearize_curves, "def linearize_curves($self)",
           "Replace every cubic and quadratic Bezier by straight moves.\n\n:complexity: O(n + segments)");
}

void bind_passes(nb::class_<Ops>& cls) {
  cls.def(
      "apply_multipass",
      [](Ops& self, nb::handle passes, nb::handle z_step_down) {
        ExclusiveBorrow b(&self);
        // Both arguments are converted before the core is called, so a negative or malformed
        // number of passes leaves the sequence as it was.
        std::uint32_t n = ops_class::u32("passes", passes);
        double z = ops_class::real("z_step_down", z_step_down);
        core_transform::apply_multipass(self, n, z);
      },
      nb::arg("passes").none(), nb::arg("z_step_down").none(),
      nb::sig("def apply_multipass($self, passes, z_step_down)"),
      "Repeat the sequence in deeper passes.\n\n"
      ":param passes: Total number of passes, the sequence itself being the first.\n"
      ":param z_step_down: Depth added per further pass (always downward).\n"
      ":raises ValueError: When the result would exceed the command limit.\n:complexity: O(n * passes)");
  cls.def(
      "apply_transformers",
      [](Ops& self, nb::handle transformers, nb::handle progress_cb) {
        ExclusiveBorrow b(&self);
        // The items are held as owning references until the call ends, so the spec objects stay
        // alive even if a progress callback changes the caller's list.
        auto items = arg("transformers", transform::sequence_items, transformers);
        std::vector<core_transform::TransformerPtr> list;
        list.reserve(items.size());
        for (const nb::object& item : items) {
          // The whole list is extracted before the first transformer runs. A wrong object in the
          // last place therefore raises while the Ops is still unchanged.
          list.push_back(transform::extract_transformer(item));
          // Refuse a multipass that could never fit before anything runs.
          if (nb::isinstance<core_transform::MultiPassSpec>(item))
            core_transform::check_multipass(self.size(), ready_cast<const core_transform::MultiPassSpec>(item).passes);
        }
        transform::PyCallableCallbacks callbacks(progress_cb);
        // The exclusive borrow is still held while the progress callback runs, so a callback that
        // calls a borrowing method of this same Ops gets a RuntimeError.
        const bool cancelled = core_transform::apply_transformers(self, list, callbacks);
        // Comes before the test of cancelled, so that an interruption recorded by the callbacks
        // reaches Python as itself and is not hidden behind the cancellation message.
        callbacks.rethrow_if_interrupted();
        if (cancelled) raise(PyExc_RuntimeError, "apply_transformers cancelled");
      },
      nb::arg("transformers").none(), nb::arg("progress_cb").none() = nb::none(),
      nb::sig("def apply_transformers($self, transformers, progress_cb=None)"),
      "Apply transformer specs in phase order.\n\n"
      ":param transformers: Spec objects; equal phases keep their order.\n"
      ":param progress_cb: Called as progress_cb(fraction, name) before each transformer; its\n"
      "    ``is_cancelled()`` is asked first. None for no reports.\n"
      ":raises TypeError: For an object that is no transformer spec.\n"
      ":raises RuntimeError: When cancelled; transformers already applied stay applied.\n"
      ":complexity: The sum of the transformers' costs.");
}

void bind_dump(nb::class_<Ops>& cls) {
  cls.def(
      "dump",
      [](const Ops& self) {
        // Lives outside the inner block because the borrow ends there while the text is still
        // needed. Printing can run Python code through sys.stdout, and by then that code is free
        // to use or change the Ops.
        std::string text;
        {
          SharedBorrow b(&self);
          text = ops::convert::format_dump(self);
        }
        // Looked up on each call, so a replaced print takes effect, and the output follows a
        // redirected sys.stdout.
        nb::object print = nb::module_::import_("builtins").attr("print");
        std::size_t pos = 0;
        // Prints line by line. For "a\r\nb", nl is 2 and end is 1, which prints a; pos becomes 3,
        // nl becomes the size 4, and b is printed. A final newline adds no empty line, because pos
        // then equals the size. Empty text prints nothing.
        while (pos < text.size()) {
          std::size_t nl = text.find('\n', pos);
          if (nl == std::string::npos) nl = text.size();
          // The test nl > pos keeps an empty line from looking at the character before its own
          // start, which for a leading newline would lie outside the text. Only one carriage
          // return is removed, and print adds the line end itself.
          std::size_t end = nl > pos && text[nl - 1] == '\r' ? nl - 1 : nl;
          // The length is passed explicitly because the line sits inside text and has no
          // terminator of its own.
          print(nb::str(text.data() + pos, end - pos));
          pos = nl + 1;
        }
      },
      nb::sig("def dump($self)"),
      "Print a human-readable dump of all commands.\n\n:complexity: O(n) time, O(n) space");
}

}  // namespace

// Adds every method group to the same class object, so the class must already be registered when
// this is called.
void bind_ops_transform_methods(nb::class_<Ops>& cls) {
  bind_affine(cls);
  bind_split(cls);
  bind_linearize(cls);
  bind_passes(cls);
  bind_dump(cls);
  bind_ops_travel_methods(cls);
  bind_ops_callback_methods(cls);
}

}  // namespace tolvik::py

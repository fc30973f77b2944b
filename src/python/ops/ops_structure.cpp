// Sections and state blocks at the Python surface: the OpsSection,
// OpsSectionRange (tolvik.ops) and StateBlock (tolvik.ops.types) records and
// the structure methods of Ops.
#include <nanobind/stl/string.h>
#include <nanobind/stl/vector.h>

#include <string>

#include "lib/error.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/module.hpp"
#include "python/bind/text.hpp"
#include "python/ops/ops_support.hpp"
#include "python/ops/vocabulary.hpp"

namespace tolvik::py {

namespace ops_class {
namespace {

using ops::container::OpsSection;
using ops::container::StateBlock;

// Two Python classes over one record; a section of one is not the other.
struct SectionBox {
  OpsSection s;
};
// nanobind ties one C++ type to one Python class, so the second class needs a struct of its own
// even though the field is the same. The difference shows in box_arg<SectionBox>, which refuses an
// OpsSectionRange.
struct SectionRangeBox {
  OpsSection s;
};

// The separator goes in front of every element but the first, so {3, 5} gives "[3, 5]" and an
// empty vector gives "[]".
std::string debug_list(const std::vector<std::size_t>& v) {
  std::string out = "[";
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (i) out += ", ";
    out += std::to_string(v[i]);
  }
  return out + "]";
}

// Works only for types that ops::variant_name accepts. Plain strings, such as a block name, need
// their own formatting in the StateBlock repr.
template <class T>
std::string debug_opt(const std::optional<T>& v) {
  return v ? std::string("Some(") + ops::variant_name(*v) + ")" : std::string("None");
}

// The class name is a parameter because both box types print the same record. A section without
// type or mode reads OpsSection(section_type=None, raster_mode=None, marker_indices=[0, 4],
// content_indices=[1, 2, 3]).
std::string section_repr(const char* cls, const OpsSection& s) {
  return std::string(cls) + "(section_type=" + debug_opt(s.section_type) + ", raster_mode=" +
         debug_opt(s.raster_mode) + ", marker_indices=" + debug_list(s.marker_indices) +
         ", content_indices=" + debug_list(s.content_indices) + ")";
}

nb::object opt_type(const std::optional<ops::SectionType>& t) { return t ? to_py(*t) : nb::none(); }
nb::object opt_mode(const std::optional<ops::RasterMode>& m) { return m ? to_py(*m) : nb::none(); }

// Bad nesting is a RuntimeError carrying the core error's display text.
template <class F>
auto blocks_or_raise(F f) {
  // The core call has to run inside this try, which is why callers pass a lambda and not a
  // finished result.
  try {
    return f();
  } catch (const lib::TolvikError& e) {
    // Only InvalidCommand is turned into a RuntimeError here. Any other kind is rethrown
    // unchanged, still as a TolvikError.
    if (e.kind() != lib::ErrorKind::InvalidCommand) throw;
    // The Python error must be set before nb::python_error is constructed, because its constructor
    // takes over the error that is currently pending.
    PyErr_SetString(PyExc_RuntimeError, e.message().c_str());
    throw nb::python_error();
  }
}

// Each block is moved into a Python object that owns it. A block holds only a name and indices,
// not a link to its Ops, so Python code has to pass the Ops again to get at the commands.
nb::list blocks_to_py(std::vector<StateBlock>&& blocks) {
  nb::list out;
  for (auto& b : blocks) out.append(nb::cast(std::move(b), nb::rv_policy::move));
  return out;
}

// Box cannot be deduced from the argument, so each caller names it and thereby picks the Python
// class of the results. Order is kept, and an empty vector gives an empty list.
template <class Box>
nb::list sections_to_py(std::vector<OpsSection>&& sections) {
  nb::list out;
  for (auto& s : sections) out.append(nb::cast(Box{std::move(s)}, nb::rv_policy::move));
  return out;
}

// Shared by the content methods of both section classes and of StateBlock. The guard in o keeps
// the source borrowed until the new Ops has been built. The indices are positions in the Ops the
// record was computed from, so they select the right commands only while that Ops is passed and
// its commands have not shifted.
nb::object content_of(nb::handle ops_h, const std::vector<std::size_t>& indices) {
  OpsArg o;
  take_ops_arg("ops", ops_h, o);
  return new_ops(ops::container::ops_from_indices(*o.ops, indices));
}

// The result refers to the record inside the Python object, so it is valid only while that object
// lives; during a bound call the caller's arguments see to that. The explicit return type on the
// lambda matters, since a deduced one would drop the reference and yield a copy.
template <class Box>
const Box& box_arg(const char* name, const char* cls, nb::handle h) {
  return arg(
      name,
      [cls](nb::handle x) -> const Box& {
        // The type test comes before the cast, so a wrong object gets a message naming the
        // expected class. None ends here too, because the parameters are declared with none() and
        // let it through.
        if (!nb::isinstance<Box>(x)) raise_type_error(not_instance_message(x, cls));
        return ready_cast<const Box>(x);
      },
      h);
}

// Gives both section classes the same read-only surface. It needs nothing from Box except a member
// s holding an OpsSection, so a change here shows up in both classes.
template <class Box>
void section_props(nb::class_<Box>& cls) {
  cls.def_prop_ro("section_type", [](const Box& b) { return opt_type(b.s.section_type); },
                  "The type of this section (VectorOutline or RasterFill), if any.");
  cls.def_prop_ro("raster_mode", [](const Box& b) { return opt_mode(b.s.raster_mode); },
                  "The raster mode of this section, if any.");
  // The vector is converted to a new Python list on each access. Editing that list in Python
  // leaves the section as it was.
  cls.def_prop_ro("marker_indices", [](const Box& b) { return b.s.marker_indices; },
                  "Indices of the section-marker commands (start/end) for this section.");
  cls.def_prop_ro("content_indices", [](const Box& b) { return b.s.content_indices; },
                  "Indices of the content commands belonging to this section.");
  cls.def(
      "content", [](const Box& b, nb::handle ops) { return content_of(ops, b.s.content_indices); },
      nb::arg("ops").none(), nb::sig("def content($self, ops)"),
      "Extract the content commands of this section as a new Ops.\n\n:param ops: The ``Ops`` the section came from.\n"
      ":returns: A new ``Ops``.\n:complexity: O(n) time, O(n) space");
}

}  // namespace

void bind_structure(nb::module_& m, nb::class_<Ops>& ops_cls) {
  // No constructor is bound, so Python code cannot create a section itself and receives them only
  // from the query methods of Ops.
  nb::class_<SectionBox> sec(m, "OpsSection",
                             "A section of operations parsed into marker and content index groups.\n\n"
                             "Produced by ``Ops.sections``.");
  added_class(m, "OpsSection");
  // Replaces the module name nanobind takes from m, so the class reports the public path whatever
  // module it was registered in.
  sec.attr("__module__") = "tolvik.ops";
  section_props(sec);
  sec.def(
      "state_blocks",
      [](const SectionBox& b, nb::handle ops) {
        // Declared outside the inner lambda so that the borrow covers both the search and the
        // building of the list. Its destructor also releases the borrow when bad nesting raises.
        OpsArg o;
        take_ops_arg("ops", ops, o);
        return blocks_to_py(blocks_or_raise([&] { return o.ops->state_blocks(b.s); }));
      },
      nb::arg("ops").none(), nb::sig("def state_blocks($self, ops)"),
      "Return the state blocks of this section.\n\n:param ops: The ``Ops`` the section came from.\n"
      ":returns: List of ``StateBlock``.\n:raises RuntimeError: On bad block nesting.\n"
      ":complexity: O(n) time, O(n) space");
  // The result depends on the block alone; the section is not consulted. It selects the same
  // commands as calling content on the block with the same ops.
  sec.def(
      "state_block_content",
      [](const SectionBox&, nb::handle ops, nb::handle block) {
        OpsArg o;
        take_ops_arg("ops", ops, o);
        const auto& blk = box_arg<StateBlock>("block", "StateBlock", block);
        return new_ops(ops::container::ops_from_indices(*o.ops, blk.content_indices));
      },
      nb::arg("ops").none(), nb::arg("block").none(), nb::sig("def state_block_content($self, ops, block)"),
      "Extract the content commands of a state block as a new Ops.\n\n:param ops: The source ``Ops``.\n"
      ":param block: The ``StateBlock``.\n:returns: A new ``Ops``.\n:complexity: O(n) time, O(n) space");
  sec.def(
      "state_blocks_by_name",
      [](const SectionBox& b, nb::handle ops, nb::handle pattern) {
        OpsArg o;
        take_ops_arg("ops", ops, o);
        // The pattern is copied into a local string before the search starts. Since ops is
        // converted first, a call with two bad arguments reports ops.
        std::string p = uid("pattern", pattern);
        return blocks_to_py(blocks_or_raise([&] { return o.ops->state_blocks_by_name(b.s, p); }));
      },
      nb::arg("ops").none(), nb::arg("pattern").none(), nb::sig("def state_blocks_by_name($self, ops, pattern)"),
      "Return the state blocks of this section whose name matches.\n\n:param ops: The source ``Ops``.\n"
      ":param pattern: Exact name, or a prefix followed by ``*``.\n:returns: List of ``StateBlock``.\n"
      ":raises RuntimeError: On bad block nesting.\n:complexity: O(n) time, O(n) space");
  sec.def("__repr__", [](const SectionBox& b) { return section_repr("OpsSection", b.s); });

  // Offers the shared properties, content and a repr, but none of the state block methods, which
  // exist only on OpsSection.
  nb::class_<SectionRangeBox> rng(m, "OpsSectionRange",
                                  "A section of operations as complete marker and content index lists.\n\n"
                                  "Produced by ``Ops.section_ranges``.");
  added_class(m, "OpsSectionRange");
  rng.attr("__module__") = "tolvik.ops";
  section_props(rng);
  rng.def("__repr__", [](const SectionRangeBox& b) { return section_repr("OpsSectionRange", b.s); });

  ops_cls.def(
      "sections",
      [](const Ops& self) {
        // The guard needs a name: an unnamed temporary would release the borrow at the end of this
        // statement, before the sections are read.
        SharedBorrow b(&self);
        return sections_to_py<SectionBox>(self.iter_sections());
      },
      nb::sig("def sections($self)"),
      "Return the logical sections of the ops.\n\n:returns: List of ``OpsSection``.\n:complexity: O(n) time, O(n) space");
  ops_cls.def(
      "section_ranges",
      [](const Ops& self) {
        SharedBorrow b(&self);
        return sections_to_py<SectionRangeBox>(self.iter_section_ranges());
      },
      nb::sig("def section_ranges($self)"),
      "Return the logical sections as ``OpsSectionRange`` records, the counterpart of ``sections``.\n\n"
      ":returns: List of ``OpsSectionRange``.\n:complexity: O(n) time, O(n) space");
  ops_cls.def(
      "sections_by_type",
      [](const Ops& self, nb::handle t) {
        SharedBorrow b(&self);
        // The argument is converted before the core query runs, so a value that is no section type
        // raises without any scan of the commands.
        return sections_to_py<SectionBox>(self.sections_by_type(to_section_type("section_type", t)));
      },
      nb::arg("section_type").none(), nb::sig("def sections_by_type($self, section_type)"),
      "Return sections matching a given section type.\n\n:param section_type: ``SectionType``.\n"
      ":returns: List of ``OpsSection``.\n:complexity: O(n) time, O(n) space");
  ops_cls.def(
      "sections_by_mode",
      [](const Ops& self, nb::handle mode) {
        SharedBorrow b(&self);
        return sections_to_py<SectionBox>(self.sections_by_mode(to_raster_mode("raster_mode", mode)));
      },
      nb::arg("raster_mode").none(), nb::sig("def sections_by_mode($self, raster_mode)"),
      "Return sections matching a given raster mode.\n\n:param raster_mode: ``RasterMode``.\n"
      ":returns: List of ``OpsSection``.\n:complexity: O(n) time, O(n) space");
  ops_cls.def(
      "section_content",
      [](const Ops& self, nb::handle section) {
        SharedBorrow b(&self);
        // Accepts only an OpsSection. An OpsSectionRange is refused here, and its commands are
        // reached through its own content method instead.
        const auto& s = box_arg<SectionBox>("section", "OpsSection", section);
        return new_ops(ops::container::ops_from_indices(self, s.s.content_indices));
      },
      nb::arg("section").none(), nb::sig("def section_content($self, section)"),
      "Extract the commands belonging to a section.\n\n:param section: ``OpsSection``.\n"
      ":returns: A new ``Ops``.\n:complexity: O(n) time, O(n) space");
  ops_cls.def(
      "section_params",
      [](const Ops& self, nb::handle idx) -> nb::object {
        SharedBorrow b(&self);
        std::size_t i = index("idx", idx);
        // Must come before self[i] is read. With an empty Ops the condition idx < 0 can never
        // hold, so every index is refused.
        check_index(i, self.size());
        const auto& cat = self[i].category;
        // std::get_if returns null when the command holds another alternative, so the two tests
        // can follow each other and a command that is neither marker falls through to the
        // TypeError.
        if (const auto* s = std::get_if<ops::cmd::OpsSectionStart>(&cat))
          return nb::make_tuple(to_py(s->section_type),
                                s->workpiece_uid ? nb::object(nb::str(s->workpiece_uid->c_str())) : nb::none(),
                                opt_mode(s->raster_mode));
        // An end marker supplies no workpiece UID here, so the middle slot is None. That keeps the
        // tuple at three items for both kinds of marker, and callers can unpack it without asking
        // which one they have.
        if (const auto* e = std::get_if<ops::cmd::OpsSectionEnd>(&cat))
          return nb::make_tuple(to_py(e->section_type), nb::none(), opt_mode(e->raster_mode));
        throw nb::type_error("Not an OpsSection command");
      },
      nb::arg("idx").none(), nb::sig("def section_params($self, idx)"),
      "Get the section type, optional workpiece UID, and optional raster mode from an OpsSection command.\n\n"
      ":param idx: Command index.\n:returns: (SectionType, str or None, RasterMode or None).\n"
      ":raises IndexError: When out of range.\n:raises TypeError: When not a section marker.\n:complexity: O(1)");
  ops_cls.def(
      "state_blocks",
      [](const Ops& self) {
        SharedBorrow b(&self);
        return blocks_to_py(blocks_or_raise([&] { return self.state_blocks_all(); }));
      },
      nb::sig("def state_blocks($self)"),
      "Return all state blocks across all sections.\n\n:returns: List of ``StateBlock``.\n"
      ":raises RuntimeError: On bad block nesting.\n:complexity: O(n) time, O(n) space");
  ops_cls.def(
      "segment_indices",
      [](const Ops& self) {
        SharedBorrow b(&self);
        // The lambda returns by value, so what nanobind converts after the guard has ended is a
        // separate copy and no longer depends on the Ops.
        return self.segment_indices();
      },
      nb::sig("def segment_indices($self)"),
      "Return index ranges for each contiguous cutting segment.\n\n:complexity: O(n) time, O(n) space");
  ops_cls.def(
      "subpath_indices",
      [](const Ops& self) {
        SharedBorrow b(&self);
        return self.subpath_indices();
      },
      nb::sig("def subpath_indices($self)"), "Return index ranges for each subpath.\n\n:complexity: O(n) time, O(n) space");
}

}  // namespace ops_class

// Has to run before any state_blocks method is called from Python, because nb::cast can convert a
// StateBlock only once its class is registered.
void add_ops_types_state_block(nb::module_& types) {
  using ops::container::StateBlock;
  nb::class_<StateBlock> cls(types, "StateBlock",
                             "A state block within an Ops section \u2014 delimits parameter-regime changes.\n\n"
                             "Produced by ``OpsSection.state_blocks``.");
  added_class(types, "StateBlock");
  cls.attr("__module__") = "tolvik.ops.types";
  // A missing name becomes None, while a name that is present but empty stays an empty str, so
  // Python code can tell the two apart.
  cls.def_prop_ro(
      "name", [](const StateBlock& b) -> nb::object { return b.name ? nb::object(nb::str(b.name->c_str())) : nb::none(); },
      "Optional block name.");
  cls.def_prop_ro("marker_indices", [](const StateBlock& b) { return b.marker_indices; },
                  "Indices of the marker commands (start/end) for this block.");
  cls.def_prop_ro("content_indices", [](const StateBlock& b) { return b.content_indices; },
                  "Indices of the content commands belonging to this block.");
  cls.def(
      "content", [](const StateBlock& b, nb::handle ops) { return ops_class::content_of(ops, b.content_indices); },
      nb::arg("ops").none(), nb::sig("def content($self, ops)"),
      "Extract the content commands of this block as a new Ops.\n\n:param ops: The source ``Ops``.\n"
      ":returns: A new ``Ops``.\n:complexity: O(n) time, O(n) space");
  cls.def("__repr__", [](const StateBlock& b) {
    // The parentheses around the conditional are needed, because + binds tighter than ?: and would
    // otherwise join the prefix to the condition.
    return "StateBlock(name=" + (b.name ? "Some(" + debug_str(*b.name) + ")" : std::string("None")) +
           ", marker_indices=" + ops_class::debug_list(b.marker_indices) +
           ", content_indices=" + ops_class::debug_list(b.content_indices) + ")";
  });
}

}  // namespace tolvik::py

// tolvik.ops.axis: axis flags of multi-axis machines.
#include "python/ops/axis.hpp"

#include <nanobind/stl/string.h>

#include <string>

#include "lib/error.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/enum.hpp"
#include "python/bind/module.hpp"
#include "python/registry.hpp"

namespace tolvik::py {

using ops::Axis;

nb::dict axis_map_to_py_helper(const ops::AxisValues& pairs) {
  nb::dict d;
  // Each pair gets a new Axis object as key; Python merges equal keys through the __hash__ and
  // __eq__ bound below, not by identity, so two entries for the same mask share one slot.
  for (const auto& [axis, value] : pairs) d[nb::cast(axis)] = value;
  return d;
}

ops::AxisValues py_to_axis_map_helper(nb::handle mapping) {
  if (!PyDict_Check(mapping.ptr())) raise_type_error(not_instance_message(mapping, "dict"));
  ops::AxisValues out;
  out.reserve(nb::len(mapping));
  // A snapshot of the items: a value's __float__ may change the dict.
  nb::object items = nb::steal(PyDict_Items(mapping.ptr()));
  if (!items) throw nb::python_error();
  for (nb::handle item : nb::borrow<nb::list>(items)) {
    // Both are borrowed from the tuple, which the items list keeps alive through the loop even if
    // the dict drops the entry.
    nb::handle key = PyTuple_GetItem(item.ptr(), 0), value = PyTuple_GetItem(item.ptr(), 1);
    // Converted before the key is looked at, so with both a bad value and a bad key the value's
    // error is raised.
    double v = to_float(value);
    if (nb::isinstance<Axis>(key)) {
      // The mask is not split or checked for a single bit: Axis.X | Axis.Y with 5.0 gives one
      // pair. Pairs are not merged either, so {Axis.X: 1.0, "X": 2.0} gives two pairs for X, in
      // that order.
      out.emplace_back(nb::cast<Axis>(key), v);
      continue;
    }
    if (!nb::isinstance<nb::str>(key)) raise_type_error(not_instance_message(key, "str"));
    std::string text = to_utf8(key);
    auto axis = Axis::from_letter(text);
    if (!axis) throw lib::ValueError("unknown axis label: " + text);
    out.emplace_back(*axis, v);
  }
  return out;
}

namespace {

// Returned rather than raised, so that Python tries the other operand's reflected method; if that
// fails too, | raises TypeError and == falls back to identity.
nb::object not_implemented() { return nb::borrow(Py_NotImplemented); }

// Wraps a C++ operator on two Axis values as a Python binary method. The right operand comes in as
// a bare handle, so the type test is made here, and Axis.X == "X" ends as False instead of an
// error. The result is cast by its own type, an Axis for the bit operators and a bool for the
// comparisons.
template <class Op>
auto binary(Op op) {
  return [op](const Axis& a, nb::handle b) -> nb::object {
    // An instance whose __init__ has not run is turned away as well, since its C++ value does not
    // exist yet.
    if (!nb::isinstance<Axis>(b) || !nb::inst_ready(b)) return not_implemented();
    return nb::cast(op(a, ready_cast<const Axis>(b)));
  };
}

}  // namespace

void fill_ops_axis(Module& m) {
  nb::setattr(m, "__doc__",
              nb::str("Axis bitflag for multi-axis machines.\n\n"
                      "Represents a single axis or combination of axes (X, Y, Z, A, B, C, U).\n"
                      "Axis values can be combined using bitwise operators (|, &, ^, ~) to\n"
                      "represent multiple axes at once, useful when specifying which axes\n"
                      "participate in a coordinated move or transformation.\n"));
  nb::class_<Axis> cls(m, "Axis",
                       "Represents a single axis or a combination of axes (X, Y, Z, A, B, C, U).\n\n"
                       "Axis values can be combined using bitwise operators (``|``, ``&``, ``^``, ``~``)\n"
                       "to represent multiple axes at once.",
                       nb::type_slots(member_enum::slots));
  added_class(m, "Axis");
  // Must equal the name entered in sys.modules at the end: pickle, for one, finds a class through
  // its __module__.
  cls.attr("__module__") = "tolvik.ops.axis";
  const std::pair<const char*, std::uint8_t> constants[] = {{"X", Axis::kX}, {"Y", Axis::kY}, {"Z", Axis::kZ},
                                                            {"A", Axis::kA}, {"B", Axis::kB}, {"C", Axis::kC},
                                                            {"U", Axis::kU}};
  cls.def_prop_ro("value", [](const Axis& a) { return static_cast<int>(a.bits); }, "The raw bit value of the axis.");
  cls.def_prop_ro(
      "label", [](const Axis& a) { return a.label(); },
      "The uppercase label of the axis (e.g. ``\"X\"``, ``\"Y\"``, ``\"Z\"``).");
  cls.def_prop_ro(
      "name", [](const Axis& a) { return a.label(); },
      "The uppercase name of the axis (e.g. ``\"X\"``, ``\"Y\"``, ``\"Z\"``).\n\n"
      "Legacy alias for :attr:`label` to match Python ``IntFlag.name``.");
  // The first parameter takes the class that classmethod passes in and is ignored, so a call
  // through a subclass still returns a plain Axis.
  cls.def_static(
      "from_name",
      [](nb::handle, nb::handle name) {
        std::string text = arg(
            "name",
            [](nb::handle o) {
              if (!nb::isinstance<nb::str>(o)) raise_type_error(not_instance_message(o, "str"));
              return to_utf8(o);
            },
            name);
        auto axis = Axis::from_letter(text);
        if (!axis) throw lib::ValueError("unknown axis name: " + text);
        return *axis;
      },
      nb::arg("cls"), nb::arg("name").none(), nb::sig("def from_name($cls, name)"),
      "Look up an Axis by its uppercase name.\n\n"
      ":param name: The uppercase letter (``\"X\"``, ``\"Y\"``, etc.).\n"
      ":returns: The corresponding Axis constant.\n"
      ":raises ValueError: If the name is unknown.");
  {
    // Rewraps the static function as a Python classmethod. It is read from __dict__ to get the
    // stored object itself, past any binding that normal attribute access may apply.
    nb::object fn = nb::borrow(cls.attr("__dict__")["from_name"]);
    nb::setattr(cls, "from_name", nb::module_::import_("builtins").attr("classmethod")(fn));
  }
  cls.def(
      "assert_single_axis",
      [](const Axis& a) {
        if (!a.is_single()) throw lib::ValueError(lib::TolvikError::multi_axis(a.bits).message());
      },
      nb::sig("def assert_single_axis($self)"),
      "Assert that this Axis represents exactly one axis (not a combination).\n\n"
      ":raises ValueError: If the axis mask contains multiple or zero bits set.\n"
      ":returns: The single active axis.");
  cls.def("__or__", binary([](Axis a, Axis b) { return a | b; }), nb::is_operator(),
          "Combine two axis masks with bitwise OR.");
  cls.def("__and__", binary([](Axis a, Axis b) { return a & b; }), nb::is_operator(),
          "Intersect two axis masks with bitwise AND.");
  cls.def("__xor__", binary([](Axis a, Axis b) { return a ^ b; }), nb::is_operator(),
          "Compute the symmetric difference of two axis masks.");
  cls.def("__invert__", [](const Axis& a) { return ~a; }, "Invert (complement) the axis mask.");
  cls.def("__eq__", binary([](Axis a, Axis b) { return a == b; }), nb::is_operator(),
          "Check equality with another Axis.");
  cls.def("__ne__", binary([](Axis a, Axis b) { return !(a == b); }), nb::is_operator(),
          "Check inequality with another Axis.");
  // Equal masks must hash alike, because axis_map_to_py_helper uses Axis objects as dict keys.
  cls.def("__hash__", [](const Axis& a) { return static_cast<int>(a.bits); }, "Hash based on the raw bit value.");
  cls.def("__bool__", [](const Axis& a) { return !a.empty(); }, "Check whether the axis mask is non-zero.");
  cls.def(
      "__iter__",
      [](const Axis& a) {
        // The list is filled at once and the iterator holds on to it, so iteration does not depend
        // on the Axis object living on.
        nb::list items;
        for (Axis s : a.single_axes()) items.append(nb::cast(s));
        return nb::iter(items);
      },
      "Iterate over individual axes set in this mask.\n\n"
      "Yields each single-axis value (e.g. iterating ``Axis.X | Axis.Z``\n"
      "yields ``Axis.X`` then ``Axis.Z``).");
  cls.def("__repr__", [](const Axis& a) { return "Axis." + a.label(); },
          "Return a string representation like ``Axis.X``.");
  // Set after the class is registered, since nb::cast needs the Python type to wrap the value in.
  for (const auto& [name, bits] : constants) cls.attr(name) = nb::cast(Axis{bits});
  enter_sys_modules("tolvik.ops.axis", m);
}

}  // namespace tolvik::py

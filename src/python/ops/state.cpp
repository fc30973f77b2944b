// tolvik.ops.state: the machine state and its mode classes.
#include "ops/state.hpp"

#include <nanobind/stl/string.h>

#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "python/bind/text.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/named.hpp"
#include "python/bind/module.hpp"
#include "python/ops/value_class.hpp"
#include "python/ops/vocabulary.hpp"
#include "python/registry.hpp"

namespace tolvik::py {

using ops::State;

// Binds the machine state to Python along with its four mode classes. The to_*_mode functions turn
// a Python value into a core enum, and the opt_* converters add None as the unset case. The State
// constructor and the setters of its optional fields share these converters, so both accept the
// same input, and the getters go back through opt_py, which shows an unset field as None.
// fill_ops_state registers the classes and enters the finished module last.
ops::CoolantMode to_coolant_mode(const char* name, nb::handle obj) {
  // The cast relies on the codes registered in fill_ops_state agreeing with the core enum: FLOOD
  // is registered with code 1, so it becomes the CoolantMode whose value is 1. The other three
  // converters depend on their tables in the same way.
  return static_cast<ops::CoolantMode>(value_class::code_of<CoolantModeBox>(name, "CoolantMode", obj));
}
ops::AirAssistMode to_air_assist_mode(const char* name, nb::handle obj) {
  return static_cast<ops::AirAssistMode>(value_class::code_of<AirAssistModeBox>(name, "AirAssistMode", obj));
}
ops::HeadCoolantMode to_head_coolant_mode(const char* name, nb::handle obj) {
  return static_cast<ops::HeadCoolantMode>(value_class::code_of<HeadCoolantModeBox>(name, "HeadCoolantMode", obj));
}
ops::PowerMode to_power_mode(const char* name, nb::handle obj) {
  return static_cast<ops::PowerMode>(value_class::code_of<PowerModeBox>(name, "PowerMode", obj));
}

namespace {

// An int (floats refused) within [lo, hi]; outside is OverflowError.
long long to_int_in(nb::handle o, long long lo, long long hi, const char* what) {
  // PyLong_Check also accepts bool, a subclass of int, so True goes through as 1.
  if (!PyLong_Check(o.ptr())) raise_type_error(not_instance_message(o, "int"));
  int overflow = 0;
  // An int too big for long long returns -1 with overflow set and no Python error. A plain -1 is
  // legal input, so the next line needs PyErr_Occurred to tell it from a failure.
  long long v = PyLong_AsLongLongAndOverflow(o.ptr(), &overflow);
  if (v == -1 && PyErr_Occurred()) throw nb::python_error();
  // overflow is tested first because v means nothing when it is set. With the i32 bounds,
  // 2147483647 passes and 2147483648 fails on hi, while 2**70 is caught by the flag.
  if (overflow != 0 || v < lo || v > hi) {
    PyErr_Format(PyExc_OverflowError, "value out of range for %s", what);
    throw nb::python_error();
  }
  return v;
}

std::optional<std::int32_t> opt_i32(const char* name, nb::handle o) {
  if (o.is_none()) return std::nullopt;
  // The cast cannot lose bits, since to_int_in has already refused anything outside the int32
  // range.
  return static_cast<std::int32_t>(arg(name, [](nb::handle h) {
    return to_int_in(h, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(), "i32");
  }, o));
}
std::optional<std::uint32_t> opt_u32(const char* name, nb::handle o) {
  if (o.is_none()) return std::nullopt;
  // long long holds both bounds exactly, so the comparison stays signed: -1 is refused by the
  // lower bound instead of wrapping to 4294967295, which is itself accepted.
  return static_cast<std::uint32_t>(
      arg(name, [](nb::handle h) { return to_int_in(h, 0, std::numeric_limits<std::uint32_t>::max(), "u32"); }, o));
}
std::optional<double> opt_f64(const char* name, nb::handle o) {
  if (o.is_none()) return std::nullopt;
  return arg(name, to_float, o);
}
std::optional<std::string> opt_str(const char* name, nb::handle o) {
  if (o.is_none()) return std::nullopt;
  return arg(
      name,
      [](nb::handle h) {
        // The type is checked before to_utf8, so a non-str gets a TypeError naming str rather than
        // being converted.
        if (!nb::isinstance<nb::str>(h)) raise_type_error(not_instance_message(h, "str"));
        return to_utf8(h);
      },
      o);
}
// The converter is a template argument, so each opt_mode instance is a plain function of a name
// and an object, the same shape as opt_i32. That lets TOLVIK_STATE_PROP treat modes and numbers
// alike.
template <class Mode, Mode (*conv)(const char*, nb::handle)>
std::optional<Mode> opt_mode(const char* name, nb::handle o) {
  if (o.is_none()) return std::nullopt;
  return conv(name, o);
}

template <class T>
nb::object opt_py(const std::optional<T>& v) {
  if (!v) return nb::none();
  // The branch is picked at compile time and the other is not instantiated, so enums need a to_py
  // overload while numbers and strings need only nb::cast.
  if constexpr (std::is_enum_v<T>)
    return to_py(*v);
  else
    return nb::cast(*v);
}


}  // namespace

void fill_ops_state(Module& m) {
  nb::setattr(m, "__doc__",
              nb::str("Machine state tracking for CNC milling.\n\n"
                      "Tracks the current or intended machine state at any point in a command\n"
                      "sequence, including power level (0.0\u20131.0), coolant mode, air assist,\n"
                      "head coolant, feed rate and rapid rate, active head UID, pulse\n"
                      "frequency, and pulse width. State objects are used by Ops to associate\n"
                      "machine parameters with moving commands and to detect rapid (non-power)\n"
                      "state changes.\n"));
  // State can be registered ahead of the mode classes because its mode arguments default to None
  // and are converted only when a call is made.
  nb::class_<State> cls(m, "State",
                        "The current state of a CNC machine.\n\n"
                        "Tracks power level, coolant mode, air assist, head coolant,\n"
                        "feed/rapid rates, active head UID, frequency, pulse width,\n"
                        "spindle RPM, and coolant mode.");
  added_class(m, "State");
  // Sets the module name explicitly, so Python reports the class under this path whatever name m
  // itself carries.
  cls.attr("__module__") = "tolvik.ops.state";
  cls.def(
      "__init__",
      [](State* self, nb::handle power, nb::handle feed_rate, nb::handle rapid_rate, nb::handle active_head_uid,
         nb::handle frequency, nb::handle pulse_width, nb::handle dwell_ms, nb::handle spindle_rpm,
         nb::handle coolant, nb::handle air_assist, nb::handle head_coolant, nb::handle power_mode) {
        // Fields are collected in a local, so a conversion that throws leaves self unconstructed.
        // They are converted in signature order, so with several bad arguments the earliest one is
        // reported.
        State s;
        // power is a plain double with no unset form, so it goes straight to to_float instead of
        // through an opt_* converter.
        s.power = arg("power", to_float, power);
        s.feed_rate = opt_i32("feed_rate", feed_rate);
        s.rapid_rate = opt_i32("rapid_rate", rapid_rate);
        s.active_head_uid = opt_str("active_head_uid", active_head_uid);
        s.frequency = opt_i32("frequency", frequency);
        s.pulse_width = opt_f64("pulse_width", pulse_width);
        s.dwell_ms = opt_f64("dwell_ms", dwell_ms);
        s.spindle_rpm = opt_u32("spindle_rpm", spindle_rpm);
        s.coolant = opt_mode<ops::CoolantMode, to_coolant_mode>("coolant", coolant);
        s.air_assist = opt_mode<ops::AirAssistMode, to_air_assist_mode>("air_assist", air_assist);
        s.head_coolant = opt_mode<ops::HeadCoolantMode, to_head_coolant_mode>("head_coolant", head_coolant);
        s.power_mode = opt_mode<ops::PowerMode, to_power_mode>("power_mode", power_mode);
        new (self) State(std::move(s));
      },
      nb::arg("power").none() = 0.0, nb::arg("feed_rate").none() = nb::none(), nb::arg("rapid_rate").none() = nb::none(),
      nb::arg("active_head_uid").none() = nb::none(), nb::arg("frequency").none() = nb::none(),
      nb::arg("pulse_width").none() = nb::none(), nb::arg("dwell_ms").none() = nb::none(),
      nb::arg("spindle_rpm").none() = nb::none(), nb::arg("coolant").none() = nb::none(),
      nb::arg("air_assist").none() = nb::none(), nb::arg("head_coolant").none() = nb::none(),
      nb::arg("power_mode").none() = nb::none(),
      nb::sig("def __init__(self, power=0.0, feed_rate=None, rapid_rate=None, active_head_uid=None, "
              "frequency=None, pulse_width=None, dwell_ms=None, spindle_rpm=None, coolant=None, "
              "air_assist=None, head_coolant=None, power_mode=None)"));

  // Written out by hand because power is not an optional and opt_py cannot take it. Errors from a
  // setter name the argument "value", whereas the constructor uses the field's own name.
  cls.def_prop_rw(
      "power", [](const State& s) { return s.power; },
      [](State& s, nb::handle v) { s.power = arg("value", to_float, v); }, nb::arg("value").none(), "Laser power level (0.0 \u2013 1.0 typically).");
// field serves both as the member and, through #field, as the Python attribute name, so the two
// cannot drift apart. Assigning None clears the field: after s.feed_rate = None, the getter
// returns None again.
#define TOLVIK_STATE_PROP(field, conv, doc)                                        \
  cls.def_prop_rw(                                                                 \
      #field, [](const State& s) { return opt_py(s.field); },                      \
      [](State& s, nb::handle v) { s.field = conv("value", v); }, nb::arg("value").none(), doc)
  TOLVIK_STATE_PROP(feed_rate, opt_i32, "Cutting feed rate in mm/min (if set).");
  TOLVIK_STATE_PROP(rapid_rate, opt_i32, "Rapid (traverse) rate in mm/min (if set).");
  TOLVIK_STATE_PROP(active_head_uid, opt_str, "UID of the active head (if set).");
  TOLVIK_STATE_PROP(frequency, opt_i32, "Laser pulse frequency in Hz (if set).");
  TOLVIK_STATE_PROP(pulse_width, opt_f64, "Laser pulse width in microseconds (if set).");
  TOLVIK_STATE_PROP(dwell_ms, opt_f64, "Dwell time in milliseconds (if set).");
  TOLVIK_STATE_PROP(spindle_rpm, opt_u32, "Spindle RPM (if set).");
  // The parentheses around the converter are required. Without them the preprocessor would split
  // at the comma in the template arguments and see four macro arguments where three are declared.
  TOLVIK_STATE_PROP(coolant, (opt_mode<ops::CoolantMode, to_coolant_mode>), "Coolant mode (if set).");
  TOLVIK_STATE_PROP(air_assist, (opt_mode<ops::AirAssistMode, to_air_assist_mode>), "Air assist mode (if set).");
  TOLVIK_STATE_PROP(head_coolant, (opt_mode<ops::HeadCoolantMode, to_head_coolant_mode>),
                    "Head coolant mode (if set).");
  TOLVIK_STATE_PROP(power_mode, (opt_mode<ops::PowerMode, to_power_mode>), "Laser power mode (if set).");
#undef TOLVIK_STATE_PROP
  cls.def(
      "allow_rapid_change",
      [](const State& self, nb::handle target) {
        // The lambda spells out its reference return type, since a deduced one would drop the
        // reference and copy the State. t stays valid because the caller holds target for the
        // length of the call.
        const State& t = arg(
            "target",
            [](nb::handle o) -> const State& {
              return bound_instance<const State>(o, "State");
            },
            target);
        return self.allow_rapid_change(t);
      },
      nb::arg("target").none(), nb::sig("def allow_rapid_change($self, target)"),
      "Check whether the machine can transition from the current\n"
      "state to the *target* state without a ``SetPower`` command.\n\n"
      ":param target: The target state to compare against.\n"
      ":returns: True if the change is a rapid (non-power) change.\n"
      ":complexity: O(1)");
  // Only power is printed, so two states that differ in coolant alone look the same here.
  cls.def("__repr__", [](const State& s) { return "State(power=" + plain_float(s.power) + ")"; },
          "String representation like ``State(power=...)``.");

  const char* mod = "tolvik.ops.state";
  // These numbers are the codes that to_coolant_mode casts to the core enum, so changing or
  // reordering them changes which mode a Python value selects.
  value_class::add<CoolantModeBox>(m, mod, "CoolantMode", {{"OFF", 0}, {"FLOOD", 1}, {"MIST", 2}}, true,
                                   {"Coolant mode for CNC milling operations.\n\n"
                                    "Controls the coolant state: ``Off``, ``Flood``, or ``Mist``."});
  value_class::add<AirAssistModeBox>(m, mod, "AirAssistMode", {{"OFF", 0}, {"ON", 1}}, true,
                                     {"Air assist mode for laser or CNC operations.\n\n"
                                      "Controls the air assist state: ``Off`` or ``On``."});
  value_class::add<HeadCoolantModeBox>(m, mod, "HeadCoolantMode", {{"OFF", 0}, {"ON", 1}}, true,
                                       {"Head coolant mode for laser or CNC operations.\n\n"
                                        "Controls the head coolant state: ``Off`` or ``On``."});
  value_class::add<PowerModeBox>(m, mod, "PowerMode", {{"DYNAMIC", 0}, {"CONSTANT", 1}}, true,
                                 {"Laser power mode for cutting operations.\n\n"
                                  "Controls whether power scales with head speed: ``Dynamic``\n"
                                  "(speed-proportional, M4) or ``Constant`` (fixed, M3)."});
  // Runs last, so m already holds State and the mode classes when it is entered under this name.
  enter_sys_modules("tolvik.ops.state", m);
}

}  // namespace tolvik::py

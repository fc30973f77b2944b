#pragma once
// Methods whose typed parameters are converted by the toolkit, so a wrong
// argument raises "argument '<name>': <message>" instead of nanobind's
// overload message:
//   def_named(cls, "move_to", [](Geometry& g, double x, double y) {...},
//             nb::arg("x"), nb::arg("y"), ...);
// The lambda keeps its C++ parameter types; each one after the first is taken
// as a handle (None included) and converted in signature order.
#include <nanobind/nanobind.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "python/bind/convert.hpp"

namespace tolvik::py {

namespace nb = nanobind;

// A bound instance of `T` (class name `cls` in messages), refused when the
// object was made by __new__ without __init__.
template <class T>
T& bound_instance(nb::handle obj, const char* cls) {
  if (!nb::isinstance<T>(obj)) raise_type_error(not_instance_message(obj, cls));
  if (!nb::inst_ready(obj)) raise_uninitialized(cls);
  return nb::cast<T&>(obj);
}

// bound_instance for a declared parameter: its TypeError names the parameter.
template <class T>
T& bound_arg(const char* name, nb::handle obj, const char* cls) {
  return arg(
      name, [cls](nb::handle h) -> T& { return bound_instance<T>(h, cls); }, obj);
}

// The conversion of one declared parameter type; bound classes use
// bound_instance with the name registered for the type.
template <class T, class = void>
struct Param {
  static const T& get(nb::handle h) {
    return bound_instance<const T>(h, registered_name<T>().c_str());
  }
};
template <>
struct Param<double> {
  static double get(nb::handle h) { return to_float(h); }
};
template <>
struct Param<bool> {
  static bool get(nb::handle h) { return to_strict_bool(h); }
};
// Integers: a value that does not fit fails the conversion like a wrong type
// (TypeError naming the parameter), as a negative index does.
template <class Int, class Conv>
Int fitting_int(nb::handle h, Conv conv) {
  try {
    return conv(h);
  } catch (nb::python_error& e) {
    if (!e.matches(PyExc_OverflowError)) throw;
    raise_type_error(display_text(nb::str(e.value())));
  }
}
template <>
struct Param<std::int64_t> {
  static std::int64_t get(nb::handle h) { return fitting_int<std::int64_t>(h, to_index_int64); }
};
template <>
struct Param<std::size_t> {
  static std::size_t get(nb::handle h) { return fitting_int<std::size_t>(h, to_index_size); }
};
template <>
struct Param<unsigned> {
  static unsigned get(nb::handle h) {
    return fitting_int<unsigned>(h, [](nb::handle o) {
      const std::size_t v = to_index_size(o);
      if (v > 0xffffffffu) raise_overflow_error("Python int too large to convert to C unsigned int");
      return static_cast<unsigned>(v);
    });
  }
};
template <>
struct Param<int> {
  static int get(nb::handle h) {
    return fitting_int<int>(h, [](nb::handle o) {
      const std::int64_t v = to_index_int64(o);
      if (v < INT32_MIN || v > INT32_MAX) raise_overflow_error("Python int too large to convert to C int");
      return static_cast<int>(v);
    });
  }
};
template <>
struct Param<std::optional<double>> {
  static std::optional<double> get(nb::handle h) {
    if (h.is_none()) return std::nullopt;
    return to_float(h);
  }
};
template <>
struct Param<nb::handle> {
  static nb::handle get(nb::handle h) { return h; }
};

namespace named_detail {

template <class>
using Handle = nb::handle;

template <class T>
using Decayed = std::remove_cvref_t<T>;

template <class T>
using Stored = decltype(Param<Decayed<T>>::get(std::declval<nb::handle>()));

template <class F>
struct Traits : Traits<decltype(&F::operator())> {};
template <class R, class Self, class... P>
struct Traits<R (*)(Self, P...)> {
  using Result = R;
  using SelfT = Self;
  using Params = std::tuple<P...>;
};
template <class C, class R, class Self, class... P>
struct Traits<R (C::*)(Self, P...) const> : Traits<R (*)(Self, P...)> {};

template <class R, class Self, class... P, class F, std::size_t... I>
auto wrap(F f, std::array<const char*, sizeof...(P)> names, std::tuple<P...>*, std::index_sequence<I...>) {
  return [f = std::move(f), names](Self self, Handle<P>... h) -> R {
    // Braced initialisation: converted left to right, as declared.
    std::tuple<Stored<P>...> values{arg(names[I], [](nb::handle o) -> Stored<P> {
      return Param<Decayed<P>>::get(o);
    }, h)...};
    return std::apply([&](auto&&... v) -> R { return f(std::forward<Self>(self), std::forward<decltype(v)>(v)...); },
                      values);
  };
}

template <class E>
struct IsArg : std::false_type {};
template <uint32_t F, bool L>
struct IsArg<nb::arg_t<F, L>> : std::true_type {};
template <uint32_t F, bool L>
struct IsArg<nb::arg_v_t<F, L>> : std::true_type {};

// The same argument, also accepting None: the conversion gives the error.
template <class E>
auto accept_none(const E& e) {
  if constexpr (std::is_same_v<E, nb::arg_t<nb::detail::arg_flags_default, false>>) {
    return e.none();
  } else if constexpr (std::is_same_v<E, nb::arg_v_t<nb::detail::arg_flags_default, false>>) {
    constexpr uint32_t F = nb::detail::arg_flags_default | nb::detail::cast_flags::accepts_none;
    return nb::arg_v_t<F, false>(nb::arg_t<F, false>(e.name_), nb::object(e.value));
  } else {
    return e;
  }
}

template <std::size_t N, class... Extra>
std::array<const char*, N> names_of(const Extra&... extra) {
  std::vector<const char*> all;
  (
      [&] {
        if constexpr (IsArg<Extra>::value) all.push_back(extra.name_);
      }(),
      ...);
  // A leading name is the self (or cls) parameter's.
  std::array<const char*, N> out{};
  const std::size_t skip = all.size() > N ? all.size() - N : 0;
  for (std::size_t i = 0; i < N; ++i) out[i] = i + skip < all.size() ? all[i + skip] : "arg";
  return out;
}

template <class F, class... Extra>
auto named(F&& f, const Extra&... extra) {
  using T = Traits<std::decay_t<F>>;
  using Params = typename T::Params;
  constexpr std::size_t n = std::tuple_size_v<Params>;
  return wrap<typename T::Result, typename T::SelfT>(std::forward<F>(f), names_of<n>(extra...),
                                                     static_cast<Params*>(nullptr), std::make_index_sequence<n>());
}

}  // namespace named_detail

template <class Cls, class F, class... Extra>
Cls& def_named(Cls& cls, const char* name, F&& f, const Extra&... extra) {
  return cls.def(name, named_detail::named(std::forward<F>(f), extra...), named_detail::accept_none(extra)...);
}

template <class Cls, class F, class... Extra>
Cls& def_static_named(Cls& cls, const char* name, F&& f, const Extra&... extra) {
  return cls.def_static(name, named_detail::named(std::forward<F>(f), extra...),
                        named_detail::accept_none(extra)...);
}

// A read-write property whose deletion raises AttributeError
// "property has no deleter"; the setter's value is converted as `value`.
void add_property(nb::handle cls, const char* name, nb::object getter, nb::object setter, const char* doc);

template <class Getter, class Setter>
void def_property(nb::handle cls, const char* name, Getter&& get, Setter&& set, const char* doc) {
  nb::object getter = nb::cpp_function(std::forward<Getter>(get));
  nb::object setter = nb::cpp_function(named_detail::named(std::forward<Setter>(set), nb::arg("value")),
                                       nb::arg("self"), nb::arg("value").none());
  add_property(cls, name, getter, setter, doc);
}

}  // namespace tolvik::py

#pragma once
// The byte form of a class's pickle state: fixed-width little-endian fields
// written in a fixed order, so that a value read back is bit for bit the one
// written. The reader refuses a short or malformed state with ValueError.
#include <nanobind/nanobind.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "geo/types.hpp"
#include "lib/error.hpp"

namespace tolvik::py {

namespace nb = nanobind;

class StateWriter {
 public:
  template <class T>
    requires(std::is_arithmetic_v<T> || std::is_enum_v<T>)
  void put(T v) {
    const auto* p = reinterpret_cast<const char*>(&v);
    out_.append(p, sizeof v);
  }
  void put(bool v) { put(static_cast<std::uint8_t>(v)); }
  void put(const std::string& s) {
    put(static_cast<std::uint64_t>(s.size()));
    out_.append(s);
  }
  void put(const geo::Point& p) {
    put(p.x);
    put(p.y);
  }
  void put(const geo::Point3& p) {
    put(p.x);
    put(p.y);
    put(p.z);
  }
  template <class T>
  void put(const std::vector<T>& v) {
    put(static_cast<std::uint64_t>(v.size()));
    for (const T& x : v) put(x);
  }
  template <class T>
  void put(const std::optional<T>& v) {
    put(v.has_value());
    if (v) put(*v);
  }
  template <class A, class B>
  void put(const std::pair<A, B>& v) {
    put(v.first);
    put(v.second);
  }
  nb::bytes bytes() const { return nb::bytes(out_.data(), out_.size()); }

 private:
  std::string out_;
};

class StateReader {
 public:
  // `what` names the class in the error ("Ops", "Part", ...).
  StateReader(nb::handle state, const char* what) : what_(what) {
    if (!PyBytes_Check(state.ptr())) fail();
    char* data = nullptr;
    Py_ssize_t size = 0;
    if (PyBytes_AsStringAndSize(state.ptr(), &data, &size) != 0) throw nb::python_error();
    at_ = data;
    end_ = data + size;
  }
  template <class T>
    requires(std::is_arithmetic_v<T> || std::is_enum_v<T>)
  void get(T& v) {
    need(sizeof v);
    std::memcpy(&v, at_, sizeof v);
    at_ += sizeof v;
  }
  void get(bool& v) {
    std::uint8_t b = 0;
    get(b);
    if (b > 1) fail();
    v = b != 0;
  }
  void get(std::string& s) {
    const std::size_t n = count(1);
    s.assign(at_, n);
    at_ += n;
  }
  void get(geo::Point& p) {
    get(p.x);
    get(p.y);
  }
  void get(geo::Point3& p) {
    get(p.x);
    get(p.y);
    get(p.z);
  }
  template <class T>
  void get(std::vector<T>& v) {
    // Every element takes at least one byte: a count past the rest is corrupt.
    const std::size_t n = count(1);
    v.clear();
    v.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      T x{};
      get(x);
      v.push_back(std::move(x));
    }
  }
  template <class T>
  void get(std::optional<T>& v) {
    bool has = false;
    get(has);
    if (!has) {
      v.reset();
      return;
    }
    T x{};
    get(x);
    v = std::move(x);
  }
  template <class A, class B>
  void get(std::pair<A, B>& v) {
    get(v.first);
    get(v.second);
  }
  template <class T>
  T take() {
    T v{};
    get(v);
    return v;
  }
  // A count of items of at least `item_bytes` each that fit in the rest.
  std::size_t count(std::size_t item_bytes) {
    std::uint64_t n = 0;
    get(n);
    if (n > static_cast<std::uint64_t>(end_ - at_) / item_bytes) fail();
    return static_cast<std::size_t>(n);
  }
  void finish() const {
    if (at_ != end_) fail();
  }
  [[noreturn]] void fail() const {
    throw lib::ValueError(std::string(what_) + ".__setstate__: the state is not one written by " + what_ +
                          ".__getstate__");
  }

 private:
  void need(std::size_t n) const {
    if (static_cast<std::size_t>(end_ - at_) < n) fail();
  }
  const char* what_;
  const char* at_ = nullptr;
  const char* end_ = nullptr;
};

// Builds the C++ value of a __setstate__ in the object, which pickling made
// without running __init__ (copy.copy and pickle both call it on a fresh one).
template <class T>
void set_instance_state(nb::handle self, T&& value) {
  using V = std::decay_t<T>;
  if (nb::inst_ready(self)) {
    *nb::inst_ptr<V>(self) = std::forward<T>(value);
  } else {
    new (nb::inst_ptr<V>(self)) V(std::forward<T>(value));
    nb::inst_mark_ready(self);
  }
}

}  // namespace tolvik::py

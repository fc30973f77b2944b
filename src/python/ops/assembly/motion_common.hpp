#pragma once
// What the bindings of the motion, profile and wavefront assemblers share:
// their argument forms, the run on a part's default face, the result and the
// value equality of their spec classes.
#include <nanobind/nanobind.h>

#include <memory>
#include <optional>
#include <string>

#include "ops/assembly/mod.hpp"
#include "python/bind/borrow.hpp"
#include "python/bind/convert.hpp"
#include "python/ops/part/part_bind.hpp"

namespace tolvik::py {

// The children of tolvik.ops.assembly filled by these bindings.
void fill_ops_assembly_helix(nb::module_& m);
void fill_ops_assembly_ramp(nb::module_& m);
void fill_ops_assembly_spiral(nb::module_& m);
void fill_ops_assembly_slot(nb::module_& m);
void fill_ops_assembly_toroid(nb::module_& m);
void fill_ops_assembly_profile(nb::module_& m);
void fill_ops_assembly_wavefront(nb::module_& m);

namespace motion_bind {

using ops::assembly::Poses;
using ops::assembly::Tracelet;
using ops::part::part::FaceState;

double real(const char* name, nb::handle h);
std::string text(const char* name, nb::handle h);
// Points are tuples of exactly 2 (or 3) numbers; carriers sequences of them.
geo::Point point2(const char* name, nb::handle h);
geo::Point3 point3(const char* name, nb::handle h);
geo::Polyline carrier(const char* name, nb::handle h);
// A State, or the default State (power 0.0, nothing else set) for None.
ops::State state_or_default(nb::handle h);

// The part's default face, the part held exclusively while the run lasts.
class PartRun {
 public:
  explicit PartRun(nb::handle part);
  FaceState& face() { return face_; }
  Tracelet tracelet;

 private:
  explicit PartRun(ops_part::PartRef ref);
  ops::part::part::Part& part_;
  ExclusiveBorrow borrow_;
  FaceState& face_;
};

// The AssemblyResult of a finished run: its drained trace, attributes and Ops.
nb::object result(Tracelet&& tracelet, const Poses& poses);

// The direction texts: counter-clockwise only for exactly "CCW".
inline bool is_ccw(const std::string& direction) { return direction == "CCW"; }

// Field equality: floats by value (NaN never equal), points and carriers
// element by element.
inline bool same(double a, double b) { return a == b; }
inline bool same(geo::Point a, geo::Point b) { return a.x == b.x && a.y == b.y; }
inline bool same(const geo::Point3& a, const geo::Point3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
bool same(const geo::Polyline& a, const geo::Polyline& b);

// __eq__ and __ne__ by `eq` for two instances of T; NotImplemented otherwise.
template <class T, class Eq>
void def_equality(nb::class_<T>& cls, Eq eq) {
  cls.def(
      "__eq__",
      [eq](const T& a, nb::handle b) -> nb::object {
        if (!nb::isinstance<T>(b) || !nb::inst_ready(b)) return nb::borrow(Py_NotImplemented);
        return nb::bool_(eq(a, ready_cast<const T>(b)));
      },
      nb::arg("arg").none(), nb::sig("def __eq__(self, arg: object, /) -> bool"));
  cls.def(
      "__ne__",
      [eq](const T& a, nb::handle b) -> nb::object {
        if (!nb::isinstance<T>(b) || !nb::inst_ready(b)) return nb::borrow(Py_NotImplemented);
        return nb::bool_(!eq(a, ready_cast<const T>(b)));
      },
      nb::arg("arg").none(), nb::sig("def __ne__(self, arg: object, /) -> bool"));
}

// Sets the class's module and records it in the module's __all__.
void finish_class(nb::module_& m, nb::handle cls, const char* name, const char* module);

}  // namespace motion_bind
}  // namespace tolvik::py

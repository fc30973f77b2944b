/*
 * Converts Python arguments to core values and brackets an assembler run. A binding builds a
 * PartRun first, reads its other arguments, hands face() and tracelet to the core function, then
 * moves the tracelet into result() along with the returned poses. The spec classes use same() for
 * equality and finish_class() to register themselves.
 */
#include "python/ops/assembly/motion_common.hpp"

#include "ops/assembly/result.hpp"
#include "python/bind/module.hpp"
#include "python/ops/assembly/assembly.hpp"
#include "python/ops/ops_support.hpp"
#include "python/ops/part/part_bind.hpp"

namespace tolvik::py::motion_bind {

double real(const char* name, nb::handle h) { return ops_class::real(name, h); }

std::string text(const char* name, nb::handle h) { return ops_class::uid(name, h); }

namespace {

geo::Point exact_point(nb::handle h) {
  const auto v = to_exact_tuple<2>(h);
  return {v[0], v[1]};
}

}  // namespace

geo::Point point2(const char* name, nb::handle h) { return arg(name, exact_point, h); }

geo::Point3 point3(const char* name, nb::handle h) {
  const auto v = arg(name, to_exact_tuple<3>, h);
  return {v[0], v[1], v[2]};
}

geo::Polyline carrier(const char* name, nb::handle h) {
  return arg(name, [](nb::handle s) {
    geo::Polyline out;
    // An array of points is taken whole when point_array accepts it; otherwise the input is read
    // as a sequence, point by point.
    if (point_array(s, out)) return out;
    return sequence_of<geo::Point>(s, [](nb::handle p) { return ring_point(p, exact_point); });
  }, h);
}

ops::State state_or_default(nb::handle h) {
  if (h.is_none()) return ops::State{};
  return ops_class::to_state_arg("state", h);
}

PartRun::PartRun(nb::handle part) : PartRun(ops_part::part_arg("part", part)) {}

// Members initialise in declaration order, so the exclusive borrow is held before face_mut hands
// out a mutable face.
PartRun::PartRun(ops_part::PartRef ref)
    : part_(*ref.part), borrow_(ref.borrow_key), face_(part_.face_mut(std::string())) {}

nb::object result(Tracelet&& tracelet, const Poses& poses) {
  ops::assembly::AssemblyResult r;
  // The events are drained first because into_ops() consumes the tracelet.
  r.events = tracelet.drain();
  r.attrs = std::move(tracelet.attrs);
  r.ops = std::move(tracelet).into_ops();
  r.start = poses.first;
  r.end = poses.second;
  return new_assembly_result(std::move(r));
}

bool same(const geo::Polyline& a, const geo::Polyline& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!same(a[i], b[i])) return false;
  return true;
}

void finish_class(nb::module_& m, nb::handle cls, const char* name, const char* module) {
  nb::setattr(cls, "__module__", nb::str(module));
  added_class(m, name);
}

}  // namespace tolvik::py::motion_bind

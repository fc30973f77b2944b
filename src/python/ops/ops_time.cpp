// Time estimation methods of the Ops class and the cache properties.
#include <nanobind/stl/vector.h>

#include "python/ops/ops_support.hpp"

namespace tolvik::py::ops_class {

namespace {

// Fills TimeParams by position. All three values are doubles, so a changed field order there would
// still compile and silently swap the rates.
ops::container::TimeParams params(double feed, double rapid, double accel) { return {feed, rapid, accel}; }

}  // namespace

void bind_time(nb::class_<Ops>& cls) {
  // The three argument objects are shared by the five estimating methods, which keeps their
  // defaults equal. The same numbers are written out again in each nb::sig string, so a new
  // default has to be entered in both places.
  auto feed = nb::arg("default_feed_rate") = 1000.0;
  auto rapid = nb::arg("default_rapid_rate") = 3000.0;
  auto accel = nb::arg("acceleration") = 1000.0;
  cls.def(
         "estimate_time",
         [](const Ops& o, double f, double r, double a) {
           // The borrow is exclusive although the Ops is taken as const. A call made while
           // anything else holds this Ops, even for reading, therefore raises RuntimeError instead
           // of running alongside it.
           ExclusiveBorrow b(&o);
           return o.estimate_time(params(f, r, a));
         },
         feed, rapid, accel,
         nb::sig("def estimate_time(self, default_feed_rate=1000.0, default_rapid_rate=3000.0, acceleration=1000.0)"),
         "Estimate the total processing time for this sequence.\n\n"
         ":param default_feed_rate: feed rate (mm/min) until a SetFeedRate\n"
         ":param default_rapid_rate: rapid rate (mm/min) until a SetRapidRate\n"
         ":param acceleration: mm/s²; 0 or less for constant speed\n:returns: seconds\n:complexity: O(n)")
      .def(
          "estimate_command_times",
          [](const Ops& o, double f, double r, double a) {
            // Exclusive like estimate_time, so the two cannot overlap on one Ops, nor can either
            // overlap with the shared queries below.
            ExclusiveBorrow b(&o);
            return o.estimate_command_times(params(f, r, a));
          },
          feed, rapid, accel,
          nb::sig("def estimate_command_times(self, default_feed_rate=1000.0, default_rapid_rate=3000.0, "
                  "acceleration=1000.0)"),
          "Estimate the time of each individual command in the sequence.\n\n"
          ":returns: list of seconds, one per command\n:complexity: O(n)")
      .def(
          "build_cumulative_time_index",
          [](const Ops& o, double f, double r, double a) {
            // A shared borrow is enough for this and the following queries: they may overlap with
            // other readers but not with a method that edits the Ops.
            SharedBorrow b(&o);
            return o.build_cumulative_time_index(params(f, r, a));
          },
          feed, rapid, accel,
          nb::sig("def build_cumulative_time_index(self, default_feed_rate=1000.0, default_rapid_rate=3000.0, "
                  "acceleration=1000.0)"),
          "Cumulative execution time in seconds of every command.\n\n"
          ":returns: list of seconds, one per command\n:complexity: O(n) to build, O(n) to copy")
      .def(
          "get_cumulative_time_at",
          [](const Ops& o, nb::handle idx, double f, double r, double a) {
            SharedBorrow b(&o);
            // The index is converted but deliberately not passed through check_index, since a
            // position past the end is a valid request here.
            return o.get_cumulative_time_at(index("idx", idx), params(f, r, a));
          },
          nb::arg("idx").none(), feed, rapid, accel,
          nb::sig("def get_cumulative_time_at(self, idx, default_feed_rate=1000.0, default_rapid_rate=3000.0, "
                  "acceleration=1000.0)"),
          "Cumulative simulated time (seconds) up to and including command *idx*.\n\n"
          ":param idx: command index; past the end gives the total\n:returns: seconds\n"
          ":complexity: O(1) once the index is built")
      .def(
          "find_index_at_time",
          [](const Ops& o, double t, double f, double r, double a) {
            // The time t is a plain double converted by nanobind itself, unlike idx above, which
            // arrives as a handle and goes through index for its own error messages.
            SharedBorrow b(&o);
            return o.find_index_at_time(t, params(f, r, a));
          },
          nb::arg("t"), feed, rapid, accel,
          nb::sig("def find_index_at_time(self, t, default_feed_rate=1000.0, default_rapid_rate=3000.0, "
                  "acceleration=1000.0)"),
          "Find the command index in effect at simulated time *t* (seconds).\n\n"
          ":param t: seconds\n:returns: command index\n:complexity: O(log n) once the index is built")
      .def_prop_ro("_time_dirty",
                   [](const Ops& o) {
                     // Takes the same borrow as the methods, so even reading this property raises
                     // RuntimeError while the Ops is exclusively held.
                     SharedBorrow b(&o);
                     return o.time_cache().dirty;
                   })
      .def_prop_ro("_cached_time",
                   [](const Ops& o) {
                     SharedBorrow b(&o);
                     return o.time_cache().total;
                   })
      .def_prop_ro("_time_params", [](const Ops& o) -> nb::object {
        SharedBorrow b(&o);
        auto p = o.time_cache().params;
        // Tested before the values are read, because there may be no stored parameters. Python
        // then sees None instead of a tuple of three.
        if (!p) return nb::none();
        return nb::make_tuple((*p)[0], (*p)[1], (*p)[2]);
      });
}

}  // namespace tolvik::py::ops_class

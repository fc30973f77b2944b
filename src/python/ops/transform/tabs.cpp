// tolvik.ops.transform.tabs: its spec class.
#include "ops/transform/specs.hpp"
#include "python/bind/convert.hpp"
#include "python/ops/transform/transform.hpp"

namespace tolvik::py::transform {

namespace core_transform = ops::transform;

// Converts Python tab positions to ClipPoint values and publishes the spec class that keeps them
// beside two power values. The constructor feeds its last argument through clip_points, and the
// property turns the stored points back into tuples. Input order is kept in both directions, and
// an empty sequence gives an empty list.
std::vector<core_transform::ClipPoint> clip_points(nb::handle obj) {
  std::vector<core_transform::ClipPoint> out;
  for (const nb::object& c : sequence_items(obj)) {
    // Exactly three numbers are required. (10, 20, 3) becomes x 10, y 20 and width 3, the same
    // order in which the clips property reads them back.
    auto v = to_exact_tuple<3>(c);
    out.push_back({v[0], v[1], v[2]});
  }
  return out;
}

void register_tabs(Module& parent) {
  Module m = child_module("tabs");
  auto c = spec_class<core_transform::TabsSpec>(
      m, "tolvik.ops.transform.tabs", "TabsSpec",
      "Holds the parameters of the Tabs transformer.\n\n"
      "The clips are tab positions (x, y, width) already scaled by the host into\n"
      "the coordinate space of the Ops. When ``tab_power`` is greater than 0.0 the\n"
      "power inside each tab is lowered to ``tab_power`` x ``original_power``;\n"
      "otherwise (0.0, negative or NaN) a gap is cut.");
  def_spec_init(c, "TabsSpec", {"tab_power", "original_power", "clips"},
      [](core_transform::TabsSpec* s, nb::handle tab_power, nb::handle original_power, nb::handle clip_list) {
        // The two powers are converted before the clips, so a bad power is reported without
        // walking the clip sequence.
        double tp = f64_arg("tab_power", tab_power);
        double op = f64_arg("original_power", original_power);
        new (s) core_transform::TabsSpec{tp, op, arg("clips", clip_points, clip_list)};
      },
      nb::sig("def __init__(self, tab_power, original_power, clips)"));
  c.def_prop_ro("tab_power", [](const core_transform::TabsSpec& s) { return s.tab_power; },
                "Power inside a tab as a fraction 0.0 to 1.0; 0.0 selects gap mode.");
  c.def_prop_ro("original_power", [](const core_transform::TabsSpec& s) { return s.original_power; },
                "Normal cutting power restored after each tab.");
  c.def_prop_ro(
      "clips",
      [](const core_transform::TabsSpec& s) {
        // A fresh list on each access: changing it in Python does not alter the clips held by the
        // spec.
        nb::list out;
        for (const core_transform::ClipPoint& p : s.clips) out.append(nb::make_tuple(p.x, p.y, p.width));
        return out;
      },
      "Tab positions as (x, y, width) tuples.");
  finish_child(parent, m, "tolvik.ops.transform.tabs");
}

}  // namespace tolvik::py::transform

// tolvik.ops.assembly.slot: the back-and-forth slot pass and its spec class.
#include "ops/assembly/slot.hpp"

#include "python/bind/module.hpp"
#include "python/ops/assembly/assembly.hpp"
#include "python/ops/assembly/motion_common.hpp"

namespace tolvik::py {

namespace {

namespace core_slot = ops::assembly::slot;
using namespace motion_bind;

constexpr const char* MOD = "tolvik.ops.assembly.slot";

// Filled by position, so the order here must be that of SlotSpec's fields. Tool radius and target
// Z are read the same way, and the compiler would not notice a swap.
core_slot::SlotSpec read_spec(nb::handle carrier_h, nb::handle tool_radius, nb::handle target_z) {
  return {carrier("carrier", carrier_h), real("tool_radius", tool_radius), real("target_z", target_z)};
}

// Backs Python's equality for SlotSpec. A field added to the spec has to be added here too, or
// specs that differ only in it compare equal.
bool equal(const core_slot::SlotSpec& a, const core_slot::SlotSpec& b) {
  return same(a.carrier, b.carrier) && same(a.tool_radius, b.tool_radius) && same(a.target_z, b.target_z);
}

}  // namespace

void fill_ops_assembly_slot(nb::module_& m) {
  def(
      m, "generate_slot",
      [](nb::handle part, nb::handle carrier_h, nb::handle tool_radius, nb::handle target_z, nb::handle state) {
        PartRun run(part);
        const core_slot::SlotSpec spec = read_spec(carrier_h, tool_radius, target_z);
        // A named local because the generator takes a pointer to the state, which must stay valid
        // during the call. state=None goes through state_or_default as well.
        const ops::State st = state_or_default(state);
        const auto poses = core_slot::generate_slot(run.face(), run.tracelet, spec, &st);
        // The tracelet is moved out only after the generator has used it, so run must not be used
        // past this point.
        return result(std::move(run.tracelet), poses);
      },
      nb::arg("part").none(), nb::arg("carrier").none(), nb::arg("tool_radius").none(), nb::arg("target_z").none(),
      nb::arg("state").none() = nb::none(),
      nb::sig("def generate_slot(part, carrier, tool_radius, target_z, state=None)"),
      "Generate a back-and-forth slot clearing path along a carrier.");

  nb::class_<core_slot::SlotSpec> cls(m, "SlotSpec", "Parameters of the slot assembler (back-and-forth pass along a carrier).");
  cls.def(
      "__init__",
      [](core_slot::SlotSpec* self, nb::handle carrier_h, nb::handle tool_radius, nb::handle target_z) {
        // The arguments go through the same reader as generate_slot, so class and function read
        // them alike.
        new (self) core_slot::SlotSpec(read_spec(carrier_h, tool_radius, target_z));
      },
      nb::arg("carrier").none(), nb::arg("tool_radius").none(), nb::arg("target_z").none(),
      nb::sig("def __init__(self, carrier, tool_radius, target_z)"));
  // Converted to a Python value on each read, unlike the two plain numbers below.
  cls.def_prop_ro("carrier", [](const core_slot::SlotSpec& s) { return to_py(s.carrier); }, "The carrier waypoints.");
  cls.def_ro("tool_radius", &core_slot::SlotSpec::tool_radius, "Tool radius, mm.");
  cls.def_ro("target_z", &core_slot::SlotSpec::target_z, "Cutting Z of both passes, mm.");
  def_equality(cls, equal);
  finish_class(m, cls, "SlotSpec", MOD);
  // Turns a Python SlotSpec into the core assembler that runs it. The caller owns the new object.
  register_assembler_conversion(cls, [](nb::handle h) -> std::unique_ptr<ops::assembly::Assembler> {
    return std::make_unique<core_slot::SlotAssembler>(ready_cast<const core_slot::SlotSpec>(h));
  });
}

}  // namespace tolvik::py

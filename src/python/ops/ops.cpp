// tolvik.ops: the container module of motion assembly.
#include "python/bind/module.hpp"
#include "python/registry.hpp"

namespace tolvik::py {

// Builds the ops package from the inside out. The types, axis and state modules are created,
// filled and attached first, then the register calls add the larger child packages, and two last
// calls put classes directly on the package. It is attached to the top module and entered under
// its dotted name at the end.
void register_ops(Module& top) {
  Module ops = new_module("ops",
                          "Command sequence (Ops) manipulation for CNC motion control.\n\n"
                          "The Ops container, its command model and machine state, and the\n"
                          "assemblers, transforms and encoders that build and consume it.");
  Module types = new_module("types");
  fill_ops_types(types);
  add_submodule(ops, types);
  Module axis = new_module("axis");
  fill_ops_axis(axis);
  add_submodule(ops, axis);
  Module state = new_module("state");
  fill_ops_state(state);
  add_submodule(ops, state);
  register_ops_cut(ops);
  register_ops_part(ops);
  register_ops_transform(ops);
  register_ops_assembly(ops);
  register_ops_material(ops);
  register_ops_convert(ops);
  register_ops_feature(ops);
  add_ops_classes(ops);
  add_scene_classes(ops);
  add_submodule(top, ops);
  enter_sys_modules("tolvik.ops", ops);
}

}  // namespace tolvik::py

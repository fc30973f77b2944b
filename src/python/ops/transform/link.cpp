// tolvik.ops.transform.link: the module of the pass-linking functions.
#include "python/ops/transform/transform.hpp"

namespace tolvik::py::transform {

void register_link(Module& parent) {
  Module m = child_module("link");
  finish_child(parent, m, "tolvik.ops.transform.link");
}

}  // namespace tolvik::py::transform

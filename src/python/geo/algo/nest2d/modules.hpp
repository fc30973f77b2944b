#pragma once
// The fill functions of the six nesting modules; the package creates each
// module with its docstring and hands it over.
#include "python/registry.hpp"

namespace tolvik::py::nest {

void fill_nfp(Module& m);
void fill_ifp(Module& m);
void fill_placement(Module& m);
void fill_gravity(Module& m);
void fill_genetic(Module& m);
void fill_collision(Module& m);

}  // namespace tolvik::py::nest

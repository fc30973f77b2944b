#pragma once
#include "python/registry.hpp"

namespace tolvik::py {

// Binds tolvik.geo.Matrix into `geo` and records it in `__all__`.
void bind_matrix_class(Module& geo);

}  // namespace tolvik::py

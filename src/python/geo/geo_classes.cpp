// The classes of tolvik.geo, in their stated order.
#include "python/geo/matrix.hpp"
#include "python/registry.hpp"

namespace tolvik::py {

void add_geo_classes(Module& geo) { bind_matrix_class(geo); }

}  // namespace tolvik::py

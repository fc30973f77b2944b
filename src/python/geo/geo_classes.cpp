// The classes of tolvik.geo, in their order.
#include "python/geo/geometry.hpp"
#include "python/geo/matrix.hpp"
#include "python/registry.hpp"

namespace tolvik::py {

void add_geo_classes(Module& geo) {
  bind_geometry_class(geo);
  bind_matrix_class(geo);
  bind_command_classes(geo);
  // Found by pickle under the module's importable path.
  for (const char* name : {"Geometry", "Move", "Line", "Arc", "Bezier"})
    nb::setattr(nb::getattr(geo, name), "__module__", nb::str("tolvik.geo"));
}

}  // namespace tolvik::py

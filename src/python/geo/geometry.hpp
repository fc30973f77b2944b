#pragma once
#include "python/registry.hpp"

namespace tolvik::py {
// Adds the class Geometry to tolvik.geo.
void bind_geometry_class(Module& geo);
// Adds the read-only command classes Move, Line, Arc, Bezier to tolvik.geo.
void bind_command_classes(Module& geo);
}  // namespace tolvik::py

// Weak stand-in until the conversion methods of Ops are bound.
#include "python/ops/ops_class.hpp"

namespace tolvik::py {
__attribute__((weak)) void bind_ops_conversion_methods(nanobind::class_<ops::container::Ops>&) {}
}  // namespace tolvik::py

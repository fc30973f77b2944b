#pragma once
// The per-object borrow flag of the binding layer: shared borrows coexist, an
// exclusive one excludes every other; a refused borrow raises RuntimeError
// "Already mutably borrowed" (shared wanted) or "Already borrowed" (exclusive
// wanted). One table serves every bound class (the Ops guards).
#include "python/ops/ops_support.hpp"

namespace tolvik::py {

using ops_class::ExclusiveBorrow;
using ops_class::SharedBorrow;

}  // namespace tolvik::py

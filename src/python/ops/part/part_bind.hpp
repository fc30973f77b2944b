#pragma once
// Pieces shared by the bindings of tolvik.ops.part.
#include <nanobind/nanobind.h>

#include "ops/part/cleared_area.hpp"
#include "ops/part/part.hpp"
#include "ops/part/stock_region.hpp"
#include "python/registry.hpp"

namespace tolvik::py::ops_part {

using ops::part::cleared_area::ClearedArea;
using ops::part::stock_region::StockRegion;

void register_cleared_area(Module& pkg);
void register_crescent(Module& pkg);
void register_image_source(Module& pkg);
void bind_face_state(Module& pkg);
void bind_part(Module& pkg);
void bind_stock_region(Module& pkg);

// A StockRegion argument; TypeError "argument '<name>': ..." otherwise.
const StockRegion& to_region(const char* name, nb::handle obj);
// The core part of a Part argument and the key its borrows are taken on;
// TypeError "argument '<name>': ..." otherwise.
struct PartRef {
  ops::part::part::Part* part;
  const void* borrow_key;
};
PartRef part_arg(const char* name, nb::handle obj);
// New Python objects owning the value.
nb::object new_cleared_area(ClearedArea&& area);
nb::object new_stock_region(const StockRegion& region);

}  // namespace tolvik::py::ops_part

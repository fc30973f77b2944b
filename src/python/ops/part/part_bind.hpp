#pragma once
// Pieces shared by the bindings of tolvik.ops.part.
#include <nanobind/nanobind.h>

#include <optional>

#include "ops/part/cleared_area.hpp"
#include "ops/part/part.hpp"
#include "ops/part/stock_region.hpp"
#include "python/bind/borrow.hpp"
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
// part_arg, borrowed shared while `out` lives (the
// caller keeps the object alive); anything else is TypeError
// "argument '<name>': '<type>' object is not an instance of 'Part'".
struct PartArg {
  const ops::part::part::Part* part = nullptr;
  std::optional<SharedBorrow> borrow;
};
void take_part_arg(const char* name, nb::handle obj, PartArg& out);
// Pipeline nodes own their part: true when `obj` is a Part (or subclass).
bool is_part(nb::handle obj);
// Moves the value out of a Part object under an exclusive borrow, leaving an
// empty part of size (0, 0) with only the default face.
ops::part::part::Part take_part(nb::handle obj);

// New Python objects owning the value.
nb::object new_cleared_area(ClearedArea&& area);
nb::object new_stock_region(const StockRegion& region);

}  // namespace tolvik::py::ops_part

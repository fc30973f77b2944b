/*
 * Finds the core Part behind a Python argument and returns a reference to it, doing the lookup
 * inside arg, which gets the argument's name.
 */
#include "python/ops/assembly/raster_common.hpp"

#include "python/bind/convert.hpp"
#include "python/ops/part/part_bind.hpp"

namespace tolvik::py {

const ops::part::part::Part& part_arg(const char* name, nb::handle obj) {
  return arg(
      name,
      [](nb::handle o) -> const ops::part::part::Part& {
        const ops::part::part::Part* p = ops_part::part_of(o);
        if (!p) raise_type_error(not_instance_message(o, "Part"));
        return *p;
      },
      obj);
}

}  // namespace tolvik::py

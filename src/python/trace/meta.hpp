#pragma once
// Trace metadata to Python: maps become dicts in key order, values by variant.
#include <nanobind/nanobind.h>

#include <optional>

#include "trace/records.hpp"

namespace tolvik::py {

namespace nb = nanobind;

nb::object metavalue_to_py(const trace::MetaValue& v);
// An absent map gives an empty dict.
nb::dict meta_to_py_dict(const std::optional<trace::MetaMap>& m);
nb::dict meta_to_py_dict(const trace::MetaMap& m);

}  // namespace tolvik::py

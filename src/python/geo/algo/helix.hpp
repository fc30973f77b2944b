#pragma once
// The HelixDirection class of tolvik.geo.algo.helix, shared with the spiral module.
#include <nanobind/nanobind.h>

#include "geo/algo/helix.hpp"

namespace tolvik::py {

struct HelixDirectionBox {
  geo::algo::HelixDirection value;
};

// A HelixDirection argument, or the argument error naming `name`.
geo::algo::HelixDirection helix_direction_arg(const char* name, nanobind::handle obj);

}  // namespace tolvik::py

#pragma once
// What the tolvik.svg bindings share: text arguments, the ColorAttr class and
// the registrations of the child modules.
#include <nanobind/nanobind.h>

#include <string_view>

#include "python/registry.hpp"
#include "svg/color.hpp"

namespace tolvik::py::svg_bind {

// A str argument's UTF-8 text, valid while the object lives; anything else is
// the argument error naming `name`.
std::string_view text_arg(const char* name, nb::handle obj);

struct ColorAttrBox {
  tolvik::svg::ColorAttr value;
};
// The ColorAttr class, created once; the shared member object of `v`.
nb::handle color_attr_class();
nb::handle color_attr_member(tolvik::svg::ColorAttr v);
tolvik::svg::ColorAttr color_attr_arg(const char* name, nb::handle obj);

// Child modules of tolvik.svg, in their registration order.
void register_svg_length(Module& svg);
void register_svg_metadata(Module& svg);
void register_svg_transform(Module& svg);
void register_svg_color(Module& svg);

}  // namespace tolvik::py::svg_bind

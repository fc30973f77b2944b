// tolvik.svg.color: the ColorAttr selector class.
#include <nanobind/nanobind.h>
#include <nanobind/stl/string.h>

#include <string>

#include "python/bind/convert.hpp"
#include "python/bind/enum.hpp"
#include "python/bind/module.hpp"
#include "python/svg/args.hpp"

namespace tolvik::py::svg_bind {

namespace {

using tolvik::svg::ColorAttr;

struct Member {
  const char* name;
  const char* value;
  ColorAttr attr;
};
constexpr Member kMembers[] = {
    {"FILL", "fill", ColorAttr::FILL},
    {"STROKE", "stroke", ColorAttr::STROKE},
    {"FILL_ELSE_STROKE", "fill_else_stroke", ColorAttr::FILL_ELSE_STROKE},
    {"ANY", "any", ColorAttr::ANY},
};

const Member& member_of(ColorAttr v) { return kMembers[static_cast<int>(v)]; }

// The class lives in the color module made here; our reference is held
// only until register_svg_color attaches the module to the tree.
nb::module_* pending_module = nullptr;

nb::module_& color_module() {
  if (!pending_module)
    pending_module = new nb::module_(new_module("color",
                                                "SVG color attribute selection.\n\n"
                                                "Selects which color attribute (fill, stroke, fill-else-stroke, or any)\n"
                                                "determines the color bucket of a shape."));
  return *pending_module;
}

void make_class() {
  nb::module_& m = color_module();
  auto cls = nb::class_<ColorAttrBox>(m, "ColorAttr",
                                      "Which color attribute of a shape determines its color bucket.\n\n"
                                      "``FILL_ELSE_STROKE`` uses the fill color when present, otherwise the\n"
                                      "stroke color. ``ANY`` buckets a shape by both its fill and its stroke\n"
                                      "when they differ, producing two layers (one per color).",
                                      nb::type_slots(member_enum::slots));
  added_class(m, "ColorAttr");
  cls.attr("__module__") = "tolvik.svg.color";
  cls.def_prop_ro(
      "name", [](const ColorAttrBox& b) { return std::string(member_of(b.value).name); }, "The member's name.");
  cls.def_prop_ro(
      "value", [](const ColorAttrBox& b) { return std::string(member_of(b.value).value); },
      "The member's value text.");
  cls.def("__int__", [](const ColorAttrBox& b) { return static_cast<int>(b.value); });
  cls.def("__str__", [](const ColorAttrBox& b) { return std::string(member_of(b.value).value); });
  cls.def("__repr__",
          [](const ColorAttrBox& b) { return std::string("ColorAttr.") + member_of(b.value).name; });
  cls.def(
      "__reduce__",
      [](const ColorAttrBox& b) {
        nb::object getattr_fn = nb::module_::import_("builtins").attr("getattr");
        return nb::make_tuple(getattr_fn, nb::make_tuple(color_attr_class(), member_of(b.value).name));
      },
      nb::sig("def __reduce__(self)"),
      "Reconstruct a member from getattr(ColorAttr, name) so that members can be pickled and deep-copied.");
  cls.def(
      "__deepcopy__", [](const ColorAttrBox& b, nb::handle) { return nb::borrow(color_attr_member(b.value)); },
      nb::arg("memo").none(), nb::sig("def __deepcopy__(self, memo)"),
      "Enum members are singletons: copying returns the canonical member.");
  for (const Member& mem : kMembers) cls.attr(mem.name) = nb::cast(ColorAttrBox{mem.attr}, nb::rv_policy::move);
}

}  // namespace

nb::handle color_attr_class() {
  // nanobind's type registry holds the class; the module tree owns it.
  nb::handle t = nb::type<ColorAttrBox>();
  if (!t.is_valid()) {
    make_class();
    t = nb::type<ColorAttrBox>();
  }
  return t;
}

nb::handle color_attr_member(ColorAttr v) {
  // The class dict keeps the member alive.
  nb::object member = nb::getattr(color_attr_class(), member_of(v).name);
  return member.ptr();
}

ColorAttr color_attr_arg(const char* name, nb::handle obj) {
  color_attr_class();
  return member_enum::value_of<ColorAttrBox>(name, "ColorAttr", obj);
}

void register_svg_color(Module& svg) {
  color_attr_class();
  nb::module_& m = color_module();
  add_submodule(svg, m);
  enter_sys_modules("tolvik.svg.color", m);
  delete pending_module;
  pending_module = nullptr;
}

}  // namespace tolvik::py::svg_bind

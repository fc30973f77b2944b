// tolvik.cnc.tool: Python-only descriptions of physical cutting tools. Nothing
// in the engine reads them; the planners take plain numbers instead.
#include <nanobind/stl/string.h>

#include <map>
#include <optional>
#include <string>

#include "python/bind/convert.hpp"
#include "python/bind/enum.hpp"
#include "python/bind/module.hpp"
#include "python/bind/text.hpp"
#include "python/registry.hpp"

namespace tolvik::py {

namespace {

// Binds a Python model of cutting tools: a bag of named measurements, and a tool that joins such a
// bag with a category, a material and setup values. A tool copies the measurements out of the
// model it is given, so the two share no state afterwards. The shortcut properties read a missing
// measurement as zero, while get_parameter tells it apart with None. The two enums are registered
// as Python classes before the model and the tool, and a tool hands out their member objects.
constexpr const char* MOD = "tolvik.cnc.tool";

// Each member also needs an entry in kCategories, or category_name finds no name for it.
enum class ToolCategory {
  EndMill = 0,
  BallNose = 1,
  BullNose = 2,
  Chamfer = 3,
  Drill = 4,
  Probe = 5,
  Vbit = 6,
  SlittingSaw = 7,
  Reamer = 8,
  Tap = 9,
  ThreadMill = 10,
  Dovetail = 11,
};

// The values index the name table in the material property of Tool, so they must run from 0
// without gaps and in the same order as that table.
enum class ToolMaterial { Carbide = 0, Hss = 1, Hsse = 2, Diamond = 3, Cbn = 4, Ceramic = 5 };

struct CategoryBox {
  ToolCategory value;
};
struct MaterialBox {
  ToolMaterial value;
};

// std::map orders the names by their bytes, which the dict form and repr keep.
using Parameters = std::map<std::string, double>;

// Takes whatever names the caller passes, without checking them. Only diameter, corner_radius and
// cutting_edge_height are read by name here.
struct ToolModel {
  Parameters params;
};

// Holds its own copy of the measurements instead of a ToolModel. A coating without a value appears
// as None in Python.
struct Tool {
  std::string label;
  ToolCategory category;
  Parameters params;
  ToolMaterial material;
  // Stored as the caller gives it; default_stickout is only offered as a property and is not
  // filled in here.
  double stickout;
  std::optional<std::string> coating;
};

// Uses find, so reading a missing name does not insert it. A stored 0.0 and a missing name give
// the same result.
double param_or_zero(const Parameters& p, const char* name) {
  auto it = p.find(name);
  return it == p.end() ? 0.0 : it->second;
}

// ToolModel(flute_count=3, diameter=6) prints diameter first, because the map is sorted. A model
// without parameters prints as ToolModel().
std::string model_repr(const Parameters& p) {
  std::string out = "ToolModel(";
  bool first = true;
  for (const auto& [name, value] : p) {
    if (!first) out += ", ";
    first = false;
    out += name + "=" + plain_float(value);
  }
  return out + ")";
}

// Passing the length keeps a name whole even if it contains a zero byte. The dict is new on each
// call, so edits to it do not reach the model.
nb::dict params_dict(const Parameters& p) {
  nb::dict d;
  for (const auto& [name, value] : p) d[nb::str(name.c_str(), name.size())] = value;
  return d;
}

// Feeds both the Python enum and category_name, so a renamed member stays consistent between the
// two.
constexpr std::initializer_list<std::pair<const char*, ToolCategory>> kCategories = {
    {"END_MILL", ToolCategory::EndMill},   {"BALL_NOSE", ToolCategory::BallNose},
    {"BULL_NOSE", ToolCategory::BullNose}, {"CHAMFER", ToolCategory::Chamfer},
    {"DRILL", ToolCategory::Drill},        {"PROBE", ToolCategory::Probe},
    {"VBIT", ToolCategory::Vbit},          {"SLITTING_SAW", ToolCategory::SlittingSaw},
    {"REAMER", ToolCategory::Reamer},      {"TAP", ToolCategory::Tap},
    {"THREAD_MILL", ToolCategory::ThreadMill}, {"DOVETAIL", ToolCategory::Dovetail},
};

// The result points to a string literal and stays valid for the whole run. A value missing from
// the list gives an empty string.
const char* category_name(ToolCategory c) {
  for (const auto& [name, value] : kCategories)
    if (value == c) return name;
  return "";
}

void bind_tool_model(Module& m) {
  nb::class_<ToolModel> c(m, "ToolModel",
                          "Parametric model describing a tool's geometry.\n\n"
                          "A single, hierarchy-free bag of named parameters built from keyword\n"
                          "arguments, for example::\n\n"
                          "    ToolModel(diameter=6.0, corner_radius=0.5, cutting_edge_height=15.0,\n"
                          "              shank_diameter=6.0, flute_count=3, overall_length=50.0)\n\n"
                          "The classification lives on ``Tool`` as the ``ToolCategory`` enum; a\n"
                          "``ToolModel`` only carries measurements.");
  added_class(m, "ToolModel");
  c.def(
      "__init__",
      [](ToolModel* self, nb::kwargs kwargs) {
        // Filled completely before self is constructed, so a value that does not convert raises
        // with no model made. Integers become floats: flute_count=3 is stored as 3.0.
        Parameters p;
        for (auto [key, value] : kwargs) p[to_utf8(key)] = to_float(value);
        new (self) ToolModel{std::move(p)};
      },
      nb::sig("def __init__(self, **kwargs)"));
  c.def(
      "get_parameter",
      [](const ToolModel& t, nb::handle name) -> nb::object {
        auto it = t.params.find(arg("name", to_utf8, name));
        if (it == t.params.end()) return nb::none();
        return nb::float_(it->second);
      },
      nb::arg("name"), nb::sig("def get_parameter(self, name: str) -> float | None"),
      "Read a named parameter, or ``None`` if absent.");
  c.def(
      "get_parameters", [](const ToolModel& t) { return params_dict(t.params); },
      nb::sig("def get_parameters(self) -> dict[str, float]"), "All parameters as a ``{name: value}`` dict.");
  c.def_prop_ro(
      "diameter", [](const ToolModel& t) { return param_or_zero(t.params, "diameter"); },
      "Cutting diameter (mm); ``0.0`` if unspecified.");
  c.def_prop_ro(
      "corner_radius", [](const ToolModel& t) { return param_or_zero(t.params, "corner_radius"); },
      "Corner radius (mm); ``0.0`` if unspecified.");
  c.def_prop_ro(
      "cutting_edge_height", [](const ToolModel& t) { return param_or_zero(t.params, "cutting_edge_height"); },
      "Cutting-edge height (mm); ``0.0`` if unspecified.");
  // Float equality per value, so a NaN parameter makes two models unequal.
  c.def(
      "__eq__",
      [](const ToolModel& a, nb::handle b) -> nb::object {
        // NotImplemented lets Python try the other operand and then fall back to identity, so
        // comparing a model with 5 gives False instead of an error. The readiness test turns away
        // an instance whose __init__ has not run and which holds no parameters yet.
        if (!nb::isinstance<ToolModel>(b) || !nb::inst_ready(b)) return nb::borrow(Py_NotImplemented);
        // Names count as well as values: a model with corner_radius=0 differs from one without it,
        // although both report a corner radius of 0.0.
        return nb::bool_(a.params == ready_cast<const ToolModel>(b).params);
      },
      nb::is_operator());
  c.def(
      "__ne__",
      [](const ToolModel& a, nb::handle b) -> nb::object {
        if (!nb::isinstance<ToolModel>(b) || !nb::inst_ready(b)) return nb::borrow(Py_NotImplemented);
        // The exact negation of the equality above, so a model with a NaN parameter is unequal
        // even to itself.
        return nb::bool_(!(a.params == ready_cast<const ToolModel>(b).params));
      },
      nb::is_operator());
  c.def("__repr__", [](const ToolModel& t) { return model_repr(t.params); });
}

void bind_tool(Module& m) {
  nb::class_<Tool> c(m, "Tool",
                     "A physical cutting tool.\n\n"
                     "Combines a parametric ``ToolModel`` (measurements), a ``ToolCategory``\n"
                     "(type-safe classification), a ``ToolMaterial`` and setup parameters::\n\n"
                     "    Tool(\"6mm EM\", ToolCategory.END_MILL, ToolModel(diameter=6.0),\n"
                     "         ToolMaterial.CARBIDE, stickout=25.0)");
  added_class(m, "Tool");
  c.def(
      "__init__",
      [](Tool* self, nb::handle label, nb::handle category, nb::handle model, nb::handle material,
         nb::handle stickout, nb::handle coating) {
        std::string l = arg("label", to_utf8, label);
        ToolCategory cat = member_enum::value_of<CategoryBox>("category", "ToolCategory", category);
        // Needed only during this call, since its parameters are copied into the new tool below.
        const ToolModel& tm = arg(
            "model",
            [](nb::handle o) -> const ToolModel& {
              // Tested before the cast, so an object of another type gets a TypeError that names
              // ToolModel.
              if (!nb::isinstance<ToolModel>(o)) raise_type_error(not_instance_message(o, "ToolModel"));
              return ready_cast<const ToolModel>(o);
            },
            model);
        ToolMaterial mat = member_enum::value_of<MaterialBox>("material", "ToolMaterial", material);
        double s = arg("stickout", to_float, stickout);
        std::optional<std::string> coat;
        if (!coating.is_none()) coat = arg("coating", to_utf8, coating);
        new (self) Tool{std::move(l), cat, tm.params, mat, s, std::move(coat)};
      },
      nb::arg("label").none(), nb::arg("category").none(), nb::arg("model").none(), nb::arg("material").none(),
      nb::arg("stickout").none(), nb::arg("coating").none() = nb::none(),
      nb::sig("def __init__(self, label: str, category: ToolCategory, model: ToolModel, material: ToolMaterial, "
              "stickout: float, coating: str | None = None)"));
  c.def_ro("label", &Tool::label);
  c.def_ro("stickout", &Tool::stickout);
  c.def_prop_ro("coating", [](const Tool& t) -> nb::object {
    // None and an empty string stay distinct: only a coating that was not given comes back as
    // None.
    if (!t.coating) return nb::none();
    return nb::str(t.coating->c_str(), t.coating->size());
  });
  // The class attributes are the one shared object per member.
  c.def_prop_ro("category", [](const Tool& t) {
    // Looks the member up on the class instead of making a new box, so tool.category is
    // ToolCategory.END_MILL holds for an end mill.
    return nb::getattr(nb::type<CategoryBox>(), category_name(t.category));
  });
  c.def_prop_ro("material", [](const Tool& t) {
    // Must follow the order of ToolMaterial: Cbn is 4 and picks "CBN".
    static const char* names[] = {"CARBIDE", "HSS", "HSSE", "DIAMOND", "CBN", "CERAMIC"};
    return nb::getattr(nb::type<MaterialBox>(), names[static_cast<int>(t.material)]);
  });
  // Returns a fresh copy on every read, so two reads give equal models, NaN aside, but not the
  // same object.
  c.def_prop_ro(
      "model", [](const Tool& t) { return ToolModel{t.params}; }, "The tool's parametric geometry model.");
  c.def_prop_ro(
      "diameter", [](const Tool& t) { return param_or_zero(t.params, "diameter"); }, "Cutting diameter (mm).");
  // A cutting edge height of 15.0 gives 18.0; without that parameter the result is 3.0.
  c.def_prop_ro(
      "default_stickout", [](const Tool& t) { return param_or_zero(t.params, "cutting_edge_height") + 3.0; },
      "Default stickout = cutting edge height + 3 mm safety.");
  c.def("__repr__", [](const Tool& t) {
    return "Tool(label=" + debug_str(t.label) + ", category=" + category_name(t.category) +
           ", diameter=" + plain_float(param_or_zero(t.params, "diameter")) + ")";
  });
}

}  // namespace

void register_cnc_tool(Module& cnc) {
  Module m = new_module("tool",
                        "CNC tool model.\n\n"
                        "Provides ToolModel (a parametric geometry parameter bag), the\n"
                        "ToolCategory enum (type-safe tool classification for compatibility\n"
                        "checks), the ToolMaterial enum, and the Tool composite. All types are\n"
                        "native and are the ones the CNC layer's signatures take.");
  member_enum::add<CategoryBox, ToolCategory>(
      m, MOD, "ToolCategory", kCategories,
      "Type-safe classification of a tool, for operation-compatibility\n"
      "checks (e.g. chamfering requires ``Chamfer``/``Vbit``, slotting\n"
      "rejects ``Probe``).");
  // These names must match the table in the material property, which looks them up as attributes
  // of this class.
  member_enum::add<MaterialBox, ToolMaterial>(m, MOD, "ToolMaterial",
                                              {{"CARBIDE", ToolMaterial::Carbide},
                                               {"HSS", ToolMaterial::Hss},
                                               {"HSSE", ToolMaterial::Hsse},
                                               {"DIAMOND", ToolMaterial::Diamond},
                                               {"CBN", ToolMaterial::Cbn},
                                               {"CERAMIC", ToolMaterial::Ceramic}},
                                              "Tool substrate material.");
  bind_tool_model(m);
  bind_tool(m);
  nb::type<ToolModel>().attr("__module__") = MOD;
  nb::type<Tool>().attr("__module__") = MOD;
  add_submodule(cnc, m);
  enter_sys_modules(MOD, m);
}

}  // namespace tolvik::py

// tolvik.fstring: the template functions for hosts that prepare templates
// themselves.
#include <nanobind/nanobind.h>
#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>

#include <string>

#include "fstring/fstring.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/module.hpp"
#include "python/registry.hpp"

namespace tolvik::py {

namespace {

// Refuses anything but a str before converting it, and returns an owned string, so the result does
// not depend on the Python object staying alive. The name goes to arg together with the converter.
std::string text_arg(const char* name, nb::handle h) {
  return arg(
      name,
      [](nb::handle o) {
        if (!nb::isinstance<nb::str>(o)) raise_type_error(not_instance_message(o, "str"));
        return to_utf8(o);
      },
      h);
}

// Calls `put(key, value)` for each pair of a dict of str to str.
template <class Put>
void str_dict_arg(const char* name, nb::handle h, Put&& put) {
  arg(
      name,
      [&](nb::handle o) {
        if (!PyDict_Check(o.ptr())) raise_type_error(not_instance_message(o, "dict"));
        // Pairs are checked as they are reached, so put may already have run for earlier pairs
        // when a later one raises. Callers should therefore fill a local container, as both
        // callers below do, and drop it on failure.
        for (auto [k, v] : nb::borrow<nb::dict>(o)) {
          if (!nb::isinstance<nb::str>(k)) raise_type_error(not_instance_message(k, "str"));
          if (!nb::isinstance<nb::str>(v)) raise_type_error(not_instance_message(v, "str"));
          put(to_utf8(k), to_utf8(v));
        }
        // A placeholder value for arg to hand back; the real output went through put.
        return 0;
      },
      h);
}

}  // namespace

void register_fstring(Module& top) {
  Module m = new_module("fstring");
  set_all(m, {"parse_include_directive", "render_named", "resolve_path_vars"});
  m.def(
      "render_named",
      [](nb::handle tpl, nb::handle vars) {
        // The template is converted before the variables, so when both are wrong the template is
        // the one reported.
        std::string t = text_arg("template", tpl);
        fstring::NamedVars named;
        str_dict_arg("vars", vars, [&](std::string k, std::string v) { named.set(k, std::move(v)); });
        return fstring::render_named(t, named);
      },
      nb::arg("template").none(), nb::arg("vars").none(), nb::sig("def render_named(template, vars)"),
      "Resolve named substitution variables in a template string.\n\n"
      "Placeholders {name} and {name:spec} are replaced from ``vars``; placeholders without a\n"
      "value, path-style ones ({machine.name}) included, are left verbatim for a later\n"
      "``resolve_path_vars`` call.");
  m.def(
      "resolve_path_vars",
      [](nb::handle tpl, nb::handle path_vars) {
        std::string t = text_arg("template", tpl);
        fstring::PathVars vars;
        // Each pair arrives as fresh strings, which is why the callback may move them into the
        // map.
        str_dict_arg("path_vars", path_vars,
                     [&](std::string k, std::string v) { vars.insert_or_assign(std::move(k), std::move(v)); });
        return fstring::resolve_path_vars(t, vars);
      },
      nb::arg("template").none(), nb::arg("path_vars").none(), nb::sig("def resolve_path_vars(template, path_vars)"),
      "Resolve path-style placeholders such as {machine.name} or {job.extents[0]} from a flat\n"
      "dict; unresolved placeholders are left verbatim.");
  // Two outcomes are kept apart: an argument that is no str raises TypeError in text_arg, while a
  // str that holds no directive is an ordinary result and gives None.
  m.def(
      "parse_include_directive",
      [](nb::handle line) { return fstring::parse_include_directive(text_arg("line", line)); },
      nb::arg("line").none(), nb::sig("def parse_include_directive(line)"),
      "Parse an @include(MacroName) directive; returns the macro name stripped of white space,\n"
      "or None when the line is no include directive.");
  add_submodule(top, m);
  // The dotted name has to match the place under the parent module, so that importing it by name
  // and reaching it as an attribute agree.
  enter_sys_modules("tolvik.fstring", m);
}

}  // namespace tolvik::py

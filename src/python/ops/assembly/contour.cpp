// tolvik.ops.assembly.contour: the contour function and ContourSpec.
#include "ops/assembly/contour.hpp"

#include <nanobind/stl/string.h>

#include "python/bind/module.hpp"
#include "python/ops/assembly/common.hpp"
#include "python/ops/part/part_bind.hpp"

namespace tolvik::py {

namespace {

using ops::assembly::contour::ContourSpec;
namespace args = assembly_args;

// Offers the contour assembler to Python in two forms: a function that runs it on a part at once,
// and a ContourSpec class that only holds the converted parameters. Both take raw handles and send
// them through spec_from, so a given argument is converted the same way in either form. The
// function then prepares the part's faces, passes them with the spec's fields to the core and
// returns the resulting ops. The two macros hold the signature text and the argument defaults that
// both forms share.
#define TOLVIK_CONTOUR_PARAMS                                                                        \
  "offset_mm=0.0, cut_side='centerline', overcut=0.0, cut_order='inside_outside', remove_inner=False, " \
  "arc_tolerance=0.0, allow_arcs=True, supports_curves=False)"

// Converts the arguments in signature order, passing the Python parameter name along to the float
// and bool helpers. When several arguments are bad, the earliest in the signature is the first to
// be met.
ContourSpec spec_from(nb::handle offset_mm, nb::handle cut_side, nb::handle overcut, nb::handle cut_order,
                      nb::handle remove_inner, nb::handle arc_tolerance, nb::handle allow_arcs,
                      nb::handle supports_curves) {
  ContourSpec s;
  s.offset_mm = args::float_arg("offset_mm", offset_mm);
  s.cut_side = args::cut_side_arg(cut_side);
  s.overcut = args::float_arg("overcut", overcut);
  s.cut_order = args::cut_order_arg(cut_order);
  s.remove_inner = args::bool_arg("remove_inner", remove_inner);
  s.arc_tolerance = args::float_arg("arc_tolerance", arc_tolerance);
  s.allow_arcs = args::bool_arg("allow_arcs", allow_arcs);
  s.supports_curves = args::bool_arg("supports_curves", supports_curves);
  return s;
}

// These are the defaults that take effect; the text in TOLVIK_CONTOUR_PARAMS is only what help
// shows, so a change here must be repeated there. With none() an explicit None reaches the handle,
// which leaves the argument helpers to decide what it means.
#define TOLVIK_CONTOUR_ARGS                                                                                 \
  nb::arg("offset_mm").none() = 0.0, nb::arg("cut_side").none() = "centerline",                             \
  nb::arg("overcut").none() = 0.0, nb::arg("cut_order").none() = "inside_outside",                          \
  nb::arg("remove_inner").none() = false, nb::arg("arc_tolerance").none() = 0.0,                            \
  nb::arg("allow_arcs").none() = true, nb::arg("supports_curves").none() = false

}  // namespace

void fill_ops_assembly_contour(nb::module_& assembly) {
  nb::module_ m = args::child_module(assembly, "contour");
  def(
      m, "contour",
      [](nb::handle part, nb::handle offset_mm, nb::handle cut_side, nb::handle overcut, nb::handle cut_order,
         nb::handle remove_inner, nb::handle arc_tolerance, nb::handle allow_arcs, nb::handle supports_curves) {
        // Must stay in scope until the ops are built, because the part is reached through p in the
        // calls below.
        ops_part::PartArg p;
        ops_part::take_part_arg("part", part, p);
        const ContourSpec s = spec_from(offset_mm, cut_side, overcut, cut_order, remove_inner, arc_tolerance,
                                        allow_arcs, supports_curves);
        // Called only for its effect on the part, so it has to come before all_faces reads that
        // part.
        args::default_face(*p.part);
        const auto face = ops::assembly::contour::all_faces(*p.part);
        // The fields are passed by position, and the last two both come from bool_arg, so swapping
        // them would still compile.
        auto r = ops::assembly::contour::assemble_contour(face, s.offset_mm, s.cut_side, s.overcut, s.cut_order,
                                                          s.remove_inner, s.arc_tolerance, s.allow_arcs,
                                                          s.supports_curves);
        return args::ops_result(std::move(r.ops));
      },
      nb::arg("part").none(), TOLVIK_CONTOUR_ARGS,
      nb::sig("def contour(part, " TOLVIK_CONTOUR_PARAMS));

  nb::class_<ContourSpec> cls(m, "ContourSpec",
                              "Parameters of the contour assembler.\n\n"
                              "Wrap it in an Assembler to run it through the assembler interface.");
  cls.def(
         "__init__",
         [](ContourSpec* self, nb::handle offset_mm, nb::handle cut_side, nb::handle overcut, nb::handle cut_order,
            nb::handle remove_inner, nb::handle arc_tolerance, nb::handle allow_arcs, nb::handle supports_curves) {
           // nanobind hands over raw storage, so the spec is constructed in place. spec_from
           // finishes first, and if it throws nothing has been built in self.
           new (self) ContourSpec(spec_from(offset_mm, cut_side, overcut, cut_order, remove_inner, arc_tolerance,
                                            allow_arcs, supports_curves));
         },
         TOLVIK_CONTOUR_ARGS, nb::sig("def __init__(self, " TOLVIK_CONTOUR_PARAMS))
      .def_ro("offset_mm", &ContourSpec::offset_mm, "Total path offset in mm.")
      .def_ro("cut_side", &ContourSpec::cut_side, "One of \"outside\", \"inside\" or \"centerline\".")
      .def_ro("overcut", &ContourSpec::overcut, "Overcut distance past the start point in mm.")
      .def_ro("cut_order", &ContourSpec::cut_order, "One of \"inside_outside\" or \"outside_inside\".")
      .def_ro("remove_inner", &ContourSpec::remove_inner, "Remove inner (hole) contours.")
      .def_ro("arc_tolerance", &ContourSpec::arc_tolerance,
              "Fitting tolerance in mm; arcs and Béziers are fitted when above 0.")
      .def_ro("allow_arcs", &ContourSpec::allow_arcs, "Fit arcs when the tolerance is above 0.")
      .def_ro("supports_curves", &ContourSpec::supports_curves, "Keep Bézier curves when the tolerance is above 0.");
  args::finish_spec_class(m, cls, "ContourSpec", "tolvik.ops.assembly.contour");
}

}  // namespace tolvik::py

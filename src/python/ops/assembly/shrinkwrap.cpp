// tolvik.ops.assembly.shrinkwrap: the shrinkwrap function and ShrinkwrapSpec.
#include "ops/assembly/shrinkwrap.hpp"

#include <nanobind/stl/string.h>

#include "lib/error.hpp"
#include "python/bind/module.hpp"
#include "python/ops/assembly/common.hpp"
#include "python/ops/part/part_bind.hpp"

namespace tolvik::py {

namespace {

using ops::assembly::shrinkwrap::ShrinkwrapSpec;
namespace args = assembly_args;

// Signature text shared by the function and the constructor through literal joining. It holds the
// closing parenthesis, so the text before it must open one. The defaults are only shown here and
// must be changed together with those in TOLVIK_SHRINKWRAP_ARGS, which take effect.
#define TOLVIK_SHRINKWRAP_PARAMS \
  "gravity=0.1, offset_mm=0.0, cut_side='centerline', arc_tolerance=0.0, allow_arcs=True, supports_curves=False)"

// The defaults that calls really use, in the order of the lambdas' parameters. none() lets None
// through to the argument readers, which would otherwise be stopped at the overload match.
#define TOLVIK_SHRINKWRAP_ARGS                                                                          \
  nb::arg("gravity").none() = 0.1, nb::arg("offset_mm").none() = 0.0,                                   \
  nb::arg("cut_side").none() = "centerline", nb::arg("arc_tolerance").none() = 0.0,                     \
  nb::arg("allow_arcs").none() = true, nb::arg("supports_curves").none() = false

// Used by both the function and the class, so the two accept the same values. The arguments are
// read one after another, and the first bad one ends the call.
ShrinkwrapSpec spec_from(nb::handle gravity, nb::handle offset_mm, nb::handle cut_side, nb::handle arc_tolerance,
                         nb::handle allow_arcs, nb::handle supports_curves) {
  ShrinkwrapSpec s;
  s.gravity = args::float_arg("gravity", gravity);
  s.offset_mm = args::float_arg("offset_mm", offset_mm);
  s.cut_side = args::cut_side_arg(cut_side);
  s.arc_tolerance = args::float_arg("arc_tolerance", arc_tolerance);
  s.allow_arcs = args::bool_arg("allow_arcs", allow_arcs);
  s.supports_curves = args::bool_arg("supports_curves", supports_curves);
  return s;
}

}  // namespace

void fill_ops_assembly_shrinkwrap(nb::module_& assembly) {
  nb::module_ m = args::child_module(assembly, "shrinkwrap");
  def(
      m, "shrinkwrap",
      [](nb::handle part, nb::handle gravity, nb::handle offset_mm, nb::handle cut_side, nb::handle arc_tolerance,
         nb::handle allow_arcs, nb::handle supports_curves) {
        // Declared outside the call because the image and the size are read through it until the
        // assembler returns.
        ops_part::PartArg p;
        ops_part::take_part_arg("part", part, p);
        const ShrinkwrapSpec s = spec_from(gravity, offset_mm, cut_side, arc_tolerance, allow_arcs, supports_curves);
        // Must come before image_source is dereferenced in the next statement. As the spec is read
        // first, a bad parameter is reported ahead of a missing image.
        if (!p.part->image_source) throw lib::ValueError(ops::assembly::shrinkwrap::kNoImage);
        auto r = ops::assembly::shrinkwrap::assemble_shrinkwrap(*p.part->image_source, s.cut_side, s.allow_arcs,
                                                                p.part->size_mm, s.gravity, s.offset_mm,
                                                                s.arc_tolerance, s.supports_curves);
        // Takes only the commands out of the assembler's result, by move.
        return args::ops_result(std::move(r.ops));
      },
      nb::arg("part").none(), TOLVIK_SHRINKWRAP_ARGS, nb::sig("def shrinkwrap(part, " TOLVIK_SHRINKWRAP_PARAMS));

  nb::class_<ShrinkwrapSpec> cls(m, "ShrinkwrapSpec",
                                 "Parameters of the shrinkwrap assembler.\n\n"
                                 "Wrap it in an Assembler to run it through the assembler interface.");
  cls.def(
         "__init__",
         [](ShrinkwrapSpec* self, nb::handle gravity, nb::handle offset_mm, nb::handle cut_side,
            nb::handle arc_tolerance, nb::handle allow_arcs, nb::handle supports_curves) {
           // nanobind hands over raw storage, so the spec is built in place. spec_from runs before
           // the construction, and if it throws no half-made object is left.
           new (self)
               ShrinkwrapSpec(spec_from(gravity, offset_mm, cut_side, arc_tolerance, allow_arcs, supports_curves));
         },
         TOLVIK_SHRINKWRAP_ARGS, nb::sig("def __init__(self, " TOLVIK_SHRINKWRAP_PARAMS))
      .def_ro("gravity", &ShrinkwrapSpec::gravity)
      .def_ro("offset_mm", &ShrinkwrapSpec::offset_mm)
      .def_ro("cut_side", &ShrinkwrapSpec::cut_side)
      .def_ro("arc_tolerance", &ShrinkwrapSpec::arc_tolerance)
      .def_ro("allow_arcs", &ShrinkwrapSpec::allow_arcs)
      .def_ro("supports_curves", &ShrinkwrapSpec::supports_curves);
  args::finish_spec_class(m, cls, "ShrinkwrapSpec", "tolvik.ops.assembly.shrinkwrap");
}

}  // namespace tolvik::py

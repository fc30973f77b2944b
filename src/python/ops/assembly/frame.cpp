// tolvik.ops.assembly.frame: the frame function and FrameSpec.
#include "ops/assembly/frame.hpp"

#include <nanobind/stl/string.h>

#include "python/bind/module.hpp"
#include "python/ops/assembly/common.hpp"
#include "python/ops/part/part_bind.hpp"

namespace tolvik::py {

namespace {

using ops::assembly::frame::FrameSpec;
namespace args = assembly_args;

// Binds the frame assembler to Python as a function and as a FrameSpec class, both of which read
// their arguments through spec_from. The function works from the part's size alone and gathers no
// faces, then returns just the ops. The class stores the two converted values and runs nothing
// itself.
FrameSpec spec_from(nb::handle offset_mm, nb::handle cut_side) {
  FrameSpec s;
  s.offset_mm = args::float_arg("offset_mm", offset_mm);
  s.cut_side = args::cut_side_arg(cut_side);
  return s;
}

}  // namespace

void fill_ops_assembly_frame(nb::module_& assembly) {
  nb::module_ m = args::child_module(assembly, "frame");
  // The two defaults are written in the argument list and again in the signature text, both here
  // and for __init__ below, so a new default needs all four places changed.
  def(
      m, "frame",
      [](nb::handle part, nb::handle offset_mm, nb::handle cut_side) {
        ops_part::PartArg p;
        ops_part::take_part_arg("part", part, p);
        const FrameSpec s = spec_from(offset_mm, cut_side);
        // The core takes the cut side first and the offset last, the reverse of the Python
        // signature.
        return args::ops_result(ops::assembly::frame::assemble_frame(s.cut_side, p.part->size_mm, s.offset_mm).ops);
      },
      nb::arg("part").none(), nb::arg("offset_mm").none() = 0.0, nb::arg("cut_side").none() = "centerline",
      nb::sig("def frame(part, offset_mm=0.0, cut_side='centerline')"));

  nb::class_<FrameSpec> cls(m, "FrameSpec",
                            "Parameters of the frame assembler.\n\n"
                            "Wrap it in an Assembler to run it through the assembler interface.");
  cls.def(
         "__init__",
         [](FrameSpec* self, nb::handle offset_mm, nb::handle cut_side) {
           new (self) FrameSpec(spec_from(offset_mm, cut_side));
         },
         nb::arg("offset_mm").none() = 0.0, nb::arg("cut_side").none() = "centerline",
         nb::sig("def __init__(self, offset_mm=0.0, cut_side='centerline')"))
      .def_ro("offset_mm", &FrameSpec::offset_mm, "Total path offset in mm.")
      .def_ro("cut_side", &FrameSpec::cut_side, "One of \"outside\", \"inside\" or \"centerline\".");
  args::finish_spec_class(m, cls, "FrameSpec", "tolvik.ops.assembly.frame");
}

}  // namespace tolvik::py

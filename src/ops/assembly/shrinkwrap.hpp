#pragma once
// The shrinkwrap assembler: one closed outline pulled tightly around the
// non-zero pixels of a part's image, mapped to millimetres, offset to one
// side and optionally refitted, in one vector-outline section.
#include <any>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "ops/assembly/mod.hpp"

namespace tolvik::ops::assembly::shrinkwrap {

struct ShrinkwrapResult {
  Ops ops;
  ToolPose start;
  ToolPose end;
};

// Reads the whole image once; throws the ContourError TolvikError for a
// non-positive size, a source that cannot give a full buffer, or no hull.
ShrinkwrapResult assemble_shrinkwrap(part::image_source::ImageSource& image, std::string_view cut_side,
                                     bool allow_arcs, std::pair<double, double> size_mm, double gravity,
                                     double offset_mm, double arc_tolerance, bool supports_curves);

// "[hull] shrinkwrap face={} size_mm={} gravity={}\n", written to standard
// error by assemble when TOLVIK_HULL_TRACE is set.
std::string trace_line(std::string_view face_id, std::pair<double, double> size_mm, double gravity);

struct ShrinkwrapSpec final : Assembler {
  double gravity = 0.1;
  double offset_mm = 0.0;
  std::string cut_side = "centerline";
  double arc_tolerance = 0.0;
  bool allow_arcs = true;
  bool supports_curves = false;

  AssembleResult assemble(AssembleCtx& ctx) const override;
  bool is_scalable() const override { return false; }
  const char* name() const override { return "shrinkwrap"; }
  std::unique_ptr<Assembler> boxed_clone() const override { return std::make_unique<ShrinkwrapSpec>(*this); }
  std::any as_any() const override { return this; }

  friend bool operator==(const ShrinkwrapSpec& a, const ShrinkwrapSpec& b);
};

// The error text of a part without an image, under the interface and from Python.
inline constexpr const char* kNoImage = "Part has no image \u2014 set part.image before calling shrinkwrap";

}  // namespace tolvik::ops::assembly::shrinkwrap

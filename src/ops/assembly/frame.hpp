#pragma once
// The frame assembler: the rectangle of the part's size, optionally offset
// outward or inward, in one vector-outline section.
#include <any>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "ops/assembly/mod.hpp"

namespace tolvik::ops::assembly::frame {

struct FrameResult {
  Ops ops;
  ToolPose start;
  ToolPose end;
};

// Throws the ContourError TolvikError for a non-positive width or height.
FrameResult assemble_frame(std::string_view cut_side, std::pair<double, double> size_mm, double offset_mm);

struct FrameSpec final : Assembler {
  double offset_mm = 0.0;
  std::string cut_side = "centerline";

  AssembleResult assemble(AssembleCtx& ctx) const override;
  bool is_scalable() const override { return true; }
  const char* name() const override { return "frame"; }
  std::unique_ptr<Assembler> boxed_clone() const override { return std::make_unique<FrameSpec>(*this); }
  std::any as_any() const override { return this; }

  friend bool operator==(const FrameSpec& a, const FrameSpec& b);
};

}  // namespace tolvik::ops::assembly::frame

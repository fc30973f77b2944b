#pragma once
// The contour assembler: a face's closed outlines offset to one side of the
// line, ordered holes first (or last), overcut, optionally refitted, in one
// vector-outline section. Also the cut-side rule, the section wrapper and the
// assemble frame that the shrinkwrap and frame assemblers share with it.
#include <any>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "geo/geometry.hpp"
#include "ops/assembly/mod.hpp"

namespace tolvik::ops::assembly {

// The failure of the outline assemblers for a part of no usable size.
inline constexpr const char* kInvalidSize = "Part has invalid or zero size";

// Total offsets of this size or less are no offset.
inline constexpr double kMinOffsetMm = 1e-6;

// `ops` unchanged when empty, else a new Ops holding a VectorOutline section
// start named `name`, the commands of `ops`, and the section end.
Ops wrap_vector_outline(const Ops& ops, const std::string& name);

// What the generator of an outline assembler hands to the frame: its Ops and
// the polygons of its path (for material effects; empty when it has none).
struct OutlineOutput {
  Ops ops;
  std::vector<geo::Polygon> polygons;
};
// Success, or an error text returned as is (a failed precondition).
using OutlineGenerated = std::variant<OutlineOutput, std::string>;

// The common frame of assemble for the outline assemblers: opening progress,
// cancellation before and after the generator, the hand-over to the tracelet,
// the contour's material effects when `with_effects`, closing progress. A
// TolvikError (or a refused caller number) of the generator becomes its text.
AssembleResult assemble_outline(AssembleCtx& ctx, std::string_view name,
                                const std::function<OutlineGenerated()>& generate, bool with_effects);

}  // namespace tolvik::ops::assembly

namespace tolvik::ops::assembly::contour {

// The signed offset of closed outlines: "inside" (ASCII case-insensitive)
// gives -offset, "outside" gives offset, anything else 0.
double compute_total_offset(std::string_view cut_side, double offset_mm);

// Ops of the geometry; with tolerance > 0 first refitted with arcs and/or
// Beziers, or flattened to lines when neither is allowed.
Ops ops_from_geo(const geo::Geometry& geometry, bool allow_arcs, bool supports_curves, double tolerance);

struct ContourResult {
  Ops ops;
  ToolPose start;
  ToolPose end;
  std::vector<geo::Polygon> polygons;
};

// Every face of the part as one face, in face-id order: a part read from a
// drawing of many shapes holds one shape per face, and cutting the part cuts
// them all. No geometry when no face has one.
part::part::FaceState all_faces(const part::part::Part& part);

// Reads only the face's geometry.
ContourResult assemble_contour(const part::part::FaceState& face, double offset_mm, std::string_view cut_side,
                               double overcut, std::string_view cut_order, bool remove_inner, double arc_tolerance,
                               bool allow_arcs, bool supports_curves);

struct ContourSpec final : Assembler {
  double offset_mm = 0.0;
  std::string cut_side = "centerline";
  double overcut = 0.0;
  std::string cut_order = "inside_outside";
  bool remove_inner = false;
  double arc_tolerance = 0.0;
  bool allow_arcs = true;
  bool supports_curves = false;

  AssembleResult assemble(AssembleCtx& ctx) const override;
  bool is_scalable() const override { return true; }
  const char* name() const override { return "contour"; }
  std::unique_ptr<Assembler> boxed_clone() const override { return std::make_unique<ContourSpec>(*this); }
  std::any as_any() const override { return this; }

  // Every field; floats exactly (a NaN field is unequal to itself).
  friend bool operator==(const ContourSpec& a, const ContourSpec& b);
};

}  // namespace tolvik::ops::assembly::contour

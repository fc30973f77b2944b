#pragma once
// The assembler interface every toolpath generator implements, its per-face
// context, the node output it feeds and the common frame of assemble.
#include <any>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "ops/assembly/tracelet.hpp"
#include "ops/callbacks.hpp"
#include "ops/cut/tool_pose.hpp"
#include "ops/material/effect.hpp"
#include "ops/part/image_source.hpp"
#include "ops/part/part.hpp"

namespace tolvik::ops::assembly {

enum class AssemblyWarningKind : std::uint8_t { FaceFailed = 0, RegionFailed = 1 };

struct AssemblyWarning {
  AssemblyWarningKind kind = AssemblyWarningKind::FaceFailed;
  std::string face_id;
  std::optional<std::size_t> region;
  std::string detail;
};

struct BurnParams {
  double wavelength_nm = 0.0;
  double max_power_watts = 0.0;
  std::pair<double, double> spot_size_mm{0.0, 0.0};
  double scan_speed_mm_per_s = 0.0;
};

struct AssembleCtx {
  std::string face_id;
  part::part::FaceState* face = nullptr;
  std::optional<std::pair<geo::Polygon, geo::Polygons>> region;
  Tracelet* tracelet = nullptr;
  const State* state = nullptr;
  Callbacks* callbacks = nullptr;
  std::vector<AssemblyWarning>* warnings = nullptr;
  std::vector<material::MaterialEffect>* effects = nullptr;
  std::pair<double, double> size_mm{0.0, 0.0};
  std::optional<std::pair<double, double>> pixels_per_mm;
  const part::image_source::ImageSource* image_source = nullptr;
  BurnParams burn;
};

struct AssemblyOutput {
  Ops ops;
  std::vector<AssemblyWarning> warnings;
  bool is_scalable = false;
  std::optional<std::vector<material::MaterialEffect>> material_effects;
  std::optional<std::vector<geo::Polygon>> cleared_fragments;
  std::optional<std::pair<double, double>> source_dimensions;
  ToolPose start;
  ToolPose end;

  AssemblyOutput() = default;
  // Shares the command list; the copy gets a fresh time-estimate cache.
  AssemblyOutput(const AssemblyOutput& other);
  AssemblyOutput& operator=(const AssemblyOutput& other);
  AssemblyOutput(AssemblyOutput&&) = default;
  AssemblyOutput& operator=(AssemblyOutput&&) = default;
};

using Poses = std::pair<ToolPose, ToolPose>;
// Success: the start and end poses; failure: an error text ("cancelled" for
// cancellation, which the compute stage treats apart from every other text).
using AssembleResult = std::variant<Poses, std::string>;

inline constexpr std::string_view CANCELLED = "cancelled";

class Assembler {
 public:
  virtual ~Assembler() = default;
  virtual AssembleResult assemble(AssembleCtx& ctx) const = 0;
  virtual bool is_scalable() const = 0;
  virtual const char* name() const = 0;
  virtual std::optional<AssemblyOutput> restore_cache(const AssemblyOutput& cached) const { return cached; }
  virtual std::optional<AssemblyOutput> store_cache(const AssemblyOutput& produced) const { return produced; }
  virtual std::unique_ptr<Assembler> boxed_clone() const = 0;
  // The spec itself (a pointer to the concrete type) for down-casting.
  virtual std::any as_any() const = 0;
};

// Frame step 6: appends a generator's whole output to the tracelet, moves the
// tracelet's position to its last moving command and takes its last move-to
// point, then flushes once.
void hand_over(Tracelet& tracelet, const Ops& generated);

}  // namespace tolvik::ops::assembly

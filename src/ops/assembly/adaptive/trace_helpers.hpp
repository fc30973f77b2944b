#pragma once
// The metadata adaptive clearing records in its trace: span attributes, and
// the meta maps of its init, move, resume and exit events.
#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "geo/algo/medial_axis.hpp"
#include "geo/types.hpp"
#include "ops/assembly/adaptive/resume.hpp"
#include "ops/assembly/adaptive/clearing_params.hpp"
#include "ops/assembly/adaptive/tool.hpp"
#include "ops/assembly/adaptive/wallhug.hpp"
#include "ops/assembly/tracelet.hpp"
#include "ops/part/part.hpp"
#include "trace/records.hpp"

namespace tolvik::ops::assembly::adaptive::trace_helpers {

using geo::Point3;
using geo::Polygon;
using geo::Polygons;
using part::cleared_area::ClearedArea;
using part::part::FaceState;
using trace::MetaMap;

using RouteDetails = std::array<std::uint8_t, 4>;

MetaMap build_attrs(const AdaptiveClearingSpec& spec, const Polygon& boundary, const Polygons& islands,
                    const Polygons& seeds, const geo::algo::medial_axis::MedialAxis* axis);
MetaMap init_meta(const ClearedArea& cleared, const FaceState& face);
// Packed: one of these per step.
EventMeta cut_meta(const tool::Tool& tool, const ClearedArea& cleared, const FaceState& face, std::uint32_t iters,
                   double eng_angle, double eng_area, double eng_chord, double cut_area, double iteration_angle);
// The wall-hug points are kept flat (EventMeta's point list): every resume
// records all of them.
EventMeta resume_exit_meta(const ClearedArea& cleared, const FaceState& face, const resume::Reasons& reasons,
                           const resume::Details& details, const RouteDetails& route_details, Point3 resume_point,
                           const resume::Candidates& candidates,
                           std::vector<std::pair<double, double>> wall_hug_points,
                           const std::vector<std::uint32_t>& segment_counts,
                           std::optional<std::uint8_t> resume_source, std::optional<std::uint8_t> route_source);
void emit_exit(Tracelet& tracelet, const tool::Tool& tool, Point3 prev, const ClearedArea& cleared,
               const FaceState& face, const resume::Reasons& reasons, const resume::Details& details,
               const RouteDetails& route_details, Point3 resume_point, const resume::Candidates& candidates,
               const wallhug::WallHugTracker& tracker);

// The (x, y) of each pose, in order.
std::vector<std::pair<double, double>> xy_of(const std::vector<ToolPose>& poses);

}  // namespace tolvik::ops::assembly::adaptive::trace_helpers

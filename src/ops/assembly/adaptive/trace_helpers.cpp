/*
 * Turns the state of a clearing run into trace metadata. Small wrappers build nested values, which
 * the builders gather either into keyed maps or, for the frequent cut record, into a packed row
 * with a fixed layout. Exit events go through the same builder as resumes, and emit_exit then
 * appends the finished event to the tracelet. Apart from that append, the functions only read the
 * state passed to them.
 */
#include "ops/assembly/adaptive/trace_helpers.hpp"

#include <limits>

#include "ops/assembly/trace_utils.hpp"

namespace tolvik::ops::assembly::adaptive::trace_helpers {

namespace {

MetaValue f64(double v) { return MetaValue{v}; }
MetaValue u32(std::uint32_t v) { return MetaValue{v}; }
MetaValue list(std::vector<MetaValue> v) { return MetaValue{std::move(v)}; }

MetaValue point3(const Point3& p) { return list({f64(p.x), f64(p.y), f64(p.z)}); }

// Each byte becomes a u32 entry, so the list keeps the array's length and order.
template <std::size_t N>
MetaValue bytes(const std::array<std::uint8_t, N>& b) {
  std::vector<MetaValue> out;
  out.reserve(N);
  for (std::uint8_t v : b) out.push_back(u32(v));
  return list(std::move(out));
}

// The remaining area is measured against the face's stock region, so both the cleared area and the
// face must be current when this runs.
void insert_areas(MetaMap& m, const ClearedArea& cleared, const FaceState& face) {
  meta_insert_f64(m, "total_area", cleared.total_area());
  meta_insert_f64(m, "remaining_area", cleared.remaining_area(face.stock_region));
}

}  // namespace

std::vector<std::pair<double, double>> xy_of(const std::vector<ToolPose>& poses) {
  std::vector<std::pair<double, double>> out;
  out.reserve(poses.size());
  for (const ToolPose& p : poses) out.emplace_back(p.pos.x, p.pos.y);
  return out;
}

MetaMap build_attrs(const AdaptiveClearingSpec& spec, const Polygon& boundary, const Polygons& islands,
                    const Polygons& seeds, const geo::algo::medial_axis::MedialAxis* axis) {
  MetaMap m;
  meta_insert_f64(m, "tool_radius", spec.tool_radius);
  m["boundary"] = polygon_to_meta(boundary);
  m["islands"] = list(polygon_to_meta(islands));
  m["seeds"] = list(polygon_to_meta(seeds));
  // Without an axis the mat_ keys are absent, not empty, so a reader must test for them.
  if (axis) {
    std::vector<MetaValue> nodes, clearances, edges;
    nodes.reserve(axis->nodes.size());
    clearances.reserve(axis->nodes.size());
    for (const auto& n : axis->nodes) {
      nodes.push_back(list({f64(n.position.x), f64(n.position.y)}));
      // Clearances run parallel to the nodes: entry i belongs to node i. Edges and the root refer
      // to nodes by the same index, so the node order must not change here.
      clearances.push_back(f64(n.clearance));
    }
    edges.reserve(axis->edges.size());
    for (const auto& [a, b] : axis->edges)
      edges.push_back(list({u32(static_cast<std::uint32_t>(a)), u32(static_cast<std::uint32_t>(b))}));
    m["mat_nodes"] = list(std::move(nodes));
    m["mat_clearances"] = list(std::move(clearances));
    m["mat_edges"] = list(std::move(edges));
    meta_insert_u32(m, "mat_root", static_cast<std::uint32_t>(axis->root));
  }
  return m;
}

MetaMap init_meta(const ClearedArea& cleared, const FaceState& face) {
  MetaMap m;
  insert_areas(m, cleared, face);
  return m;
}

EventMeta cut_meta(const tool::Tool& tool, const ClearedArea& cleared, const FaceState& face, std::uint32_t iters,
                   double eng_angle, double eng_area, double eng_chord, double cut_area, double iteration_angle) {
  // One per step: packed, in key order.
  using T = MetaLayout::Type;
  // Built once and shared by all later calls. The values in the return statement are matched to
  // these keys by position alone, so a key added or moved here needs the same change there.
  static const MetaLayout layout{{{"cut_area", T::F64},
                                  {"eng_angle", T::F64},
                                  {"eng_area", T::F64},
                                  {"eng_chord", T::F64},
                                  {"iteration_angle", T::F64},
                                  {"iters", T::U32},
                                  {"predicted_angle", T::F64},
                                  {"remaining_area", T::F64},
                                  {"smoothed_heading", T::F64},
                                  {"total_area", T::F64}}};
  const double total = cleared.total_area();
  const double remaining = cleared.remaining_area(face.stock_region);
  // iters travels as a double like its neighbours, though its column is U32; a double holds any
  // 32-bit count exactly. The value under predicted_angle is the raw predictor, before the clamp
  // of predicted_angle().
  return EventMeta(layout, {cut_area, eng_angle, eng_area, eng_chord, iteration_angle, static_cast<double>(iters),
                            tool.raw_predictor(), remaining, tool.smoothed_heading(), total});
}

EventMeta resume_exit_meta(const ClearedArea& cleared, const FaceState& face, const resume::Reasons& reasons,
                           const resume::Details& details, const RouteDetails& route_details, Point3 resume_point,
                           const resume::Candidates& candidates,
                           std::vector<std::pair<double, double>> wall_hug_points,
                           const std::vector<std::uint32_t>& segment_counts,
                           std::optional<std::uint8_t> resume_source, std::optional<std::uint8_t> route_source) {
  MetaMap m;
  insert_areas(m, cleared, face);
  // A source that is not given leaves its key out, which keeps it distinct from source 0.
  if (resume_source) meta_insert_u32(m, "resume_source", *resume_source);
  if (route_source) meta_insert_u32(m, "route_source", *route_source);
  m["resume_reasons"] = bytes(reasons);
  m["resume_details"] = bytes(details);
  m["route_details"] = bytes(route_details);
  m["resume_point"] = point3(resume_point);
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<MetaValue> cands;
  cands.reserve(candidates.size());
  // A missing candidate is written as a NaN point instead of being skipped, so that a position in
  // the list still names the same candidate slot.
  for (const auto& c : candidates) cands.push_back(point3(c ? *c : Point3{nan, nan, nan}));
  m["candidates"] = list(std::move(cands));
  std::vector<MetaValue> counts;
  counts.reserve(segment_counts.size());
  for (std::uint32_t c : segment_counts) counts.push_back(u32(c));
  // The counts cut the flat point list back into segments: counts of 2 and 3 mean that the first
  // two points form one segment and the next three another.
  m["wall_hug_segment_counts"] = list(std::move(counts));
  return EventMeta(std::move(m), "wall_hug_points", std::move(wall_hug_points));
}

// Records the end of the run with the same details as a resume. The tool must still hold its final
// pose, since the snapshot is taken from it here.
void emit_exit(Tracelet& tracelet, const tool::Tool& tool, Point3 prev, const ClearedArea& cleared,
               const FaceState& face, const resume::Reasons& reasons, const resume::Details& details,
               const RouteDetails& route_details, Point3 resume_point, const resume::Candidates& candidates,
               const wallhug::WallHugTracker& tracker) {
  TraceEventData ev;
  ev.kind = trace::KIND_EXIT;
  ev.tool = trace::ToolSnapshot{tool.pos.x, tool.pos.y, tool.pos.z, tool.heading, prev.x, prev.y, prev.z};
  // Points and counts both put the current segment first and then the finished ones, so they must
  // come from the same tracker state. The two empty sources leave their keys out of an exit event.
  ev.meta = resume_exit_meta(cleared, face, reasons, details, route_details, resume_point, candidates,
                             xy_of(tracker.segments.ordered_points()), tracker.segment_counts_ref(), std::nullopt,
                             std::nullopt);
  tracelet.events.push_back(std::move(ev));
}

}  // namespace tolvik::ops::assembly::adaptive::trace_helpers

/*
 * Turns a command list into float vertex buffers for a 3D scene: powered cuts, travel moves,
 * zero-power cuts and scan-line overlays. A walk over the commands keeps power, head, layer and
 * position, and appends vertices to a flat or a rotary accumulator, whichever the current layer
 * selects. After each command both accumulators record their vertex counts, so a command index
 * maps to a vertex range. Once the walk is done, the flat group is transformed by the world
 * matrix, while the rotary spans are wrapped on their cylinders and the offsets remapped to the
 * subdivided vertices.
 */
#include "ops/convert/scene.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <span>

#include "geo/algo/cylindrical.hpp"
#include "geo/shape/arc.hpp"
#include "geo/shape/bezier.hpp"
#include "image/scan.hpp"
#include "ops/container/visual.hpp"

namespace tolvik::ops::convert {

namespace {

using geo::Point3;
using std::numbers::pi;

inline constexpr double kArcResolution = 0.1;
inline constexpr double kBezierTolerance = 0.1;
// Chords all the arcs of one scene may take at full resolution (1.7 km of arc
// at 0.1 mm); past it each arc gets kMinArcChords, so that a few arcs of huge
// radius cannot fill memory a million chords at a time.
inline constexpr std::size_t kArcChordBudget = std::size_t{1} << 24;
inline constexpr std::size_t kMinArcChords = 64;
inline constexpr double kRadialOffset = 0.05;
inline constexpr float kLift = 0.01f;

// Indexes into the start and end counts of a span; counts() must list the buffers in this order.
enum Buf { kPowered = 0, kTravel = 1, kZero = 2, kOverlay = 3 };

void push_segment(std::vector<float>& buf, const Point3& a, const Point3& b) {
  buf.insert(buf.end(), {static_cast<float>(a.x), static_cast<float>(a.y), static_cast<float>(a.z),
                         static_cast<float>(b.x), static_cast<float>(b.y), static_cast<float>(b.z)});
}

// Collects one vertex group. The three counters follow the vertex counts of their buffers, and the
// spans mark which vertex ranges belong to a rotary layer and with what diameter to wrap them.
struct Accumulator {
  VertexGroupData g;
  std::uint32_t powered = 0, travel = 0, overlay = 0;
  double diameter = 0.0, axis_position = 0.0;
  bool reverse = false;
  std::optional<RotarySpan> open;
  std::vector<RotarySpan> spans;

  Accumulator(std::size_t n, bool rotary) {
    g.is_rotary = rotary;
    // One entry more than there are commands: entry i is the vertex count before command i and
    // entry i + 1 the count after it, so a command without vertices has two equal entries.
    g.powered_cmd_offsets.assign(n + 1, 0);
    g.travel_cmd_offsets.assign(n + 1, 0);
    g.overlay_cmd_offsets.assign(n + 1, 0);
  }
  std::array<std::size_t, 4> counts() const {
    return {g.powered_verts.size() / 3, g.travel_verts.size() / 3, g.zero_power_verts.size() / 3,
            g.overlay_positions.size() / 3};
  }
  bool empty() const {
    return g.powered_verts.empty() && g.travel_verts.empty() && g.zero_power_verts.empty() &&
           g.overlay_positions.empty();
  }
  void record(std::size_t i) {
    g.powered_cmd_offsets[i + 1] = static_cast<std::int32_t>(powered);
    g.travel_cmd_offsets[i + 1] = static_cast<std::int32_t>(travel);
    g.overlay_cmd_offsets[i + 1] = static_cast<std::int32_t>(overlay);
  }
};

void shrink(std::vector<float>& v) {
  if (v.capacity() > v.size() + v.size() / 8) v.shrink_to_fit();
}

void lift_z(std::vector<float>& buf) {
  for (std::size_t k = 2; k < buf.size(); k += 3) buf[k] += kLift;
}

// Wraps the spans' ranges of one position buffer (and its attributes) and
// records how each span was subdivided.
void wrap_buffer(std::vector<float>& pos, std::vector<float>* attrib, const std::vector<RotarySpan>& spans, int b,
                 std::vector<SpanSubdivision>& subs) {
  // Only ranges inside usable spans reach the output; vertices elsewhere vanish when the new
  // vector replaces the old, and remap_offsets counts on this.
  std::vector<float> out_pos, out_attrib;
  for (const RotarySpan& s : spans) {
    if (s.diameter <= 0.0 || s.end[b] <= s.start[b]) continue;
    const std::span<const float> range(pos.data() + 3 * s.start[b], 3 * (s.end[b] - s.start[b]));
    std::optional<std::span<const float>> colours;
    if (attrib) colours = std::span<const float>(attrib->data() + 4 * s.start[b], 4 * (s.end[b] - s.start[b]));
    geo::algo::cylindrical::CylinderResult r =
        geo::algo::cylindrical::transform_to_cylinder(range, s.diameter, colours, true, kRadialOffset);
    out_pos.insert(out_pos.end(), r.vertices.begin(), r.vertices.end());
    if (attrib && r.colours) out_attrib.insert(out_attrib.end(), r.colours->begin(), r.colours->end());
    subs.push_back({s.start[b], (s.end[b] - s.start[b]) / 2, std::move(r.cum_subs)});
  }
  pos = std::move(out_pos);
  if (attrib) *attrib = std::move(out_attrib);
}

bool any_span_output(const std::vector<RotarySpan>& spans) {
  for (const RotarySpan& s : spans)
    if (s.diameter > 0.0)
      for (int b = 0; b < 4; ++b)
        if (s.end[b] > s.start[b]) return true;
  return false;
}

VertexGroupData finalize_acc(Accumulator& acc, const Matrix4f& world_to_visual) {
  VertexGroupData g = std::move(acc.g);
  if (!g.is_rotary) {
    apply_transform(g.powered_verts, world_to_visual);
    apply_transform(g.travel_verts, world_to_visual);
    apply_transform(g.zero_power_verts, world_to_visual);
    apply_transform(g.overlay_positions, world_to_visual);
  } else if (any_span_output(acc.spans)) {
    std::vector<SpanSubdivision> powered, travel, zero, overlay;
    wrap_buffer(g.powered_verts, &g.powered_attrib, acc.spans, kPowered, powered);
    wrap_buffer(g.travel_verts, nullptr, acc.spans, kTravel, travel);
    wrap_buffer(g.zero_power_verts, nullptr, acc.spans, kZero, zero);
    wrap_buffer(g.overlay_positions, &g.overlay_attrib, acc.spans, kOverlay, overlay);
    // Remapping needs the subdivisions from the wraps above. Zero-power vertices have no offset
    // table, so their subdivisions are not used.
    g.powered_cmd_offsets = remap_offsets(g.powered_cmd_offsets, powered);
    g.travel_cmd_offsets = remap_offsets(g.travel_cmd_offsets, travel);
    g.overlay_cmd_offsets = remap_offsets(g.overlay_cmd_offsets, overlay);
  }
  // Lifted last, so that the shift is in the z of the output and neither the matrix nor the
  // wrapping alters it.
  lift_z(g.travel_verts);
  lift_z(g.zero_power_verts);
  for (auto* v : {&g.powered_verts, &g.powered_attrib, &g.travel_verts, &g.zero_power_verts, &g.overlay_positions,
                  &g.overlay_attrib})
    shrink(*v);
  return g;
}

// State carried from command to command. The position is kept twice: visual holds y as drawn, in
// degrees on a wrapped axis, and path holds y as a length along the surface, so that curves are
// flattened in true proportions.
struct Walk {
  const SceneSpec& spec;
  Accumulator flat, rotary;
  Accumulator* cur;
  CompiledSceneData out;
  double power = 0.0;
  std::uint32_t laser = 0;
  std::string head;
  Point3 visual{}, path{};
  bool first = true;
  bool inside = false;
  double layer_diameter = 0.0;
  std::string layer_laser;
  bool has_scanlines = false;
  std::size_t layer_begin = 0;
  geo::shape::ArcSegments arc;
  std::size_t arc_budget = kArcChordBudget;

  Walk(const SceneSpec& s, std::size_t n) : spec(s), flat(n, false), rotary(n, true), cur(&flat) {}

  bool in_rotary() const { return cur == &rotary; }
  // Degrees to length along the surface of the current rotary layer.
  double scale() const {
    if (rotary.diameter <= 0.0) return 1.0;
    // A full turn is diameter * pi long, so a diameter of 20 turned by 90 degrees gives about
    // 15.7; to_degrees undoes this.
    const double s = rotary.diameter * pi / 360.0;
    return rotary.reverse ? -s : s;
  }
  // Length along the surface back to degrees.
  double to_degrees(double y) const {
    if (rotary.diameter <= 0.0) return 0.0;
    const double d = y / (rotary.diameter * pi) * 360.0;
    return rotary.reverse ? -d : d;
  }

  // Sorts a segment by the power in force. Attributes go per vertex, hence the same row twice for
  // the two ends; zero-power segments carry neither attributes nor a count.
  void cut(const Point3& a, const Point3& b) {
    if (power > 0.0) {
      push_segment(cur->g.powered_verts, a, b);
      const float row[4] = {static_cast<float>(power), static_cast<float>(laser), 0.0f, 1.0f};
      cur->g.powered_attrib.insert(cur->g.powered_attrib.end(), row, row + 4);
      cur->g.powered_attrib.insert(cur->g.powered_attrib.end(), row, row + 4);
      cur->powered += 2;
    } else {
      push_segment(cur->g.zero_power_verts, a, b);
    }
  }
  void cut_back_to_degrees(Point3 a, Point3 b) {
    if (in_rotary()) a.y = to_degrees(a.y), b.y = to_degrees(b.y);
    cut(a, b);
  }

  // An unknown layer uid goes to the flat group with zero diameter and axis position. The
  // accumulator chosen here stays current past the layer's end, until the next start.
  void start_layer(std::size_t i, const std::string& uid) {
    // The range starts after the marker command and end_layer closes it at the index of its own
    // marker, so markers at 3 and 9 give 4 and 9.
    layer_begin = i + 1;
    const auto it = spec.layer_configs.find(uid);
    if (it == spec.layer_configs.end()) {
      flat.diameter = 0.0, flat.axis_position = 0.0, flat.reverse = false;
      layer_diameter = 0.0;
      cur = &flat;
    } else {
      const LayerConfig& c = it->second;
      Accumulator& acc = c.rotary_enabled ? rotary : flat;
      acc.diameter = c.rotary_diameter, acc.axis_position = c.axis_position, acc.reverse = c.reverse;
      cur = &acc;
      // The span starts at the present counts of all four buffers; without a positive diameter
      // none is opened, as wrapping would skip it.
      if (c.rotary_enabled && c.rotary_diameter > 0.0) {
        RotarySpan span;
        span.start = rotary.counts();
        rotary.open = span;
      }
      layer_diameter = c.rotary_diameter;
    }
    inside = true;
    has_scanlines = false;
    layer_laser.clear();
  }

  void end_layer(std::size_t i) {
    if (inside)
      out.layer_infos.push_back({layer_laser, layer_begin, i, layer_diameter, i, cur->axis_position, in_rotary(),
                                 has_scanlines, cur->reverse});
    if (cur->open) {
      RotarySpan span = *cur->open;
      span.end = cur->counts();
      span.diameter = layer_diameter;
      cur->spans.push_back(span);
      cur->open.reset();
    }
    inside = false;
  }

  void command(std::size_t i, const OpNode& node) {
    const Point3* end = node.end();
    if (end) {
      if (std::holds_alternative<cmd::QuadraticBezierTo>(node.category)) return;
      const std::optional<double> axis = container::visual_y_override(node);
      const double vy = axis.value_or(end->y);
      const bool wrap_axis = in_rotary() && axis.has_value();
      // Where the wrap applies, the override's degrees become a surface length for the path;
      // elsewhere the path takes the end point's own y.
      const double py = wrap_axis ? scale() * *axis : end->y;
      const Point3 vend{end->x, vy, end->z}, pend{end->x, py, end->z};
      std::visit(
          [&](const auto& c) {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, cmd::MoveTo>) {
              // The first positioned command has no known start, so its move is not drawn.
              if (!first) {
                push_segment(cur->g.travel_verts, visual, vend);
                cur->travel += 2;
              }
            } else if constexpr (std::is_same_v<T, cmd::LineTo>) {
              cut(visual, vend);
            } else if constexpr (std::is_same_v<T, cmd::ArcTo>) {
              // On a wrapped axis the centre offset is scaled like the end point, so that both are
              // lengths before flattening.
              const double j = wrap_axis ? c.arc->j * scale() : c.arc->j;
              const Point3 normal{0.0, 0.0, c.arc->clockwise ? -1.0 : 1.0};
              // A drained budget lowers the cap, yet not under kMinArcChords: 10 chords left still
              // allow 64.
              const std::size_t cap = std::max(kMinArcChords, std::min(geo::shape::kMaxArcSegments, arc_budget));
              geo::shape::linearize_arc_capped(pend, {c.arc->i, j, 0.0}, normal, path, kArcResolution, arc, cap);
              // Spends no more than is left, since the unsigned budget would otherwise wrap round
              // to a huge value.
              arc_budget -= std::min(arc_budget, arc.size());
              for (const auto& [a, b] : arc) cut_back_to_degrees(a, b);
            } else if constexpr (std::is_same_v<T, cmd::BezierTo>) {
              Point3 c1 = c.controls->control1, c2 = c.controls->control2;
              if (wrap_axis) c1.y *= scale(), c2.y *= scale();
              const std::vector<Point3> pts = geo::shape::bezier::linearize_bezier_segment(path, c1, c2, pend, kBezierTolerance);
              for (std::size_t k = 1; k < pts.size(); ++k) cut_back_to_degrees(pts[k - 1], pts[k]);
            } else if constexpr (std::is_same_v<T, cmd::ScanLine>) {
              const image::scan::Vec3 a{visual.x, visual.y, visual.z}, b{vend.x, vend.y, vend.z};
              const std::vector<float> runs = image::scan::extract_zero_power_segments(a, b, *c.power_values);
              cur->g.zero_power_verts.insert(cur->g.zero_power_verts.end(), runs.begin(), runs.end());
              if (!first)
                cur->overlay += static_cast<std::uint32_t>(image::scan::extract_overlay_segments(
                    a, b, *c.power_values, static_cast<std::int32_t>(laser), cur->g.overlay_positions,
                    cur->g.overlay_attrib));
              // The first head to scan names the layer's laser; later heads leave it in place.
              if (layer_laser.empty()) layer_laser = head;
              has_scanlines = true;
            }
          },
          node.category);
      first = false;
      visual = vend, path = pend;
      return;
    }
    if (const auto* p = std::get_if<cmd::SetPower>(&node.category)) {
      power = p->power;
    } else if (const auto* h = std::get_if<cmd::SetHead>(&node.category)) {
      head = *h->uid;
      auto& order = out.laser_uid_order;
      const auto it = std::find(order.begin(), order.end(), head);
      // The index is taken before the append: with two heads known, a third gets 2, the slot
      // push_back then fills.
      laser = static_cast<std::uint32_t>(it - order.begin());
      if (it == order.end()) order.push_back(head);
    } else if (const auto* ls = std::get_if<cmd::LayerStart>(&node.category)) {
      start_layer(i, ls->uid ? *ls->uid : std::string());
    } else if (std::holds_alternative<cmd::LayerEnd>(node.category)) {
      end_layer(i);
    }
  }
};

}  // namespace

void apply_transform(std::vector<float>& buffer, const Matrix4f& m) {
  // Reads the three coordinates before writing, as each row needs all of them. The matrix is
  // applied as affine, without its fourth row, and a trailing incomplete triple is left alone.
  for (std::size_t k = 0; k + 3 <= buffer.size(); k += 3) {
    const float x = buffer[k], y = buffer[k + 1], z = buffer[k + 2];
    for (int r = 0; r < 3; ++r) buffer[k + r] = m[r][0] * x + m[r][1] * y + m[r][2] * z + m[r][3];
  }
}

// Translates vertex counts from before the wrap to after it, and needs the spans in ascending
// order. With one span at 4 of 2 segments and cum {0, 3, 5}, offset 6 becomes 6, being one segment
// or three pieces in; 8 becomes 10; 4 or less becomes 0.
std::vector<std::int32_t> remap_offsets(const std::vector<std::int32_t>& offsets,
                                        const std::vector<SpanSubdivision>& spans) {
  std::vector<std::int32_t> out(offsets.size());
  for (std::size_t k = 0; k < offsets.size(); ++k) {
    const std::int64_t o = offsets[k];
    std::int64_t base = 0;  // surviving vertices before the span visited
    std::int64_t mapped = -1;
    for (const SpanSubdivision& s : spans) {
      const std::int64_t start = static_cast<std::int64_t>(s.start);
      const std::int64_t n = static_cast<std::int64_t>(s.segments);
      if (o <= start) {
        mapped = base;
        break;
      }
      if (o < start + 2 * n) {
        // Even distances sit on a segment border; the remainder keeps an odd one on the second
        // vertex of its pair.
        mapped = base + 2 * std::int64_t{s.cum[static_cast<std::size_t>((o - start) / 2)]} + (o - start) % 2;
        break;
      }
      base += 2 * std::int64_t{s.cum[static_cast<std::size_t>(n)]};
    }
    out[k] = static_cast<std::int32_t>(mapped < 0 ? base : mapped);
  }
  return out;
}

namespace {

// Reserves the flat group's line and travel buffers from a cheap count of the
// straight moves, so that they do not grow past what they hold; curves and
// scan lines, whose vertex counts the walk finds out, grow as needed.
void reserve_straight_moves(const container::Ops& ops, Accumulator& flat) {
  // The estimate ignores layers, so moves of rotary layers are counted too; shrink gives back a
  // large surplus.
  std::size_t powered = 0, zero = 0, travel = 0;
  double power = 0.0;
  for (const OpNode& node : ops.cmds()) {
    if (const auto* p = std::get_if<cmd::SetPower>(&node.category)) power = p->power;
    else if (std::holds_alternative<cmd::LineTo>(node.category)) ++(power > 0.0 ? powered : zero);
    else if (std::holds_alternative<cmd::MoveTo>(node.category)) ++travel;
  }
  flat.g.powered_verts.reserve(6 * powered);
  flat.g.powered_attrib.reserve(8 * powered);
  flat.g.zero_power_verts.reserve(6 * zero);
  flat.g.travel_verts.reserve(6 * travel);
}

}  // namespace

CompiledSceneData compile_scene_3d(const container::Ops& ops, const SceneSpec& spec) {
  const std::size_t n = ops.size();
  Walk w(spec, n);
  reserve_straight_moves(ops, w.flat);
  for (std::size_t i = 0; i < n; ++i) {
    w.command(i, ops[i]);
    // Both groups record each command, also the group not drawn to, so that its entries repeat its
    // last count instead of staying zero.
    w.flat.record(i);
    w.rotary.record(i);
  }
  if (!w.flat.empty()) w.out.groups.push_back(finalize_acc(w.flat, spec.world_to_visual));
  if (!w.rotary.empty()) w.out.groups.push_back(finalize_acc(w.rotary, spec.world_to_visual));
  // A member is not moved on return by itself; without std::move the buffers would be copied.
  return std::move(w.out);
}

}  // namespace tolvik::ops::convert

/*
 * Cuts toolpaths by regions, by a rectangle or by a gap along a path, and rebuilds the command
 * list from the pieces that survive. The region and rectangle walks drop the source's own moves
 * and carry a pen state instead, so a travel appears only where a kept piece does not start at the
 * pen. They also track the untrimmed end of the previous moving command, because the next command
 * starts there whatever was cut. A gap cut instead isolates one subpath, turns it into lines,
 * removes a stretch measured along it and splices the result back.
 */
#include "ops/transform/clip.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>
#include <variant>

#include "geo/algo/fitting.hpp"
#include "geo/algo/interp.hpp"
#include "geo/command.hpp"
#include "geo/query.hpp"
#include "geo/shape/arc.hpp"
#include "geo/shape/bezier.hpp"
#include "geo/shape/polygon.hpp"
#include "ops/convert/geometry.hpp"
#include "ops/transform/linearize.hpp"
#include "ops/transform/rebuild.hpp"
#include "ops/transform/split.hpp"

namespace tolvik::ops::transform {

namespace {

using geo::Point;
using geo::algo::Segment3D;

// Points no further apart than this in XY count as touching, both when deciding on a travel and
// when joining pieces into chains.
constexpr double kJoin = 1e-6;

Point xy(Point3 p) { return {p.x, p.y}; }
// Z is left out, so two points stacked at different heights are zero apart.
double dist_xy(Point3 a, Point3 b) { return std::hypot(a.x - b.x, a.y - b.y); }
Point3 lerp(Point3 a, Point3 b, double t) {
  return {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z)};
}

// Travel to `start` unless the pen is down within kJoin of it.
void travel_if_needed(std::vector<OpNode>& out, PenState& pen, Point3 start) {
  if (!pen.down || dist_xy(pen.last, start) > kJoin) out.push_back(OpNode::move_to(start.x, start.y, start.z));
}

// Leaves the pen down at the end of the piece, so a piece that starts there follows without a
// travel.
void emit_line(std::vector<OpNode>& out, PenState& pen, const Segment3D& s) {
  travel_if_needed(out, pen, s.first);
  out.push_back(OpNode::line_to(s.second.x, s.second.y, s.second.z));
  pen = {true, s.second};
}

// The region set with the bounds of each ring and of each run of its edges,
// slightly widened. A piece whose bounds meet no run can cross no edge, so
// the exact clip reduces to one midpoint test, with the same result.
class PreparedRegions {
 public:
  // Stores one Ring per input ring, in the same order, since inside_any indexes both lists
  // together. An empty ring gets no runs and keeps its inverted box, which meets and holds
  // nothing.
  PreparedRegions(const geo::Polygons& rings, bool keep_inside) : rings_(rings), keep_inside_(keep_inside) {
    for (const auto& ring : rings_) {
      Ring r;
      r.first_run = runs_.size();
      for (std::size_t j = 0; j < ring.size(); j += kRun) {
        Box b;
        // The end is inclusive so that neighbouring runs share a vertex and no edge falls between
        // them. A ring of 40 points gives runs over vertices 0 to 16, 16 to 32 and 32 to 40, where
        // 40 % 40 = 0 adds the closing edge.
        for (std::size_t e = j; e <= std::min(j + kRun, ring.size()); ++e) b.add(ring[e % ring.size()]);
        runs_.push_back(b.widened());
        // Built from the widened runs, so skipping a ring by its box can never skip a run that
        // would have met the segment.
        r.box.add(runs_.back());
      }
      r.last_run = runs_.size();
      boxes_.push_back(r);
    }
  }

  // Appends to `out` without clearing it. What is kept is decided in XY alone; Z only follows
  // along.
  void kept(Point3 p0, Point3 p1, std::vector<Segment3D>& out) const {
    Box seg;
    seg.add(xy(p0));
    seg.add(xy(p1));
    if (!crosses_any(seg)) {
      // The one piece (0, 1) of an uncut segment, tested at its midpoint.
      const Point mid{p0.x * 0.5 + p1.x * 0.5, p0.y * 0.5 + p1.y * 0.5};
      if (inside_any(mid) == keep_inside_) out.emplace_back(p0, p1);
      return;
    }
    // The ranges are fractions of the XY segment and apply to Z as well: with t0 = 0.25 and Z
    // going from 0 to 4, the piece starts at Z 1.
    for (const auto& [t0, t1] : geo::algo::compute_kept_t_ranges(xy(p0), xy(p1), rings_, keep_inside_))
      out.emplace_back(lerp(p0, p1, t0), lerp(p0, p1, t1));
  }

 private:
  // Edges per run. A larger value means fewer boxes to test, but wider ones that send more
  // segments to the exact clip.
  static constexpr std::size_t kRun = 16;
  struct Box {
    // Starts inverted, so the first add sets both corners. The other three are derived from x0,
    // which therefore has to be declared first.
    double x0 = std::numeric_limits<double>::infinity(), y0 = x0, x1 = -x0, y1 = -x0;
    void add(Point p) {
      x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    }
    void add(const Box& b) {
      x0 = std::min(x0, b.x0), y0 = std::min(y0, b.y0), x1 = std::max(x1, b.x1), y1 = std::max(y1, b.y1);
    }
    Box widened() const {
      // The margin grows with the coordinates, as rounding error does: a largest coordinate of 999
      // gives 1e-4. The added 1.0 keeps a margin for boxes close to the origin.
      const double m = 1e-7 * (1.0 + std::max({std::abs(x0), std::abs(y0), std::abs(x1), std::abs(y1)}));
      return {x0 - m, y0 - m, x1 + m, y1 + m};
    }
    // Boxes that merely touch count as meeting, which errs towards the exact clip.
    bool meets(const Box& b) const { return !(b.x0 > x1 || b.x1 < x0 || b.y0 > y1 || b.y1 < y0); }
    bool holds(Point p) const { return p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1; }
  };
  struct Ring {
    Box box;
    std::size_t first_run = 0, last_run = 0;
  };

  // A true result means only that a crossing is possible; false means that there is none.
  bool crosses_any(const Box& seg) const {
    for (const Ring& r : boxes_) {
      if (!r.box.meets(seg)) continue;
      for (std::size_t k = r.first_run; k < r.last_run; ++k)
        if (runs_[k].meets(seg)) return true;
    }
    return false;
  }
  // The rings act as a union: a ring nested in another does not make a hole.
  bool inside_any(Point p) const {
    for (std::size_t i = 0; i < rings_.size(); ++i)
      if (boxes_[i].box.holds(p) && geo::shape::polygon::is_point_in_polygon(rings_[i], p.x, p.y)) return true;
    return false;
  }

  // Held by reference, so the rings must outlive this object and stay unchanged while it is in
  // use.
  const geo::Polygons& rings_;
  bool keep_inside_;
  std::vector<Box> runs_;
  std::vector<Ring> boxes_;
};

// The end of the last MoveTo in the list, if any.
std::optional<Point3> last_move(const std::vector<OpNode>& cmds) {
  for (auto it = cmds.rbegin(); it != cmds.rend(); ++it)
    if (const auto* m = std::get_if<cmd::MoveTo>(&it->category)) return m->end;
  return std::nullopt;
}

// The last move is read before the list is moved away. Without one, the last move-to point is not
// set here.
void swap_in_clipped(Ops& ops, std::vector<OpNode> out) {
  const std::optional<Point3> lm = last_move(out);
  swap_in(ops, std::move(out));
  if (lm) ops.set_last_move_to(*lm);
}

// Fits one chain within `tolerance` and gives each fitted command the source's state. The chain
// must not be empty, or chain.size() - 1 would wrap around; region_walk passes two points or more.
void append_fitted(std::vector<OpNode>& out, PenState& pen, const std::vector<Point3>& chain, double tolerance,
                   const Owned<State>& state) {
  auto fitted = geo::algo::fit_points_recursive(chain, 0, chain.size() - 1, tolerance);
  if (fitted.empty()) return;
  travel_if_needed(out, pen, chain.front());
  Point3 cur = chain.front();
  for (const geo::Command& c : fitted) {
    // The travel to the chain's start has already been decided above, and may have been left out
    // because the pen is there.
    if (c.kind == geo::CommandKind::Move) continue;
    OpNode n;
    if (c.kind == geo::CommandKind::Line)
      n = OpNode::line_to(c.end.x, c.end.y, c.end.z);
    else if (c.kind == geo::CommandKind::Arc)
      n = OpNode::arc_to(c.end.x, c.end.y, c.a.x, c.a.y, c.clockwise(), c.end.z);
    else
      n = OpNode::bezier_to(c.a, c.b, c.end);
    n.state = state;
    out.push_back(std::move(n));
    cur = c.end;
  }
  pen = {true, chain.back()};
}

// Whether a curve command from `cur` lies wholly inside (arcs and cubics only).
bool curve_inside(const OpNode& node, Point3 cur, const geo::Polygons& regions) {
  if (const auto* a = std::get_if<cmd::ArcTo>(&node.category))
    return geo::shape::is_arc_inside_polygons(a->arc->clockwise, regions, xy(cur), xy(a->end),
                                              Point{a->arc->i, a->arc->j});
  // std::get throws for any other kind, so the caller has to test for an arc or a cubic first.
  const auto& b = std::get<cmd::BezierTo>(node.category);
  return geo::shape::bezier::is_bezier_inside_polygons(xy(cur), xy(b.controls->control1), xy(b.controls->control2),
                                               xy(b.end), regions);
}

// Shared core of the three region functions. An empty region set returns at once with ops
// unchanged, even when the inside is to be kept.
void region_walk(Ops& ops, const geo::Polygons& regions, bool keep_inside, bool refit, double tolerance) {
  if (regions.empty() || ops.empty()) return;
  const PreparedRegions prepared(regions, keep_inside);
  std::vector<OpNode> out;
  out.reserve(ops.size());
  std::vector<OpNode> pieces;
  std::vector<Segment3D> subs;
  Point3 cur;
  PenState pen;
  for (const OpNode& node : ops.cmds()) {
    const Point3* end = node.end();
    if (!end) {
      // State commands pass through in place even when the geometry around them is cut away, so
      // later pieces still run under the right settings.
      out.push_back(node);
      continue;
    }
    const std::size_t kind = node.category.index();
    // The move itself is not copied. Lifting the pen makes the next kept piece bring its own
    // travel, so moves that lead to nothing disappear.
    if (kind == 0) {
      cur = *end;
      pen.down = false;
      continue;
    }
    // Marks where this command's output begins, so that carry_state is given the start of just
    // those nodes.
    const std::size_t before_node = out.size();
    if (const auto* s = std::get_if<cmd::ScanLine>(&node.category)) {
      subs.clear();
      prepared.kept(cur, s->end, subs);
      // Raster passes stay scan lines with a slice of their bytes, so they must not reach the
      // linearising branch below.
      pen = append_clipped_scanline(out, cur, s->end, *s->power_values, subs, pen);
      carry_state(out, before_node, node);
      cur = *end;
      continue;
    }
    const bool curve = std::holds_alternative<cmd::ArcTo>(node.category) ||
                       std::holds_alternative<cmd::BezierTo>(node.category);
    // A curve wholly inside is copied as it is, which spares it the round trip through chords and
    // fitting. This holds only when the inside is kept, as it is for the one caller that sets
    // refit.
    if (refit && curve && curve_inside(node, cur, regions)) {
      travel_if_needed(out, pen, cur);
      out.push_back(node);
      pen = {true, *end};
      cur = *end;
      continue;
    }
    pieces.clear();
    append_linearized(node, cur, pieces);
    subs.clear();
    Point3 from = cur;
    for (const OpNode& p : pieces) {
      const Point3* pe = p.end();
      if (!pe) continue;
      // Pieces of a curve to be refitted are gathered until the whole curve has been walked,
      // because the fit needs complete chains. Others are emitted at once.
      if (refit && curve) {
        prepared.kept(from, *pe, subs);
      } else {
        const std::size_t before = subs.size();
        prepared.kept(from, *pe, subs);
        for (std::size_t i = before; i < subs.size(); ++i) emit_line(out, pen, subs[i]);
        // Takes the emitted pieces off again, so they are not emitted a second time with the next
        // chord.
        subs.resize(before);
      }
      from = *pe;
    }
    // A curve that leaves the region and comes back yields separate chains, each fitted on its own
    // and reached by its own travel.
    if (refit && curve)
      for (const auto& chain : build_chains(subs))
        if (chain.size() >= 2) append_fitted(out, pen, chain, tolerance, node.state);
    carry_state(out, before_node, node);
    cur = *end;
  }
  swap_in_clipped(ops, std::move(out));
}

// Fewer than three points enclose no area. If no ring is left, region_walk sees an empty set and
// changes nothing.
geo::Polygons rings_of_three(const geo::Polygons& regions) {
  geo::Polygons kept;
  for (const auto& r : regions)
    if (r.size() > 2) kept.push_back(r);
  return kept;
}

Point3 end_or_origin(const OpNode& n) {
  const Point3* e = n.end();
  return e ? *e : Point3{};
}

}  // namespace

// Cuts one scan line into the given pieces, which must lie on p0 to p1 and run in that direction.
// The pen is passed by value, so the caller has to store the returned one.
PenState append_clipped_scanline(std::vector<OpNode>& out, Point3 p0, Point3 p1, const std::vector<std::uint8_t>& bytes,
                                 std::span<const Segment3D> pieces, PenState pen) {
  const double n = static_cast<double>(bytes.size());
  const Point3 d{p1.x - p0.x, p1.y - p0.y, p1.z - p0.z};
  const double l2 = d.x * d.x + d.y * d.y + d.z * d.z;
  auto param = [&](Point3 p) {
    const double t = ((p.x - p0.x) * d.x + (p.y - p0.y) * d.y + (p.z - p0.z) * d.z) / l2;
    // Rounding can put a piece's end slightly outside the pass; clamping keeps the byte range
    // within the data.
    return std::clamp(t, 0.0, 1.0);
  };
  for (const auto& [a, b] : pieces) {
    double t0 = 0.0, t1 = 1.0;
    // A pass of almost no length cannot be divided by l2, so its piece keeps the full range and
    // all the bytes.
    if (l2 > 1e-9) {
      t0 = param(a);
      t1 = param(b);
    }
    // Skips a piece that ends in the byte cell where it starts. With 10 bytes over X 0 to 10, a
    // piece from 2.1 to 2.9 floors to 2 and 2 and is dropped, while 2.5 to 7.5 gives 2 and 7 and
    // stays. An empty byte list drops every piece.
    if (std::floor(t1 * n) <= std::floor(t0 * n)) continue;
    travel_if_needed(out, pen, a);
    out.push_back(OpNode::scan_to(b.x, b.y, b.z, geo::algo::interp::slice_scanline_data(bytes, t0, t1)));
    pen = {true, b};
  }
  return pen;
}

// Joins pieces that follow one another. Only the latest chain is looked at, so input order
// matters: 0 to 1, 1 to 2 and 5 to 6 give the chains {0, 1, 2} and {5, 6}.
std::vector<std::vector<Point3>> build_chains(std::span<const Segment3D> pieces) {
  std::vector<std::vector<Point3>> chains;
  for (const auto& [a, b] : pieces) {
    if (!chains.empty() && dist_xy(chains.back().back(), a) <= kJoin)
      chains.back().push_back(b);
    else
      chains.push_back({a, b});
  }
  return chains;
}

// Nothing is refitted here, so curves come out as line segments even where they lie wholly inside.
void clip_to_regions(Ops& ops, const geo::Polygons& regions, double) {
  region_walk(ops, rings_of_three(regions), true, false, 0.0);
}

// Rings are passed on unfiltered. Once there is any region, curves become lines even where no
// region touches them.
void subtract_regions(Ops& ops, const geo::Polygons& regions) { region_walk(ops, regions, false, false, 0.0); }

void clip_ops_to_regions(Ops& ops, const geo::Polygons& regions, double tolerance) {
  region_walk(ops, rings_of_three(regions), true, true, tolerance);
}

// Leaves the source untouched and returns a new sequence. It follows the same pen rules as
// region_walk, but each segment gives at most one piece, as a rectangle is convex.
Ops clip_rect(const Ops& ops, const geo::Rect& rect) {
  std::vector<OpNode> out;
  std::vector<OpNode> pieces;
  Point3 cur;
  PenState pen;
  std::optional<Point3> last_travel;
  auto clip = [&](Point3 p0, Point3 p1) -> std::optional<Segment3D> {
    auto kept = geo::algo::clip_line_segment_with_rect_2d(xy(p0), xy(p1), rect);
    if (!kept) return std::nullopt;
    const double dx = p1.x - p0.x, dy = p1.y - p0.y, d2 = dx * dx + dy * dy;
    // The 2D clip loses Z, so it is recovered by projecting the cut point onto the segment. From
    // (0,0,0) to (10,0,5), a cut at X 4 gives 5 * 40 / 100 = 2. A segment with no XY length keeps
    // the Z of its start.
    auto z_at = [&](Point q) {
      return d2 < 1e-30 ? p0.z : p0.z + (p1.z - p0.z) * ((q.x - p0.x) * dx + (q.y - p0.y) * dy) / d2;
    };
    return Segment3D{{kept->first.x, kept->first.y, z_at(kept->first)},
                     {kept->second.x, kept->second.y, z_at(kept->second)}};
  };
  for (const OpNode& node : ops.cmds()) {
    const Point3* end = node.end();
    if (!end) {
      out.push_back(node);
      continue;
    }
    if (node.category.index() == 0) {
      cur = *end;
      pen.down = false;
      continue;
    }
    const std::size_t before = out.size();
    if (const auto* s = std::get_if<cmd::ScanLine>(&node.category)) {
      auto kept = clip(cur, s->end);
      std::span<const Segment3D> one;
      // The span points into `kept`, which must stay alive through the call below. When nothing
      // was kept, the empty span makes that call append nothing.
      if (kept) one = {&*kept, 1};
      pen = append_clipped_scanline(out, cur, s->end, *s->power_values, one, pen);
    } else {
      pieces.clear();
      append_linearized(node, cur, pieces);
      Point3 from = cur;
      for (const OpNode& p : pieces) {
        const Point3* pe = p.end();
        if (!pe) continue;
        // A chord lost entirely lifts the pen, so the next kept one starts with a travel.
        if (auto kept = clip(from, *pe))
          emit_line(out, pen, *kept);
        else
          pen.down = false;
        from = *pe;
      }
    }
    carry_state(out, before, node);
    for (std::size_t i = before; i < out.size(); ++i)
      if (const auto* m = std::get_if<cmd::MoveTo>(&out[i].category)) last_travel = m->end;
    cur = *end;
  }
  Ops result = Ops::from_commands(std::move(out));
  // If no travel was emitted, the last move-to point becomes the origin.
  result.set_last_move_to(last_travel.value_or(Point3{}));
  return result;
}

// Removes the given stretches, measured in XY from the subpath's first point. Gaps may overlap or
// come in any order, since each one carves what the earlier ones left.
Ops build_clipped_subpath(const Ops& subpath, std::span<const TabRegion> gaps) {
  Ops out;
  const auto& src = subpath.cmds();
  std::size_t i = 0;
  Point3 cur;
  bool moved = false;  // the output holds a moving command
  Point3 last_out;
  // Copies everything up to and including the first moving command; its end is distance zero.
  for (; i < src.size(); ++i) {
    out.push(src[i]);
    if (const Point3* e = src[i].end()) {
      cur = last_out = *e;
      moved = true;
      ++i;
      break;
    }
  }
  double dist = 0.0;
  std::vector<std::pair<double, double>> kept;
  for (; i < src.size(); ++i) {
    const OpNode& node = src[i];
    const auto* line = std::get_if<cmd::LineTo>(&node.category);
    if (!line) {
      // Only lines are cut. Anything else is kept or dropped whole by the distance at which it
      // stands, with both ends of a gap counting as inside.
      bool in_gap = false;
      for (const TabRegion& g : gaps) in_gap = in_gap || (g.start <= dist && dist <= g.end);
      if (!in_gap) out.push(node);
      continue;
    }
    const Point3 end = line->end;
    const double l = dist_xy(cur, end);
    // l is a divisor below, so a line this short is left out and adds nothing to the distance.
    if (l < 1e-9) {
      cur = end;
      continue;
    }
    // Starts with the whole line and splits it gap by gap. A line over distances 10 to 20 with a
    // gap from 13 to 15 leaves 10 to 13 and 15 to 20.
    kept.assign(1, {dist, dist + l});
    for (const TabRegion& g : gaps) {
      std::vector<std::pair<double, double>> next;
      next.reserve(kept.size() + 1);
      for (const auto& [s, e] : kept) {
        if (s < g.end && e > g.start) {
          if (s < g.start) next.emplace_back(s, std::min(e, g.start));
          if (g.end < e) next.emplace_back(std::max(s, g.end), e);
        } else {
          next.emplace_back(s, e);
        }
      }
      kept = std::move(next);
    }
    const std::size_t first_piece = out.size();
    for (const auto& [s, e] : kept) {
      // Turns a distance along the subpath into a fraction of this line: 13 on a line that starts
      // at 10 and is 10 long gives 0.3.
      const Point3 a = lerp(cur, end, (s - dist) / l);
      const Point3 b = lerp(cur, end, (e - dist) / l);
      if (moved && dist_xy(last_out, a) > kJoin) out.move_to(a.x, a.y, a.z);
      out.line_to(b.x, b.y, b.z);
      last_out = b;
      moved = true;
    }
    carry_state(out, first_piece, node);
    cur = end;
    // Advances by the source length even where pieces were cut, because the gaps are measured on
    // the uncut path.
    dist += l;
  }
  return out;
}

// Sums the full segments before point k, then the fraction t of the one that leads to it. Points
// at X 0, 3 and 7 with k = 2 and t = 0.5 give 3 + 2 = 5. For k = 0 the distance is 0.
double accumulate_distance_to_hit(const Ops& ops, std::span<const std::size_t> indices, std::size_t k, double t) {
  auto p = [&](std::size_t i) { return end_or_origin(ops[indices[i]]); };
  double d = 0.0;
  for (std::size_t i = 1; i < k; ++i) d += dist_xy(p(i), p(i - 1));
  if (k > 0) d += t * dist_xy(p(k), p(k - 1));
  return d;
}

namespace {

// The drawn command of `geometry` nearest (x, y), when it lies within twice
// the width: a click further off is not on the path.
std::optional<std::size_t> nearest_drawn(const geo::Geometry& geometry, double x, double y, double width) {
  std::optional<std::size_t> best;
  geo::ClosestPoint best_hit;
  Point3 prev;
  for (std::size_t k = 0; k < geometry.commands.size(); ++k) {
    const geo::Command& c = geometry.commands[k];
    if (!c.is_move())
      if (auto hit = geo::closest_point_to(c, prev, {x, y}); hit && (!best || hit->dist_sq < best_hit.dist_sq)) {
        best = k;
        best_hit = *hit;
      }
    // Moves are not candidates but still advance prev, as a command stores only its end and needs
    // its start from here.
    prev = c.end;
  }
  if (!best) return std::nullopt;
  const double dx = x - best_hit.point.x, dy = y - best_hit.point.y;
  // Compares squares, so no root is needed; a width of 1 accepts points up to 2 away.
  if (dx * dx + dy * dy > (2 * width) * (2 * width)) return std::nullopt;
  return best;
}

// The commands [start, end) of the subpath that holds the `nth` geometric
// command (the kinds a geometry keeps), from its MoveTo up to the next one.
std::pair<std::size_t, std::size_t> subpath_holding(const std::vector<OpNode>& cmds, std::size_t nth) {
  std::size_t hit = 0;
  for (std::size_t i = 0, n = 0; i < cmds.size(); ++i) {
    const std::size_t kind = cmds[i].category.index();
    // Translates a geometry index into a list index by counting only kinds 0 to 3. In state, move,
    // line, state, line, the nth value 2 lands on list index 4.
    if (kind <= 3 && n++ == nth) {
      hit = i;
      break;
    }
  }
  std::size_t start = 0;
  // The decrement sits in the test so that the unsigned index can reach 0. With no MoveTo at or
  // before the hit, start stays 0.
  for (std::size_t i = hit + 1; i-- > 0;)
    if (cmds[i].category.index() == 0) {
      start = i;
      break;
    }
  std::size_t end = cmds.size();
  for (std::size_t i = start + 1; i < cmds.size(); ++i)
    if (cmds[i].category.index() == 0) {
      end = i;
      break;
    }
  return {start, end};
}

// Searches the half-open range backwards, passing over commands without an end point.
std::optional<Point3> last_end(const std::vector<OpNode>& cmds, std::size_t from, std::size_t to) {
  for (std::size_t i = to; i-- > from;)
    if (const Point3* e = cmds[i].end()) return *e;
  return std::nullopt;
}

// A subpath whose last point meets its first.
bool closes(const Ops& sub) {
  const Point3 first = end_or_origin(sub[0]);
  const Point3 last_moving = last_end(sub.cmds(), 0, sub.size()).value_or(Point3{});
  const double cx = first.x - last_moving.x, cy = first.y - last_moving.y;
  // A squared distance, so the limit equals kJoin.
  return cx * cx + cy * cy < 1e-12;
}

// A gap past an end of a closed subpath goes on over its start: it becomes
// the pieces at both ends of the distance along it.
std::vector<TabRegion> wrap_gap(const TabRegion& gap, double total) {
  // Needs a gap that overruns at least one end. With a total of 100, -3 to 2 becomes 97 to 100 and
  // 0 to 2, while 95 to 105 becomes 0 to 5 and 95 to 100.
  std::vector<TabRegion> gaps;
  if (gap.start < 0) {
    gaps.push_back({total + gap.start, total});
    if (total < gap.end) gaps.push_back({0, gap.end - total});
    gaps.push_back({0, std::min(gap.end, total)});
  } else {
    gaps.push_back({0, gap.end - total});
    gaps.push_back({gap.start, total});
  }
  return gaps;
}

// The subpath with the gap cut out, and whether the gap wrapped around it.
struct ClippedSubpath {
  Ops out;
  bool wrapped = false;
};

// Cuts a gap `width` long centred where the linearised subpath [start, end)
// comes nearest (x, y); nothing when it has no length to cut.
std::optional<ClippedSubpath> cut_gap(const Ops& ops, std::size_t start, std::size_t end, double x, double y,
                                      double width) {
  std::vector<std::size_t> range(end - start);
  for (std::size_t i = 0; i < range.size(); ++i) range[i] = start + i;
  Ops sub = sub_ops(ops, range);
  // Works on the extracted copy. Distances are summed along straight lines and only lines can be
  // cut, so this has to come before any measuring.
  linearize_all(sub);
  if (sub.size() <= 1) return std::nullopt;
  std::vector<std::size_t> indices;
  // Lists the moves and lines of `sub`, so that a position in the geometry built from it can be
  // looked up here.
  for (std::size_t i = 0; i < sub.size(); ++i)
    if (sub[i].category.index() <= 1) indices.push_back(i);
  if (indices.size() <= 1) return std::nullopt;

  const geo::Geometry sub_geo = convert::to_geometry(sub);
  auto pos = geo::query::find_closest_point_on_path_from_array(sub_geo.commands, x, y);
  if (!pos || pos->index >= indices.size()) return std::nullopt;
  const double d = accumulate_distance_to_hit(sub, indices, pos->index, pos->t);
  const TabRegion gap{d - width / 2, d + width / 2};
  const double total = accumulate_distance_to_hit(sub, indices, indices.size() - 1, 1.0);
  // On an open subpath an overrunning gap simply trims that end. Only a closed one continues over
  // its start.
  const bool overruns = gap.start < 0 || total < gap.end;
  const bool wrapped = overruns && closes(sub);
  const std::vector<TabRegion> gaps = wrapped ? wrap_gap(gap, total) : std::vector<TabRegion>{gap};
  return ClippedSubpath{build_clipped_subpath(sub, gaps), wrapped};
}

}  // namespace

// Returns false, with ops unchanged, when the arguments are unusable or no subpath can be cut near
// the point.
bool clip_at(Ops& ops, double x, double y, double width) {
  // NaN and infinite arguments would write NaN coordinates into the path.
  if (!(width > 1e-6) || !std::isfinite(width) || !std::isfinite(x) || !std::isfinite(y)) return false;
  const std::optional<std::size_t> best = nearest_drawn(convert::to_geometry(ops), x, y, width);
  if (!best) return false;
  const auto& cmds = ops.cmds();
  const auto [start, end] = subpath_holding(cmds, *best);
  // Without a MoveTo to open it, the range may begin with a state command; such a path is refused.
  if (!cmds[start].is_moving()) return false;
  std::optional<ClippedSubpath> clipped = cut_gap(ops, start, end, x, y, width);
  if (!clipped) return false;
  Ops& out = clipped->out;
  // What follows the subpath starts where it ended, unless the gap wrapped
  // over that point.
  const std::optional<Point3> p_end = last_end(cmds, start, end);
  if (p_end && !clipped->wrapped) {
    const std::optional<Point3> out_last = last_end(out.cmds(), 0, out.size());
    if (!out_last || dist_xy(*out_last, *p_end) > kJoin) out.move_to(p_end->x, p_end->y, p_end->z);
  }
  std::vector<OpNode> result;
  // `cmds` refers to the list inside ops, so the result is built completely before it is swapped
  // in.
  result.reserve(cmds.size() + out.size());
  result.insert(result.end(), cmds.begin(), cmds.begin() + static_cast<std::ptrdiff_t>(start));
  result.insert(result.end(), out.cmds().begin(), out.cmds().end());
  result.insert(result.end(), cmds.begin() + static_cast<std::ptrdiff_t>(end), cmds.end());
  swap_in(ops, std::move(result));
  return true;
}

}  // namespace tolvik::ops::transform

/*
 * Puts holding tabs into outlines, either as gaps in the cut or as stretches at another power.
 * Both entry points go through one rebuilding walk, which gives each usable clip to the nearest
 * outline subpath within reach and rewrites the subpaths that received any. A clip becomes one or
 * more regions, given as distances along the subpath measured in the XY plane. Subpaths with
 * Bezier curves are rewritten with their curves kept, while the others are linearized first. The
 * new sequence replaces the old one after the walk is finished.
 */
#include "ops/transform/tabs.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <utility>
#include <variant>

#include "geo/command.hpp"
#include "geo/geometry.hpp"
#include "ops/convert/geometry.hpp"
#include "ops/transform/linearize.hpp"
#include "ops/transform/rebuild.hpp"
#include "ops/transform/section_walk.hpp"
#include "ops/transform/split.hpp"

namespace tolvik::ops::transform {

namespace {

// Shared by the length measure and its inverse. Both must sample alike, or a position measured on
// a cubic would map back to a different point.
constexpr int kCubicSamples = 200;
// Ends closer than this in XY count as joined, so no travel move is put between them.
constexpr double kJoin = 1e-6;

// Height is ignored, so a move straight up or down has length zero and takes up no room along the
// path.
double dist_xy(Point3 a, Point3 b) { return std::hypot(a.x - b.x, a.y - b.y); }
Point3 lerp(Point3 a, Point3 b, double t) {
  return {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z)};
}
Point3 cubic_at(Point3 p0, Point3 c1, Point3 c2, Point3 p3, double t) {
  const double u = 1.0 - t, a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
  return {a * p0.x + b * c1.x + c * c2.x + d * p3.x, a * p0.y + b * c1.y + c * c2.y + d * p3.y,
          a * p0.z + b * c1.z + c * c2.z + d * p3.z};
}

// NaN or infinity in a clip would spread into the region bounds, where comparisons no longer order
// anything.
bool finite(const ClipPoint& c) { return std::isfinite(c.x) && std::isfinite(c.y) && std::isfinite(c.width); }

// A hit on the geometry: k is the index in the command list with moves counted, q the nearest
// point, and t how far along that command it lies, from which callers derive a distance along the
// path.
struct Nearest {
  std::size_t k = 0;
  geo::Point q;
  double t = 0.0;
  double dist_sq = 0.0;
};

// The geometry command passing nearest (x, y); a later one wins only when strictly nearer.
std::optional<Nearest> nearest_command(const std::vector<geo::Command>& cmds, double x, double y) {
  std::optional<Nearest> best;
  Point3 prev;
  for (std::size_t k = 0; k < cmds.size(); ++k) {
    if (!cmds[k].is_move())
      if (auto h = geo::closest_point_to(cmds[k], prev, {x, y}); h && (!best || h->dist_sq < best->dist_sq))
        best = Nearest{k, h->point, h->t, h->dist_sq};
    // A command stores just its end, so the end of the one before it, moves included, serves as
    // its start.
    prev = cmds[k].end;
  }
  return best;
}

// The nearest point when it lies within twice the clip's width.
std::optional<Nearest> take(const std::vector<geo::Command>& cmds, const ClipPoint& c) {
  auto n = nearest_command(cmds, c.x, c.y);
  if (!n) return std::nullopt;
  const double dx = c.x - n->q.x, dy = c.y - n->q.y;
  // Compares squares to avoid a root. A clip of width 3 is accepted up to 6 away, that is up to a
  // squared distance of 36.
  if (dx * dx + dy * dy > (2 * c.width) * (2 * c.width)) return std::nullopt;
  return n;
}

// Closed means that the last end lies within 1e-6 of the opening move's end, height included; the
// test compares squares, hence 1e-12. A list that does not open with a move counts as open.
bool is_closed(const std::vector<geo::Command>& g) {
  if (g.size() < 2 || !g.front().is_move()) return false;
  const Point3 a = g.front().end, b = g.back().end;
  const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return dx * dx + dy * dy + dz * dz < 1e-12;
}

// A tab of `width` centred at `position`: on a closed path the pieces that
// wrap over the seam first, then the main piece clamped to the path. A path
// that comes back to its start at `seam` and runs on over its beginning (an
// overcut) gets the tab on both passes over that stretch, and one over the
// seam on both sides of it, so the run-on does not cut it away.
void add_regions(double position, double width, double total, bool closed, std::vector<TabRegion>& out,
                 std::optional<double> seam = std::nullopt) {
  // On a closed path of length 100, a tab of width 10 at 2 spans -3 to 7 and yields [97, 100] and
  // then [0, 7]. At 98 it spans 93 to 103 and yields [0, 3] and then [93, 100].
  const double half = width / 2, s = position - half, e = position + half;
  if (closed) {
    if (s < 0) out.push_back({std::max(total + s, 0.0), total});
    if (e > total) out.push_back({0.0, std::min(e - total, total)});
  } else if (seam && *seam > 0.0 && *seam < total) {
    // With a seam at 100 on a path of length 110, the stretches [0, 10] and [100, 110] cover the
    // same ground. A tab spanning 2 to 6 also yields [102, 106], one spanning 101 to 105 also
    // yields [1, 5], and one spanning -1 to 3 yields [99, 100] and [100, 103] besides its main
    // piece [0, 3].
    const double l = *seam;
    if (s < 0) out.push_back({std::max(l + s, 0.0), l});
    if (s < total - l && e > 0) out.push_back({std::max(s, 0.0) + l, std::min(e + l, total)});
    if (e > l && s < total) out.push_back({std::max(s, l) - l, std::min(e, total) - l});
  }
  // The main piece goes in whatever branch was taken, clamped at both ends so that no region
  // reaches outside the path.
  out.push_back({std::min(std::max(s, 0.0), total), std::min(std::max(e, 0.0), total)});
}

double measure(const OpNode& n, Point3 from);

// Where, measured as the walks measure, a subpath first comes back to the
// point it starts at with more of it to follow: an overcut contour's seam.
std::optional<double> overcut_seam(const Ops& subpath) {
  // Yields nothing for a contour that simply ends at its start, since a seam is reported only once
  // another moving command follows it. A second MoveTo also yields nothing, because the run is
  // then no longer one contour.
  std::optional<Point3> start, cur;
  double acc = 0.0;
  std::optional<double> seam;
  for (const OpNode& n : subpath.cmds()) {
    const Point3* end = n.end();
    if (!end) continue;
    if (!cur) {
      start = cur = *end;
      continue;
    }
    if (n.category.index() == 0) return std::nullopt;
    if (seam) return seam;  // more follows the return
    acc += measure(n, *cur);
    cur = *end;
    const double dx = end->x - start->x, dy = end->y - start->y, dz = end->z - start->z;
    // The length test keeps a zero-length first segment from passing for a return to the start.
    if (acc > 0.0 && dx * dx + dy * dy + dz * dz < 1e-12) seam = acc;
  }
  return std::nullopt;
}

// Selects the rewrite for a subpath. Arcs do not count here, so a subpath of lines and arcs takes
// the linearizing route.
bool has_curves(const Ops& subpath) {
  for (const OpNode& n : subpath.cmds())
    if (std::holds_alternative<cmd::BezierTo>(n.category) || std::holds_alternative<cmd::QuadraticBezierTo>(n.category))
      return true;
  return false;
}

// The segment measure: a cubic by its sampled length, anything else by its chord.
double measure(const OpNode& n, Point3 from) {
  if (const auto* b = std::get_if<cmd::BezierTo>(&n.category))
    return sampled_cubic_length(from, b->controls->control1, b->controls->control2, b->end);
  return dist_xy(from, *n.end());
}

double geometry_length(const std::vector<geo::Command>& g) {
  double total = 0.0;
  Point3 prev;
  for (const geo::Command& c : g) {
    if (!c.is_move()) total += geo::length(c, prev);
    prev = c.end;
  }
  return total;
}

// Both ends belong to a region, so a position exactly on a boundary counts as inside. The overlap
// tests for segments are strict instead, so merely touching a region does not cut a segment.
bool in_any(std::span<const TabRegion> regions, double pos) {
  for (const TabRegion& r : regions)
    if (r.start <= pos && pos <= r.end) return true;
  return false;
}

// The pointer leads into the sequence passed in and goes stale once commands are added to it, so
// read it before appending.
const Point3* last_moving_end(const Ops& o) {
  for (std::size_t i = o.size(); i-- > 0;)
    if (const Point3* e = o[i].end()) return e;
  return nullptr;
}

// Works on a copy, leaving the caller's subpath as it was.
Ops preloaded(const Ops& subpath) {
  Ops r = subpath;
  r.preload_state();
  return r;
}

// The walk both curve-preserving rewrites share: state commands kept where
// `keep_state(pos)` says, MoveTo and a first move copied, segments shorter
// than 1e-9 dropped, and every other segment handed to `segment` with its
// start, end, position and measure; the moves it builds keep the segment's
// attached state.
template <class KeepState, class Segment>
void walk_curve_subpath(const Ops& subpath, Ops& out, KeepState&& keep_state, Segment&& segment) {
  double pos = 0.0;
  std::optional<Point3> p;
  for (const OpNode& n : subpath.cmds()) {
    const Point3* end = n.end();
    if (!end) {
      if (keep_state(pos)) out.push(n);
      continue;
    }
    // A MoveTo restarts the distance count. A first moving command of another kind has no known
    // start to measure from, so it is copied and merely sets the current point.
    if (n.category.index() == 0 || !p) {
      out.push(n);
      if (n.category.index() == 0) pos = 0.0;
      p = *end;
      continue;
    }
    const double len = measure(n, *p);
    if (len >= 1e-9) {
      // Remembers where the output stood, so that the state is attached to what this segment adds
      // and to nothing before it. The callback may therefore only append.
      const std::size_t from = out.size();
      segment(n, *p, *end, pos, len);
      carry_state(out, from, n);
    }
    // Advanced for dropped segments too, which keeps positions in step with the regions.
    pos += len;
    p = *end;
  }
}

// ---- gap mode ----

Ops gaps_straight(const Ops& subpath, std::span<const ClipPoint> clips) {
  // Keeps two versions: r has the original moves and is returned when no clip takes hold, while s
  // is linearized and is the one that gets cut.
  Ops r = preloaded(subpath);
  Ops s = r;
  linearize_all(s);
  const auto g = convert::to_geometry(s).commands;
  const auto& sc = s.cmds();
  std::size_t first = 0;
  while (first < sc.size() && !sc[first].is_moving()) ++first;
  std::vector<double> line_ends;  // running length after each LineTo
  double total = 0.0;
  if (first < sc.size()) {
    Point3 cur = *sc[first].end();
    for (std::size_t i = first + 1; i < sc.size(); ++i)
      if (const auto* l = std::get_if<cmd::LineTo>(&sc[i].category)) {
        const double len = dist_xy(cur, l->end);
        line_ends.push_back(total + len);
        total += len;
        cur = l->end;
      }
  }
  const bool closed = is_closed(g);
  const std::optional<double> seam = overcut_seam(s);
  std::vector<TabRegion> gaps;
  for (const ClipPoint& c : clips) {
    auto n = take(g, c);
    if (!n) continue;
    double position = total;
    // Geometry index 0 is the leading move, so line k ends at line_ends[k - 1]. With ends 10 and
    // 25, a hit on k = 2 at t = 0.4 lies at 10 + 15 * 0.4 = 16. An index outside the list falls
    // back to the end of the path.
    if (n->k >= 1 && n->k <= line_ends.size()) {
      const double before = n->k >= 2 ? line_ends[n->k - 2] : 0.0;
      position = before + (line_ends[n->k - 1] - before) * n->t;
    }
    add_regions(position, c.width, total, closed, gaps, seam);
  }
  if (gaps.empty()) return r;
  Ops out = build_clipped_subpath(s, gaps);
  const Point3* e = last_moving_end(r);
  const Point3* last = last_moving_end(out);
  // If the output stops short of the source's end, a travel move brings it there, so that what
  // follows starts from the expected point. A gap reaching the end of the path suppresses this
  // move.
  bool end_in_gap = false;
  for (const TabRegion& gp : gaps) end_in_gap = end_in_gap || (gp.start <= total && total <= gp.end);
  if (e && last && dist_xy(*last, *e) > kJoin && !end_in_gap) out.move_to(e->x, e->y, e->z);
  return out;
}

// The parts of [a, b) left after removing the gaps that overlap it, in order.
void subtract_gaps(double a, double b, std::span<const TabRegion> gaps, std::vector<std::pair<double, double>>& kept) {
  // Starts from the whole interval and lets each overlapping gap cut what is left. For [0, 10),
  // the gap [2, 4] leaves 0 to 2 and 4 to 10, and a further gap [3, 6] leaves 0 to 2 and 6 to 10.
  // Gaps may thus overlap and come in any order.
  kept.assign(1, {a, b});
  std::vector<std::pair<double, double>> next;
  for (const TabRegion& g : gaps) {
    if (!(b > g.start && g.end > a)) continue;
    const double g0 = std::max(g.start, a), g1 = std::min(g.end, b);
    // The scratch list is filled afresh for each gap and then swapped in, because the loop below
    // is still reading the old pieces.
    next.clear();
    for (const auto& [s, e] : kept) {
      if (s < g0) next.emplace_back(s, std::min(e, g0));
      if (g1 < e) next.emplace_back(std::max(s, g1), e);
    }
    kept.swap(next);
  }
}

// Cuts the gaps out of the original commands, so cubics stay cubics and segments that no gap
// overlaps are copied whole. State commands that fall inside a gap are dropped with it.
Ops gaps_curves(const Ops& subpath, std::span<const ClipPoint> clips) {
  const auto gaps = compute_gap_regions_from_original(subpath, clips);
  if (gaps.empty()) return subpath;
  Ops out;
  std::vector<std::pair<double, double>> kept;
  // Adds a travel move when the piece about to be written starts away from the last written point.
  // Pieces that continue from that point need none.
  auto bridge = [&](Point3 a) {
    const Point3* last = last_moving_end(out);
    if (last && dist_xy(*last, a) > kJoin) out.move_to(a.x, a.y, a.z);
  };
  walk_curve_subpath(
      subpath, out, [&](double pos) { return !in_any(gaps, pos); },
      [&](const OpNode& n, Point3 p, Point3 end, double pos, double len) {
        bool overlaps = false;
        for (const TabRegion& g : gaps) overlaps = overlaps || (pos + len > g.start && g.end > pos);
        if (!overlaps) {
          out.push(n);
          return;
        }
        subtract_gaps(pos, pos + len, gaps, kept);
        for (const auto& [a, b] : kept) {
          if (const auto* bz = std::get_if<cmd::BezierTo>(&n.category)) {
            const Point3 c1 = bz->controls->control1, c2 = bz->controls->control2;
            // The positions count from the start of the subpath, so pos is taken off to get the
            // length along this curve before it is turned into a curve parameter.
            const double t0 = cubic_t_at_length(p, c1, c2, end, a - pos);
            const double t1 = cubic_t_at_length(p, c1, c2, end, b - pos);
            const auto piece = extract_bezier_subsegment_3d(p, c1, c2, end, t0, t1);
            bridge(piece[0]);
            out.bezier_to(piece[1], piece[2], piece[3]);
          } else {
            // Other segments are cut along their chord. The division holds because the walk drops
            // segments shorter than 1e-9.
            const Point3 pa = lerp(p, end, (a - pos) / len), pb = lerp(p, end, (b - pos) / len);
            bridge(pa);
            out.line_to(pb.x, pb.y, pb.z);
          }
        }
      });
  if (const Point3* e = last_moving_end(subpath)) {
    const Point3* last = last_moving_end(out);
    if (!last || dist_xy(*last, *e) > kJoin) {
      // Measured from the geometry, as in the function that built the regions, so that a gap
      // clamped to the end of the path is recognized as covering it.
      const double total = geometry_length(convert::to_geometry(subpath).commands);
      if (!in_any(gaps, total)) out.move_to(e->x, e->y, e->z);
    }
  }
  return out;
}

// ---- power mode ----

// The power after each event. Nesting is counted so that overlapping tabs
// keep the tab power until the last of them ends.
struct PowerTrack {
  double tab, original, current;
  int depth = 0;
  // Must be called once per event, in order, because it moves the nesting depth. With tabs [2, 6]
  // and [4, 8] the depth goes 1, 2, 1, 0, and the original power returns at 8 rather than at 6.
  double after(EventType t) {
    depth += t == EventType::Enter ? 1 : -1;
    return depth > 0 ? tab : original;
  }
  // Writes a power command only for a real change. Since current starts out as the original power,
  // nothing is written before the first tab.
  void set(Ops& out, double power) {
    if (std::abs(power - current) > 1e-9) {
      out.set_power(power);
      current = power;
    }
  }
};

Ops power_straight(const Ops& subpath, std::span<const ClipPoint> clips, double tab_power, double original_power) {
  Ops l = preloaded(subpath);
  linearize_all(l);
  if (l.size() < 2) return subpath;
  std::vector<std::size_t> points;
  // Collects the MoveTo and LineTo commands, alternatives 0 and 1 of the category. Their places in
  // this list serve as the geometry indices, so a hit's k can be looked up here directly.
  for (std::size_t i = 0; i < l.size(); ++i)
    if (l[i].category.index() <= 1) points.push_back(i);
  if (points.size() < 2) return subpath;
  const auto g = convert::to_geometry(l).commands;
  // Running length at each point; a MoveTo adds nothing.
  std::vector<double> at(points.size(), 0.0);
  for (std::size_t i = 1; i < points.size(); ++i) {
    const OpNode& n = l[points[i]];
    at[i] = at[i - 1] + (n.category.index() == 1 ? dist_xy(*l[points[i - 1]].end(), *n.end()) : 0.0);
  }
  const double total = at.back();
  // A tab over the seam of a closed outline wraps round it, as in gap mode.
  const bool closed = is_closed(g);
  const std::optional<double> seam = overcut_seam(l);
  std::vector<TabRegion> regions;
  for (const ClipPoint& c : clips) {
    auto n = take(g, c);
    // Index 0 has no point before it to measure from, and an index past the list has no matching
    // command; both leave no tab.
    if (!n || n->k == 0 || n->k >= points.size()) continue;
    if (l[points[n->k]].category.index() != 1) continue;
    const double position = at[n->k - 1] + (at[n->k] - at[n->k - 1]) * n->t;
    add_regions(position, c.width, total, closed, regions, seam);
  }
  if (regions.empty()) return subpath;
  Ops out;
  // The first command is copied here because the loop starts at the second one.
  out.push(l[0]);
  Point3 p = *l[points[0]].end();
  double pos = 0.0;
  PowerTrack power{tab_power, original_power, original_power};
  for (std::size_t i = 1; i < l.size(); ++i) {
    const OpNode& n = l[i];
    if (const auto* line = std::get_if<cmd::LineTo>(&n.category)) {
      const Point3 d = line->end;
      const double len = dist_xy(p, d);
      if (len < 1e-9) {
        p = d;
        continue;
      }
      const auto events = collect_events(regions, pos, pos + len);
      if (events.empty()) {
        out.push(n);
      } else {
        const std::size_t from = out.size();
        double last = pos;
        // Each stretch is written before the power changes, so the new power applies from the
        // event onward. A line from 0 to 10 with a tab at [4, 6] becomes a line to 4, the tab
        // power, a line to 6, the original power and the line to 10.
        for (const Event& ev : events) {
          if (ev.position > last + 1e-9) {
            const Point3 q = lerp(p, d, (ev.position - pos) / len);
            out.line_to(q.x, q.y, q.z);
          }
          last = ev.position;
          power.set(out, power.after(ev.type));
        }
        // The source command closes the segment with its exact end point. It is left out when the
        // last event already sits at the end, where it would add a line of no length.
        if (last + 1e-9 < pos + len) out.push(n);
        carry_state(out, from, n);
      }
      pos += len;
      p = d;
    } else {
      if (n.category.index() == 0) p = *n.end();
      out.push(n);
    }
  }
  return out;
}

Ops power_curves(const Ops& subpath, std::span<const ClipPoint> clips, double tab_power, double original_power) {
  auto regions = compute_gap_regions_from_original(subpath, clips);
  if (regions.empty()) return subpath;
  // Sorted by start because the seam handling can put a region from the end of the path ahead of
  // one from its beginning.
  std::stable_sort(regions.begin(), regions.end(),
                   [](const TabRegion& a, const TabRegion& b) { return a.start < b.start; });
  Ops out;
  PowerTrack power{tab_power, original_power, original_power};
  struct Piece {
    double t0, t1, power;
  };
  std::vector<Piece> pieces;
  // Unlike in gap mode, state commands are kept everywhere, since the whole path is still
  // travelled.
  walk_curve_subpath(
      subpath, out, [](double) { return true; },
      [&](const OpNode& n, Point3 p, Point3 d, double pos, double len) {
        const auto events = collect_events(regions, pos, pos + len);
        if (events.empty()) {
          out.push(n);
        } else if (const auto* bz = std::get_if<cmd::BezierTo>(&n.category)) {
          const Point3 c1 = bz->controls->control1, c2 = bz->controls->control2;
          pieces.clear();
          // The curve is first divided into parameter ranges with their powers. The range before
          // the first event runs at the power in force when the curve begins, and each event sets
          // the power for the range after it.
          double t_prev = 0.0, pw = power.current;
          for (const Event& ev : events) {
            const double t = cubic_t_at_length(p, c1, c2, d, ev.position - pos);
            if (t > t_prev + 1e-9) pieces.push_back({t_prev, t, pw});
            t_prev = t;
            pw = power.after(ev.type);
          }
          if (t_prev < 0.999999999) pieces.push_back({t_prev, 1.0, pw});
          for (const Piece& pc : pieces) {
            power.set(out, pc.power);
            const auto s = extract_bezier_subsegment_3d(p, c1, c2, d, pc.t0, pc.t1);
            out.bezier_to(s[1], s[2], s[3]);
          }
          // A tab ending exactly at the end of the curve leaves no piece to carry the following
          // power, so that power is set here.
          power.set(out, pw);
        } else {
          for (const Event& ev : events) {
            if (ev.position > pos + 1e-9) {
              const Point3 q = lerp(p, d, (ev.position - pos) / len);
              out.line_to(q.x, q.y, q.z);
            }
            power.set(out, power.after(ev.type));
          }
          out.push(n);
        }
      });
  return out;
}

// ---- the rebuilding walk ----

using SubpathKey = std::pair<std::size_t, std::size_t>;

// The key pairs the section's index with the subpath's index inside that section. The rebuild
// walks both in the same way, so its lookups find the same subpaths.
struct Candidate {
  SubpathKey key;
  std::vector<geo::Command> geometry;
};

using Assignment = std::map<SubpathKey, std::vector<ClipPoint>>;

Assignment assign_clips_to_subpaths(const Ops& ops, const std::vector<container::OpsSection>& sections,
                                    std::span<const ClipPoint> clips) {
  // Each candidate's geometry is built once and measured against every clip.
  std::vector<Candidate> candidates;
  for (std::size_t i = 0; i < sections.size(); ++i) {
    if (sections[i].section_type != SectionType::VectorOutline) continue;
    // Subpath indices count within this extracted content, not within the whole sequence.
    const Ops content = sub_ops(ops, sections[i].content_indices);
    const auto groups = content.subpath_indices();
    for (std::size_t j = 0; j < groups.size(); ++j)
      candidates.push_back({{i, j}, convert::to_geometry(sub_ops(content, groups[j])).commands});
  }
  Assignment assignment;
  for (const ClipPoint& c : clips) {
    // A negative width would be a region running backwards, whose stretch
    // the rebuild cuts twice; such a clip leaves no tab.
    if (!(c.width >= 0.0)) continue;
    // Points into the candidate list, which no longer grows at this stage. On equal distance the
    // earlier subpath keeps the clip.
    const Candidate* best = nullptr;
    double best_d = std::numeric_limits<double>::infinity();
    for (const Candidate& cand : candidates) {
      auto n = nearest_command(cand.geometry, c.x, c.y);
      if (!n) continue;
      const double dx = c.x - n->q.x, dy = c.y - n->q.y, d2 = dx * dx + dy * dy;
      if (d2 < best_d) {
        best_d = d2;
        best = &cand;
      }
    }
    // A clip goes to one subpath at most. If its nearest one is farther away than twice the width,
    // it is dropped and no other subpath is tried.
    if (best && best_d <= (2 * c.width) * (2 * c.width)) assignment[best->key].push_back(c);
  }
  return assignment;
}

// Walks the sections in order and writes a new sequence, calling rewrite for each outline subpath
// that was assigned clips. The source is left alone until the walk is done, since the section
// indices and the command reference both refer to it. Without commands or finite clips it returns
// with nothing changed.
template <class Rewrite>
void rebuild(Ops& ops, std::span<const ClipPoint> all_clips, Rewrite&& rewrite) {
  if (all_clips.empty() || ops.empty()) return;
  std::vector<ClipPoint> clips;
  for (const ClipPoint& c : all_clips)
    if (finite(c)) clips.push_back(c);
  if (clips.empty()) return;
  auto sections = ops.iter_section_ranges();
  // A sequence without any section is one outline, as for the other
  // contour transforms.
  if (!holds_sections(ops))
    for (auto& sec : sections)
      if (!sec.section_type) sec.section_type = SectionType::VectorOutline;
  const auto assignment = assign_clips_to_subpaths(ops, sections, clips);
  const auto& cmds = ops.cmds();
  Ops result;
  for (std::size_t i = 0; i < sections.size(); ++i) {
    const auto& sec = sections[i];
    const auto& markers = sec.marker_indices;
    // Start and end markers are checked separately, so a section that has only one of them, or
    // neither, gets none added.
    if (!markers.empty() && std::holds_alternative<cmd::OpsSectionStart>(cmds[markers.front()].category))
      result.push(cmds[markers.front()]);
    if (sec.section_type != SectionType::VectorOutline) {
      for (std::size_t k : sec.content_indices) result.push(cmds[k]);
    } else {
      const Ops content = sub_ops(ops, sec.content_indices);
      const auto groups = content.subpath_indices();
      for (std::size_t j = 0; j < groups.size(); ++j) {
        auto it = assignment.find({i, j});
        // Subpaths without a clip are copied command by command, so their arcs and curves come
        // through unconverted.
        if (it == assignment.end()) {
          for (std::size_t k : groups[j]) result.push(content[k]);
          continue;
        }
        const Ops rewritten = rewrite(sub_ops(content, groups[j]), std::span<const ClipPoint>(it->second));
        for (const OpNode& n : rewritten.cmds()) result.push(n);
      }
    }
    if (!markers.empty() && std::holds_alternative<cmd::OpsSectionEnd>(cmds[markers.back()].category))
      result.push(cmds[markers.back()]);
  }
  ops.replace_with(result);
}

}  // namespace

// Clips each region to the segment, so Enter and Leave stay paired within it. A tab [8, 14] gives
// 8 and 10 on the segment 0 to 10, then 10 and 14 on the segment 10 to 20, and the nesting depth
// is back at zero between segments.
std::vector<Event> collect_events(std::span<const TabRegion> regions, double segment_start, double segment_end) {
  std::vector<Event> events;
  for (const TabRegion& r : regions)
    if (segment_start < r.end && r.start < segment_end) {
      events.push_back({std::max(r.start, segment_start), EventType::Enter});
      events.push_back({std::min(r.end, segment_end), EventType::Leave});
    }
  // The stable sort keeps the Enter of a zero-width region ahead of its Leave, which share one
  // position.
  std::stable_sort(events.begin(), events.end(),
                   [](const Event& a, const Event& b) { return a.position < b.position; });
  return events;
}

std::array<Point3, 4> extract_bezier_subsegment_3d(Point3 p0, Point3 c1, Point3 c2, Point3 p3, double t0, double t1) {
  // de Casteljau split at t: (before, after).
  auto split = [](const std::array<Point3, 4>& c, double t) {
    const Point3 a = lerp(c[0], c[1], t), b = lerp(c[1], c[2], t), d = lerp(c[2], c[3], t);
    const Point3 ab = lerp(a, b, t), bd = lerp(b, d, t), m = lerp(ab, bd, t);
    return std::pair{std::array<Point3, 4>{c[0], a, ab, m}, std::array<Point3, 4>{m, bd, d, c[3]}};
  };
  const std::array<Point3, 4> c{p0, c1, c2, p3};
  // Parameters this close to an end count as the end itself, so the original end points are
  // returned without rounding.
  const bool from_start = t0 <= 1e-9, to_end = t1 >= 0.999999999;
  if (from_start && to_end) return c;
  if (from_start) return split(c, t1).first;
  const auto after = split(c, t0).second;
  if (to_end) return after;
  // After the first split the remaining curve runs from 0 to 1 again, so t1 has to be rescaled:
  // 0.25 to 0.75 becomes a split at 0.5 / 0.75, or two thirds. A t1 near 1 has already returned
  // above.
  return split(after, (t1 - t0) / (1 - t0)).first;
}

// Adds up the XY chords between evenly spaced parameters, which comes out slightly short of the
// true length on a bend.
double sampled_cubic_length(Point3 p0, Point3 c1, Point3 c2, Point3 p3) {
  double len = 0.0;
  Point3 q = p0;
  for (int k = 1; k <= kCubicSamples; ++k) {
    const Point3 p = cubic_at(p0, c1, c2, p3, static_cast<double>(k) / kCubicSamples);
    len += dist_xy(p, q);
    q = p;
  }
  return len;
}

// Inverse of the sampled length: follows the same chords until d is reached, then interpolates
// within that chord. Reaching d halfway through chord 51 gives 50.5 / 200 = 0.2525. A length
// beyond the curve gives 1.
double cubic_t_at_length(Point3 p0, Point3 c1, Point3 c2, Point3 p3, double d) {
  double acc = 0.0;
  Point3 q = p0;
  for (int k = 1; k <= kCubicSamples; ++k) {
    const Point3 p = cubic_at(p0, c1, c2, p3, static_cast<double>(k) / kCubicSamples);
    const double s = dist_xy(p, q);
    if (d - 1e-9 <= acc + s) {
      // A chord of practically no length cannot be divided by, so its end parameter is taken.
      if (s < 1e-9) return std::min(static_cast<double>(k) / kCubicSamples, 1.0);
      return (k - 1 + std::clamp((d - acc) / s, 0.0, 1.0)) / kCubicSamples;
    }
    acc += s;
    q = p;
  }
  return 1.0;
}

// Finds the tab regions on the subpath as it stands, without linearizing it. Each clip is matched
// to the nearest geometry command, and the commands are then walked again to turn that hit into a
// distance along the path.
std::vector<TabRegion> compute_gap_regions_from_original(const Ops& subpath, std::span<const ClipPoint> clips) {
  std::vector<TabRegion> regions;
  const auto g = convert::to_geometry(subpath).commands;
  if (g.empty()) return regions;
  const double total = geometry_length(g);
  const bool closed = is_closed(g);
  const std::optional<double> seam = overcut_seam(subpath);
  for (const ClipPoint& c : clips) {
    if (!finite(c)) continue;
    auto n = take(g, c);
    if (!n) continue;
    std::optional<double> position;
    std::optional<Point3> cur;
    double acc = 0.0;
    std::size_t number = 0;
    for (const OpNode& node : subpath.cmds()) {
      const Point3* end = node.end();
      if (!end) continue;
      const std::size_t kind = node.category.index();
      // The first four category alternatives are counted, in step with the geometry indices. Other
      // moving commands add to the distance without using up a number.
      const bool numbered = kind <= 3;
      const std::size_t idx = number;
      if (numbered) ++number;
      if (kind == 0) {
        cur = *end;
        continue;
      }
      if (!cur) {
        cur = *end;
        if (numbered && idx == n->k) {
          position = acc;
          break;
        }
        continue;
      }
      const double m = measure(node, *cur);
      if (numbered && idx == n->k) {
        // The distance to the start of the hit command plus the share t of its own measure: 30
        // before it, a measure of 20 and t = 0.25 give 35.
        position = acc + m * n->t;
        break;
      }
      acc += m;
      cur = *end;
    }
    if (position) add_regions(*position, c.width, total, closed, regions, seam);
  }
  return regions;
}

// The choice between the two rewrites is made per subpath, so one sequence can use both.
void apply_tab_gaps(Ops& ops, std::span<const ClipPoint> clips) {
  rebuild(ops, clips, [](const Ops& subpath, std::span<const ClipPoint> c) {
    return has_curves(subpath) ? gaps_curves(subpath, c) : gaps_straight(subpath, c);
  });
}

// Both powers are absolute values here; a caller that holds a fraction multiplies it out first.
// The path itself stays continuous, with power commands placed where tabs begin and end.
void apply_tab_power(Ops& ops, std::span<const ClipPoint> clips, double tab_power, double original_power) {
  rebuild(ops, clips, [&](const Ops& subpath, std::span<const ClipPoint> c) {
    return has_curves(subpath) ? power_curves(subpath, c, tab_power, original_power)
                               : power_straight(subpath, c, tab_power, original_power);
  });
}

}  // namespace tolvik::ops::transform

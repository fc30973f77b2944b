#include "ops/transform/lead_in_out.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>

#include "geo/algo/linearize.hpp"
#include "geo/algo/simplify.hpp"
#include "geo/command.hpp"
#include "geo/shape/polygon.hpp"
#include "ops/convert/geometry.hpp"
#include "ops/transform/nesting.hpp"
#include "ops/transform/rebuild.hpp"
#include "ops/transform/section_walk.hpp"

namespace tolvik::ops::transform {

using container::Ops;

namespace {

constexpr double kRingFlattenMm = 0.05;
constexpr double kEdgeToleranceMm = 0.01;

bool is_cut_with_state(const OpNode& n) {
  return n.state && (std::holds_alternative<cmd::LineTo>(n.category) || std::holds_alternative<cmd::ArcTo>(n.category) ||
                     std::holds_alternative<cmd::BezierTo>(n.category));
}

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;
using BPoint = bg::model::point<double, 2, bg::cs::cartesian>;
using BBox = bg::model::box<BPoint>;

// A closed contour and which side of it is scrap. An outside cut leaves the
// scrap outside an outline and inside a hole (odd containment depth); an
// inside cut the other way round.
struct Ring {
  nesting::CutPath points;
  bool scrap_inside = false;
  double area = 0.0;
};

// The contour assembler's own section: its rings run with the waste on their
// right, so an inside cut's rings all run against their depth's winding.
constexpr std::string_view kContourSection = "contour";

// The rings of a sequence, and the ring each subpath (by the index of its
// MoveTo) belongs to: an outline broken by tabs is one ring of its pieces.
struct Rings {
  std::vector<Ring> list;
  std::unordered_map<std::size_t, std::size_t> of_start;
  // Where tabs break a ring: the ends of each gap and the most the path
  // between them may measure. The ring bridges a gap by its chord, which
  // cuts a turn of the path in the gap short.
  struct Gap {
    geo::Point a, b;
    double reach;
  };
  std::vector<Gap> gaps;
};

// Where the material is: a point is scrap when the smallest ring holding it
// has its scrap inside, or no ring holds it. A lead into a hole must not
// start on a part nested in that hole.
class Sheet {
 public:
  explicit Sheet(const Rings& all) {
    const std::vector<Ring>& rings = all.list;
    std::vector<std::pair<BBox, Rings::Gap>> gaps;
    for (const Rings::Gap& g : all.gaps) {
      const double cx = 0.5 * (g.a.x + g.b.x), cy = 0.5 * (g.a.y + g.b.y), h = 0.5 * g.reach;
      gaps.emplace_back(BBox(BPoint(cx - h, cy - h), BPoint(cx + h, cy + h)), g);
    }
    gaps_ = GapTree(gaps.begin(), gaps.end());
    std::vector<std::pair<BBox, const Ring*>> entries;
    entries.reserve(rings.size());
    for (const Ring& ring : rings) {
      BBox b;
      bg::assign_inverse(b);
      for (const geo::Point& q : ring.points) bg::expand(b, BPoint(q.x, q.y));
      entries.emplace_back(b, &ring);
    }
    tree_ = Tree(entries.begin(), entries.end());
    std::vector<std::pair<BBox, Edge>> edges;
    // The rings' curves are flattened finely; a crossing needs the line
    // only within a hundredth of a millimetre, which takes a tenth of the
    // edges.
    std::vector<geo::Point> closed;
    for (const Ring& ring : rings) {
      closed.assign(ring.points.begin(), ring.points.end());
      closed.push_back(ring.points.front());
      const std::vector<geo::Point> line = geo::algo::simplify_polyline(closed, kEdgeToleranceMm);
      for (std::size_t k = 1; k < line.size(); ++k) {
        const geo::Point a = line[k - 1], b = line[k];
        edges.emplace_back(BBox(BPoint(std::min(a.x, b.x), std::min(a.y, b.y)),
                                BPoint(std::max(a.x, b.x), std::max(a.y, b.y))),
                           Edge{a, b});
      }
    }
    edges_ = EdgeTree(edges.begin(), edges.end());
  }

  // Whether the straight move a-b passes through a cut line (crosses an edge
  // of a ring; touching, running along or ending on one does not count): a
  // lead whose far end lies in scrap can still run through a narrow stroke
  // of material on the way. A crossing within `near_b` of b, where the lead
  // meets its contour, is the flattening of that contour's curve. Where the
  // move only touches or runs along a cut, farther than `near_b` from b, the
  // fractions of a-b at those places are left in `contacts()`.
  bool crosses_a_cut(geo::Point a, geo::Point b, double near_b) const {
    edge_hits_.clear();
    contacts_.clear();
    edges_.query(bgi::intersects(BBox(BPoint(std::min(a.x, b.x), std::min(a.y, b.y)),
                                      BPoint(std::max(a.x, b.x), std::max(a.y, b.y)))),
                 std::back_inserter(edge_hits_));
    auto side = [](geo::Point p, geo::Point q, geo::Point r) {
      const double c = (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x);
      const double scale = std::hypot(q.x - p.x, q.y - p.y) * 1e-9;
      return c > scale ? 1 : (c < -scale ? -1 : 0);
    };
    const double len = std::hypot(a.x - b.x, a.y - b.y);
    const double dx = b.x - a.x, dy = b.y - a.y;
    auto along = [&](geo::Point q) { return ((q.x - a.x) * dx + (q.y - a.y) * dy) / (len * len); };
    auto contact = [&](double t) {
      if (t >= 0.0 && t <= 1.0 && (1.0 - t) * len > near_b) contacts_.push_back(t);
    };
    for (const auto& [box, e] : edge_hits_) {
      const int sa = side(a, b, e.a), sb = side(a, b, e.b);
      if (sa * sb > 0) continue;
      const int sc = side(e.a, e.b, a), sd = side(e.a, e.b, b);
      if (sc * sd > 0) continue;
      if (sa * sb < 0 && sc * sd < 0) {
        // Where along a-b the edge is crossed, as a distance from b.
        const double da = std::abs((e.b.x - e.a.x) * (a.y - e.a.y) - (e.b.y - e.a.y) * (a.x - e.a.x));
        const double db = std::abs((e.b.x - e.a.x) * (b.y - e.a.y) - (e.b.y - e.a.y) * (b.x - e.a.x));
        if (db / (da + db) * len > near_b) return true;
        continue;
      }
      if (sa == 0) contact(along(e.a));
      if (sb == 0) contact(along(e.b));
      if (sc == 0) contact(0.0);
      if (sd == 0) contact(1.0);
    }
    return false;
  }

  const std::vector<double>& contacts() const { return contacts_; }

  // Whether the move a-b comes where the path in a tab's gap may run (within
  // the ellipse of the gap's reach round its ends), but for the gaps that
  // end at b: a lead there leaves from its own piece's end.
  bool passes_a_gap(geo::Point a, geo::Point b) const {
    if (gaps_.empty()) return false;
    gap_hits_.clear();
    gaps_.query(bgi::intersects(BBox(BPoint(std::min(a.x, b.x), std::min(a.y, b.y)),
                                     BPoint(std::max(a.x, b.x), std::max(a.y, b.y)))),
                std::back_inserter(gap_hits_));
    auto d = [](geo::Point p, geo::Point q) { return std::hypot(p.x - q.x, p.y - q.y); };
    for (const auto& [box, g] : gap_hits_) {
      if (d(g.a, b) <= 1e-6 || d(g.b, b) <= 1e-6) continue;
      // The sum of the distances to the two ends is convex along a-b.
      auto f = [&](double t) {
        const geo::Point x{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)};
        return d(x, g.a) + d(x, g.b);
      };
      double lo = 0.0, hi = 1.0;
      for (int k = 0; k < 40; ++k) {
        const double m1 = lo + (hi - lo) / 3.0, m2 = hi - (hi - lo) / 3.0;
        if (f(m1) < f(m2))
          hi = m2;
        else
          lo = m1;
      }
      if (f(0.5 * (lo + hi)) < g.reach) return true;
    }
    return false;
  }

  // Whether p lies on a ring's edge (within a nanometre): a lead running
  // along a cut.
  bool on_a_cut(geo::Point p) const {
    constexpr double kOn = 1e-6;
    edge_hits_.clear();
    edges_.query(bgi::intersects(BBox(BPoint(p.x - kOn, p.y - kOn), BPoint(p.x + kOn, p.y + kOn))),
                 std::back_inserter(edge_hits_));
    for (const auto& [box, e] : edge_hits_) {
      const double ex = e.b.x - e.a.x, ey = e.b.y - e.a.y, l2 = ex * ex + ey * ey;
      const double u = l2 > 0.0 ? std::clamp(((p.x - e.a.x) * ex + (p.y - e.a.y) * ey) / l2, 0.0, 1.0) : 0.0;
      if (std::hypot(e.a.x + u * ex - p.x, e.a.y + u * ey - p.y) <= kOn) return true;
    }
    return false;
  }

  bool is_scrap(geo::Point p) const {
    hits_.clear();
    tree_.query(bgi::covers(BPoint(p.x, p.y)), std::back_inserter(hits_));
    const Ring* inner = nullptr;
    for (const auto& [box, ring] : hits_)
      if ((!inner || ring->area < inner->area) &&
          geo::shape::polygon::is_point_in_polygon(ring->points, p.x, p.y))
        inner = ring;
    return !inner || inner->scrap_inside;
  }

 private:
  using Tree = bgi::rtree<std::pair<BBox, const Ring*>, bgi::rstar<16>>;
  Tree tree_;
  mutable std::vector<std::pair<BBox, const Ring*>> hits_;
  struct Edge {
    geo::Point a, b;
  };
  using EdgeTree = bgi::rtree<std::pair<BBox, Edge>, bgi::rstar<16>>;
  EdgeTree edges_;
  mutable std::vector<std::pair<BBox, Edge>> edge_hits_;
  mutable std::vector<double> contacts_;
  using GapTree = bgi::rtree<std::pair<BBox, Rings::Gap>, bgi::rstar<16>>;
  GapTree gaps_;
  mutable std::vector<std::pair<BBox, Rings::Gap>> gap_hits_;
};

double apart(geo::Point a, geo::Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

double path_length(const nesting::CutPath& p) {
  double l = 0.0;
  for (std::size_t k = 1; k < p.size(); ++k) l += apart(p[k - 1], p[k]);
  return l;
}

bool is_closed(const nesting::CutPath& p) { return p.size() >= 4 && apart(p.front(), p.back()) <= 1e-6; }

// A path that may be a piece of an outline broken by tabs.
bool is_open_piece(const nesting::CutPath& p) { return p.size() >= 2 && !is_closed(p); }

// The contour section each subpath lies in (-1 outside every one).
struct SectionTracker {
  std::int32_t section = -1, sections = 0;

  void track(const OpNode& n) {
    if (const auto* m = std::get_if<cmd::OpsSectionStart>(&n.category))
      section = m->section_type == SectionType::VectorOutline && m->workpiece_uid &&
                        *m->workpiece_uid == kContourSection
                    ? sections++
                    : -1;
    else if (std::holds_alternative<cmd::OpsSectionEnd>(n.category))
      section = -1;
  }
};

// The subpaths of a sequence that may be outlines, flattened, each with its
// MoveTo and contour section.
struct Subpaths {
  std::vector<std::size_t> starts;
  std::vector<std::int32_t> section_of;
  std::vector<nesting::CutPath> paths;
  std::int32_t sections = 0;
};

// The subpath [i, end) flattened to a path through its points.
nesting::CutPath flatten_subpath(const std::vector<OpNode>& c, std::size_t i, std::size_t end,
                                 std::vector<geo::Point3>& scratch) {
  std::vector<OpNode> moves;
  for (std::size_t k = i; k < end; ++k)
    if (c[k].is_moving()) moves.push_back(c[k].clone());
  const geo::Geometry g = convert::to_geometry(Ops::from_commands(std::move(moves)));
  nesting::CutPath path;
  geo::Point3 from = *c[i].end();
  path.push_back(from.xy());
  for (std::size_t k = 1; k < g.commands.size(); ++k) {
    scratch.clear();
    geo::algo::flatten_curve(g.commands[k], from, kRingFlattenMm, scratch);
    for (const geo::Point3& q : scratch) path.push_back(q.xy());
    from = g.commands[k].end;
    path.push_back(from.xy());
  }
  return path;
}

// An overcut contour runs on past its start: the ring is the stretch up to
// where it first comes back there, the rest retraces it.
void trim_overcut(nesting::CutPath& path) {
  const geo::Point s0 = path.front();
  for (std::size_t k = 3; k + 1 < path.size(); ++k)
    if (std::hypot(path[k].x - s0.x, path[k].y - s0.y) <= 1e-6) {
      path.resize(k + 1);
      break;
    }
}

Subpaths read_subpaths(const Ops& ops) {
  const auto& c = ops.cmds();
  Subpaths out;
  std::vector<geo::Point3> scratch;
  SectionTracker sections;
  for (std::size_t i = 0; i < c.size(); ++i) {
    if (!std::holds_alternative<cmd::MoveTo>(c[i].category)) {
      sections.track(c[i]);
      continue;
    }
    const std::int32_t in_section = sections.section;
    std::size_t end = i + 1;
    while (end < c.size() && !std::holds_alternative<cmd::MoveTo>(c[end].category)) sections.track(c[end++]);
    // Raster lines are no outline: skipped before any copy.
    if (i + 1 < end && std::holds_alternative<cmd::ScanLine>(c[i + 1].category)) {
      i = end - 1;
      continue;
    }
    nesting::CutPath path = flatten_subpath(c, i, end, scratch);
    trim_overcut(path);
    out.starts.push_back(i);
    out.section_of.push_back(in_section);
    out.paths.push_back(std::move(path));
    i = end - 1;
  }
  out.sections = sections.sections;
  return out;
}

// Joins the subpaths into rings: a closed subpath at a depth, or the pieces
// of an outline broken by tabs.
class RingJoin {
 public:
  explicit RingJoin(Subpaths& in) : in_(in), paths_(in.paths), depth_(nesting::path_depths(in.paths)) {}

  Rings run() {
    for (std::size_t r = 0; r < paths_.size();) {
      std::size_t end = r + 1;
      if (is_open_piece(paths_[r])) {
        const std::optional<std::size_t> pieces_end = tabbed_ring_end(r);
        if (!pieces_end) {
          ++r;
          continue;
        }
        end = *pieces_end;
      } else if (depth_[r] < 0 || !is_closed(paths_[r])) {
        ++r;
        continue;
      }
      add_ring(r, end);
      r = end;
    }
    count_piece_depths();
    mark_scrap_sides();
    return std::move(out_);
  }

 private:
  // The pieces of an outline broken by tabs: open paths one after the other,
  // each jump no longer than the pieces beside it, that come back to the
  // first piece's start. Engraved lines seldom do, and keep the tangent. The
  // jump back to the start is a gap like the others (a tab over the seam), or
  // none. The end of the pieces from r, or nothing when they form no ring.
  std::optional<std::size_t> tabbed_ring_end(std::size_t r) {
    double run = path_length(paths_[r]), widest = 0.0;
    for (std::size_t end = r + 1; end < paths_.size() && is_open_piece(paths_[end]);) {
      const double la = path_length(paths_[end - 1]), lb = path_length(paths_[end]);
      const double jump = apart(paths_[end - 1].back(), paths_[end].front());
      if (jump > std::max(la, lb)) break;
      widest = std::max(widest, jump);
      run += lb;
      ++end;
      if (ends_at_start(r, paths_[end - 1])) return own_pieces_end(r, end, widest);
      const double back = apart(paths_[end - 1].back(), paths_[r].front());
      if (back <= 1.5 * widest + 1e-6 && back <= 0.25 * run) return own_pieces_end(r, end, widest);
    }
    return std::nullopt;
  }

  // An overcut ring's last piece runs on over its start: the ring ends where
  // it comes back there (the rest of the piece is cut off).
  bool ends_at_start(std::size_t r, nesting::CutPath& last) const {
    const auto at_start = std::find_if(last.begin() + 1, last.end(),
                                       [&](geo::Point q) { return apart(q, paths_[r].front()) <= 1e-6; });
    if (at_start == last.end()) return false;
    last.erase(at_start + 1, last.end());
    return true;
  }

  // A ring whose start lies near one of its own tabs seems to come back there
  // a piece or more early: the pieces that follow across a gap like the
  // others, each ending nearer the start than it begins, are its own.
  std::size_t own_pieces_end(std::size_t r, std::size_t end, double widest) const {
    const geo::Point s0 = paths_[r].front();
    for (std::size_t k = end; k < paths_.size() && is_open_piece(paths_[k]); ++k) {
      const double jump = apart(paths_[k - 1].back(), paths_[k].front());
      if (apart(paths_[k - 1].back(), s0) <= 1e-6 || jump > 1.5 * widest + 1e-6 ||
          !(apart(paths_[k].back(), s0) < apart(paths_[k].front(), s0)))
        break;
      end = k + 1;
    }
    return end;
  }

  // Tabs are cut alike: the widest jump is about a tab's length of path. Any
  // gap's path may be a tenth longer than that.
  void add_tab_gaps(std::size_t r, std::size_t end) {
    double widest = 0.0;
    for (std::size_t k = r; k < end; ++k)
      widest = std::max(widest, apart(paths_[k].back(), paths_[k + 1 < end ? k + 1 : r].front()));
    for (std::size_t k = r; k < end; ++k) {
      const geo::Point a = paths_[k].back(), b = paths_[k + 1 < end ? k + 1 : r].front();
      if (apart(a, b) > 1e-6) out_.gaps.push_back({a, b, 1.1 * widest});
    }
  }

  // The ring of paths [r, end), kept when it has an area.
  void add_ring(std::size_t r, std::size_t end) {
    Ring ring;
    for (std::size_t k = r; k < end; ++k) ring.points.insert(ring.points.end(), paths_[k].begin(), paths_[k].end());
    if (end - r > 1) add_tab_gaps(r, end);
    if (is_closed(ring.points)) ring.points.pop_back();
    const double signed_area = geo::shape::polygon::get_polygon_signed_area(std::span<const geo::Point>(ring.points));
    ring.area = std::abs(signed_area);
    if (ring.points.size() < 3 || !(ring.area > 0.0)) return;
    for (std::size_t k = r; k < end; ++k) out_.of_start.emplace(in_.starts[k], out_.list.size());
    // The depth count joins pieces by a rule of its own, which can miss a
    // tabbed ring or join it with another's pieces: a ring of pieces has its
    // depth counted below, among the rings joined here.
    ring_depth_.push_back(end - r > 1 ? -1 : depth_[r]);
    ring_section_.push_back(in_.section_of[r]);
    ring_ccw_.push_back(signed_area > 0.0);
    out_.list.push_back(std::move(ring));
  }

  // Rings of pieces the depth count did not join: their depth among all
  // rings, by their first point.
  void count_piece_depths() {
    std::vector<std::pair<BBox, std::size_t>> boxes;
    for (std::size_t r = 0; r < out_.list.size(); ++r) {
      BBox b;
      bg::assign_inverse(b);
      for (const geo::Point& q : out_.list[r].points) bg::expand(b, BPoint(q.x, q.y));
      boxes.emplace_back(b, r);
    }
    const bgi::rtree<std::pair<BBox, std::size_t>, bgi::rstar<16>> tree(boxes.begin(), boxes.end());
    std::vector<std::pair<BBox, std::size_t>> hits;
    for (std::size_t r = 0; r < out_.list.size(); ++r) {
      if (ring_depth_[r] >= 0) continue;
      const geo::Point q = out_.list[r].points.front();
      hits.clear();
      tree.query(bgi::covers(BPoint(q.x, q.y)), std::back_inserter(hits));
      ring_depth_[r] = 0;
      for (const auto& [b, o] : hits)
        if (o != r && geo::shape::polygon::is_point_in_polygon(out_.list[o].points, q.x, q.y)) ++ring_depth_[r];
    }
  }

  // A contour section cut inside: every ring of it runs against the winding
  // of its depth (outlines clockwise, holes counter-clockwise). One ring that
  // does not (travel ordering may reverse some) keeps the outside cut's
  // reading for the whole section.
  void mark_scrap_sides() {
    std::vector<char> inside(static_cast<std::size_t>(in_.sections), 1);
    for (std::size_t r = 0; r < out_.list.size(); ++r)
      if (ring_section_[r] >= 0 && ring_ccw_[r] != (ring_depth_[r] % 2 == 1)) inside[ring_section_[r]] = 0;
    for (std::size_t r = 0; r < out_.list.size(); ++r)
      out_.list[r].scrap_inside = (ring_depth_[r] % 2 == 1) != (ring_section_[r] >= 0 && inside[ring_section_[r]]);
  }

  const Subpaths& in_;
  std::vector<nesting::CutPath>& paths_;  // a piece running on over its ring's start is cut short
  const std::vector<std::int32_t> depth_;
  Rings out_;
  std::vector<std::int32_t> ring_depth_, ring_section_;
  std::vector<bool> ring_ccw_;
};

// The closed subpaths of the sequence, keyed by the index of their MoveTo.
// Holes are told from outlines by the depth of their rings among all
// subpaths, the pieces of an outline broken by tabs included.
Rings closed_rings(const Ops& ops) {
  Subpaths subpaths = read_subpaths(ops);
  return RingJoin(subpaths).run();
}

bool on_scrap_side(const Ring& ring, const Sheet& sheet, geo::Point p) {
  return geo::shape::polygon::is_point_in_polygon(ring.points, p.x, p.y) == ring.scrap_inside && sheet.is_scrap(p);
}

// The direction a lead of `length` runs in to reach `s` (a run-out: the
// reverse of its direction): the tangent when its far end lies on the scrap
// side of a closed contour, else square to the contour from the scrap side,
// else slanting in (shortened, down to a sixteenth, to stay in a small hole
// or clear of a part nested in it). None when no lead fits: a hole narrower
// than the lead. A contour that is not closed keeps the tangent.
std::optional<std::pair<geo::Point, double>> lead_in_direction(const Ring* ring, const Sheet& sheet, geo::Point3 s,
                                                               geo::Point t, double length) {
  if (!ring) return std::pair{t, length};
  const geo::Point at = s.xy();
  auto clear = [&](geo::Point d, double l) {
    const geo::Point from{s.x - l * d.x, s.y - l * d.y};
    if (!on_scrap_side(*ring, sheet, from) || sheet.crosses_a_cut(from, at, 2.0 * kRingFlattenMm)) return false;
    if (sheet.passes_a_gap(from, at)) return false;
    if (sheet.contacts().empty()) return true;
    // A lead that meets a cut on its way without crossing it can still run
    // on the material's side between two such places: each stretch between
    // them lies in scrap, or on the cut itself.
    std::vector<double> t = sheet.contacts();
    t.push_back(0.0);
    t.push_back(1.0);
    std::sort(t.begin(), t.end());
    for (std::size_t k = 1; k < t.size(); ++k) {
      if ((t[k] - t[k - 1]) * l <= 1e-6) continue;
      const double m = 0.5 * (t[k - 1] + t[k]);
      const geo::Point q{from.x + m * (at.x - from.x), from.y + m * (at.y - from.y)};
      if (!sheet.on_a_cut(q) && !on_scrap_side(*ring, sheet, q)) return false;
    }
    return true;
  };
  if (clear(t, length)) return std::pair{t, length};
  const double h = std::sqrt(0.5);
  const geo::Point fan[] = {{t.y, -t.x},
                            {-t.y, t.x},
                            {h * (t.x + t.y), h * (t.y - t.x)},
                            {h * (t.x - t.y), h * (t.y + t.x)},
                            {h * (t.y - t.x), h * (-t.x - t.y)},
                            {h * (-t.y - t.x), h * (t.x - t.y)}};
  for (double l = length; l >= length / 16.0; l /= 2.0)
    for (const geo::Point d : fan)
      if (clear(d, l) && on_scrap_side(*ring, sheet, {s.x - 0.5 * l * d.x, s.y - 0.5 * l * d.y}))
        return std::pair{d, l};
  return std::nullopt;
}

void rewrite_buffered_contour(Ops& out, const Ops& in, std::span<const std::size_t> contour, double lead_in,
                              double lead_out, const Rings& rings,
                              const Sheet& sheet) {
  const std::size_t n = contour.size();
  if (n <= 1) return copy_contour(out, in, contour);
  const geo::Geometry g = convert::to_geometry(ops_from_indices(in, contour));
  const auto& gc = g.commands;
  auto far_apart = [](geo::Point3 a, geo::Point3 b) { return std::hypot(a.x - b.x, a.y - b.y) >= 1e-9; };
  std::optional<geo::Point> d_in, d_out;
  if (lead_in > 0.0 && gc.size() >= 2 && far_apart(gc[0].end, gc[1].end)) d_in = geo::tangent_at(gc[1], gc[0].end, 0.0);
  const std::size_t m = gc.size();
  if (lead_out > 0.0 && m >= 2 && far_apart(gc[m - 2].end, gc[m - 1].end))
    d_out = geo::tangent_at(gc[m - 1], gc[m - 2].end, 1.0);
  if (!d_in && !d_out) return copy_contour(out, in, contour);
  const OpNode* first_cut = nullptr;
  for (std::size_t k = 1; k < n && !first_cut; ++k)
    if (is_cut_with_state(in[contour[k]])) first_cut = &in[contour[k]];
  if (!first_cut) return copy_contour(out, in, contour);
  const double p = first_cut->state->power;
  const geo::Point3 s = *in[contour[0]].end();
  const auto r = rings.of_start.find(contour[0]);
  const Ring* ring = r != rings.of_start.end() ? &rings.list[r->second] : nullptr;
  const auto in_dir = d_in ? lead_in_direction(ring, sheet, s, *d_in, lead_in) : std::nullopt;
  if (in_dir) {
    const auto [d, l] = *in_dir;
    // The approach and the run-out move at the feed of the cut they join.
    out.move_to(s.x - l * d.x, s.y - l * d.y, s.z);
    carry_state(out, out.size() - 1, *first_cut);
    out.set_power(0.0);
    out.line_to(s.x, s.y, s.z);
    carry_state(out, out.size() - 1, *first_cut);
  } else {
    out.copy_command_from(in, contour[0]);
  }
  if (!std::holds_alternative<cmd::SetPower>(in[contour[1]].category)) out.set_power(p);
  for (std::size_t k = 1; k < n; ++k) out.copy_command_from(in, contour[k]);
  if (d_out) {
    geo::Point3 e = s;
    const OpNode* last_cut = first_cut;
    for (std::size_t k = n; k-- > 0;)
      if (const geo::Point3* q = in[contour[k]].end()) {
        e = *q;
        if (is_cut_with_state(in[contour[k]])) last_cut = &in[contour[k]];
        break;
      }
    // The run-out leaves on the scrap side too: reversed, it is the approach.
    const geo::Point back{-d_out->x, -d_out->y};
    if (const auto out_dir = lead_in_direction(ring, sheet, e, back, lead_out)) {
      const auto [d, l] = *out_dir;
      out.set_power(0.0);
      out.line_to(e.x - l * d.x, e.y - l * d.y, e.z);
      carry_state(out, out.size() - 1, *last_cut);
    }
  }
}

}  // namespace

void apply_lead_in_out(Ops& ops, double lead_in_mm, double lead_out_mm) {
  if (!(lead_in_mm > 0.0) && !(lead_out_mm > 0.0)) return;
  if (ops.empty()) return;
  const Rings rings = closed_rings(ops);
  const Sheet sheet(rings);
  walk_section_contours(ops, WalkSections::Vector, true,
                        [&](Ops& out, const Ops& in, std::span<const std::size_t> contour) {
                          rewrite_buffered_contour(out, in, contour, lead_in_mm, lead_out_mm, rings, sheet);
                        });
}

}  // namespace tolvik::ops::transform

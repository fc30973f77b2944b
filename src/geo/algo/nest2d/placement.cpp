// The placement driver: largest part first, every sheet and every piece of its
// inner-fit region searched, the lowest position over all sheets kept; then
// gravity per sheet and one scored layout per sheet.
#include "geo/algo/nest2d/placement.hpp"

#include <clipper2/clipper.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <numeric>

#include "geo/algo/nest2d/gravity.hpp"
#include "geo/algo/nest2d/ifp.hpp"
#include "geo/algo/nest2d/occupancy.hpp"
#include "geo/shape/polygon.hpp"
#include "geo/shape/polygon_clipper.hpp"
#include "lib/error.hpp"

namespace tolvik::geo::algo::nest2d {

namespace poly = geo::shape::polygon;

namespace {

constexpr double kSheetGridCell = 50.0;
// How far (in the search's units, a typical part being 100) a part may be
// wider or higher than the room and still fit exactly: the rounding of the
// spacing's offsets and of a turn, far below any cut.
constexpr double kExactFit = 1e-6;
// The finer lattice that proves a part has no room: this many cells a side
// of the search's cell.
constexpr double kFineCells = 4.0;
// The finer test runs over boxes of at most this many search cells.
constexpr double kFineBoxCells = 256.0;
constexpr double kGravityThreshold = 0.01;
// Sheets with more parts skip the retry of their top parts (each retry
// rebuilds the sheet's index).
constexpr std::size_t kRetryMaxParts = 400;
// At most this many top parts are tried again per sheet.
constexpr std::size_t kRetryTop = 4;
// Above this product of two rings' vertex counts the search's no-fit polygon
// is that of their hulls: the exact one of outlines flattened from curves
// (thousands of vertices each) costs seconds a pair.
constexpr std::size_t kExactNfpPairs = std::size_t{1} << 18;

struct SheetState {
  std::vector<Polygons> placed_polys;
  std::vector<Polygons> placed_hulls;
  SpatialGrid grid;
};

// Cells per typical part side of the covered-cell lattice: fine enough that
// most overlapping positions hit a covered cell, coarse enough to stay cheap.
constexpr double kCellsPerPartSide = 20.0;

// What the search may use besides a sheet's state: its covered cells and the
// bounds of its placed parts.
struct SheetIndex {
  Occupancy occupancy;
  std::vector<Rect> placed_boxes;
  // Per outline (its grown polygons and hulls, flattened): the world score of
  // the last position found for it, +infinity when it found none.
  std::map<std::vector<double>, double> floors;
};

std::vector<double> outline_key(const Polygons& polys, const Polygons& hulls) {
  std::vector<double> key;
  for (const Polygons* g : {&polys, &hulls}) {
    key.push_back(static_cast<double>(g->size()));
    for (const auto& ring : *g) {
      key.push_back(static_cast<double>(ring.size()));
      for (const Point p : ring) {
        key.push_back(p.x);
        key.push_back(p.y);
      }
    }
  }
  return key;
}

// The lattice side: the median of the parts' smaller bounding-box sides over
// kCellsPerPartSide.
double lattice_side(const std::vector<PartDesc>& parts) {
  std::vector<double> sides;
  sides.reserve(parts.size());
  for (const auto& p : parts) {
    if (p.polygons.empty()) continue;
    const Rect b = poly::get_polygon_group_bounds(p.polygons);
    sides.push_back(std::min(b.x_max - b.x_min, b.y_max - b.y_min));
  }
  if (sides.empty()) return 0.0;
  std::nth_element(sides.begin(), sides.begin() + static_cast<std::ptrdiff_t>(sides.size() / 2), sides.end());
  return sides[sides.size() / 2] / kCellsPerPartSide;
}

std::vector<std::size_t> sort_part_indices_by_area(const std::vector<PartDesc>& parts) {
  std::vector<std::pair<double, std::size_t>> keyed;
  keyed.reserve(parts.size());
  for (std::size_t i = 0; i < parts.size(); ++i) {
    double a = 0.0;
    for (const auto& ring : parts[i].polygons) a += poly::get_polygon_area(ring);
    keyed.emplace_back(-a, i);
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  std::vector<std::size_t> order;
  order.reserve(keyed.size());
  for (const auto& k : keyed) order.push_back(k.second);
  return order;
}

// The caller's order first, then the parts it leaves out, largest first.
std::vector<std::size_t> placement_order(const std::vector<PartDesc>& parts, const std::vector<std::size_t>& given) {
  if (given.empty()) return sort_part_indices_by_area(parts);
  std::vector<bool> listed(parts.size(), false);
  std::vector<std::size_t> order;
  order.reserve(parts.size());
  for (const std::size_t i : given) {
    if (i >= parts.size())
      throw lib::ValueError("order lists part " + std::to_string(i) + " of " + std::to_string(parts.size()) +
                            " parts");
    if (listed[i]) throw lib::ValueError("order lists part " + std::to_string(i) + " twice");
    listed[i] = true;
    order.push_back(i);
  }
  for (const std::size_t i : sort_part_indices_by_area(parts))
    if (!listed[i]) order.push_back(i);
  return order;
}

// The median of the parts' larger sides; 0 when no part has a size.
double median_part_side(const std::vector<PartDesc>& parts) {
  std::vector<double> sides;
  for (const auto& p : parts) {
    if (p.polygons.empty()) continue;
    const Rect b = poly::get_polygon_group_bounds(p.polygons);
    const double side = std::max(b.x_max - b.x_min, b.y_max - b.y_min);
    if (side > 0.0) sides.push_back(side);
  }
  if (sides.empty()) return 0.0;
  std::nth_element(sides.begin(), sides.begin() + static_cast<std::ptrdiff_t>(sides.size() / 2), sides.end());
  return sides[sides.size() / 2];
}

// The largest side of any sheet's bounds; 0 when no sheet has a size.
double largest_sheet_side(const std::vector<SheetDesc>& sheets) {
  double side = 0.0;
  for (const auto& s : sheets) {
    if (s.polygon.empty()) continue;
    const Rect b = poly::get_polygon_bounds(s.polygon);
    side = std::max({side, b.x_max - b.x_min, b.y_max - b.y_min});
  }
  return side;
}

// A query may span a whole sheet and a part's size either side of it.
constexpr double kMaxGridCellsPerSide = 1024.0;

// The cell of the placed parts' grid: about a typical part's larger side, so a
// query costs the same whatever the units (50 when no part has a size), but
// never so small that a query across a sheet of parts much larger than the
// typical one touches more cells than the grid allows.
double grid_cell(const std::vector<PartDesc>& parts, const std::vector<SheetDesc>& sheets) {
  const double side = median_part_side(parts);
  const double cell = side > 0.0 ? side : kSheetGridCell;
  return std::max(cell, largest_sheet_side(sheets) / kMaxGridCellsPerSide);
}

std::vector<SheetState> new_sheet_states(std::size_t n, double cell) {
  std::vector<SheetState> states(n);
  for (auto& s : states) s.grid.cell_size = cell;
  return states;
}

struct PreparedPart {
  Polygons polygons;
  Polygons hulls;
  double width = 0.0;
  double height = 0.0;
};

Polygons mirror(const Polygons& group, bool h, bool v, Point centre) {
  Polygons out = group;
  for (auto& ring : out)
    for (Point& p : ring) {
      if (h) p.x = 2.0 * centre.x - p.x;
      if (v) p.y = 2.0 * centre.y - p.y;
    }
  return out;
}

// Mirrored about the bounding-box centre first (so the result is the part as
// it will be cut), then turned about the origin and moved to start at (0, 0).
PreparedPart prepare_part(const PartDesc& part, double rotation, bool flip_h, bool flip_v) {
  Polygons polys = part.polygons;
  Polygons hulls = part.hulls;
  if (flip_h || flip_v) {
    const Rect b = poly::get_polygon_group_bounds(polys);
    const Point centre{(b.x_min + b.x_max) * 0.5, (b.y_min + b.y_max) * 0.5};
    polys = mirror(polys, flip_h, flip_v, centre);
    hulls = mirror(hulls, flip_h, flip_v, centre);
  }
  polys = poly::rotate_polygons(polys, rotation);
  hulls = poly::rotate_polygons(hulls, rotation);
  const Rect b = poly::get_polygon_group_bounds(polys);
  PreparedPart out;
  out.polygons = poly::translate_polygons(polys, -b.x_min, -b.y_min);
  out.hulls = poly::translate_polygons(hulls, -b.x_min, -b.y_min);
  out.width = b.x_max - b.x_min;
  out.height = b.y_max - b.y_min;
  return out;
}

void shift_placement(PlacedPart& p, double dx, double dy) {
  p.polygons = poly::translate_polygons(p.polygons, dx, dy);
  p.hulls = poly::translate_polygons(p.hulls, dx, dy);
}

// Gravity on the grown outlines inside the shrunk sheets (already in world
// coordinates), so the slides keep the spacing too.
void apply_sheet_gravity(std::vector<PlacedPart>& placements, std::vector<Polygons>& grown,
                         std::vector<Polygons>& grown_hulls, const std::vector<std::size_t>& placement_sheet,
                         const std::vector<Polygon>& sheets, const NestTuning& tuning) {
  for (std::size_t j = 0; j < sheets.size(); ++j) {
    std::vector<std::size_t> on_sheet;
    for (std::size_t k = 0; k < placements.size(); ++k)
      if (placement_sheet[k] == j) on_sheet.push_back(k);
    if (on_sheet.size() < 2) continue;
    std::vector<Polygons> groups;
    groups.reserve(on_sheet.size());
    for (const std::size_t k : on_sheet) groups.push_back(grown[k]);
    const auto adjust = apply_gravity(groups, sheets[j], 0.0, tuning.cancel_check);
    for (std::size_t k = 0; k < std::min(adjust.size(), on_sheet.size()); ++k) {
      PlacedPart& p = placements[on_sheet[k]];
      const auto [dx, dy] = adjust[k];
      const std::size_t g = on_sheet[k];
      if (std::fabs(dx) > kGravityThreshold) {
        p.position.x += dx;
        shift_placement(p, dx, 0.0);
        grown[g] = poly::translate_polygons(grown[g], dx, 0.0);
        grown_hulls[g] = poly::translate_polygons(grown_hulls[g], dx, 0.0);
      }
      if (std::fabs(dy) > kGravityThreshold) {
        p.position.y += dy;
        shift_placement(p, 0.0, dy);
        grown[g] = poly::translate_polygons(grown[g], 0.0, dy);
        grown_hulls[g] = poly::translate_polygons(grown_hulls[g], 0.0, dy);
      }
    }
  }
}

std::vector<NestResult> build_per_sheet_results(const std::vector<PlacedPart>& placements,
                                                const std::vector<std::size_t>& placement_sheet,
                                                const std::vector<std::size_t>& unplaced, std::size_t num_sheets,
                                                std::size_t num_parts) {
  std::vector<NestResult> results;
  results.reserve(num_sheets);
  for (std::size_t j = 0; j < num_sheets; ++j) {
    NestResult r;
    std::vector<Polygons> groups;
    for (std::size_t k = 0; k < placements.size(); ++k)
      if (placement_sheet[k] == j) {
        r.placements.push_back(placements[k]);
        groups.push_back(placements[k].polygons);
      }
    r.fitness = calculate_fitness(groups, std::vector<double>(groups.size(), 0.0),
                                  std::vector<std::size_t>(groups.size(), j), num_parts);
    r.unused_part_indices = unplaced;
    r.sheet_index = j;
    results.push_back(std::move(r));
  }
  return results;
}


// Refuses coordinates that would flow through the search as NaN or infinity
// and leave a part silently unplaced.
void require_finite_group(const Polygons& group, const char* what, std::size_t index) {
  for (const auto& ring : group)
    for (const Point p : ring)
      if (!std::isfinite(p.x) || !std::isfinite(p.y))
        throw lib::ValueError(std::string(what) + " " + std::to_string(index) + " has a non-finite coordinate");
}

void require_finite_input(const std::vector<PartDesc>& parts, const std::vector<SheetDesc>& sheets,
                          const std::vector<double>& rotations, double spacing) {
  if (!std::isfinite(spacing) || spacing < 0.0)
    throw lib::ValueError("spacing must be finite and at least 0, got " + std::to_string(spacing));
  for (std::size_t i = 0; i < parts.size(); ++i) {
    require_finite_group(parts[i].polygons, "part", i);
    require_finite_group(parts[i].hulls, "hulls of part", i);
  }
  for (std::size_t j = 0; j < sheets.size(); ++j) {
    require_finite_group({sheets[j].polygon}, "sheet", j);
    if (!std::isfinite(sheets[j].offset.x) || !std::isfinite(sheets[j].offset.y))
      throw lib::ValueError("sheet offset " + std::to_string(j) + " is not finite");
  }
  for (std::size_t i = 0; i < rotations.size(); ++i)
    if (!std::isfinite(rotations[i])) throw lib::ValueError("rotation " + std::to_string(i) + " is not finite");
}

// The region the rings fill by their non-zero winding, as the overlap test
// fills them: outer rings counter-clockwise, holes clockwise; empty when the
// rings enclose no area.
Polygons filled_pieces(const Polygons& rings) {
  Clipper2Lib::Clipper64 c;
  c.AddSubject(poly::polygons_to_paths(rings));
  Clipper2Lib::Paths64 solution;
  if (!c.Execute(Clipper2Lib::ClipType::Union, Clipper2Lib::FillRule::NonZero, solution)) return {};
  return poly::paths_to_polygons(solution);
}

// The filled pieces of a ring that crosses itself (lobes of either turn, all
// filled as the overlap test fills them); nothing when the ring's own area is
// the area it fills (a simple ring, or one that only touches itself, as a
// keyhole does), so it is used as it is. (The union rounds to the fixed-point
// grid, which moves the area by far less than the perimeter times 1e-6.)
std::optional<Polygons> crossing_pieces(const Polygon& ring) {
  Polygons pieces = filled_pieces({ring});
  double filled = 0.0;
  for (const auto& piece : pieces) filled += poly::get_polygon_signed_area(piece);
  if (std::fabs(filled - poly::get_polygon_area(ring)) > 1e-6 * poly::get_polygon_perimeter(ring)) return pieces;
  return std::nullopt;
}

// Every ring grown by d: two parts grown by half the spacing that do not
// overlap keep the whole spacing between them.
Polygons grow(const Polygons& group, double d) {
  if (!(d > 0.0)) return group;
  Polygons out;
  out.reserve(group.size());
  for (const auto& ring : group) {
    if (ring.size() < 3) {
      out.push_back(ring);
      continue;
    }
    // One offset of a ring that crosses itself would grow the lobes of one
    // turn and drop the others: such a ring is grown piece by piece.
    if (const auto pieces = crossing_pieces(ring)) {
      for (const auto& piece : *pieces) {
        if (poly::get_polygon_signed_area(piece) <= 0.0) continue;
        for (auto& g : poly::offset_polygon(piece, poly::JoinStyle::Miter, d))
          if (poly::get_polygon_signed_area(g) > 0.0) out.push_back(std::move(g));
      }
      continue;
    }
    Polygons g = poly::offset_polygon(ring, poly::JoinStyle::Miter, d);
    if (g.empty()) {
      out.push_back(ring);
      continue;
    }
    // A grown simple ring stays one ring; keep the largest should rounding split it.
    std::size_t k = 0;
    for (std::size_t r = 1; r < g.size(); ++r)
      if (poly::get_polygon_area(g[r]) > poly::get_polygon_area(g[k])) k = r;
    out.push_back(std::move(g[k]));
  }
  return out;
}

// Which rings of a part lie inside another ring of it (a hole, an island in a
// hole). The overlap tests fill every ring, so whatever such a ring meets the
// ring around it meets too, and its inner-fit region holds the other's: the
// search skips them (a placed part keeps every ring). Containment survives
// turning and mirroring, so it is found once per part. Of two equal rings the
// first is kept.
std::vector<bool> nested_rings(const Polygons& rings) {
  std::vector<bool> nested(rings.size(), false);
  if (rings.size() < 2) return nested;
  std::vector<Rect> box(rings.size());
  std::vector<double> area(rings.size());
  for (std::size_t r = 0; r < rings.size(); ++r) {
    box[r] = poly::get_polygon_bounds(rings[r]);
    area[r] = poly::get_polygon_area(rings[r]);
  }
  // Largest first, so the outline takes all its holes in one test.
  std::vector<std::size_t> by_area(rings.size());
  std::iota(by_area.begin(), by_area.end(), std::size_t{0});
  std::stable_sort(by_area.begin(), by_area.end(), [&](std::size_t a, std::size_t b) { return area[a] > area[b]; });
  // The rings of `batch` that lie inside `outer`: the whole batch in one
  // difference (empty when every ring is inside), halves when it is not.
  std::function<void(const Polygon&, std::vector<std::size_t>)> mark = [&](const Polygon& outer,
                                                                           std::vector<std::size_t> batch) {
    // All counter-clockwise, so no ring's winding cancels another's where a
    // hole and the island in it overlap.
    Polygons subject;
    subject.reserve(batch.size());
    for (const std::size_t r : batch) {
      subject.push_back(rings[r]);
      if (poly::get_polygon_signed_area(subject.back()) < 0.0) std::reverse(subject.back().begin(), subject.back().end());
    }
    if (poly::get_polygons_group_difference(subject, {outer}).empty()) {
      for (const std::size_t r : batch) nested[r] = true;
      return;
    }
    if (batch.size() < 2) return;
    const auto mid = batch.begin() + static_cast<std::ptrdiff_t>(batch.size() / 2);
    mark(outer, std::vector<std::size_t>(batch.begin(), mid));
    mark(outer, std::vector<std::size_t>(mid, batch.end()));
  };
  for (std::size_t k = 0; k < by_area.size(); ++k) {
    const std::size_t o = by_area[k];
    if (nested[o] || rings[o].size() < 3) continue;
    const Rect& b = box[o];
    std::vector<std::size_t> batch;
    for (std::size_t m = k + 1; m < by_area.size(); ++m) {
      const std::size_t r = by_area[m];
      const Rect& a = box[r];
      if (nested[r] || rings[r].size() < 3) continue;
      if (a.x_min < b.x_min || a.y_min < b.y_min || a.x_max > b.x_max || a.y_max > b.y_max) continue;
      batch.push_back(r);
    }
    if (!batch.empty()) mark(rings[o], std::move(batch));
  }
  return nested;
}

Polygons without_nested(const Polygons& rings, const std::vector<bool>& nested) {
  Polygons out;
  out.reserve(rings.size());
  for (std::size_t r = 0; r < rings.size(); ++r)
    if (r >= nested.size() || !nested[r]) out.push_back(rings[r]);
  return out;
}

// Whether the part can be placed at all: every ring has 3 points or more (a
// shorter one bounds no region) and its rings fill some area (a part of no
// area would pass every overlap test and could land on another part).
bool is_placeable(const PartDesc& part) {
  if (part.polygons.empty()) return false;
  for (const auto& ring : part.polygons)
    if (ring.size() < 3) return false;
  double filled = 0.0;
  for (const auto& piece : filled_pieces(part.polygons)) filled += poly::get_polygon_signed_area(piece);
  return filled > 0.0;
}

// One ring of an outer ring and the holes inside it: each hole joined to the
// ring by a zero-width slit (a keyhole), which the inner-fit region and the
// shrinking treat as edges. Holes go in by falling rightmost vertex, so the
// slit, a ray to +x from that vertex to the nearest edge of the ring so far,
// meets no hole still to come.
Polygon keyhole(Polygon ring, Polygons holes) {
  auto right = [](const Polygon& h) {
    std::size_t m = 0;
    for (std::size_t i = 1; i < h.size(); ++i)
      if (h[i].x > h[m].x) m = i;
    return m;
  };
  std::stable_sort(holes.begin(), holes.end(),
                   [&](const Polygon& a, const Polygon& b) { return a[right(a)].x > b[right(b)].x; });
  for (const auto& hole : holes) {
    const std::size_t m = right(hole);
    const Point from = hole[m];
    std::size_t edge = ring.size();
    double best = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < ring.size(); ++i) {
      const Point a = ring[i], b = ring[(i + 1) % ring.size()];
      if (a.y == b.y || from.y < std::min(a.y, b.y) || from.y > std::max(a.y, b.y)) continue;
      const double x = a.x + (from.y - a.y) / (b.y - a.y) * (b.x - a.x);
      if (x >= from.x && x < best) {
        best = x;
        edge = i;
      }
    }
    if (edge == ring.size()) continue;  // not inside the ring: nothing to cut
    const Point at{best, from.y};
    Polygon joined(ring.begin(), ring.begin() + static_cast<std::ptrdiff_t>(edge) + 1);
    joined.push_back(at);
    for (std::size_t k = 0; k <= hole.size(); ++k) joined.push_back(hole[(m + k) % hole.size()]);
    joined.push_back(at);
    joined.insert(joined.end(), ring.begin() + static_cast<std::ptrdiff_t>(edge) + 1, ring.end());
    ring = std::move(joined);
  }
  return ring;
}

// The pieces the grown parts must stay in: the outline shrunk by half the
// spacing, so a part keeps the whole spacing to every edge. A sheet that
// shrinking splits (a neck narrower than the spacing, lobes that touch at a
// point) gives every piece; none when the sheet vanishes.
Polygons working_sheets(const Polygon& sheet, double d) {
  if (sheet.size() < 3) return {sheet};
  Polygons outlines{sheet};
  // An outline that crosses itself: each lobe it fills is sheet, and a
  // region it leaves unfilled inside a lobe (where cut-outs drawn into it
  // overlap) stays a cut-out, joined to the lobe by a slit.
  if (const auto pieces = crossing_pieces(sheet)) {
    outlines.clear();
    Polygons holes;
    for (const auto& piece : *pieces)
      (poly::get_polygon_signed_area(piece) > 0.0 ? outlines : holes).push_back(piece);
    for (auto& outline : outlines) {
      Polygons inside;
      for (const auto& h : holes)
        if (!h.empty() && poly::is_point_in_polygon(outline, h[0].x, h[0].y)) inside.push_back(h);
      if (!inside.empty()) outline = keyhole(std::move(outline), std::move(inside));
    }
  }
  if (!(d > 0.0)) return outlines;
  Polygons out;
  for (const auto& outline : outlines) {
    // Shrunk by half its smaller side or more, an outline leaves nothing
    // (and a spacing beyond the sheet's size need not reach the offset).
    const Rect b = poly::get_polygon_bounds(outline);
    if (2.0 * d >= std::min(b.x_max - b.x_min, b.y_max - b.y_min)) continue;
    // The pieces keep the outline's turn (a sheet may be drawn clockwise).
    const bool ccw = poly::get_polygon_signed_area(outline) > 0.0;
    for (auto& g : poly::offset_polygon(outline, poly::JoinStyle::Miter, -d)) {
      const double a = poly::get_polygon_signed_area(g);
      if (a != 0.0 && (a > 0.0) == ccw) out.push_back(std::move(g));
    }
  }
  return out;
}

// The part of a region ring (sheet-local) that lies in a box of world
// positions: the box itself for an axis rectangle (which may have no area,
// when a part fits exactly), else the ring clipped to it.
Polygons within_box(const Polygon& ring, const Rect& world_box, Point off) {
  const Rect box{world_box.x_min - off.x, world_box.y_min - off.y, world_box.x_max - off.x, world_box.y_max - off.y};
  if (is_axis_rectangle(ring) || (ring.size() == 4 && poly::get_polygon_area(ring) == 0.0)) {
    const Rect b = poly::get_polygon_bounds(ring);
    const double x0 = std::max(b.x_min, box.x_min), x1 = std::min(b.x_max, box.x_max);
    const double y0 = std::max(b.y_min, box.y_min), y1 = std::min(b.y_max, box.y_max);
    if (!(x0 <= x1 && y0 <= y1)) return {};
    return {{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}};
  }
  return poly::get_polygons_group_intersection(
      {ring}, {{{box.x_min, box.y_min}, {box.x_max, box.y_min}, {box.x_max, box.y_max}, {box.x_min, box.y_max}}});
}

// The driver proper, on inputs scaled so a typical part is about 100 units.
std::vector<NestResult> place_parts_scaled(const std::vector<PartDesc>& parts,
                                           const std::vector<SheetDesc>& input_sheets,
                                           const std::vector<double>& rotations, const std::vector<bool>& flips_h,
                                           const std::vector<bool>& flips_v, const NestTuning& tuning,
                                           const std::vector<std::size_t>& given_order,
                                           const std::vector<double>& score_bias) {
  const double half = tuning.spacing * 0.5;
  // Each piece of a shrunk sheet is searched as a sheet of its own, at the
  // sheet's offset; owner maps a piece back to its sheet.
  std::vector<SheetDesc> sheets;
  std::vector<std::size_t> owner;
  for (std::size_t j = 0; j < input_sheets.size(); ++j) {
    Polygons pieces = working_sheets(input_sheets[j].polygon, half);
    if (pieces.empty()) pieces.emplace_back();
    for (auto& piece : pieces) {
      sheets.push_back({std::move(piece), input_sheets[j].offset});
      owner.push_back(j);
    }
  }
  // The search works on grown parts inside shrunk sheets, so it keeps no gap
  // of its own.
  NestTuning search_tuning = tuning;
  search_tuning.spacing = 0.0;
  const std::vector<std::size_t> order = placement_order(parts, given_order);
  std::vector<bool> is_placed(parts.size(), false);
  std::vector<PlacedPart> placements;
  std::vector<Polygons> grown_placed;  // parallel to placements
  std::vector<std::size_t> placement_sheet;
  std::vector<std::size_t> all_parts(parts.size());
  std::iota(all_parts.begin(), all_parts.end(), std::size_t{0});
  // No sheet keeps any room for a part: nothing is grown or searched.
  if (std::none_of(sheets.begin(), sheets.end(), [](const SheetDesc& s) { return s.polygon.size() >= 3; }))
    return build_per_sheet_results({}, {}, all_parts, input_sheets.size(), parts.size());
  std::vector<SheetState> states = new_sheet_states(sheets.size(), grid_cell(parts, input_sheets));
  std::vector<Polygon> work_sheets;
  std::vector<Polygon> world_sheets;
  std::vector<Rect> sheet_bounds;
  std::vector<bool> sheet_is_rect;
  for (const auto& s : sheets) {
    work_sheets.push_back(s.polygon);
    world_sheets.push_back(poly::translate_polygon(work_sheets.back(), s.offset.x, s.offset.y));
    sheet_bounds.push_back(poly::get_polygon_bounds(work_sheets.back()));
    sheet_is_rect.push_back(is_axis_rectangle(work_sheets.back()));
  }
  const double side = lattice_side(parts);
  std::map<std::vector<double>, std::size_t> outline_ids;
  NfpCache nfp_cache;
  std::vector<std::vector<std::size_t>> placed_outline(sheets.size());
  std::vector<std::vector<Point>> placed_position(sheets.size());
  std::vector<SheetIndex> index;
  // Finer covered cells, only for proving that a part has no room: a part
  // of detailed outline (finger joints) may pass the search lattice's test
  // in a pocket a few cells wide that it cannot use.
  std::vector<Occupancy> fine;
  std::vector<std::size_t> fine_count(sheets.size(), 0);  // placed parts entered in fine
  std::vector<double> placed_area(sheets.size(), 0.0);  // of the grown rings on each sheet
  std::vector<Rect> world_bounds;
  index.reserve(sheets.size());
  for (std::size_t j = 0; j < sheets.size(); ++j) {
    const Rect& b = sheet_bounds[j];
    const Point o = sheets[j].offset;
    world_bounds.push_back({b.x_min + o.x, b.y_min + o.y, b.x_max + o.x, b.y_max + o.y});
    index.push_back({Occupancy(world_bounds.back(), side), {}, {}});
    fine.emplace_back(world_bounds.back(), side / kFineCells);
  }

  // The inner-fit region of a grown part (bounds gb) on sheet j; empty when
  // it fits nowhere there.
  auto region_for = [&](std::size_t j, const Polygons& grown, const Rect& gb) -> Polygons {
    const Rect& sb = sheet_bounds[j];
    if (sheet_is_rect[j]) {
      // Positions keeping the grown part's bounds inside the rectangle.
      const double x0 = sb.x_min - gb.x_min, x1 = sb.x_max - gb.x_max;
      const double y0 = sb.y_min - gb.y_min, y1 = sb.y_max - gb.y_max;
      // A part as wide (or high) as the room fits along a segment (or at a
      // point): the region is that degenerate rectangle, not nothing.
      if (!(x1 - x0 >= -kExactFit && y1 - y0 >= -kExactFit)) return {};
      const double xr = std::max(x0, x1), yr = std::max(y0, y1);
      return {{{x0, y0}, {xr, y0}, {xr, yr}, {x0, yr}}};
    }
    Polygons region;
    for (std::size_t k = 0; k < grown.size(); ++k) {
      Polygons fit = inner_fit_polygon(work_sheets[j], grown[k]);
      // The inner-fit polygon of a ring that fits exactly has no area: that
      // of the ring shrunk by the fit tolerance keeps the thin region around
      // those positions.
      if (fit.empty() && grown[k].size() >= 3) {
        const Rect rb = poly::get_polygon_bounds(grown[k]);
        if (rb.x_max - rb.x_min <= sb.x_max - sb.x_min + kExactFit &&
            rb.y_max - rb.y_min <= sb.y_max - sb.y_min + kExactFit) {
          for (const auto& g : poly::offset_polygon(grown[k], poly::JoinStyle::Miter, -kExactFit)) {
            Polygons f = inner_fit_polygon(work_sheets[j], g);
            fit.insert(fit.end(), f.begin(), f.end());
          }
        }
      }
      if (fit.empty()) return {};
      region = k == 0 ? std::move(fit) : poly::get_polygons_group_intersection(region, fit);
      if (region.empty()) return {};
    }
    return region;
  };
  // A part larger than the free area a sheet has left (its area less that
  // of the parts on it, which only touch) fits nowhere on it, and no
  // inner-fit region or no-fit polygon need show that. Parts of several
  // rings are always searched.
  auto may_fit = [&](std::size_t j, const Polygons& grown) {
    if (grown.size() != 1 || grown[0].size() < 3) return true;
    // Rounding on the fixed-point grid moves an area by its perimeter times
    // the grid step at most.
    const double slack = 2.0 * kExactFit * poly::get_polygon_perimeter(grown[0]);
    return poly::get_polygon_area(grown[0]) <= poly::get_polygon_area(work_sheets[j]) - placed_area[j] + slack;
  };
  std::vector<Polygons> grown_hulls_placed;  // parallel to placements
  std::vector<std::size_t> placement_outline;
  std::vector<DeepSamples> outline_samples;  // by outline id
  std::vector<std::optional<std::vector<Point>>> fine_samples;  // by outline id
  std::vector<std::vector<bool>> nested;
  nested.reserve(parts.size());
  for (const auto& p : parts) nested.push_back(nested_rings(p.polygons));

  for (const std::size_t i : order) {
    poll_cancel(tuning);
    if (!is_placeable(parts[i])) continue;
    const PreparedPart part = prepare_part(parts[i], i < rotations.size() ? rotations[i] : 0.0,
                                           i < flips_h.size() && flips_h[i], i < flips_v.size() && flips_v[i]);
    // What the search places: the part grown by half the spacing, in the
    // prepared part's frame (a position moves both alike).
    const Polygons grown = grow(without_nested(part.polygons, nested[i]), half);
    const Polygons grown_hulls = grow(part.hulls, half);
    const Rect gb = poly::get_polygon_group_bounds(grown);
    const bool hulled = !grown_hulls.empty();
    const std::vector<double> key = outline_key(grown, grown_hulls);
    const std::size_t outline = outline_ids.emplace(key, outline_ids.size()).first->second;
    // Copies of a part (same outline, same turn) share their inner points.
    if (outline == outline_samples.size()) {
      outline_samples.push_back(deep_samples(grown, grown_hulls, side));
      fine_samples.emplace_back();  // made when first needed
    }
    const DeepSamples& samples = outline_samples[outline];
    std::size_t best_ring = 0;
    Polygons best_region;
    double best_score = std::numeric_limits<double>::infinity();
    std::optional<Point> best;
    std::size_t best_sheet = 0;

    for (std::size_t j = 0; j < sheets.size(); ++j) {
      const Polygon& sheet = work_sheets[j];
      if (sheet.size() < 3) continue;
      const auto memo = index[j].floors.find(key);
      const double floor = memo == index[j].floors.end() ? -std::numeric_limits<double>::infinity() : memo->second;
      if (floor == std::numeric_limits<double>::infinity()) continue;
      const Rect& sb = sheet_bounds[j];
      if (sb.x_max - sb.x_min + kExactFit < gb.x_max - gb.x_min ||
          sb.y_max - sb.y_min + kExactFit < gb.y_max - gb.y_min)
        continue;
      const Rect& wb = world_bounds[j];
      const Rect positions{wb.x_min - gb.x_min - kExactFit, wb.y_min - gb.y_min - kExactFit,
                           wb.x_max - gb.x_max + kExactFit, wb.y_max - gb.y_max + kExactFit};
      if (!may_fit(j, grown)) {
        index[j].floors[key] = std::numeric_limits<double>::infinity();
        continue;
      }
      // Where the covered cells leave the part room, looked for only when
      // the cheap search finds no position (before any no-fit polygon): a
      // scan of every position, made once the sheet is half full (before
      // that parts mostly fit), the finer one only over a few cells.
      std::optional<std::optional<Rect>> room;
      auto free_box = [&]() -> std::optional<Rect> {
        if (room) return *room;
        std::optional<Rect> box = positions;
        const bool half_full = placed_area[j] > 0.5 * poly::get_polygon_area(work_sheets[j]);
        if (half_full) box = index[j].occupancy.free_positions(samples.polygon, side, *box);
        if (box && half_full && (box->x_max - box->x_min) * (box->y_max - box->y_min) <= kFineBoxCells * side * side) {
          // The finer lattice is built when a sheet first needs it.
          while (fine_count[j] < states[j].placed_polys.size())
            fine[j].add(states[j].placed_polys[fine_count[j]++], {});
          if (!fine_samples[outline]) fine_samples[outline] = deep_samples(grown, {}, side / kFineCells).polygon;
          box = fine[j].free_positions(*fine_samples[outline], side / kFineCells, *box);
        }
        room = box;
        return box;
      };
      const Polygons region = region_for(j, grown, gb);
      if (region.empty()) continue;
      const Point off = sheets[j].offset;
      SearchAccel accel{&index[j].occupancy, hulled ? &samples.hulled : &samples.polygon,
                        hulled ? kDeepHulled : kDeepPolygon, &index[j].placed_boxes};
      accel.sheet = &world_sheets[j];
      accel.sheet_is_rect = sheet_is_rect[j];
      accel.score_floor = floor;
      accel.nfp_cache = &nfp_cache;
      accel.exact_nfp_budget = kExactNfpPairs;
      accel.placed_outline = &placed_outline[j];
      accel.placed_position = &placed_position[j];
      accel.part_outline = outline;
      double sheet_best = std::numeric_limits<double>::infinity();
      for (std::size_t r = 0; r < region.size(); ++r) {
        const Polygon& ring = region[r];
        poll_cancel(tuning);
        // A hole ring bounds no position of its own.
        if (poly::get_polygon_signed_area(ring) < 0.0 && region.size() > 1) continue;
        const Polygons piece{ring};
        const SearchInput in{piece, grown, grown_hulls, states[j].placed_polys, states[j].placed_hulls,
                             states[j].grid, off, search_tuning, &accel};
        // The no-fit-polygon fallback looks only where the covered cells
        // leave the part room: no free position lies elsewhere.
        std::optional<Point> found = find_valid_position_scored(in);
        if (!found) {
          const std::optional<Rect> box = free_box();
          if (!box) continue;
          const Polygons near = within_box(ring, *box, off);
          const SearchInput narrowed{near.empty() ? piece : near, grown, grown_hulls, states[j].placed_polys,
                                     states[j].placed_hulls, states[j].grid, off, search_tuning, &accel};
          found = find_valid_position_nfp(narrowed);
        }
        if (!found) continue;
        sheet_best = std::min(sheet_best, found->y * 100.0 + found->x);
        const double s = (found->y - off.y) * 100.0 + (found->x - off.x) + score_bias[owner[j]];
        if (s < best_score) {
          best_score = s;
          best = found;
          best_sheet = j;
          best_ring = r;
        }
      }
      if (best && best_sheet == j) best_region = region;
      index[j].floors[key] = sheet_best;
    }
    if (!best) continue;
    {
      // Only the winning position is refined: a refinement per sheet would
      // cost a no-fit-polygon search on every sheet for every part.
      const std::size_t j = best_sheet;
      SearchAccel accel{&index[j].occupancy, hulled ? &samples.hulled : &samples.polygon,
                        hulled ? kDeepHulled : kDeepPolygon, &index[j].placed_boxes};
      accel.sheet = &world_sheets[j];
      accel.sheet_is_rect = sheet_is_rect[j];
      accel.nfp_cache = &nfp_cache;
      accel.placed_outline = &placed_outline[j];
      accel.placed_position = &placed_position[j];
      accel.part_outline = outline;
      // Detailed outlines refine against their hulls: exact pairs of
      // 200-vertex outlines would cost more than the rest of the search.
      accel.exact_nfp_budget = 500;
      const Polygons piece{best_region[best_ring]};
      const SearchInput in{piece, grown, grown_hulls, states[j].placed_polys, states[j].placed_hulls,
                           states[j].grid, sheets[j].offset, search_tuning, &accel};
      best = refine_position(in, *best);
    }

    PlacedPart p;
    p.polygons = poly::translate_polygons(part.polygons, best->x, best->y);
    p.hulls = poly::translate_polygons(part.hulls, best->x, best->y);
    p.part_index = i;
    p.rotation_index = 0;
    p.position = *best;
    SheetState& st = states[best_sheet];
    st.placed_polys.push_back(poly::translate_polygons(grown, best->x, best->y));
    st.placed_hulls.push_back(poly::translate_polygons(grown_hulls, best->x, best->y));
    const Rect placed_box = poly::get_polygon_group_bounds(st.placed_polys.back());
    st.grid.insert(st.placed_polys.size() - 1, placed_box);
    index[best_sheet].occupancy.add(st.placed_polys.back(), st.placed_hulls.back());
    // The area the part fills: its rings may overlap one another.
    if (st.placed_polys.back().size() == 1) {
      placed_area[best_sheet] += poly::get_polygon_area(st.placed_polys.back()[0]);
    } else {
      for (const auto& piece : filled_pieces(st.placed_polys.back()))
        placed_area[best_sheet] += poly::get_polygon_signed_area(piece);
    }
    index[best_sheet].placed_boxes.push_back(placed_box);
    grown_placed.push_back(st.placed_polys.back());
    grown_hulls_placed.push_back(st.placed_hulls.back());
    placement_outline.push_back(outline);
    placed_outline[best_sheet].push_back(outline);
    placed_position[best_sheet].push_back(*best);
    placements.push_back(std::move(p));
    placement_sheet.push_back(best_sheet);
    is_placed[i] = true;
  }

  // Gravity first: its slides open room above the parts that moved.
  apply_sheet_gravity(placements, grown_placed, grown_hulls_placed, placement_sheet, world_sheets, tuning);
  // Then the top parts of each sheet tried again, one at a time with the
  // others in place: a part may find a lower spot in that room, which
  // shortens the layout (before gravity none is lower than where the search
  // put it). Only a lower top is taken, and gravity runs again.
  bool retried = false;
  for (std::size_t j = 0; j < sheets.size(); ++j) {
    std::vector<std::size_t> on;
    for (std::size_t k = 0; k < placements.size(); ++k)
      if (placement_sheet[k] == j) on.push_back(k);
    if (on.size() < 2 || on.size() > kRetryMaxParts) continue;
    auto top_of = [&](std::size_t k) { return poly::get_polygon_group_bounds(grown_placed[k]).y_max; };
    std::vector<std::size_t> tops = on;
    std::stable_sort(tops.begin(), tops.end(), [&](std::size_t a, std::size_t b) { return top_of(a) > top_of(b); });
    const std::size_t keep = std::min(tops.size(), std::clamp<std::size_t>(on.size() / 8, 1, kRetryTop));
    tops.erase(tops.begin() + static_cast<std::ptrdiff_t>(keep), tops.end());
    // The covered cells of the parts that stay put, built once; each retry
    // adds the other top parts where they are now.
    Occupancy base(world_bounds[j], side);
    for (const std::size_t k : on)
      if (std::find(tops.begin(), tops.end(), k) == tops.end()) base.add(grown_placed[k], grown_hulls_placed[k]);
    for (const std::size_t m : tops) {
      poll_cancel(tuning);
      SheetState st;
      st.grid.cell_size = states[j].grid.cell_size;
      SheetIndex ix{base, {}, {}};
      for (const std::size_t k : tops)
        if (k != m) ix.occupancy.add(grown_placed[k], grown_hulls_placed[k]);
      std::vector<std::size_t> outlines;
      std::vector<Point> positions;
      for (const std::size_t k : on) {
        if (k == m) continue;
        st.placed_polys.push_back(grown_placed[k]);
        st.placed_hulls.push_back(grown_hulls_placed[k]);
        const Rect box = poly::get_polygon_group_bounds(grown_placed[k]);
        st.grid.insert(st.placed_polys.size() - 1, box);
        ix.placed_boxes.push_back(box);
        outlines.push_back(placement_outline[k]);
        positions.push_back(placements[k].position);
      }
      const std::size_t i = placements[m].part_index;
      const PreparedPart part = prepare_part(parts[i], i < rotations.size() ? rotations[i] : 0.0,
                                             i < flips_h.size() && flips_h[i], i < flips_v.size() && flips_v[i]);
      const Polygons grown = grow(without_nested(part.polygons, nested[i]), half);
      const Polygons grown_hulls = grow(part.hulls, half);
      const Rect gb = poly::get_polygon_group_bounds(grown);
      const Polygons region = region_for(j, grown, gb);
      if (region.empty()) continue;
      const DeepSamples& samples = outline_samples[placement_outline[m]];
      const bool hulled = !grown_hulls.empty();
      SearchAccel accel{&ix.occupancy, hulled ? &samples.hulled : &samples.polygon, hulled ? kDeepHulled : kDeepPolygon,
                        &ix.placed_boxes};
      accel.sheet = &world_sheets[j];
      accel.sheet_is_rect = sheet_is_rect[j];
      accel.nfp_cache = &nfp_cache;
      accel.exact_nfp_budget = kExactNfpPairs;
      accel.placed_outline = &outlines;
      accel.placed_position = &positions;
      accel.part_outline = placement_outline[m];
      std::optional<Point> best;
      std::size_t best_ring = 0;
      for (std::size_t r = 0; r < region.size(); ++r) {
        if (poly::get_polygon_signed_area(region[r]) < 0.0 && region.size() > 1) continue;
        const Polygons piece{region[r]};
        const SearchInput in{piece, grown, grown_hulls, st.placed_polys, st.placed_hulls, st.grid, sheets[j].offset,
                             search_tuning, &accel};
        const std::optional<Point> found = find_valid_position(in);
        if (found && (!best || found->y * 100.0 + found->x < best->y * 100.0 + best->x)) {
          best = found;
          best_ring = r;
        }
      }
      if (!best) continue;
      accel.exact_nfp_budget = 500;
      const Polygons piece{region[best_ring]};
      const SearchInput in{piece, grown, grown_hulls, st.placed_polys, st.placed_hulls, st.grid, sheets[j].offset,
                           search_tuning, &accel};
      const Point p = refine_position(in, *best);
      if (!(p.y + gb.y_max < top_of(m) - 1e-9)) continue;
      PlacedPart& moved = placements[m];
      moved.position = p;
      moved.polygons = poly::translate_polygons(part.polygons, p.x, p.y);
      moved.hulls = poly::translate_polygons(part.hulls, p.x, p.y);
      grown_placed[m] = poly::translate_polygons(grown, p.x, p.y);
      grown_hulls_placed[m] = poly::translate_polygons(grown_hulls, p.x, p.y);
      retried = true;
    }
  }

  if (retried) apply_sheet_gravity(placements, grown_placed, grown_hulls_placed, placement_sheet, world_sheets, tuning);
  std::vector<std::size_t> unplaced;
  for (std::size_t i = 0; i < parts.size(); ++i)
    if (!is_placed[i]) unplaced.push_back(i);
  for (auto& j : placement_sheet) j = owner[j];
  return build_per_sheet_results(placements, placement_sheet, unplaced, input_sheets.size(), parts.size());
}

// The factor that brings the median larger side of the parts to 100 units:
// the search's lattices, tolerances and gravity steps then mean the same
// whatever the units of the drawing. 1 when no part has a size.
double unit_factor(const std::vector<PartDesc>& parts) {
  const double side = median_part_side(parts);
  if (side <= 0.0) return 1.0;
  const double k = 100.0 / side;
  return std::isfinite(k) && k > 0.0 ? k : 1.0;
}

std::string format_g(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

// Scaled and snapped to a binary grid far below any tolerance, so the same
// drawing in other units gives the same numbers and the same layout.
double snap(double v) {
  constexpr double kGrid = 1073741824.0;  // 2^30 steps per unit
  const double r = std::round(v * kGrid) / kGrid;
  return std::isfinite(r) ? r : v;
}

Polygons scaled(const Polygons& group, double k) {
  Polygons out = group;
  for (auto& ring : out)
    for (Point& p : ring) p = {snap(p.x * k), snap(p.y * k)};
  return out;
}

}  // namespace

std::vector<NestResult> place_parts(const std::vector<PartDesc>& parts, const std::vector<SheetDesc>& sheets,
                                    const std::vector<double>& rotations, const std::vector<bool>& flips_h,
                                    const std::vector<bool>& flips_v, const NestTuning& tuning,
                                    const std::vector<std::size_t>& order) {
  require_finite_input(parts, sheets, rotations, tuning.spacing);
  if (parts.empty() || sheets.empty()) return {};
  placement_order(parts, order);  // refuses a bad order before any work
  const double k = unit_factor(parts);
  std::vector<PartDesc> sp;
  sp.reserve(parts.size());
  for (const auto& p : parts) sp.push_back({scaled(p.polygons, k), scaled(p.hulls, k)});
  std::vector<SheetDesc> ss;
  ss.reserve(sheets.size());
  // The search runs in each sheet's own frame, its outline moved to start at
  // (0, 0), so where a sheet lies does not change its layout; the score
  // across sheets keeps the outline's place (relative to its offset) as a bias.
  std::vector<Point> corner;
  std::vector<double> bias;
  for (const auto& s : sheets) {
    const Rect b = poly::get_polygon_bounds(s.polygon);
    const Point c = s.polygon.empty() ? Point{0.0, 0.0} : Point{b.x_min, b.y_min};
    // Far enough out, the doubles of a position are coarser than the parts
    // (at 1e15 they step by 0.125): the same reach the search allows in
    // its own units, relative to the parts' size.
    const double reach = std::max({std::fabs(c.x + s.offset.x), std::fabs(c.y + s.offset.y),
                                   std::fabs(b.x_max + s.offset.x), std::fabs(b.y_max + s.offset.y)});
    if (reach * k > poly::GeoScale::max_length)
      throw lib::ValueError("sheet " + std::to_string(ss.size()) + " reaches " + format_g(reach) +
                            " from the origin, more than " + format_g(poly::GeoScale::max_length / k) +
                            " for parts of this size");
    corner.push_back(c);
    bias.push_back((c.y * 100.0 + c.x) * k);
    ss.push_back({scaled({poly::translate_polygon(s.polygon, -c.x, -c.y)}, k).front(), {0.0, 0.0}});
  }
  NestTuning t = tuning;
  t.spacing = snap(t.spacing * k);
  std::vector<NestResult> results = place_parts_scaled(sp, ss, rotations, flips_h, flips_v, t, order, bias);
  // Back in the caller's units, each placed part rebuilt from its own
  // prepared outline so it is exactly that outline moved to its position.
  for (auto& r : results) {
    std::vector<Polygons> groups;
    for (auto& p : r.placements) {
      const std::size_t i = p.part_index;
      const PreparedPart part = prepare_part(parts[i], i < rotations.size() ? rotations[i] : 0.0,
                                             i < flips_h.size() && flips_h[i], i < flips_v.size() && flips_v[i]);
      const Point off = sheets[r.sheet_index].offset;
      const Point c = corner[r.sheet_index];
      p.position = {p.position.x / k + c.x + off.x, p.position.y / k + c.y + off.y};
      p.polygons = poly::translate_polygons(part.polygons, p.position.x, p.position.y);
      p.hulls = poly::translate_polygons(part.hulls, p.position.x, p.position.y);
      groups.push_back(p.polygons);
    }
    r.fitness = calculate_fitness(groups, std::vector<double>(groups.size(), 0.0),
                                  std::vector<std::size_t>(groups.size(), r.sheet_index), parts.size());
  }
  return results;
}

}  // namespace tolvik::geo::algo::nest2d

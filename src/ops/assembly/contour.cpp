#include "ops/assembly/contour.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "geo/algo/analysis.hpp"
#include "geo/algo/contour.hpp"
#include "geo/algo/contour_ops.hpp"
#include "geo/algo/fitting.hpp"
#include "geo/algo/intersect.hpp"
#include "geo/algo/linearize.hpp"
#include "geo/algo/offset.hpp"
#include "geo/algo/overcut.hpp"
#include "geo/shape/polygon.hpp"
#include "geo/shape/polygon_loops.hpp"
#include "lib/error.hpp"
#include "ops/convert/geometry.hpp"
#include "ops/material/burn.hpp"
#include "ops/material/effect.hpp"

namespace tolvik::ops::assembly {

namespace {

// Density and stamp radius of the burn map of a cut outline.
constexpr double kOutlineBurnPxPerMm = 20.0;
constexpr std::int32_t kOutlineBurnRadiusPx = 1;

void push_outline_effects(AssembleCtx& ctx, const std::vector<geo::Polygon>& polygons) {
  if (!ctx.effects || polygons.empty()) return;
  ctx.effects->push_back(material::VectorEffect{polygons, std::nullopt, std::nullopt});
  material::burn::BurnParams params;
  params.spot_size_mm = ctx.burn.spot_size_mm;
  params.wavelength_nm = ctx.burn.wavelength_nm;
  params.max_power_watts = ctx.burn.max_power_watts;
  params.scan_speed_mm_per_s = ctx.burn.scan_speed_mm_per_s;
  const double power = std::clamp(ctx.state ? ctx.state->power : 0.0, 0.0, 1.0);
  auto map = material::burn::outline_fluence_map(polygons, kOutlineBurnRadiusPx, params, kOutlineBurnPxPerMm, power);
  if (!map) return;
  ctx.effects->push_back(material::RasterEffect{std::move(map->fluence), std::nullopt, map->origin_mm,
                                                map->px_per_mm, map->size_px});
}

}  // namespace

Ops wrap_vector_outline(const Ops& ops, const std::string& name) {
  if (ops.empty()) return ops;
  Ops out;
  try {
    out.ops_section_start(SectionType::VectorOutline, name, std::nullopt);
    out.extend(ops);
    out.ops_section_end(SectionType::VectorOutline, std::nullopt);
  } catch (const lib::TolvikError&) {
    throw lib::TolvikError(lib::ErrorKind::InternalError, "VectorOutline section requires no raster mode");
  }
  return out;
}

AssembleResult assemble_outline(AssembleCtx& ctx, std::string_view name,
                                const std::function<OutlineGenerated()>& generate, bool with_effects) {
  NoCallbacks silent;
  Callbacks& cb = ctx.callbacks ? *ctx.callbacks : silent;
  const std::string label(name);
  cb.report_progress(0.0, label + ": assemble");
  if (cb.is_cancelled()) return std::string(CANCELLED);
  OutlineGenerated generated;
  try {
    generated = generate();
  } catch (const lib::TolvikError& e) {
    return e.message();
  } catch (const lib::ValueError& e) {
    return std::string(e.what());
  }
  if (auto* err = std::get_if<std::string>(&generated)) return std::move(*err);
  if (cb.is_cancelled()) return std::string(CANCELLED);
  auto& out = std::get<OutlineOutput>(generated);
  if (ctx.tracelet) hand_over(*ctx.tracelet, out.ops);
  if (with_effects) push_outline_effects(ctx, out.polygons);
  cb.report_progress(1.0, label + ": done");
  return Poses{};
}

}  // namespace tolvik::ops::assembly

namespace tolvik::ops::assembly::contour {

namespace algo = geo::algo;
using geo::Geometry;

namespace {

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

void append_commands(Geometry& to, const Geometry& from) {
  to.commands.insert(to.commands.end(), from.commands.begin(), from.commands.end());
}

// A contour the offset shrinks (a hole when growing, an outline when
// shrinking) and consumes whole: a hole narrower than the kerf. It is cut on
// its own line rather than lost, as the whole outline is when all of it goes.
bool consumed_by_offset(const Geometry& contour, double total) {
  if (contour.commands.empty()) return false;
  const double signed_area = algo::get_subpath_area_from_array(contour.commands, 0);
  if ((signed_area < 0.0) != (total > 0.0)) return false;
  // A shape whose every point lies within d of its edge has an area of at
  // most its perimeter times d: larger ones always keep an inset.
  double perimeter = 0.0;
  for (std::size_t k = 1; k < contour.commands.size(); ++k)
    perimeter += geo::length(contour.commands[k], contour.commands[k - 1].end);
  if (std::abs(signed_area) > perimeter * std::abs(total)) return false;
  const Geometry solid = signed_area < 0.0 ? algo::reverse_contour(contour) : contour;
  return algo::offset::grow_geometry(solid, -std::abs(total)).empty();
}

// ---- Contours that touch or cross -------------------------------------------
// A hole drawn against its outline (a notch sharing an edge, a circle tangent
// to the edge) or against another hole bounds no material of its own on the
// shared stretch, and of two shapes drawn over each other only the outline of
// their union bounds material. The containment by one point and the offset's
// crossing filter misread such drawings (a hole as a solid, each crossing
// shape offset on its own, cutting through the other), so they are resolved
// into their material region first and offset as a region.

namespace polygon = geo::shape::polygon;
using geo::Point;
using geo::Polygon;
using geo::Polygons;

constexpr double kTouchMm = 1e-6;
// The chord error a ring crossing itself is read with, mm.
constexpr double kSelfCrossingChord = 0.005;
constexpr double kMinRingArea = 1e-9;

bool boxes_meet(const geo::Rect& a, const geo::Rect& b) {
  return a.x_min <= b.x_max + kTouchMm && b.x_min <= a.x_max + kTouchMm && a.y_min <= b.y_max + kTouchMm &&
         b.y_min <= a.y_max + kTouchMm;
}

// A contour's ring: its vertices, curves flattened, without a closing repeat.
Polygon ring_of(const Geometry& contour) {
  Polygon ring = algo::get_subpath_vertices_from_array(contour.commands, 0);
  if (ring.size() > 1 && std::abs(ring.front().x - ring.back().x) <= 1e-9 &&
      std::abs(ring.front().y - ring.back().y) <= 1e-9)
    ring.pop_back();
  return ring;
}

Geometry ring_path(const Polygon& ring, double z);

// Loops of a ring smaller than the path tolerance (a corner drawn as a tiny
// loop, a ring that comes back a hair beside its start) are part of the ring,
// not shapes of their own: a contour with one is cut as its ring without it.
void drop_small_loops(std::vector<Geometry>& closed) {
  for (Geometry& c : closed)
    if (std::optional<Polygon> clean = polygon::remove_small_loops(ring_of(c), polygon::kDrawingLoopTolerance))
      c = ring_path(*clean, c.commands.front().end.z);
}

// The material region of closed contours of which some touch or cross, or
// one crosses itself, read as the part reader fills a drawing. Nothing when
// none does, or a ring is drawn twice: those keep the plain road.
std::optional<Polygons> meeting_region(const std::vector<Geometry>& closed) {
  const std::size_t n = closed.size();
  if (n == 0) return std::nullopt;
  Polygons rings(n);
  std::vector<geo::Rect> box(n);
  std::vector<bool> usable(n);
  std::vector<std::optional<Polygons>> fills(n);
  bool meeting = false;
  for (std::size_t i = 0; i < n; ++i) {
    rings[i] = ring_of(closed[i]);
    box[i] = polygon::get_polygon_bounds(rings[i]);
    usable[i] = rings[i].size() >= 3 && polygon::get_polygon_area(rings[i]) > kMinRingArea;
    // A ring crossing itself (a filled zigzag, an S closed by its chord)
    // bounds the region it fills, which its offset alone does not keep.
    if (rings[i].size() >= 4 && part::part::self_crossing_fill(rings[i])) {
      // Read from its curves flattened finely enough for the kerf to keep its side.
      Geometry fine = closed[i];
      fine.commands = algo::linearize_data(fine.commands, kSelfCrossingChord);
      fills[i] = part::part::self_crossing_fill(ring_of(fine));
      meeting = meeting || fills[i].has_value();
    }
  }
  // The test the offset's parent filter applies: paths that touch count.
  for (std::size_t i = 0; i < n && !meeting; ++i)
    for (std::size_t j = i + 1; j < n && !meeting; ++j)
      meeting = usable[i] && usable[j] && boxes_meet(box[i], box[j]) &&
                algo::data_intersect(closed[i].commands, closed[j].commands, false, false);
  if (!meeting) return std::nullopt;
  Polygons pieces;
  for (std::size_t i = 0; i < n; ++i) {
    if (!fills[i]) {
      pieces.push_back(std::move(rings[i]));
      continue;
    }
    // Its pieces run as the region's rings do: outer counter-clockwise, holes
    // clockwise, each read at its depth among the rest.
    for (Polygon& p : *fills[i]) pieces.push_back(std::move(p));
  }
  const algo::RingFill fill = algo::read_ring_fill(pieces, kMinRingArea);
  if (fill.twice) return std::nullopt;
  return algo::filled_region(pieces, fill);
}

// Containment depth of each ring among the others.
std::vector<std::size_t> ring_depths(const Polygons& rings) {
  std::vector<std::size_t> depth(rings.size(), 0);
  for (std::size_t i = 0; i < rings.size(); ++i)
    for (std::size_t j = 0; j < rings.size(); ++j)
      if (i != j && algo::ring_inside(rings[i], rings[j])) ++depth[i];
  return depth;
}

// The region offset as a whole: every ring of even depth with the rings of
// the next depth inside it. A contour the offset consumes (a hole when
// growing, an outline when shrinking) is cut on its line; an offset that
// consumes everything leaves the region unoffset.
Polygons offset_region(const Polygons& region, double total) {
  if (!(std::abs(total) > kMinOffsetMm)) return region;
  const std::vector<std::size_t> depth = ring_depths(region);
  Polygons out, consumed;
  for (std::size_t s = 0; s < region.size(); ++s) {
    if (depth[s] % 2 != 0) continue;
    Polygons holes;
    for (std::size_t h = 0; h < region.size(); ++h)
      if (depth[h] == depth[s] + 1 && algo::ring_inside(region[h], region[s])) holes.push_back(region[h]);
    Polygons grown = algo::offset::offset_contour_group(region[s], holes, polygon::JoinStyle::Miter, total);
    if (total < 0.0 && grown.empty()) consumed.push_back(region[s]);
    for (Polygon& r : grown) out.push_back(std::move(r));
    if (total > 0.0)
      for (const Polygon& h : holes)
        if (polygon::offset_polygon(h, polygon::JoinStyle::Miter, -total).empty()) consumed.push_back(h);
  }
  if (out.empty()) return region;
  if (total > 0.0 && out.size() > 1) {
    // Shapes of the region that touch at a point (two squares corner to
    // corner) grow into each other: cut round their union, as the plain
    // road's offset of the whole drawing does, not each through the other.
    auto area = [](const Polygons& rings) {
      double a = 0.0;
      for (const Polygon& r : rings) a += polygon::get_polygon_signed_area(r);
      return a;
    };
    Polygons united = polygon::get_polygons_union(out);
    if (std::abs(area(united) - area(out)) > 1e-6 * std::max(1.0, std::abs(area(out)))) out = std::move(united);
  }
  out.insert(out.end(), consumed.begin(), consumed.end());
  return out;
}

Geometry ring_path(const Polygon& ring, double z) {
  std::vector<geo::Point3> lifted;
  lifted.reserve(ring.size());
  for (const Point& p : ring) lifted.push_back(geo::Point3{p.x, p.y, z});
  return Geometry::from_points(lifted, true);
}

}  // namespace

part::part::FaceState all_faces(const part::part::Part& part) {
  std::vector<const std::pair<const std::string, part::part::FaceState>*> faces;
  for (const auto& f : part.faces) faces.push_back(&f);
  std::sort(faces.begin(), faces.end(),
            [](const auto* a, const auto* b) { return part::part::compare_face_ids(a->first, b->first) < 0; });
  part::part::FaceState out;
  for (const auto* f : faces) {
    if (!f->second.geometry) continue;
    const Geometry& g = *f->second.geometry;
    if (!out.geometry) {
      out.geometry = g;
      continue;
    }
    append_commands(*out.geometry, g);
    out.geometry->last_move_to = g.last_move_to;
    out.geometry->uniform_scalable = out.geometry->uniform_scalable && g.uniform_scalable;
  }
  return out;
}

double compute_total_offset(std::string_view cut_side, double offset_mm) {
  if (ascii_iequals(cut_side, "inside")) return -offset_mm;
  if (ascii_iequals(cut_side, "outside")) return offset_mm;
  return 0.0;
}

Ops ops_from_geo(const Geometry& geometry, bool allow_arcs, bool supports_curves, double tolerance) {
  if (!(tolerance > 0.0)) return convert::from_geometry(geometry);
  Geometry g;
  g.last_move_to = geometry.last_move_to;
  g.uniform_scalable = geometry.uniform_scalable;
  g.commands = allow_arcs || supports_curves
                   ? algo::fit_curves(geometry.commands, tolerance, supports_curves, allow_arcs)
                   : algo::linearize_geometry(geometry.commands, tolerance);
  return convert::from_geometry(g);
}

namespace {

ContourResult finish_contour(const Geometry& final_path, double arc_tolerance, bool allow_arcs, bool supports_curves) {
  ContourResult result;
  result.polygons = geo::algo::to_polygons(final_path, arc_tolerance > 0.0 ? arc_tolerance : 0.01);
  result.ops = wrap_vector_outline(ops_from_geo(final_path, allow_arcs, supports_curves, arc_tolerance), "contour");
  return result;
}

}  // namespace

ContourResult assemble_contour(const part::part::FaceState& face, double offset_mm, std::string_view cut_side,
                               double overcut, std::string_view cut_order, bool remove_inner, double arc_tolerance,
                               bool allow_arcs, bool supports_curves) {
  const double total = compute_total_offset(cut_side, offset_mm);
  if (!face.geometry) return {};
  // Every closed ring runs with the waste on its right: outlines counter-
  // clockwise and holes clockwise, each reversed when the drawn shape is
  // what falls out. The transforms after the assembler (leads) read the
  // waste side from that.
  const bool waste_inside = ascii_iequals(cut_side, "inside");
  auto cut_ring = [&](const Geometry& ring) {
    const Geometry c = waste_inside ? algo::reverse_contour(ring) : ring;
    return overcut > 0.0 ? algo::apply_overcut(c, overcut) : c;
  };

  std::vector<Geometry> closed, open;
  for (Geometry& c : algo::split_into_contours(*face.geometry))
    (algo::is_contour_closed(c) ? closed : open).push_back(std::move(c));
  drop_small_loops(closed);

  if (const std::optional<Polygons> region = meeting_region(closed)) {
    const Polygons rings = offset_region(*region, total);
    const std::vector<std::size_t> depth = ring_depths(rings);
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < rings.size(); ++i)
      if (!remove_inner || depth[i] % 2 == 0) order.push_back(i);
    if (!remove_inner) {
      const bool holes_first = ascii_iequals(cut_order, "inside_outside");
      std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return holes_first ? depth[a] > depth[b] : depth[a] < depth[b];
      });
    }
    const double z = closed.front().commands.front().end.z;
    Geometry final_path;
    for (std::size_t i : order) {
      append_commands(final_path, cut_ring(ring_path(rings[i], z)));
    }
    if (!remove_inner)
      for (const Geometry& c : open) append_commands(final_path, c);
    if (final_path.empty()) return {};
    final_path.last_move_to = final_path.commands.front().end;
    return finish_contour(final_path, arc_tolerance, allow_arcs, supports_curves);
  }

  const std::vector<Geometry> normalized = algo::normalize_winding_orders(closed);
  Geometry joined;
  for (const Geometry& c : normalized) {
    append_commands(joined, c);
    joined.uniform_scalable = joined.uniform_scalable && c.uniform_scalable;
    joined.last_move_to = c.last_move_to;
  }

  Geometry path = joined;
  if (std::abs(total) > kMinOffsetMm) {
    Geometry grown = algo::offset::grow_geometry(joined, total);
    // An offset that consumes the whole outline leaves it unoffset.
    const bool kept_some = !grown.empty();
    if (kept_some || joined.empty()) path = std::move(grown);
    if (kept_some)
      for (const Geometry& c : normalized)
        if (consumed_by_offset(c, total)) append_commands(path, c);
  }
  for (const Geometry& c : open) append_commands(path, c);

  Geometry final_path;
  final_path.uniform_scalable = path.uniform_scalable;
  if (remove_inner) {
    // remove_inner_edges keeps open paths after the external contours; only
    // external contours are cut here.
    const Geometry external = algo::remove_inner_edges(path);
    final_path.uniform_scalable = external.uniform_scalable;
    final_path.last_move_to = external.last_move_to;
    for (const Geometry& c : algo::split_into_contours(external)) {
      if (!algo::is_contour_closed(c)) continue;
      append_commands(final_path, cut_ring(c));
    }
  } else {
    if (path.empty()) return {};
    std::vector<Geometry> closed2, open2;
    for (Geometry& c : algo::split_into_contours(path))
      (algo::is_contour_closed(c) ? closed2 : open2).push_back(std::move(c));
    final_path.last_move_to = path.last_move_to;
    if (!closed2.empty()) {
      // Deepest first: every contour after the contours it encloses, so a
      // part nested in a hole is cut before the hole frees the scrap around
      // it. At depths 0 and 1 this is holes, then outlines.
      const algo::ContourHierarchy h = algo::build_hierarchy(closed2);
      std::vector<std::size_t> order;
      for (std::size_t i = 0; i < closed2.size(); ++i)
        if (h.depths[i] >= 0) order.push_back(i);
      const bool holes_first = ascii_iequals(cut_order, "inside_outside");
      std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return holes_first ? h.depths[a] > h.depths[b] : h.depths[a] < h.depths[b];
      });
      for (std::size_t i : order) append_commands(final_path, cut_ring(closed2[i]));
    }
    for (const Geometry& c : open2) append_commands(final_path, c);
  }

  return finish_contour(final_path, arc_tolerance, allow_arcs, supports_curves);
}

AssembleResult ContourSpec::assemble(AssembleCtx& ctx) const {
  return assemble_outline(
      ctx, name(),
      [&]() -> OutlineGenerated {
        static const part::part::FaceState kNoFace;
        ContourResult r = assemble_contour(ctx.face ? *ctx.face : kNoFace, offset_mm, cut_side, overcut, cut_order,
                                           remove_inner, arc_tolerance, allow_arcs, supports_curves);
        return OutlineOutput{std::move(r.ops), std::move(r.polygons)};
      },
      true);
}

bool operator==(const ContourSpec& a, const ContourSpec& b) {
  return a.offset_mm == b.offset_mm && a.cut_side == b.cut_side && a.overcut == b.overcut &&
         a.cut_order == b.cut_order && a.remove_inner == b.remove_inner && a.arc_tolerance == b.arc_tolerance &&
         a.allow_arcs == b.allow_arcs && a.supports_curves == b.supports_curves;
}

}  // namespace tolvik::ops::assembly::contour

#pragma once
// The workpiece: faces keyed by string id (the empty id is the default face),
// each with its geometry, stock region and record of cleared material.
#include <compare>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "geo/geometry.hpp"
#include "ops/part/cleared_area.hpp"
#include "ops/part/image_source.hpp"
#include "ops/part/stock_region.hpp"

namespace tolvik::ops::part::part {

using cleared_area::ClearedArea;
using geo::Geometry;
using image_source::ImageSource;
using stock_region::StockRegion;

struct FaceState {
  std::optional<Geometry> geometry;
  StockRegion stock_region;
  ClearedArea cleared;

  // `shapes_left_out`, when given, receives how many outer contours the
  // stock region drops: the closed shapes a face of this geometry leaves out.
  static FaceState new_face(std::optional<Geometry> geometry, std::size_t* shapes_left_out = nullptr);
  // The outer contour of largest area (the last of equal ones) and every
  // inner contour. Other outer contours are dropped. A self-crossing contour
  // counts as the pieces it fills (self_crossing_fill).
  static std::pair<std::optional<geo::Polygon>, geo::Polygons> boundary_and_islands(const Geometry& geometry);
  // Seeds an empty cleared area with a 32-gon of radius max(r / 4, r_min).
  void seed_circle(double x, double y, double r, double r_min);
  // A new face bounded by `region`, with the islands and fragments whose
  // centroid lies in it; no geometry.
  FaceState scoped_to(const geo::Polygon& region) const;
};

// The region a ring fills under the non-zero rule as simple rings (outer rings
// counter-clockwise, holes clockwise), when that region is not what the ring's
// signed area says: a ring crossing itself with lobes turning both ways (a
// bow-tie, a figure-eight) or winding twice round part of its inside (a
// pentagram). Nothing for every other ring, which is read as drawn.
std::optional<geo::Polygons> self_crossing_fill(const geo::Polygon& ring);

// Empty id first, then numeric ids by value (u64 decimal, optional '+'), then
// the others byte-wise.
std::strong_ordering compare_face_ids(std::string_view a, std::string_view b);

struct Part {
  std::unordered_map<std::string, FaceState> faces;
  std::pair<double, double> size_mm{0.0, 0.0};
  std::optional<std::pair<double, double>> pixels_per_mm;
  std::unique_ptr<ImageSource> image_source;

  Part() = default;
  // Copies carry no image source.
  Part(const Part& other);
  Part& operator=(const Part& other);
  Part(Part&&) noexcept = default;
  Part& operator=(Part&&) noexcept = default;

  // `shapes_left_out` as for FaceState::new_face.
  static Part new_part(std::optional<Geometry> geometry, std::pair<double, double> size_mm,
                       std::size_t* shapes_left_out = nullptr);
  static Part from_polygons(const geo::Polygon& boundary, const geo::Polygons& islands,
                            std::pair<double, double> size_mm);
  static Part from_polygons_initial(const geo::Polygon& boundary, const geo::Polygons& islands,
                                    const geo::Polygons& initial, std::pair<double, double> size_mm);
  // One face per pocket of the drawing read as it is filled: the largest under
  // the empty id, the others "1", "2", ... by decreasing area; open paths ride
  // with the default face. Rings of even depth (the number of rings that cover
  // them, touching allowed) are area to cut, of odd depth material to keep;
  // overlapping areas are one pocket.
  // `open_left_out`, when given, receives the open contours (with at least one
  // drawn segment), which bound no face.
  static Part from_geometry_multi_face(Geometry geometry, std::pair<double, double> size_mm,
                                       std::vector<Geometry>* open_left_out = nullptr);

  // An id already in use: lib::Panic, the part unchanged.
  FaceState& add_face(const std::string& id, std::optional<Geometry> geometry);
  // An absent id is first added as an empty face.
  FaceState& face_mut(const std::string& id);
  std::vector<std::string> face_ids_ordered() const;
};

}  // namespace tolvik::ops::part::part

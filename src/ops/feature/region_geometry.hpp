#pragma once
// The geometry a clearing plan forms its regions from: connected areas of a
// pocket, where a tool centre may stand in them, what the tool reaches from
// there, and what a passage between them leaves room for.
#include <optional>
#include <utility>
#include <vector>

#include "geo/types.hpp"
#include "ops/feature/narrow.hpp"
#include "ops/feature/region.hpp"

namespace tolvik::ops::feature::region {

using geo::Rect;

// The steepest ramp a passage step may take, degrees; a passage counts as
// steppable only when a carrier exists at this angle.
inline constexpr double kPassageRampAngle = 45.0;

// One connected area: an outer ring with the hole rings inside it.
struct Piece {
  Polygon shell;
  Polygons holes;
};

double piece_area(const Piece& p);
// Rings as offsets and booleans return them (shells positive, holes
// negative), each hole given to the smallest shell around it.
std::vector<Piece> pieces_of(Polygons rings);
// The shell followed by the holes.
Polygons rings_of(const Piece& p);
// The ring turned counter-clockwise, as the one ring of a group.
Polygons positive(Polygon ring);
// The piece measured as a region, its shell as the region's polygon.
Region region_of(Piece piece);

// The connected parts of the tool-centre region of an area: where a tool of
// radius r can stand in it.
std::vector<Piece> centre_parts(const Piece& area, double r);
// The area grown by delta: shells outward, holes inward, round joins.
Polygons grow(const Piece& area, double delta);
// What a tool of radius r standing in `centre` reaches of the free area: its
// disk swept over the part, the largest piece of it.
std::optional<Piece> reach_of(const Piece& centre, const Polygons& free, double r);
// What the tool reaches from each connected part of the pocket's tool-centre
// area, largest first.
std::vector<Piece> finishing_parts(const Polygon& boundary, const Polygons& islands, double r);

bool boxes_overlap(const Rect& a, const Rect& b);
// Whether a passage lies beside a region: their bounding boxes overlap once
// the passage's is grown by a millimetre.
bool touches(const Polygon& narrow, const Polygon& region);
// Whether a slot path or a ramp carrier runs through the passage for a tool of radius r.
bool passage_path_exists(const narrow::NarrowRegion& n, const Polygons& islands, double r);
// The smallest width across the passage, sampled along the carrier p0-p1;
// none for a carrier of no length.
std::optional<double> passage_min_width(const Polygon& narrow, Point p0, Point p1);
// Distance from the segment a-b to the passage's walls: its edges that do not
// open onto the rest of the pocket, and the islands.
double passage_wall_distance(const narrow::NarrowRegion& narrow, const Polygons& islands, Point a, Point b);

// The regions a plan clears, from the wide regions and the passages of one
// analysis. What is left of the pocket beside them and the passages a step can
// cut (narrow parts with no slot path or ramp carrier, parts too narrow for the
// tool, and the pieces too small to be a region) joins the regions it borders,
// or forms a region of its own; a passage that borders nothing is a region too.
// So some clearing step clears all that the tool reaches. A region whose
// tool-centre area falls apart (two rooms joined by a corridor narrower than
// the tool) is split, one region per part, each entered on its own; and a part
// of the pocket's tool-centre area that no region holds becomes a region too.
// Regions come largest first; only the passages that get a step stay in `narrows`.
void form_regions(std::vector<narrow::NarrowRegion>& narrows, std::vector<Region>& regions, const Polygon& boundary,
                  const Polygons& islands, double r);

}  // namespace tolvik::ops::feature::region

#pragma once
// Where a clearing run starts: the seed the entry cut, a pose inside it from
// which the first step bites into stock, or a slot out of a seed too small
// for the tool disk.
#include <optional>
#include <utility>
#include <vector>

#include "geo/shape/polygon.hpp"
#include "geo/types.hpp"
#include "ops/assembly/mod.hpp"

namespace tolvik::ops::assembly::adaptive::loop {

namespace polygon = geo::shape::polygon;
using geo::Point;
using geo::Polygon;
using geo::Polygons;

// The centroid of the fragment of least absolute area (the last among equals)
// among those whose centroid lies in cleared area where the tool centre may
// stand: the seed the entry cut. A face cut before holds fragments elsewhere
// too (outside this step's region, slivers of area 0 a merge left), and a seed
// centre on one of them would start the run on stock away from its seed. All
// fragments count when none qualifies.
geo::Point seed_centre(const geo::Polygons& fragments, const geo::Polygons& valid);

// The heading along `ring` at the edge nearest to p, in the direction that
// keeps the ring's inside on the left (counter-clockwise cut) or on the right
// (clockwise cut), and the nearest point on that edge.
std::pair<geo::Point, double> along_ring(const geo::Polygon& ring, geo::Point p, bool ccw);

// Where the run starts: next to the first point p of the largest frontier
// ring, but with the whole tool disk inside the cleared area (the tool gets to
// depth there by a travel, and uncut stock under the disk would be a plunge
// into material), heading along the cleared edge with the stock on the
// cutting side, so the first steps bite into the stock under the stepper's
// engagement control. The cleared area shrunk by the tool radius holds the
// centres of such disks; a slack of half a percent of the radius admits a
// seed polygon inscribed in the tool's own circle.
//
// A seed too small to hold the disk (the plunge disk itself) cannot be left
// within the engagement limits in any direction: the run then starts at the
// seed centre, where the tool went down, and slots straight out to p
// (`lead_out`), a feed move at full-slot engagement, instead of arriving at p
// with half the disk in stock.
struct StartPose {
  ToolPose pose;
  std::optional<Point> lead_out;
  // The lead-out is held within the tool-centre region; a start handed in
  // outside it leads out straight.
  bool held = true;
};

// The centres of the disks of radius `r` within the cleared area (its union
// shrunk by r). The offset of a long record is costly, and the runs of a plan
// that find a level already cleared start from the same record: a small memo
// keyed by the exact fragments and radius answers them.
geo::Polygons disk_centres_within(const geo::Polygons& fragments, double r);

// The point itself when the tool centre may stand there, else the nearest
// point of the tool-centre region, moved off its edge by a thousandth of the
// radius: a disk centred outside the region is in the walls.
geo::Point standing_point(geo::Point p, const geo::Polygons& valid, double r);

// The slot start, and the starts inside the seed, the one nearest to the
// frontier's first point first. That point may lie where the cleared area
// meets a wall, with little or no stock to bite from there, so the starts go
// round each ring of disk centres.
std::pair<StartPose, std::vector<ToolPose>> initial_pose(const geo::Polygons& frontier,
                                                         const geo::Polygons& fragments, const geo::Polygons& valid,
                                                         geo::Point centre, double r, double z, bool ccw);

}  // namespace tolvik::ops::assembly::adaptive::loop

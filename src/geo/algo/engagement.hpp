#pragma once
// How much of a circular tool's disk meets uncut material.
#include "geo/types.hpp"

namespace tolvik::geo::algo::engagement {

struct Engagement {
  double angle = 0.0;        // radians, 0 to 2 pi
  double area = 0.0;         // disk area on the uncut side
  double chord_depth = 0.0;  // depth of the smaller segment cut off by the chord
};

// Uncut part of the disk as an angle, 2 (pi r^2 - cleared area) / r^2, with the
// cleared area taken on the inscribed 32-gon; 2 pi without fragments.
double get_angular_engagement(const Polygons& fragments, Point center, double radius);

// d: signed distance from the centre to a straight boundary, positive in uncut material.
Engagement compute_engagement(double d, double radius) noexcept;

// Area of the disk of radius r (centred at the origin) right of the line x.
double get_disk_segment_area(double x, double r) noexcept;

}  // namespace tolvik::geo::algo::engagement

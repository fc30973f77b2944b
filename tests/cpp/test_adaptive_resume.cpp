// The resume chain, its strategies and the routing chain as the clearing loop
// sees them: sources, rejection of tried points, detail bytes and the route
// failure text, none of which the Python functions hand back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <variant>
#include <vector>

#include "geo/algo/medial_axis.hpp"
#include "geo/geometry.hpp"
#include "geo/shape/polygon.hpp"
#include "lib/error.hpp"
#include "ops/assembly/adaptive/resume.hpp"
#include "ops/assembly/adaptive/resume_envelope.hpp"
#include "ops/assembly/adaptive/resume_frontier.hpp"
#include "ops/assembly/adaptive/resume_island.hpp"
#include "ops/assembly/adaptive/resume_mat.hpp"
#include "ops/assembly/adaptive/resume_segment.hpp"
#include "ops/assembly/adaptive/resume_wall_hug.hpp"
#include "ops/assembly/adaptive/routing.hpp"
#include "ops/cut/interp.hpp"

namespace {

namespace adaptive = tolvik::ops::assembly::adaptive;
namespace resume = adaptive::resume;
namespace routing = adaptive::routing;
using tolvik::geo::Point3;
using tolvik::geo::Polygon;
using tolvik::geo::Polygons;
using tolvik::geo::algo::medial_axis::MedialAxis;
using tolvik::ops::ToolPose;
using tolvik::ops::part::cleared_area::ClearedArea;
using tolvik::ops::part::part::FaceState;

Polygon box(double x0, double y0, double x1, double y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

// A box wound clockwise: a hole in the cleared area.
Polygon hole(double x0, double y0, double x1, double y1) {
  Polygon b = box(x0, y0, x1, y1);
  std::reverse(b.begin(), b.end());
  return b;
}

Polygon circle_ring(double x, double y, double r, int n, bool cw) {
  Polygon c = tolvik::geo::shape::polygon::get_circle_polygon({x, y}, r, n);
  if (cw) std::reverse(c.begin(), c.end());
  return c;
}

constexpr double kR = 3.0, kStep = 0.6;

// A 60 x 40 pocket, cleared as given, and a 3 mm tool centre region.
struct Fixture {
  FaceState face;
  adaptive::AdaptiveClearingSpec spec;
  tolvik::ops::cut::stepper::StepperOptions opts;
  std::vector<ToolPose> wall_hug;
  std::vector<Point3> tried;
  const MedialAxis* axis = nullptr;
  Point3 segment_start{100.0, 100.0, -5.0};
  double segment_heading = 0.0;
  double last_resume_area = -1.0;
  Point3 last_resume_pos;

  explicit Fixture(const Polygons& cleared) {
    face.stock_region.boundary = box(0, 0, 60, 40);
    face.cleared = ClearedArea::with_fragments(cleared);
    opts.valid_area = {box(3, 3, 57, 37)};
    opts.target_area_pd = adaptive::target_area_per_distance(kR, 1.5, kStep);
    opts.step_length = kStep;
    opts.radius = kR;
    opts.max_deflection = std::numbers::pi / 6;
    opts.dir_sign = -1.0;
  }
  resume::ResumeContext ctx() const {
    return {spec, opts, face, wall_hug, tried, 1.5, kStep, axis, segment_start, segment_heading, last_resume_area,
            last_resume_pos};
  }
};

const Polygons kHalf{box(5, 5, 30, 35)};

// Gives the face the pocket outline as its geometry (its walls) and returns
// the pocket's medial axis.
MedialAxis with_pocket_walls(Fixture& f) {
  std::vector<Point3> outline;
  for (const auto& v : box(0, 0, 60, 40)) outline.push_back({v.x, v.y, 0.0});
  f.face.geometry = tolvik::geo::Geometry::from_points(outline, true);
  auto built = MedialAxis::compute(box(0, 0, 60, 40), {}, 0.5, 1.0);
  return std::get<MedialAxis>(std::move(built));
}

// A proposed pose must take a bite with its own first step.
void expect_bites(const Fixture& f, const ToolPose& p) {
  const auto r = tolvik::ops::cut::stepper::step(f.face.cleared, p.pos.xy(), p.heading, 0.0, f.opts);
  EXPECT_EQ(r.status, tolvik::ops::cut::stepper::StepStatus::Ok);
  EXPECT_GT(r.cut_area, 0.0);
  EXPECT_TRUE(tolvik::ops::cut::interp::point_in_valid_area(p.pos.xy(), f.opts.valid_area));
}

TEST(ResumeChain, EarlyGiveUpTouchesNothing) {
  Fixture f(kHalf);
  f.last_resume_area = f.face.cleared.total_area();
  f.last_resume_pos = {20.0, 20.0, 0.0};
  resume::Reasons reasons;
  reasons.fill(7);
  resume::Details details;
  details.fill(9);
  resume::Candidates candidates;
  candidates.fill(Point3{1, 2, 3});
  const adaptive::tool::Tool tool = adaptive::tool::Tool::make({20.1, 20.0, -5.0}, 0.0, kR);
  EXPECT_EQ(resume::try_resume(f.ctx(), tool, reasons, details, candidates).first, resume::kNoResume);
  EXPECT_EQ(reasons, (resume::Reasons{7, 7, 7, 7, 7, 7}));
  EXPECT_EQ(details, (resume::Details{9, 9, 9, 9, 9, 9}));
  EXPECT_EQ(candidates[0]->x, 1.0);

  // Standing farther than step_length / 4 away, the strategies run.
  const adaptive::tool::Tool moved = adaptive::tool::Tool::make({20.2, 20.0, -5.0}, 0.0, kR);
  resume::try_resume(f.ctx(), moved, reasons, details, candidates);
  EXPECT_NE(reasons, (resume::Reasons{7, 7, 7, 7, 7, 7}));
  EXPECT_EQ(details[1], 2);  // segment: nothing new since the previous resume
}

TEST(ResumeChain, TriedPointsAreRejectedAndTheNextStrategyWins) {
  Fixture f(kHalf);
  f.wall_hug = {ToolPose{{28.0, 20.0, -5.0}, std::numbers::pi / 2}};
  f.segment_start = {28.0, 10.0, -5.0};
  f.segment_heading = std::numbers::pi / 2;
  const adaptive::tool::Tool tool = adaptive::tool::Tool::make({20.0, 20.0, -5.0}, 0.0, kR);
  resume::Reasons reasons{};
  resume::Details details{};
  resume::Candidates candidates{};
  const auto first = resume::try_resume(f.ctx(), tool, reasons, details, candidates);
  ASSERT_EQ(first.first, resume::kResumeWallHug);
  expect_bites(f, first.second);

  // A tried point step_length / 4 away does not reject; closer does.
  f.tried = {first.second.pos + Point3{kStep / 4 + 1e-9, 0.0, 0.0}};
  EXPECT_EQ(resume::try_resume(f.ctx(), tool, reasons, details, candidates).first, resume::kResumeWallHug);
  f.tried = {first.second.pos + Point3{kStep / 4 - 1e-9, 0.0, 0.0}};
  const auto second = resume::try_resume(f.ctx(), tool, reasons, details, candidates);
  EXPECT_EQ(second.first, resume::kResumeSegment);
  EXPECT_EQ(reasons, (resume::Reasons{2, 0, 0, 0, 0, 0}));
  EXPECT_EQ(details, (resume::Details{12, 0, 0, 0, 0, 0}));
  ASSERT_TRUE(candidates[0] && candidates[1]);
  EXPECT_EQ(*candidates[0], first.second.pos);
  EXPECT_EQ(candidates[1]->x, second.second.pos.x);
  EXPECT_FALSE(candidates[2]);
  expect_bites(f, second.second);
}

TEST(ResumeChain, AllStrategiesFailingLeaveTheirCodes) {
  Fixture f(kHalf);
  f.opts.valid_area.clear();
  const adaptive::tool::Tool tool = adaptive::tool::Tool::make({20.0, 20.0, -5.0}, 0.0, kR);
  resume::Reasons reasons{};
  resume::Details details{};
  resume::Candidates candidates{};
  EXPECT_EQ(resume::try_resume(f.ctx(), tool, reasons, details, candidates).first, resume::kNoResume);
  EXPECT_EQ(reasons, (resume::Reasons{1, 1, 1, 1, 1, 1}));
  // wall_hug: no point; segment: start outside; mat: no axis; frontier: walk
  // found nothing (no code); envelope: walk found nothing; island: no hole.
  EXPECT_EQ(details, (resume::Details{4, 3, 6, 0, 11, 10}));
}

TEST(ResumeChain, EmptyClearedAreaAndBadStep) {
  Fixture f({});
  const adaptive::tool::Tool tool = adaptive::tool::Tool::make({20.0, 20.0, -5.0}, 0.0, kR);
  resume::Reasons reasons{};
  resume::Details details{};
  resume::Candidates candidates{};
  resume::try_resume(f.ctx(), tool, reasons, details, candidates);
  EXPECT_EQ(details[0], 1);
  EXPECT_EQ(details[1], 1);
  resume::ResumeContext bad = f.ctx();
  bad.step_length = 0.0;
  EXPECT_THROW(resume::try_resume(bad, tool, reasons, details, candidates), tolvik::lib::ValueError);
}

// Each strategy on a fixture made for it.
TEST(ResumeStrategies, EachProposesABitingPose) {
  const adaptive::tool::Tool tool = adaptive::tool::Tool::make({20.0, 20.0, -5.0}, 0.0, kR);
  std::uint8_t detail = 0;
  {
    Fixture f(kHalf);
    f.segment_start = {28.0, 10.0, -5.0};
    f.segment_heading = std::numbers::pi / 2;
    const auto p = adaptive::resume_segment::ResumeSegment().find_next(f.ctx(), tool, detail);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->pos, f.segment_start);
    expect_bites(f, *p);
  }
  {
    // Deep in cleared ground: the nudge walks ahead to the material.
    Fixture f(kHalf);
    f.segment_start = {22.0, 20.0, -1.0};
    const auto p = adaptive::resume_segment::ResumeSegment().find_next(f.ctx(), tool, detail);
    ASSERT_TRUE(p);
    EXPECT_GT(p->pos.x, 27.0);
    EXPECT_EQ(p->pos.z, f.spec.target_z);
    expect_bites(f, *p);
  }
  {
    Fixture f(kHalf);
    const auto p = adaptive::resume_frontier::ResumeFrontier().find_next(f.ctx(), tool, detail);
    ASSERT_TRUE(p);
    expect_bites(f, *p);
  }
  {
    Fixture f(kHalf);
    const auto p = adaptive::resume_envelope::ResumeEnvelope().find_next(f.ctx(), tool, detail);
    ASSERT_TRUE(p);
    expect_bites(f, *p);
  }
  {
    // A 10 mm island of uncut material inside the cleared pocket.
    Polygon hole = box(25, 15, 35, 25);
    std::reverse(hole.begin(), hole.end());
    Fixture f({box(5, 5, 55, 35), hole});
    const auto p = adaptive::resume_island::ResumeIsland().find_next(f.ctx(), tool, detail);
    ASSERT_TRUE(p);
    // Off the island by at least the tool radius, so the disk stands in cleared ground.
    const double dx = std::max({25.0 - p->pos.x, 0.0, p->pos.x - 35.0});
    const double dy = std::max({15.0 - p->pos.y, 0.0, p->pos.y - 25.0});
    EXPECT_GE(std::hypot(dx, dy), kR - 1e-9);
    expect_bites(f, *p);
  }
}

// The frontier walk clips the cleared regions to the envelope within a
// window round its anchor, grown while the walk needs more: it proposes the
// pose the walk over the whole clip proposes. A 400 x 300 pocket with twelve
// islands, cleared (a) but for pockets of stock here and there, the rings
// round two islands and a strip along the walls, (b) but for a notch in the
// bottom wall that only a walk far along the envelope's edge finds; anchors
// near rings that give nothing and near ones that do.
TEST(ResumeStrategies, FrontierWalkAsOverTheWholeClip) {
  namespace polygon = tolvik::geo::shape::polygon;
  const auto circle = [](double x, double y, double r, bool cw) { return circle_ring(x, y, r, 48, cw); };
  Polygon toothed{{1, 1}, {399, 1}};
  for (int i = 0; i <= 199; ++i) {
    const double x = 399.0 - 2.0 * i;
    toothed.push_back({x, i % 2 ? 147.0 : 153.0});
  }
  const std::vector<std::pair<Polygons, std::vector<Point3>>> cases{
      {{box(1, 1, 399, 299), hole(300, 120, 320, 135), hole(90, 262, 110, 275), hole(180, 20, 215, 32),
        circle(350, 250, 22, true), circle(150, 150, 21, true)},
       {{100, 100, -5}, {150, 118, -5}, {310, 110, -5}, {200, 200, -5}, {350, 215, -5}, {20, 280, -5},
        {100, 250, -5}, {250, 100, -5}, {380, 20, -5}, {195, 40, -5}}},
      {{box(-1, -1, 401, 301), hole(120, -2, 160, 2)}, {{16, 15, -5}, {30, 8, -5}, {100, 100, -5}, {390, 12, -5}}},
      // A toothed edge: walks along it run long and leave the first windows.
      {{toothed}, {{60, 150, -5}, {200, 152, -5}, {330, 148, -5}, {100, 40, -5}, {250, 120, -5}}},
  };
  int found = 0;
  for (const auto& [cleared, anchors] : cases) {
    Fixture f({});
    f.face.stock_region.boundary = box(0, 0, 400, 300);
    for (double x : {50.0, 150.0, 250.0, 350.0})
      for (double y : {50.0, 150.0, 250.0}) f.face.stock_region.islands.push_back(circle(x, y, 15, true));
    f.face.cleared = ClearedArea::with_fragments(cleared);
    const Polygons envelope = f.face.cleared.envelope(f.face.stock_region, kR);
    ASSERT_FALSE(envelope.empty());
    f.opts.valid_area = envelope;
    // The walk over the whole clip: every cleared region cut to the envelope, the holes as they are.
    Polygons rings;
    for (const Polygon& r : f.face.cleared.frontier(f.face.stock_region, 0.001)) {
      if (r.size() < 3) continue;
      if (polygon::get_polygon_signed_area(r) >= 0.0) {
        for (Polygon& p : polygon::get_polygons_group_intersection({r}, envelope)) rings.push_back(std::move(p));
      } else {
        rings.push_back(r);
      }
    }
    resume::WalkProbeOptions opts;
    opts.spacing_factor = 1.75;
    opts.max_positions = 160;
    opts.sort_by_distance = true;
    const adaptive::tool::Tool tool = adaptive::tool::Tool::make({200.0, 150.0, -5.0}, 0.0, kR);
    for (const Point3 anchor : anchors) {
      f.segment_start = anchor;
      std::uint8_t detail = 0;
      const auto got = adaptive::resume_frontier::ResumeFrontier().find_next(f.ctx(), tool, detail);
      const auto expected = resume::walk_and_probe(f.ctx(), rings, kR, opts, resume::offset_and_probe);
      ASSERT_EQ(got.has_value(), expected.has_value()) << anchor.x << "," << anchor.y;
      if (!got) continue;
      ++found;
      EXPECT_EQ(got->pos, expected->pos) << anchor.x << "," << anchor.y;
      EXPECT_EQ(got->heading, expected->heading) << anchor.x << "," << anchor.y;
    }
  }
  EXPECT_GT(found, 8);
}

TEST(ResumeStrategies, MedialAxisCodes) {
  // The axis crosses from the cleared half into standing material, but no
  // vertex of the cleared ring lies within 0.3 mm of a wall.
  Fixture f(kHalf);
  const MedialAxis axis = with_pocket_walls(f);
  f.axis = &axis;
  std::uint8_t detail = 0;
  const adaptive::tool::Tool inside = adaptive::tool::Tool::make({20.0, 20.0, -5.0}, 0.0, kR);
  EXPECT_FALSE(adaptive::resume_mat::ResumeMat().find_next(f.ctx(), inside, detail));
  EXPECT_EQ(detail, 13);
  // Over uncleared ground the nearest axis node is not cleared.
  const adaptive::tool::Tool far = adaptive::tool::Tool::make({50.0, 20.0, -5.0}, 0.0, kR);
  detail = 0;
  EXPECT_FALSE(adaptive::resume_mat::ResumeMat().find_next(f.ctx(), far, detail));
  EXPECT_EQ(detail, 5);
  f.axis = nullptr;
  EXPECT_FALSE(adaptive::resume_mat::ResumeMat().find_next(f.ctx(), inside, detail));
  EXPECT_EQ(detail, 6);
}

TEST(ResumeStrategies, MedialAxisFindsTheBumpLeftAtAWall) {
  // Cleared to the walls except a thin strip along y = 0 and a tall triangle
  // of material standing on it across the axis; the frontier vertex 0.2 mm
  // off the wall at the foot of the triangle gives the resume point.
  Fixture f({{{-1, 0.2}, {5, 0.2}, {15, 25}, {25, 0.2}, {61, 0.2}, {61, 41}, {-1, 41}}});
  const MedialAxis axis = with_pocket_walls(f);
  f.axis = &axis;
  std::uint8_t detail = 0;
  const adaptive::tool::Tool tool = adaptive::tool::Tool::make({30.0, 20.0, -5.0}, 0.0, kR);
  const auto p = adaptive::resume_mat::ResumeMat().find_next(f.ctx(), tool, detail);
  ASSERT_TRUE(p) << int(detail);
  expect_bites(f, *p);
  EXPECT_EQ(p->pos.z, f.spec.target_z);
}

TEST(ResumeStrategies, MarchCountsMeetTheirCap) {
  // Deep in cleared ground the probe refuses and the nudge would count
  // 3 R / (step / 4) steps: a tiny step meets the cap instead of running on.
  Fixture f(kHalf);
  f.segment_start = {15.0, 20.0, -5.0};
  resume::ResumeContext ctx = f.ctx();
  ctx.step_length = 1e-9;
  std::uint8_t detail = 0;
  const adaptive::tool::Tool tool = adaptive::tool::Tool::make({20.0, 20.0, -5.0}, 0.0, kR);
  EXPECT_THROW(adaptive::resume_segment::ResumeSegment().find_next(ctx, tool, detail), tolvik::lib::ValueError);
}

TEST(ResumeStrategies, WallHugMovesTowardTheBoundary) {
  Fixture f(kHalf);
  // 1 mm from the valid area's edge at x = 3: moved 0.72 toward it.
  f.wall_hug = {ToolPose{{4.0, 20.0, -5.0}, -std::numbers::pi / 2}};
  std::uint8_t detail = 0;
  const adaptive::tool::Tool tool = adaptive::tool::Tool::make({20.0, 20.0, -5.0}, 0.0, kR);
  const auto p = adaptive::resume_wall_hug::ResumeWallHug().find_next(f.ctx(), tool, detail);
  ASSERT_TRUE(p);
  EXPECT_NEAR(p->pos.x, 4.0 - 0.72, 1e-12);
  f.wall_hug.clear();
  EXPECT_FALSE(adaptive::resume_wall_hug::ResumeWallHug().find_next(f.ctx(), tool, detail));
  EXPECT_EQ(detail, 4);
}

// ---- routing ----

struct RouteFixture {
  FaceState face;
  adaptive::AdaptiveClearingSpec spec;
  explicit RouteFixture(const Polygons& cleared) {
    face.stock_region.boundary = box(0, 0, 60, 40);
    face.cleared = ClearedArea::with_fragments(cleared);
  }
  routing::RoutingContext ctx(const MedialAxis* axis = nullptr) const {
    routing::RoutingContext c{spec, face.cleared.remaining(face.stock_region), {}, face, axis, &face.stock_region.boundary, 0.0, {}, {},
                              false, {}, {}};
    c.obstacle_bounds = tolvik::geo::shape::polygon::compute_polygon_bounds(c.obstacles);
    return c;
  }
};

TEST(Routing, ChainSourcesAndDetails) {
  Polygon pillar = box(25, 15, 35, 25);
  std::reverse(pillar.begin(), pillar.end());
  std::array<std::uint8_t, 4> d{};
  {
    RouteFixture f({box(5, 5, 55, 35)});
    const auto r = routing::optimize_route(f.ctx(), {10, 10, -5}, {40, 30, -5}, d);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->source, routing::kRouteDirect);
    EXPECT_EQ(d, (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
  }
  {
    RouteFixture f({box(5, 5, 55, 35), pillar});
    const auto r = routing::optimize_route(f.ctx(), {12, 20, -5}, {45, 20, -5}, d);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->source, routing::kRouteFrontier);
    EXPECT_EQ(d, (std::array<std::uint8_t, 4>{1, 0, 0, 0}));
    EXPECT_DOUBLE_EQ(r->path.back().z, -4.9);
  }
  {
    // A cleared L-shaped corridor: the straight line leaves the pocket, no
    // material is left to walk around, the medial axis leads round the corner.
    const Polygon l_shape{{0, 0}, {60, 0}, {60, 7.6}, {7.6, 7.6}, {7.6, 40}, {0, 40}};
    RouteFixture f({l_shape});
    f.face.stock_region.boundary = l_shape;
    auto built = MedialAxis::compute(l_shape, {}, 0.5, 1.0);
    ASSERT_TRUE(std::holds_alternative<MedialAxis>(built));
    const routing::RoutingContext c = f.ctx(&std::get<MedialAxis>(built));
    ASSERT_TRUE(c.obstacles.empty());
    const auto r = routing::optimize_route(c, {50, 3.8, -5}, {3.8, 30, -5}, d);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->source, routing::kRouteMat);
    EXPECT_EQ(d, (std::array<std::uint8_t, 4>{1, 2, 0, 0}));
    EXPECT_TRUE(routing::sweep_clear(r->path, c));
    // Without the axis the lift is the only way.
    const auto lift = routing::optimize_route(f.ctx(), {50, 3.8, -5}, {3.8, 30, -5}, d);
    ASSERT_TRUE(lift);
    EXPECT_EQ(lift->source, routing::kRouteZHop);
    EXPECT_EQ(d, (std::array<std::uint8_t, 4>{1, 2, 9, 0}));
  }
  {
    RouteFixture f({box(5, 5, 20, 35), box(40, 5, 55, 35)});
    const auto r = routing::optimize_route(f.ctx(), {12, 20, -5}, {48, 20, -5}, d);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->source, routing::kRouteZHop);
    EXPECT_EQ(d[0], 1);
    EXPECT_EQ(d[1], 5);  // start and end lie on two different shrunk rings
    EXPECT_EQ(d[2], 9);
    EXPECT_EQ(d[3], 0);
    ASSERT_EQ(r->path.size(), 4u);
    EXPECT_EQ(r->path[1].z, f.spec.safe_z);
    EXPECT_EQ(r->path[3].z, f.spec.target_z + 0.5);
    EXPECT_EQ(routing::pack_details(d), 0x00090501u);
  }
}

TEST(Routing, DirectWithoutObstaclesStillKeepsToTheBoundary) {
  RouteFixture f({});
  routing::RoutingContext c = f.ctx();
  c.obstacles.clear();
  c.obstacle_bounds.clear();
  std::uint8_t detail = 0;
  const routing::RoutingStrategy& direct = *routing::routing_chain()[0];
  const auto inside = direct.find_route(c, {10, 10, 0}, {20, 20, 0}, detail);
  ASSERT_TRUE(inside);
  EXPECT_EQ(inside->size(), 1u);
  EXPECT_EQ((*inside)[0], (Point3{20, 20, 0}));
  EXPECT_FALSE(direct.find_route(c, {10, 10, 0}, {80, 20, 0}, detail));
  EXPECT_EQ(detail, 1);
  c.boundary = nullptr;
  EXPECT_TRUE(direct.find_route(c, {10, 10, 0}, {80, 20, 0}, detail));
}

// A resume travel reads the stock near each path it tests; its routes are
// those of the whole uncut stock: same source, same details, same points.
TEST(ResumeTravel, RoutesAsAmongTheWholeStock) {
  namespace polygon = tolvik::geo::shape::polygon;
  const auto ring = [](double x, double y, double r, bool cw) { return circle_ring(x, y, r, 64, cw); };
  FaceState face;
  face.stock_region.boundary = box(0, 0, 200, 120);
  face.stock_region.islands = {ring(60, 60, 12, true), ring(140, 60, 12, true)};
  // Cleared up to a rim, but for rings of stock round the islands, three
  // pillars and a corner left standing.
  face.cleared = ClearedArea::with_fragments({box(4, 4, 196, 116), ring(60, 60, 15, true), ring(140, 60, 15, true),
                                              hole(95, 20, 105, 100), hole(30, 90, 40, 100), hole(160, 10, 170, 30),
                                              hole(180, 96, 196, 116)});
  adaptive::AdaptiveClearingSpec spec;
  spec.tool_radius = kR;
  auto built = MedialAxis::compute(face.stock_region.boundary, face.stock_region.islands, 0.5, 1.0);
  ASSERT_TRUE(std::holds_alternative<MedialAxis>(built));
  const MedialAxis& axis = std::get<MedialAxis>(built);

  Polygons obstacles = face.cleared.remaining(face.stock_region);
  ASSERT_FALSE(obstacles.empty());
  obstacles.insert(obstacles.end(), face.stock_region.islands.begin(), face.stock_region.islands.end());
  routing::RoutingContext whole{spec, obstacles, {}, face, &axis, &face.stock_region.boundary, 0.0, {}, {},
                                false, {}, {}};
  whole.obstacle_bounds = polygon::compute_polygon_bounds(whole.obstacles);
  whole.stock_allowance = resume::kStockGraze;
  whole.islands = face.stock_region.islands;
  whole.island_bounds = polygon::compute_polygon_bounds(whole.islands);

  const std::vector<std::pair<Point3, Point3>> travels{
      {{10, 10, -5}, {50, 15, -5}},    // straight
      {{80, 60, -5}, {120, 60, -5}},   // through the middle pillar
      {{10, 60, -5}, {190, 60, -5}},   // past both islands and the pillar
      {{35, 80, -5}, {35, 110, -5}},   // over the small pillar
      {{150, 20, -5}, {185, 20, -5}},  // through the low pillar
      {{170, 90, -5}, {188, 92, -5}},  // into the corner's side
      {{60, 10, -5}, {60, 110, -5}},   // across an island
      {{10, 110, -5}, {190, 10, -5}},  // across the pocket
      {{85, 102, -5}, {115, 102, -5}},  // over the middle pillar's end, closer than a radius
      {{40, 77, -5}, {80, 77, -5}},     // over an island's ring of stock, as close
  };
  std::vector<std::uint8_t> sources;
  for (const auto& [from, to] : travels) {
    std::array<std::uint8_t, 4> details{};
    const auto expected = routing::optimize_route(whole, from, to, details);
    ASSERT_TRUE(expected);
    tolvik::ops::assembly::Tracelet t;
    std::uint32_t got_details = 0;
    const std::uint8_t source = resume::emit_resume_travel(t, face.cleared, &axis, from, to, face, spec, &got_details);
    EXPECT_EQ(source, expected->source) << from.x << "," << from.y << " -> " << to.x << "," << to.y;
    EXPECT_EQ(got_details, routing::pack_details(details));
    ASSERT_EQ(t.events.size() + 1, expected->path.size());
    for (std::size_t k = 1; k < expected->path.size(); ++k) {
      const auto tool = *t.events[k - 1].tool;  // a copy: the decoded event is a temporary
      EXPECT_NEAR(tool.pos_x, expected->path[k].x, 1e-9);
      EXPECT_NEAR(tool.pos_y, expected->path[k].y, 1e-9);
      EXPECT_NEAR(tool.pos_z, expected->path[k].z, 1e-9);
    }
    sources.push_back(source);
  }
  // The travels take more than the straight way.
  EXPECT_GT(std::count_if(sources.begin(), sources.end(), [](std::uint8_t s) { return s != routing::kRouteDirect; }),
            2);
}

TEST(Routing, FailureText) {
  EXPECT_EQ(resume::route_failure_message({0, 0, 0}, {10.5, 2, 0}, {1, 3, 9, 0}),
            "cannot route from (0.000,0.000) to (10.500,2.000)  "
            "(direct(sweep_collide) frontier(no_frontier) mat(no_axis) zhop(unknown))");
}

TEST(ResumeTravel, RouteBecomesTravelMovesAndEvents) {
  RouteFixture f({box(5, 5, 55, 35)});
  tolvik::ops::assembly::Tracelet t;
  std::uint32_t details = 99;
  EXPECT_EQ(resume::emit_resume_travel(t, f.face.cleared, nullptr, {10, 10, -5}, {40, 30, -5}, f.face, f.spec, &details),
            routing::kRouteDirect);
  EXPECT_EQ(details, 0u);
  ASSERT_EQ(t.ops.size(), 1u);
  ASSERT_EQ(t.events.size(), 1u);
  EXPECT_EQ(t.events[0].move_kind, 1);
  EXPECT_NEAR(t.events[0].tool->heading, std::atan2(20.0, 30.0), 1e-12);
  EXPECT_EQ(t.step, 1u);
  // A lift without a move in XY has heading 0.
  RouteFixture g({box(5, 5, 20, 35), box(40, 5, 55, 35)});
  tolvik::ops::assembly::Tracelet u;
  resume::emit_resume_travel(u, g.face.cleared, nullptr, {12, 20, -5}, {48, 20, -5}, g.face, g.spec);
  ASSERT_EQ(u.events.size(), 3u);
  EXPECT_EQ(u.events[2].tool->heading, 0.0);
}

}  // namespace

namespace {

// A failed probe stands for the same probe until a cut passes within reach;
// a cut farther away leaves it. A probe beside it, or at another heading, is
// solved again: it may meet stock the failed one missed.
TEST(ProbeMemo, KeepsFailuresUntilACutComesWithinReach) {
  resume::ProbeMemo memo(10.0);
  memo.add_failure({0.0, 0.0}, 1.0);
  EXPECT_TRUE(memo.failed({0.0, 0.0}, 1.0 + 2.0 * std::numbers::pi));
  EXPECT_FALSE(memo.failed({0.01, 0.0}, 1.0));
  EXPECT_FALSE(memo.failed({0.0, 0.0}, 1.01));
  memo.add_failure({9.99, 0.0}, 1.0);  // near a cell's edge
  EXPECT_TRUE(memo.failed({9.99, 0.0}, 1.0));
  memo.cut({-20.0, 10.5}, {20.0, 10.5});
  EXPECT_TRUE(memo.failed({0.0, 0.0}, 1.0));
  memo.cut({30.0, -30.0}, {-30.0, 9.0});  // 8.8 mm off at its nearest
  EXPECT_FALSE(memo.failed({0.0, 0.0}, 1.0));
}

}  // namespace

// The run's prepared nearest-point search answers as the plain scan does,
// ties included: a vertex shared by two edges, a ring repeated, a two-point
// ring, points far outside and inside the rings.
TEST(ResumeProbes, NearestRingPointMatchesTheScan) {
  Polygon wavy;
  for (int i = 0; i < 300; ++i) {
    const double t = 2.0 * std::numbers::pi * i / 300.0, r = 20.0 + 1.5 * std::sin(11.0 * t);
    wavy.push_back({25.0 + r * std::cos(t), 25.0 + r * std::sin(t)});
  }
  const Polygon hole = box(20, 20, 30, 30);
  const Polygons rings{wavy, Polygon(hole.rbegin(), hole.rend()), hole, {{60, 0}, {60, 50}}, {{5, 5}}};
  const resume::NearestRingPoint nearest(rings);
  std::vector<tolvik::geo::Point> queries{{25, 25}, {20, 20}, {25, 31}, {-400, 7}, {60, 70}, {61, 25}, {45, 25}};
  for (int i = 0; i < 200; ++i) queries.push_back({-10.0 + 0.37 * i, 50.0 - 0.29 * i});
  for (const auto& q : queries) {
    const auto want = tolvik::geo::shape::polygon::get_polygons_closest_point(rings, q.x, q.y);
    const auto got = nearest(q);
    ASSERT_TRUE(want && got);
    EXPECT_EQ(got->first, want->first) << q.x << "," << q.y;
    EXPECT_EQ(got->second.distance_squared, want->second.distance_squared);
    EXPECT_EQ(got->second.point.x, want->second.point.x);
    EXPECT_EQ(got->second.point.y, want->second.point.y);
  }
  EXPECT_FALSE(resume::NearestRingPoint(Polygons{{{1, 1}}})({0, 0}).has_value());
}

// The axis record's nearest node is the plain scan's, ties to the first node
// in order included: nodes repeated, nodes on cell lines, one not finite and
// one too far out for the cells, points far outside and between the nodes.
TEST(ResumeProbes, AxisNearestNodeMatchesTheScan) {
  MedialAxis axis;
  for (int i = 0; i < 400; ++i) {
    const double t = 0.05 * i;
    tolvik::geo::algo::medial_axis::MaNode n;
    n.position = {30.0 + (4.0 + 2.0 * t) * std::cos(t), 30.0 + (4.0 + 2.0 * t) * std::sin(t)};
    axis.nodes.push_back(n);
  }
  for (const tolvik::geo::Point p : {tolvik::geo::Point{16.0, 24.0}, {16.0, 24.0}, {32.0, 40.0}, {8.0, 8.0}}) {
    tolvik::geo::algo::medial_axis::MaNode n;
    n.position = p;
    axis.nodes.push_back(n);
  }
  tolvik::geo::algo::medial_axis::MaNode odd;
  odd.position = {std::nan(""), 3.0};
  axis.nodes.insert(axis.nodes.begin() + 7, odd);
  odd.position = {3e15, 30.0};
  axis.nodes.push_back(odd);
  const resume::AxisMemo memo(axis);
  const auto scan = [&](tolvik::geo::Point q) {
    std::size_t f = 0;
    double best = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < axis.nodes.size(); ++i) {
      const tolvik::geo::Point off = axis.nodes[i].position - q;
      if (const double d2 = tolvik::geo::dot(off, off); d2 < best) best = d2, f = i;
    }
    return f;
  };
  std::vector<tolvik::geo::Point> queries{{16, 24}, {24, 32}, {8, 16}, {-500, 30}, {2e15, 30}, {5e15, 30}, {30, 30}};
  for (int i = 0; i < 300; ++i) queries.push_back({-20.0 + 0.41 * i, 90.0 - 0.33 * i});
  for (const auto& q : queries) EXPECT_EQ(memo.nearest(q), scan(q)) << q.x << "," << q.y;
  // Nothing finite: the first node, as the scan gives.
  MedialAxis lost;
  lost.nodes.assign(3, odd);
  lost.nodes[0].position = {std::nan(""), 0.0};
  lost.nodes[1].position = {std::numeric_limits<double>::infinity(), 0.0};
  lost.nodes[2].position = {0.0, std::nan("")};
  EXPECT_EQ(resume::AxisMemo(lost).nearest({1.0, 1.0}), 0u);
}

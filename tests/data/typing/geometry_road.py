# A user's geometry work before any toolpath: a plate with a slot, offsets and booleans
# on its polygons, a path built from lines, arcs and curves, transformed and queried.
# Must type-check cleanly under mypy --strict.
from typing import List, Optional, Tuple

import numpy
import numpy.typing

from tolvik.geo import Arc, Bezier, Geometry, Line, Matrix
from tolvik.geo.algo import fitting, simplify
from tolvik.geo.shape import arc, bezier, circle, polygon
from tolvik.geo.types import Point, Point3D, Polygon, Rect

Point2 = Tuple[float, float]

plate: List[Point2] = [(0.0, 0.0), (120.0, 0.0), (120.0, 80.0), (0.0, 80.0)]
slot = polygon.get_circle_polygon((60.0, 40.0), 12.0, n=48)

# The area left between the plate's inset and the slot's outset.
inset = polygon.offset_polygon(plate, -3.0)
outset = polygon.offset_polygon(slot, 3.0, polygon.JoinStyle.ROUND)
web: List[Polygon] = polygon.get_polygons_group_difference(inset, outset)
web_area = sum(abs(polygon.get_polygon_signed_area(ring)) for ring in web)
merged = polygon.get_polygons_union(web + [slot])
x_min, y_min, x_max, y_max = polygon.get_polygon_group_bounds(merged)

# A path with every kind of command, then placed on the stock.
path = (
    Geometry()
    .move_to(10, 10)
    .line_to(50, 10)
    .arc_to(60, 20, i=0.0, j=10.0, clockwise=False)
    .bezier_to(40, 60, 70, 40, 50, 60)
    .close_path()
)
path.transform(Matrix.translation(5.0, 5.0) @ Matrix.rotation(15.0, center=(30.0, 30.0)))
path.transform(numpy.eye(4))
mirrored = path.copy().flip_x().upgrade_to_scalable()
length: float = path.distance()
bounds: Rect = path.rect()
closed: bool = path.is_closed()

kinds: List[str] = []
for cmd in path.data:
    if isinstance(cmd, Arc):
        kinds.append("cw arc" if cmd.clockwise else "ccw arc")
    elif isinstance(cmd, Bezier):
        kinds.append(f"curve via {cmd.control1}")
    elif isinstance(cmd, Line):
        end: Point3D = cmd.end
        kinds.append(f"to {end[0]:.1f}, {end[1]:.1f}")
    else:
        kinds.append(f"start at {cmd.end}")

hit = path.find_closest_point(30.0, 30.0)
if hit is not None:
    seg_index, t, (hx, hy) = hit
    tangent: Optional[Point] = path.get_tangent_at(seg_index, t)

outers, islands = path.split_inner_and_outer_polygons()
rings: List[Polygon] = path.to_polygons(tolerance=0.05)
for contour in path.split_into_contours():
    contour.linearize(0.1).simplify(0.01)
restored = Geometry.from_dict(path.to_dict())
assert restored == path

# Arc and curve queries on their own.
arc_box = arc.get_arc_bounds((10.0, 0.0), (0.0, 10.0), (0.0, 0.0), clockwise=False)
arc_len = arc.get_arc_length((10.0, 0.0), (0.0, 10.0), (-10.0, 0.0), clockwise=False)
first_arc = next(c for c in path.data if isinstance(c, Arc))
chords = arc.linearize_arc(first_arc, (50.0, 10.0, 0.0), resolution=0.5)
(seg_start, seg_end) = chords[0]
left, right = bezier.split_bezier((0.0, 0.0), (10.0, 20.0), (30.0, 20.0), (40.0, 0.0), 0.5)
flat = bezier.linearize_bezier_adaptive(*left, tolerance_sq=0.01)
fit = bezier.fit_cubic_bezier(flat)
crossings = circle.get_circle_circle_intersections((0.0, 0.0), 5.0, (6.0, 0.0), 5.0)
fitted = fitting.fit_points_with_primitives(flat, 0.01)
thin = simplify.simplify_polyline(flat, 0.1)

# Polygons as numpy arrays go through the array forms.
plate_array: numpy.typing.NDArray[numpy.float64] = numpy.array(plate, dtype=numpy.float64)
turned = polygon.rotate_polygon_numpy(plate_array, 30.0)
turned_area: float = polygon.polygon_area_numpy(turned)

print(f"web {web_area:.1f} mm2 in {len(web)} rings, path {length:.1f} mm, {', '.join(kinds)}")
print(bounds, closed, len(outers), len(islands), len(rings), arc_box, arc_len, seg_start, seg_end)
print(right[3], len(flat), fit, crossings, len(fitted), len(thin), turned_area, mirrored.uniform_scalable)
print(x_min, y_min, x_max, y_max, len(merged))

# A numpy program's use of the API: rings as float arrays (and as lists of
# 2-element lists), numpy scalars for numbers, from polygons to a part, a plan
# and a program. Must type-check cleanly under mypy --strict and pyright
# strict, and run.
from typing import List

import numpy
import numpy.typing as npt

from tolvik.cnc.plan.clearing import plan_clearing
from tolvik.geo import Geometry
from tolvik.geo.algo.offset import offset_contour_group
from tolvik.geo.shape import polygon
from tolvik.geo.types import Polygon
from tolvik.ops import Ops
from tolvik.ops.part import Part

ring: npt.NDArray[numpy.float64] = numpy.array([[0.0, 0.0], [40.0, 0.0], [40.0, 30.0], [0.0, 30.0]])
hole = numpy.array([[15.0, 10.0], [25.0, 10.0], [25.0, 20.0], [15.0, 20.0]])
lifted = numpy.column_stack([ring, numpy.zeros(len(ring))])  # (N, 3): z is dropped in 2D
as_lists: List[List[float]] = ring.tolist()

inset = polygon.offset_polygon(ring, -2.0)
area: float = polygon.get_polygon_area(ring)
union: List[Polygon] = polygon.get_polygons_union([ring, ring + 5.0])
assert polygon.get_polygon_area(lifted) == area == polygon.get_polygon_area(as_lists) == 1200.0
assert len(inset) == 1 and len(union) == 1
contours = offset_contour_group(ring, [hole], numpy.float32(-1.5))
assert contours

path = Geometry.from_points(ring)
assert len(Geometry.from_points(as_lists)) == len(path) == 5

part = Part.from_polygons(ring, islands=[hole], size_mm=(numpy.float64(40.0), 30.0))
plan = plan_clearing(part, tool_radius=numpy.float32(2.0), step_over=numpy.float64(1.0), target_z=-3.0)
assert plan.steps

job = Ops()
job.set_spindle_rpm(numpy.int64(12000))
job.move_to(numpy.float32(1.5), numpy.int64(2))
job.line_to(*ring[1])
length: float = job.cut_distance()
assert length > 0.0

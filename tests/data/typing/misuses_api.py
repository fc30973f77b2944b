# Each line marked "error" must be reported by the type checker, and no other line.
from tolvik.cnc.plan.clearing import plan_clearing
from tolvik.geo import Geometry, Matrix
from tolvik.geo.algo.offset import offset_contour_group
from tolvik.geo.shape import polygon
from tolvik.ops import Ops
from tolvik.ops.part import Part

square = [(0.0, 0.0), (40.0, 0.0), (40.0, 30.0), (0.0, 30.0)]
hole = [(15.0, 10.0), (25.0, 10.0), (25.0, 20.0), (15.0, 20.0)]
part = Part.from_polygons(square, islands=[hole])
job = Ops()
job.move_to(0.0, 0.0)
job.line_to(10.0, 0.0)

polygon.offset_polygon("not a polygon", 1.0)  # error
polygon.offset_polygon([(0, 0), (1, 0), (1, 1)], "far")  # error
polygon.offset_polygon([(0, 0), (1, 0), (1, 1)], 1.0, polygon.EndStyle.ROUND)  # error
area: str = polygon.get_polygon_area([(0, 0), (1, 0), (1, 1)])  # error
polygon.get_polygon_bounds([(0, 0)]).x_min  # error
Matrix.rotation("90")  # error
Matrix().transform_point("a")  # error
polygon.no_such_function()  # error

# A length is a float, not a text to append a unit to.
print(job.cut_distance() + "mm")  # error
# Coordinates are numbers, also when they come from a text field.
Geometry().move_to("0", 0)  # error
Geometry().move_to(0, 0).line_to(10, 0).arc_to(10, 10, i=0, j=5, clockwise="no")  # error
# The planner takes the Part, with numbers for its sizes and a bool for finishing.
plan_clearing(part, tool_radius="3")  # error
plan_clearing(Geometry(), tool_radius=1.5)  # error
plan_clearing(part, face_id=0)  # error
plan_clearing(part, finishing="yes")  # error
# Offsets are distances in millimetres, not texts with a unit.
offset_contour_group(square, [hole], "-1.5mm")  # error
# Islands are a list of rings, not one ring.
Part.from_polygons(square, islands=hole)  # error
# Results that are tuples cannot be grown or written.
polygon.get_polygon_bounds(square).append(0.0)  # error
Matrix.scale(2, 2).transform_point((1.0, 2.0))[0] = 3.0  # error
# In-place Ops methods return None, not the moved Ops.
job.translate(5.0, 0.0).cut_distance()  # error

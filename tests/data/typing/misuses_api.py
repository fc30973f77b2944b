# Each line marked "error" must be reported by the type checker.
from tolvik.geo import Matrix
from tolvik.geo.shape import polygon

polygon.offset_polygon("not a polygon", 1.0)  # error
polygon.offset_polygon([(0, 0), (1, 0), (1, 1)], "far")  # error
polygon.offset_polygon([(0, 0), (1, 0), (1, 1)], 1.0, polygon.EndStyle.ROUND)  # error
area: str = polygon.get_polygon_area([(0, 0), (1, 0), (1, 1)])  # error
polygon.get_polygon_bounds([(0, 0)]).x_min  # error
Matrix.rotation("90")  # error
Matrix().transform_point("a")  # error
polygon.no_such_function()  # error

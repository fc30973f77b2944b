# Everyday use, as the README shows it; must type-check cleanly.
from tolvik.geo import Geometry, Matrix
from tolvik.geo.shape import polygon
from tolvik.geo.types import Polygon

outer: Polygon = [(0, 0), (40, 0), (40, 30), (0, 30)]
hole: Polygon = [(15, 10), (25, 10), (25, 20), (15, 20)]
region = polygon.get_polygons_group_difference([outer], [hole])
inset = [ring for r in region for ring in polygon.offset_polygon(r, -2.0, polygon.JoinStyle.ROUND)]
area: float = sum(abs(polygon.get_polygon_signed_area(r)) for r in inset)

path = Geometry().move_to(0, 0).line_to(10, 0).arc_to(10, 10, i=0, j=5, clockwise=False)
path.transform(Matrix.rotation(90).pre_translate(5, 0))
length: float = path.distance()
x, y = Matrix.scale(2, 2).transform_point((1.0, 2.0))
bounds = polygon.get_polygon_bounds(outer)
x_min, y_min, x_max, y_max = bounds

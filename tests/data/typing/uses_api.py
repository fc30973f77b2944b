# Everyday use: the README example, with its results typed; must type-check cleanly.
from tolvik.geo import Geometry, Matrix
from tolvik.geo.shape import polygon

outer = [(0, 0), (40, 0), (40, 30), (0, 30)]
hole = [(15, 10), (25, 10), (25, 20), (15, 20)]
inset = polygon.get_polygons_group_difference(polygon.offset_polygon(outer, -2.0),
                                              polygon.offset_polygon(hole, 2.0, polygon.JoinStyle.ROUND))
path = Geometry().move_to(0, 0).line_to(10, 0).arc_to(10, 10, i=0, j=5, clockwise=False)
path.transform(Matrix.rotation(90).pre_translate(5, 0))
print(sum(polygon.get_polygon_signed_area(r) for r in inset), path.distance(), path.rect())

area: float = sum(polygon.get_polygon_signed_area(r) for r in inset)
x, y = Matrix.scale(2, 2).transform_point((1.0, 2.0))
x_min, y_min, x_max, y_max = polygon.get_polygon_bounds(outer)

# Copies of an outline nested on a sheet, rotations bred by the genetic algorithm, and the best
# layout turned into one Ops for cutting. Must pass mypy --strict and run.

from tolvik.geo.algo.nest2d import genetic, placement
from tolvik.geo.shape import polygon as P
from tolvik.ops import Ops

Ring = list[tuple[float, float]]

outline: Ring = [(0.0, 0.0), (40.0, 0.0), (40.0, 15.0), (20.0, 15.0), (20.0, 30.0), (0.0, 30.0)]
copies = 4
parts = [[outline] for _ in range(copies)]
hulls = [[P.get_polygon_convex_hull(outline)] for _ in range(copies)]
sheet: Ring = [(0.0, 0.0), (120.0, 0.0), (120.0, 80.0), (0.0, 80.0)]

ga = genetic.GeneticAlgorithm(copies, {"rotation_count": 4, "population_size": 4})
layouts = [placement.place_parts(parts, hulls, [sheet], [(0.0, 0.0)], *ga.get_individual(i)[:3])[0]
           for i in range(len(ga))]
for _ in range(2):
    for i, layout in enumerate(layouts):
        fitness: float = layout["fitness"]
        ga.set_fitness(i, fitness)
    ga.generation()
    layouts = [placement.place_parts(parts, hulls, [sheet], [(0.0, 0.0)], *ga.get_individual(i)[:3])[0]
               for i in range(len(ga))]
best = min(layouts, key=lambda layout: layout["fitness"])

rings: list[Ring] = [r for p in best["placements"] for r in p["polygons"]]
x0, y0, x1, y1 = P.get_polygon_group_bounds(rings)
utilisation = sum(P.get_polygon_area(r) for r in rings) / ((x1 - x0) * (y1 - y0))

cut = Ops()
cut.set_power(1.0)
for ring in rings:
    cut.extend(Ops.from_polyline([(x, y, 0.0) for x, y in ring + ring[:1]]))
cut.optimize_travel()
print(f"{len(best['placements'])} of {copies} placed, utilisation {utilisation:.2f}, "
      f"{cut.cut_distance():.0f} mm to cut, {cut.distance() - cut.cut_distance():.0f} mm of travel")

"""
Nesting parts on a sheet
========================

Thirty parts of four shapes (a plate with a hole, an L, a disc and a bar) nested on a 600 x 400 mm sheet with a
3 mm gap kept between parts and to the sheet's edges, each part turned by 0 or 90 degrees. The layout is a list of
placements: each part's rings as placed, ready for a laser or knife job.
"""
import math

import matplotlib.pyplot as plt

from tolvik.geo.algo.nest2d.placement import place_parts

plate = [[(0, 0), (120, 0), (120, 80), (0, 80)],
         [(30 + 15 * math.cos(t / 16 * math.tau), 40 + 15 * math.sin(t / 16 * math.tau)) for t in range(16)]]
ell = [[(0, 0), (100, 0), (100, 30), (30, 30), (30, 90), (0, 90)]]
disc = [[(35 * math.cos(t / 32 * math.tau), 35 * math.sin(t / 32 * math.tau)) for t in range(32)]]
bar = [[(0, 0), (160, 0), (160, 25), (0, 25)]]
parts = [plate] * 6 + [ell] * 8 + [disc] * 6 + [bar] * 10
rotations = [90.0 if k % 2 else 0.0 for k in range(len(parts))]
sheet = [(0, 0), (600, 0), (600, 400), (0, 400)]

[layout] = place_parts(parts, [[] for _ in parts], [sheet], [(0.0, 0.0)], rotations, [], [], spacing=3.0)
print(f"{len(layout['placements'])} of {len(parts)} parts placed, unused: {layout['unused_part_indices']}")

fig, ax = plt.subplots(figsize=(7.0, 4.8), dpi=100)
xs, ys = zip(*(sheet + sheet[:1]))
ax.plot(xs, ys, color="#57606a")
for placed in layout["placements"]:
    outer, *holes = placed["polygons"]
    ax.fill(*zip(*outer), color="#1f6feb", alpha=0.35)
    for ring in [outer, *holes]:
        ax.plot(*zip(*(ring + ring[:1])), color="#1f6feb", lw=0.8)
ax.set_aspect("equal")
ax.set_title(f"{len(layout['placements'])} of {len(parts)} parts on a 600 x 400 mm sheet, 3 mm gap")

"""
Laser cutting with kerf, tabs and leads
=======================================

A plate with two holes and a slot, cut with the beam's half-width (the kerf offset) on the waste side of every
outline: holes first, each ring with a lead-in and a lead-out in the waste, two tabs left on the outline so the
part stays in the sheet, and the travel between rings ordered. The picture shows the beam's path over the drawing.
"""
from draw import figure, plot_ops

from tolvik.geo import Matrix
from tolvik.ops import Ops
from tolvik.ops.assembly.contour import contour
from tolvik.ops.convert import GcodeDialectSpec
from tolvik.ops.part import Part
from tolvik.svg import svg_page_mapping, svg_string_to_geometry

svg = """<svg xmlns="http://www.w3.org/2000/svg" width="80mm" height="50mm" viewBox="0 0 80 50">
  <path fill-rule="evenodd" d="M5 5 H75 V45 H5 Z M15 15 h10 v10 h-10 Z M45 25 m-6 0 a6 6 0 1 0 12 0 a6 6 0 1 0 -12 0 Z
                               M40 36 h25 a2 2 0 0 1 0 4 h-25 a2 2 0 0 1 0 -4 Z"/>
</svg>"""
scale_x, scale_y, offset, size = svg_page_mapping(svg)
drawing = svg_string_to_geometry(svg, scale_x=scale_x, scale_y=scale_y)
drawing.transform(Matrix.translation(*offset))
part = Part(drawing, size_mm=size)

cut = contour(part, offset_mm=0.1, cut_side="outside").ops  # 0.1 mm: half the kerf
job = Ops()
job.job_start()
job.set_power(0.8)       # a fraction of the head's max_power
job.set_feed_rate(1500)  # mm/min
job.extend(cut)
job.job_end()
job.apply_tab_gaps([(5.0, 25.0, 1.5), (75.0, 25.0, 1.5)])  # (x, y, width): a gap in the cut near each point
job.apply_lead_in_out(2.0, 1.0)  # lead-in and lead-out lengths, in the waste
job.optimize_travel(allow_flip=True)

laser = GcodeDialectSpec(laser_on="M4 S{power:.0f}", laser_off="M5", preamble=["G21", "G90", "G17"],
                         postscript=["M5", "M2"])
context = {"default_head_uid": "laser", "heads": [{"uid": "laser", "tool_number": 1, "max_power": 1000}]}
program = job.to_gcode(laser, context)["text"]
print(f"{program.count(chr(10))} lines of G-code, {program.count('M4')} beam starts")

fig, ax = figure()
plot_ops(ax, job, outline=drawing.to_polygons(0.05), title="Kerf 0.2 mm, holes first, two tabs, leads in the waste")

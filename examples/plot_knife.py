"""
Drag-knife cutting of lettering
===============================

Letters from a system font cut with a drag knife whose tip trails 0.5 mm behind its pivot: the transform moves
the pivot so that the trailing tip follows the drawing, with swivel arcs at the corners sharper than 30 degrees.
The picture shows the pivot's path (blue) over the letters; where the drawing turns, the pivot swings round the
corner so the blade turns in place.
"""
from draw import figure, plot_ops

from tolvik.geo import Matrix
from tolvik.geo.shape.text import FontConfig, text_to_geometry
from tolvik.ops import Ops
from tolvik.ops.assembly.contour import contour
from tolvik.ops.convert import GcodeDialectSpec
from tolvik.ops.part import Part
from tolvik.ops.transform.drag_knife import DragKnifeSpec

letters = text_to_geometry("Ag", FontConfig("DejaVu Sans", 72.0, bold=True))
letters.transform(Matrix.translation(5.0, 5.0))
part = Part.from_geometry_multi_face(letters)
cut = contour(part, cut_side="centerline", overcut=1.0).ops  # on the line, 1 mm past the start to free the piece

job = Ops()
job.job_start()
job.set_power(0.6)
job.set_feed_rate(1200)
job.extend(cut)
job.job_end()
job.apply_transformers([DragKnifeSpec(0.5, 30.0)])  # tip offset 0.5 mm, swivel where a corner turns > 30 deg

knife = GcodeDialectSpec(laser_on="M3 S{power:.0f}", laser_off="M5", preamble=["G21", "G90", "G17"],
                         postscript=["M5", "M2"], modal_feedrate=True, gcode_precision=4)
context = {"default_head_uid": "knife", "heads": [{"uid": "knife", "tool_number": 1, "max_power": 1000}]}
program = job.to_gcode(knife, context)["text"]
print(f"{program.count(chr(10))} lines of G-code")

fig, ax = figure(6.0, 4.0)
plot_ops(ax, job, outline=letters.to_polygons(0.02), title="Drag knife: the pivot's path, offset 0.5 mm")

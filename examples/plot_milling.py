"""
Milling a pocket from SVG
=========================

The drawing of ``examples/pocket.svg`` mapped to millimetres, each pocket it fills planned into an entry, adaptive
clearing and a finishing pass, the faces run side by side on every core with ``run_intents``, and the job encoded
as G-code. The picture shows the tool centre's moves: feed moves in blue, plunges and helix entries in red, rapid
travel dotted.
"""
from draw import figure, plot_ops

from tolvik.cnc.execution.intent import create_intent, run_intents
from tolvik.cnc.plan.clearing import plan_clearing
from tolvik.geo import Matrix
from tolvik.ops import Ops
from tolvik.ops.convert import GcodeDialectSpec
from tolvik.ops.part import Part
from tolvik.svg import svg_page_mapping, svg_string_to_geometry

# The drawing of examples/pocket.svg: an 80 x 50 mm outline with rounded corners and two islands, in
# half-millimetre user units (the viewBox is twice the page size).
svg = """<svg xmlns="http://www.w3.org/2000/svg" width="80mm" height="50mm" viewBox="0 0 160 100">
  <g fill="none" stroke="#000000" stroke-width="0.4">
    <rect x="0" y="0" width="160" height="100" rx="12"/>
    <circle cx="44" cy="50" r="16"/>
    <path d="M 96 28 L 132 28 L 132 48 Q 132 72 108 72 L 96 72 Z"/>
  </g>
</svg>"""
# Millimetres with y up (SVG's y points down), the page's corner at (0, 0).
scale_x, scale_y, offset, size = svg_page_mapping(svg)
drawing = svg_string_to_geometry(svg, scale_x=scale_x, scale_y=scale_y)
drawing.transform(Matrix.translation(*offset))
part = Part.from_geometry_multi_face(drawing, size_mm=size)  # a face for every pocket the drawing fills

plans = [plan_clearing(part, face, tool_radius=1.5, step_over=1.0, target_z=-3.0, finishing=True)
         for face in part.face_ids]
job = Ops()
job.job_start()
job.set_spindle_rpm(12000)  # the plans carry no feed or spindle speed: the host sets them first
job.set_feed_rate(1200)     # mm/min
for ops in run_intents([create_intent(plan, part, 1) for plan in plans]):  # the faces side by side, in face order
    job.extend(ops)
job.job_end()

mill = GcodeDialectSpec(preamble=["G21", "G90", "G17", "G0 Z10"], postscript=["M2"], modal_feedrate=True)
program = job.to_gcode(mill, {})["text"]
print(f"{len(part.face_ids)} face(s), {len(plans[0].steps)} steps in the first plan, "
      f"{program.count(chr(10))} lines of G-code")

fig, ax = figure()
plot_ops(ax, job, outline=drawing.to_polygons(0.05), title="Adaptive clearing with finishing, tool r 1.5 mm")

# A pocket from an SVG drawing to a G-code program for a milling machine: the drawing mapped
# to millimetres, planned into entry, clearing and finishing steps, run, and encoded with a
# feed rate and a spindle speed. Must pass mypy --strict and run.
from tolvik.cnc.execution.intent import create_intent, run_intent
from tolvik.cnc.plan import Plan
from tolvik.cnc.plan.clearing import plan_clearing
from tolvik.geo import Geometry, Matrix
from tolvik.ops import Ops
from tolvik.ops.convert import GcodeDialectSpec
from tolvik.ops.part import Part
from tolvik.ops.types import CommandType
from tolvik.svg import svg_string_to_geometry
from tolvik.svg.metadata import SvgMetadata, extract_svg_metadata

SVG = """<svg xmlns="http://www.w3.org/2000/svg" width="30mm" height="20mm" viewBox="0 0 60 40">
  <rect x="0" y="0" width="60" height="40" rx="6" fill="none" stroke="#000"/>
</svg>"""


def pocket_in_mm(svg: str) -> tuple[Geometry, tuple[float, float]]:
    meta: SvgMetadata = extract_svg_metadata(svg)
    w, h = meta.width_mm(), meta.height_mm()
    assert meta.viewbox is not None and w is not None and h is not None
    vx, vy, vw, vh = meta.viewbox
    pocket = svg_string_to_geometry(svg, scale_x=vw / w, scale_y=-vh / h)
    pocket.transform(Matrix.translation(-vx * w / vw, (vy + vh) * h / vh))
    return pocket, (w, h)


pocket, size = pocket_in_mm(SVG)
part = Part(pocket, size_mm=size)
plan: Plan = plan_clearing(part, tool_radius=1.5, step_over=1.0, target_z=-2.0, finishing=True)
job = Ops()
job.job_start()
job.set_spindle_rpm(12000)
job.set_feed_rate(1200)
job.extend(run_intent(create_intent(plan, part, 1)))
job.job_end()

mill = GcodeDialectSpec(preamble=["G21", "G90", "G17", "G0 Z10"], postscript=["M2"], modal_feedrate=True)
out = job.to_gcode(mill, {})
program: str = out["text"]
line_of_command: bytearray = out["machine_code_to_op"]
cut_mm: float = job.cut_distance()
seconds: float = job.estimate_time(default_feed_rate=1200.0)
first_cut = job.indices_of(CommandType.LINE_TO)[0]
x, y, z = job.endpoint(first_cut)

assert "S12000" in program and "F1200" in program and program.rstrip().endswith("M2")
assert len(line_of_command) == 4 * len(program.splitlines())
print(f"{len(job)} commands, {cut_mm:.1f} mm cut in {seconds:.1f} s; first cut ends at ({x:.2f}, {y:.2f}, {z:.2f})")

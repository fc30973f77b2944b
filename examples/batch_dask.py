"""Plan and machine a day of drawings on a dask cluster.

Each drawing's faces are planned and run on a worker process (`run_intents`
runs the faces of one drawing side by side on that worker's cores), and the
G-code comes back to the host. The programs are the ones the host would write
itself: the road is deterministic, whatever the worker.

    python examples/batch_dask.py            # a LocalCluster of 2 worker processes
    python examples/batch_dask.py tcp://...  # a running cluster's scheduler
"""
import sys

from dask.distributed import Client, LocalCluster

from tolvik.cnc.execution.intent import create_intent, run_intents
from tolvik.cnc.plan.clearing import plan_clearing
from tolvik.geo import Matrix
from tolvik.ops import Ops
from tolvik.ops.convert import GcodeDialectSpec
from tolvik.ops.part import Part
from tolvik.svg import svg_page_mapping, svg_string_to_geometry


def drawing(k):
    """A pocket with a round island: the k-th of a day's drawings."""
    w, h, r = 30 + 3 * k, 20 + 2 * (k % 5), 3 + k % 4
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{w}mm" height="{h}mm" viewBox="0 0 {w} {h}">'
            f'<path fill-rule="evenodd" d="M0 0H{w}V{h}H0Z M{w / 3 + r} {h / 2}A{r} {r} 0 1 0 {w / 3 - r} {h / 2}'
            f'A{r} {r} 0 1 0 {w / 3 + r} {h / 2}Z"/></svg>')


def program(svg):
    """The README's milling road, from SVG text to G-code."""
    scale_x, scale_y, offset, size = svg_page_mapping(svg)
    geometry = svg_string_to_geometry(svg, scale_x=scale_x, scale_y=scale_y)
    geometry.transform(Matrix.translation(*offset))
    part = Part.from_geometry_multi_face(geometry, size_mm=size)
    plans = [plan_clearing(part, f, tool_radius=1.5, step_over=1.0, target_z=-3.0, finishing=True)
             for f in part.face_ids]
    job = Ops()
    job.job_start()
    job.set_spindle_rpm(12000)
    job.set_feed_rate(1200)
    for ops in run_intents([create_intent(p, part, 1) for p in plans]):
        job.extend(ops)
    job.job_end()
    mill = GcodeDialectSpec(preamble=["G21", "G90", "G17", "G0 Z10"], postscript=["M2"], modal_feedrate=True)
    return job.to_gcode(mill, {})["text"]


def main(address=None):
    drawings = [drawing(k) for k in range(20)]
    cluster = None if address else LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                                dashboard_address=None)
    with Client(address or cluster) as client:
        programs = client.gather(client.map(program, drawings, pure=False))
    if cluster:
        cluster.close()
    for k, text in enumerate(programs):
        print(f"drawing {k}: {text.count(chr(10))} lines of G-code")
    return drawings, programs


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else None)

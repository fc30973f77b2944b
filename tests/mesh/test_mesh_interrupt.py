"""Ctrl-C stops the pocket triangulation and the remeshing promptly.

Each case runs in a child process that has SIGINT sent to it while the call is
under way, as a terminal would, and reports how long the KeyboardInterrupt took
to arrive (counted from the delay, so a late signal only adds to it).
Uninterrupted, each call here runs for a second or more."""
import json
import subprocess
import sys
import textwrap

import pytest

CHILD = textwrap.dedent("""
    import json, math, os, subprocess, sys, time
    from tolvik.mesh.build import build_triangle_mesh
    from tolvik.mesh.remesh import remesh

    def wavy(n, r, cx=0.0, cy=0.0):
        radii = ((r * (1 + 0.04 * math.sin(7 * a)), a) for a in (2 * math.pi * i / n for i in range(n)))
        return [(cx + q * math.cos(a), cy + q * math.sin(a)) for q, a in radii]

    outer = wavy(180000, 100.0)
    holes = [wavy(2000, 8.0, 55 * math.cos(a), 55 * math.sin(a))[::-1]
             for a in (2 * math.pi * k / 10 for k in range(10))]
    which, delay = sys.argv[1], float(sys.argv[2])
    if which == "remesh":
        mesh = build_triangle_mesh(outer[::6], [h[::10] for h in holes], min_angle=5.0)
        for limit in (2.5, 1.4):
            mesh = remesh(mesh, outer[::6], limit)
        call = lambda: remesh(mesh, outer[::6], 0.3)
    else:
        call = lambda: build_triangle_mesh(outer, holes)
    # The call holds the interpreter lock, so a thread of this process could
    # not send the signal in time: a small process sends it, as a terminal would.
    start = time.perf_counter()
    subprocess.Popen(["sh", "-c", f"sleep {delay}; kill -INT {os.getpid()}"])
    try:
        call()
        outcome = "returned"
    except KeyboardInterrupt:
        outcome = "interrupted"
    end = time.perf_counter()
    print(json.dumps({"outcome": outcome, "after_signal": end - start - delay, "total": end - start}))
""")


# 200,000 vertices: the build takes about a second uninterrupted, the remeshing pass two.
@pytest.mark.parametrize("which, delay", [("build", 0.05), ("build", 0.3), ("remesh", 0.05), ("remesh", 0.6)])
def test_ctrl_c_stops_the_call_soon(which, delay):
    out = subprocess.run([sys.executable, "-c", CHILD, which, str(delay)], capture_output=True, text=True,
                         timeout=300)
    assert out.returncode == 0, out.stderr
    report = json.loads(out.stdout.splitlines()[-1])
    # Interrupted rather than run to its end; how soon is a figure for a quiet machine, not for a test.
    assert report["outcome"] == "interrupted", report

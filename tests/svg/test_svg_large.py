"""A drawing of two million small curves in one path (56 MB): flattened with the chords its curves
need, read under a memory limit, the same MemoryError from every reader where memory runs out, and
Ctrl-C stopping every reader while it works. Each run is a subprocess of its own."""
import json
import math
import os
import signal
import subprocess
import sys
import textwrap
import time

import pytest

import tolvik.svg as S

pytestmark = pytest.mark.skipif(sys.platform != "linux", reason="address-space limits and /proc are Linux's")

READERS = ["svg_string_to_geometries", "svg_string_to_geometry", "svg_string_to_geometries_by_layer",
           "svg_string_to_geometry_by_layer", "svg_string_to_geometries_by_color",
           "svg_string_to_geometry_by_color"]

# Waves of 0.5 mm cubics in user units of 1 mm, in one layer, with a label after them.
PRELUDE = textwrap.dedent("""
    import json, os, resource, signal, sys, time, warnings
    import tolvik.svg as S
    # Ctrl-C raises KeyboardInterrupt even under a runner that starts its children ignoring it.
    signal.signal(signal.SIGINT, signal.default_int_handler)
    WAVE = "c 0.15 0.05 0.35 0.05 0.5 0 c 0.15 -0.05 0.35 -0.05 0.5 0 "
    text = ('<svg xmlns="http://www.w3.org/2000/svg" width="1000000mm" height="10mm" viewBox="0 0 1000000 10">'
            '<g id="layer1"><path fill="none" stroke="black" d="M 0 5 ' + WAVE * 1_000_000 + '"/>'
            '<text id="label">cut</text></g></svg>')

    def vm(key):
        for line in open("/proc/self/status"):
            if line.startswith(key):
                return int(line.split()[1]) * 1024
""")


def run_child(body, **popen):
    code = PRELUDE + textwrap.dedent(body)
    return subprocess.Popen([sys.executable, "-c", code], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                            **popen)


def lines_of_cubic(d, tolerance=0.01):
    (g,) = S.parse_svg_path_data(d, tolerance=tolerance)
    return len(g) - 1


@pytest.mark.parametrize("d, lines", [
    ("M 0 0 C 1 0 2 0 3 0", 1),                       # straight
    ("M 0 0 C 0.15 0.05 0.35 0.05 0.5 0", 3),         # a short gentle curve
    ("M 0 0 Q 0.25 0.05 0.5 0", 2),
])
def test_a_curve_takes_the_chords_its_bend_needs(d, lines):
    assert lines_of_cubic(d) == lines


@pytest.mark.parametrize("size", [0.5, 5.0, 50.0, 500.0])
def test_chord_count_grows_with_the_square_root_of_bend_over_tolerance(size):
    s = size
    d = f"M 0 0 C 0 {s} {s} {s} {s} 0"
    n = lines_of_cubic(d)
    assert n <= 2 + math.sqrt(0.75 * math.sqrt(2) * s / 0.01)
    # A hundred times the size, or a hundredth of the tolerance, needs ten times the chords.
    assert lines_of_cubic(d, tolerance=0.0001) == pytest.approx(10 * n, abs=10)
    assert lines_of_cubic(d.replace(f"{s}", f"{100 * s}")) == pytest.approx(10 * n, abs=10)


def test_two_million_small_curves_are_read_under_a_memory_limit():
    # 2.5 GiB beyond what the interpreter and the text take: 20 lines per curve needed 3.2 GB for the result alone.
    child = run_child("""
        resource.setrlimit(resource.RLIMIT_AS, (vm("VmSize:") + (5 << 29), resource.RLIM_INFINITY))
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            g = S.svg_string_to_geometry(text)
        print(json.dumps({"bytes": len(text), "commands": len(g), "rect": g.rect(),
                          "warnings": [str(w.message) for w in caught]}))
    """)
    out, err = child.communicate(timeout=300)
    assert child.returncode == 0, err
    got = json.loads(out)
    assert got["bytes"] > 50_000_000
    assert got["commands"] == 1 + 2_000_000 * 3
    # Three chords per curve: the wave's crests (0.0375 high) come out at a third and two thirds.
    assert got["rect"] == pytest.approx((0.0, 5.0 - 0.05 / 1.5, 1_000_000.0, 5.0 + 0.05 / 1.5))
    assert got["warnings"] == ['SVG import: 1 text element not imported (convert text to paths to import it) '
                               '(the first: <text id="label"> (element 3))']


@pytest.mark.skipif("asan" in os.environ.get("LD_PRELOAD", "") or not sys.platform.startswith("linux"),
                    reason="an address-space limit needs Linux and no sanitizer's reserved shadow memory")
def test_out_of_memory_is_the_same_clear_error_from_every_reader():
    child = run_child(f"""
        resource.setrlimit(resource.RLIMIT_AS, (vm("VmSize:") + (300 << 20), resource.RLIM_INFINITY))
        out = []
        for name in {READERS!r}:
            try:
                getattr(S, name)(text)
                out.append("returned")
            except MemoryError as e:
                out.append(str(e))
        print(json.dumps([len(text), out]))
    """)
    out, err = child.communicate(timeout=300)
    assert child.returncode == 0, err
    size, messages = json.loads(out)
    prefix = f"out of memory building the geometry of an SVG document of {size} bytes"
    for m in messages:
        assert m == prefix or m.startswith(prefix + ": an allocation of "), m


@pytest.mark.parametrize("reader", READERS)
def test_ctrl_c_stops_every_reader_while_it_works(reader):
    # The child says when it calls the reader; Ctrl-C comes a moment later, long before the walk of the
    # path is through, so the reader must raise KeyboardInterrupt without finishing (a reader that
    # finished would have warned of the label).
    child = run_child(f"""
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            print("ready", flush=True)
            try:
                S.{reader}(text)
                print(json.dumps(["returned", len(caught)]))
            except KeyboardInterrupt:
                print(json.dumps(["interrupted", len(caught)]))
    """)
    assert child.stdout.readline().strip() == "ready"
    time.sleep(0.2)
    child.send_signal(signal.SIGINT)
    out, err = child.communicate(timeout=300)
    assert child.returncode == 0, err
    assert json.loads(out) == ["interrupted", 0]

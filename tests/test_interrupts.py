"""Ctrl-C and Intent.cancel() stop long calls promptly; a KeyboardInterrupt (any
non-Exception) raised inside a callback stops the call and reaches the caller,
while an ordinary exception there is dropped.

The time bounds are generous guards against a call that runs on to its end
(each uninterrupted call here takes several times the bound)."""
import contextlib
import math
import random
import signal
import threading
import time

import pytest

from tolvik.cnc.execution.intent import create_intent, run_intent
from tolvik.cnc.plan.clearing import plan_clearing
from tolvik.geo.algo.nest2d.placement import place_parts
from tolvik.geo.shape.polygon import get_polygons_union
from tolvik.ops import Ops
from tolvik.ops.assembly.adaptive import adaptive_clearing
from tolvik.ops.assembly.profile import profile_inner
from tolvik.ops.part import Part
from tolvik.pipeline.execute import PipelineCancelled
from tolvik.svg import (svg_string_to_geometries, svg_string_to_geometries_by_color, svg_string_to_geometries_by_layer,
                        svg_string_to_geometry, svg_string_to_geometry_by_color, svg_string_to_geometry_by_layer)

BOUND = 3.0  # seconds from the signal to the return


def circle(cx, cy, r, n=32):
    return [(cx + r * math.cos(2 * math.pi * k / n), cy + r * math.sin(2 * math.pi * k / n)) for k in range(n)]


def square(side):
    return [(0.0, 0.0), (side, 0.0), (side, side), (0.0, side)]


# Each uninterrupted call here must outlast the bound a few times over, or a
# call that ignored the signal until its end would still pass: a 300 mm square
# clears in under 2 s and its planned road in under 0.5 s.
def big_pocket():
    return Part.from_polygons(square(700.0), initial=[circle(350.0, 350.0, 4.0)])


@contextlib.contextmanager
def ctrl_c_after(seconds, kind=KeyboardInterrupt):
    """A SIGALRM whose handler raises KeyboardInterrupt, as Ctrl-C would, or another exception `kind`."""
    def handler(*_):
        raise kind("from the signal handler")

    old = signal.signal(signal.SIGALRM, handler)
    signal.setitimer(signal.ITIMER_REAL, seconds)
    try:
        yield
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, old)


def returns_soon_after(at, call, exc):
    start = time.perf_counter()
    with pytest.raises(exc):
        call()
    assert time.perf_counter() - start < at + BOUND


def busy_callback(*_):
    sum(range(20000))


def test_ctrl_c_while_the_progress_callback_runs_stops_adaptive_clearing():
    with ctrl_c_after(0.5):
        returns_soon_after(0.5, lambda: adaptive_clearing(big_pocket(), on_progress=busy_callback, batch_size=8),
                           KeyboardInterrupt)


@pytest.mark.parametrize("kind", [KeyboardInterrupt, SystemExit])
def test_a_non_exception_raised_by_the_progress_callback_reaches_the_caller(kind):
    calls = []

    def callback(event):
        calls.append(event)
        if len(calls) == 3:
            raise kind("from the callback")

    start = time.perf_counter()
    with pytest.raises(kind, match="^from the callback$"):
        adaptive_clearing(big_pocket(), on_progress=callback, batch_size=8)
    assert time.perf_counter() - start < BOUND and len(calls) == 3


def test_an_ordinary_error_of_the_progress_callback_is_dropped():
    def callback(event):
        raise ValueError("ignored")

    part = Part.from_polygons(square(40.0), initial=[circle(20.0, 20.0, 4.0)])
    assert len(adaptive_clearing(part, on_progress=callback, batch_size=8).ops) > 100


@pytest.mark.parametrize("call", [
    lambda: adaptive_clearing(big_pocket()),
    lambda: profile_inner(Part.from_polygons(square(1000.0), [circle(500.0, 500.0, 50.0)]), step_length=0.005),
], ids=["adaptive_clearing", "profile_inner"])
def test_what_a_signal_handler_raises_reaches_the_caller_unchanged(call):
    start = time.perf_counter()
    with ctrl_c_after(0.3, TimeoutError), pytest.raises(TimeoutError, match="^from the signal handler$"):
        call()
    assert time.perf_counter() - start < 0.3 + BOUND


@pytest.fixture(scope="module")
def pocket_plan():
    part = Part.from_polygons(square(1000.0), size_mm=(1000, 1000))
    return plan_clearing(part), part


# An ordinary exception of the handler (a timeout) must reach the caller as well, unchanged.
@pytest.mark.parametrize("kind", [KeyboardInterrupt, TimeoutError])
@pytest.mark.parametrize("callbacks", [{}, {"on_batch_progress": busy_callback, "on_completed": busy_callback}],
                         ids=["without callbacks", "with callbacks"])
def test_a_signal_handlers_exception_stops_run_intent(pocket_plan, callbacks, kind):
    plan, part = pocket_plan
    with ctrl_c_after(0.5, kind):
        returns_soon_after(0.5, lambda: run_intent(create_intent(plan, part, 1), **callbacks), kind)


def test_cancel_from_another_thread_stops_run_intent(pocket_plan):
    plan, part = pocket_plan
    intent = create_intent(plan, part, 1)
    timer = threading.Timer(0.5, intent.cancel)
    timer.start()
    try:
        returns_soon_after(0.5, lambda: run_intent(intent), PipelineCancelled)
    finally:
        timer.cancel()


def test_a_keyboard_interrupt_raised_by_on_completed_stops_run_intent(pocket_plan):
    plan, part = pocket_plan

    def on_completed(node):
        raise KeyboardInterrupt("from on_completed")

    start = time.perf_counter()
    with pytest.raises(KeyboardInterrupt, match="^from on_completed$"):
        run_intent(create_intent(plan, part, 1), on_completed=on_completed)
    assert time.perf_counter() - start < BOUND


def gear(teeth, r_in, r_out):
    n = 6 * teeth
    return [((r_out if (k // 3) % 2 else r_in) * math.cos(2 * math.pi * k / n),
             (r_out if (k // 3) % 2 else r_in) * math.sin(2 * math.pi * k / n)) for k in range(n)]


def test_ctrl_c_stops_place_parts():
    # More gears than the sheet holds: the search for the ones left over is long.
    n = 60
    parts = [[gear(12, 18 + i % 5, 22 + i % 5)] for i in range(n)]
    args = (parts, [[] for _ in range(n)], [square(300.0)], [(0.0, 0.0)], [7.0 * i for i in range(n)],
            [False] * n, [False] * n)
    with ctrl_c_after(0.5):
        returns_soon_after(0.5, lambda: place_parts(*args), KeyboardInterrupt)


def scattered_segments(count, workpieces=False):
    rng = random.Random(0)
    o = Ops()
    for k in range(count):
        x, y = rng.uniform(0, 1000), rng.uniform(0, 1000)
        if workpieces:
            o.workpiece_start(f"w{k}")
        o.move_to(x, y)
        o.line_to(x + 1, y + 1)
        if workpieces:
            o.workpiece_end(f"w{k}")
    return o


# 60,000 subpaths are ordered nearest first; 20,000 workpieces are refined
# besides, for well over a minute.
TRAVEL_CASES = [(60000, False), (20000, True)]
TRAVEL_IDS = ["60000 subpaths", "20000 workpieces"]


@pytest.mark.parametrize("count, workpieces", TRAVEL_CASES, ids=TRAVEL_IDS)
def test_ctrl_c_stops_optimize_travel(count, workpieces):
    o = scattered_segments(count, workpieces)
    with ctrl_c_after(0.1):
        returns_soon_after(0.1, o.optimize_travel, KeyboardInterrupt)


@pytest.mark.parametrize("count, workpieces", TRAVEL_CASES, ids=TRAVEL_IDS)
def test_is_cancelled_stops_optimize_travel(count, workpieces):
    o = scattered_segments(count, workpieces)
    cancelled = threading.Event()

    class Progress:
        def __call__(self, fraction, message):
            pass

        def is_cancelled(self):
            return cancelled.is_set()

    timer = threading.Timer(0.1, cancelled.set)
    start = time.perf_counter()
    timer.start()
    try:
        o.optimize_travel(progress_cb=Progress())
    finally:
        timer.cancel()
    assert cancelled.is_set() and time.perf_counter() - start < 0.1 + BOUND


def test_ctrl_c_stops_get_polygons_union():
    rng = random.Random(1)
    circles = [circle(rng.uniform(0, 1000), rng.uniform(0, 1000), rng.uniform(5, 30)) for _ in range(20000)]
    with ctrl_c_after(0.1):
        returns_soon_after(0.1, lambda: get_polygons_union(circles), KeyboardInterrupt)


@pytest.mark.parametrize("import_svg", [svg_string_to_geometries, svg_string_to_geometry,
                                        svg_string_to_geometries_by_layer, svg_string_to_geometry_by_layer,
                                        svg_string_to_geometries_by_color, svg_string_to_geometry_by_color])
def test_ctrl_c_stops_the_import_of_a_large_svg(import_svg):
    # 50 MB of circles in one layer: several seconds of parsing and walking.
    circle_element = '<circle cx="1" cy="2" r="3"/>'
    text = ('<svg xmlns="http://www.w3.org/2000/svg"><g id="L">' + circle_element * (50_000_000 // len(circle_element))
            + "</g></svg>")
    with ctrl_c_after(0.1):
        returns_soon_after(0.1, lambda: import_svg(text), KeyboardInterrupt)

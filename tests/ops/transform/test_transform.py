import math
import sys

import numpy as np
import pytest

import tolvik.ops.transform as T
from tolvik.ops import Ops
from tolvik.ops.transform import ExecutionPhase, is_position_sensitive
from tolvik.ops.transform.bidir_scan_offset import BidirScanOffsetSpec
from tolvik.ops.transform.clip import CropSpec
from tolvik.ops.transform.drag_knife import DragKnifeSpec
from tolvik.ops.transform.lead_in_out import LeadInOutSpec
from tolvik.ops.transform.merge_lines import MergeLinesSpec
from tolvik.ops.transform.multipass import MultiPassSpec
from tolvik.ops.transform.optimize import OptimizeSpec
from tolvik.ops.transform.overscan import OverscanSpec
from tolvik.ops.transform.smooth import SmoothSpec
from tolvik.ops.transform.tabs import TabsSpec
from tolvik.ops.transform.tangential_knife import TangentialKnifeSpec

CHILDREN = ["bidir_scan_offset", "clip", "drag_knife", "lead_in_out", "link", "merge_lines", "multipass",
            "optimize", "overscan", "smooth", "tabs", "tangential_knife"]

def line(n=1):
    o = Ops()
    o.move_to(0, 0, 0)
    for k in range(n):
        o.line_to(k + 1, 0, 0)
    return o


def zs(o):
    return [c["end"][2] for c in o.to_dict()["commands"]]


class Recorder:
    """A progress object that cancels once it has been asked `after` times."""

    def __init__(self, after=None):
        self.after, self.asked, self.calls = after, 0, []

    def __call__(self, fraction, message):
        self.calls.append((fraction, message))

    def is_cancelled(self):
        self.asked += 1
        return self.after is not None and self.asked > self.after


def test_module_tree():
    assert T.__all__ == ["ExecutionPhase", "is_position_sensitive"] + CHILDREN
    for c in CHILDREN:
        assert sys.modules[f"tolvik.ops.transform.{c}"] is getattr(T, c)
    assert sys.modules["tolvik.ops.transform"] is T
    assert CropSpec.__module__ == "tolvik.ops.transform.clip"
    assert TabsSpec.__module__ == "tolvik.ops.transform.tabs"


def test_execution_phase():
    P = ExecutionPhase
    assert [int(P.GEOMETRY_REFINEMENT), int(P.PATH_INTERRUPTION), int(P.POST_PROCESSING)] == [0, 1, 2]
    assert repr(P.PATH_INTERRUPTION) == "ExecutionPhase.PATH_INTERRUPTION"
    assert P.POST_PROCESSING == P.POST_PROCESSING and P.POST_PROCESSING != P.PATH_INTERRUPTION
    assert (P.POST_PROCESSING == 2) is False and (P.POST_PROCESSING != 2) is True
    with pytest.raises(TypeError):
        P.GEOMETRY_REFINEMENT < P.POST_PROCESSING
    with pytest.raises(TypeError):
        P()
    # SipHash-1-3 with a zero key over the value as 8 little-endian bytes.
    assert hash(P.POST_PROCESSING) == -6569889354672326634
    assert len({hash(P.GEOMETRY_REFINEMENT), hash(P.PATH_INTERRUPTION), hash(P.POST_PROCESSING)}) == 3


@pytest.mark.parametrize("ob, expected", [
    (CropSpec(0.1, 0.0, []), True),
    (MultiPassSpec(2, 1.0), False),
    (SmoothSpec(1, 2.0), False),
    (TabsSpec(0.5, 0.8, []), False),
    (None, False), (42, False), ("crop", False), (object(), False),
])
def test_is_position_sensitive(ob, expected):
    assert is_position_sensitive(ob) is expected


def test_subclass_of_a_spec_converts():
    class MyCrop(CropSpec):
        pass

    assert is_position_sensitive(MyCrop(0.1, 0.0, [])) is True


@pytest.mark.parametrize("ob, name", [(42, "int"), (None, "NoneType"), (Ops(), "Ops"), ("x", "str")])
def test_unknown_spec_applies_nothing(ob, name):
    o = line()
    with pytest.raises(TypeError, match=rf"^Unknown transformer spec type: {name}$"):
        o.apply_transformers([MultiPassSpec(2, 1.0), ob])
    assert len(o) == 2


def test_transformers_argument():
    with pytest.raises(TypeError, match="argument 'transformers'"):
        line().apply_transformers("multipass")
    o = line()
    assert o.apply_transformers([]) is None and len(o) == 2
    assert o.apply_transformers((MultiPassSpec(2, 0.0),), None) is None and len(o) == 4


def test_equal_phases_keep_their_order():
    # Applied as given: copies 0, -1 then tripled; reversed it would be 0,0,0,-1,-1,-1 per point.
    a, b = MultiPassSpec(2, 1.0), MultiPassSpec(3, 0.0)
    o = Ops()
    o.move_to(0, 0, 0)
    rec = Recorder()
    o.apply_transformers([a, b], rec)
    assert zs(o) == [0.0, -1.0] * 3
    assert rec.calls == [(0.0, "multipass"), (0.5, "multipass")]
    o = Ops()
    o.move_to(0, 0, 0)
    o.apply_transformers([b, a])
    assert zs(o) == [0.0] * 3 + [-1.0] * 3


def test_lower_phase_runs_first():
    # smooth (phase 0) runs before multipass (phase 2) though given last.
    rec = Recorder()
    o = line()
    o.apply_transformers([MultiPassSpec(3, 1.0), SmoothSpec(5, 10.0)], rec)
    assert rec.calls == [(0.0, "smooth"), (0.5, "multipass")] and len(o) == 6


@pytest.mark.parametrize("k", [0, 1, 2])
def test_cancellation_after_k_keeps_those_applied(k):
    o = Ops()
    o.move_to(0, 0, 0)
    rec = Recorder(after=k)
    with pytest.raises(RuntimeError, match="^apply_transformers cancelled$"):
        o.apply_transformers([MultiPassSpec(2, 0.0)] * 3, rec)
    assert len(o) == 2 ** k
    assert [f for f, _ in rec.calls] == [i / 3 for i in range(k)]


def test_empty_list_asks_nothing():
    rec = Recorder(after=0)
    o = line()
    o.apply_transformers([], rec)
    assert rec.asked == 0 and rec.calls == []


@pytest.mark.parametrize("answer, cancelled", [
    (True, True), (np.bool_(True), True), (False, False), (1, False), ("yes", False), (None, False),
])
def test_is_cancelled_needs_a_true_boolean(answer, cancelled):
    class P:
        def __call__(self, f, m):
            pass

        def is_cancelled(self):
            return answer

    o = line()
    if cancelled:
        with pytest.raises(RuntimeError, match="cancelled"):
            o.apply_transformers([MultiPassSpec(2, 0.0)], P())
        assert len(o) == 2
    else:
        o.apply_transformers([MultiPassSpec(2, 0.0)], P())
        assert len(o) == 4


def test_failing_callbacks_are_dropped():
    calls = []

    def plain(fraction, message):  # no is_cancelled attribute
        calls.append((fraction, message))
        raise ValueError("ignored")

    class Broken:
        def __call__(self, f, m):
            raise RuntimeError("ignored")

        def is_cancelled(self):
            raise RuntimeError("ignored")

    o = line()
    o.apply_transformers([MultiPassSpec(2, 0.0), MultiPassSpec(2, 0.0)], plain)
    assert calls == [(0.0, "multipass"), (0.5, "multipass")] and len(o) == 8
    o.apply_transformers([MultiPassSpec(2, 0.0)], Broken())
    assert len(o) == 16


def test_a_keyboard_interrupt_of_the_progress_callback_reaches_the_caller():
    def progress(fraction, message):
        if fraction > 0:
            raise KeyboardInterrupt("from the callback")

    o = line()
    with pytest.raises(KeyboardInterrupt, match="^from the callback$"):
        o.apply_transformers([MultiPassSpec(2, 0.0), MultiPassSpec(2, 0.0), MultiPassSpec(2, 0.0)], progress)
    assert len(o) == 8


def test_multipass_cap_is_checked_before_anything_runs():
    o = line(999)
    with pytest.raises(ValueError, match="exceeds the limit of 50000000"):
        o.apply_transformers([MultiPassSpec(2, 0.0), MultiPassSpec(2**32 - 1, 1.0)])
    assert len(o) == 1000
    empty = Ops()
    empty.apply_transformers([MultiPassSpec(2**32 - 1, 1.0)])
    assert len(empty) == 0


def test_spec_fields_and_equality():
    s = DragKnifeSpec(1.0, 30.0)
    assert s == DragKnifeSpec(offset_mm=1.0, swivel_angle_deg=30.0)
    assert s != LeadInOutSpec(1.0, 30.0) and not (s == LeadInOutSpec(1.0, 30.0))
    assert (s.offset_mm, s.swivel_angle_deg) == (1.0, 30.0)
    assert SmoothSpec(0, 0.0) == SmoothSpec(0, -0.0)
    nan = OverscanSpec(math.nan)
    assert nan != nan
    with pytest.raises(TypeError):
        hash(s)
    with pytest.raises(AttributeError):
        s.offset_mm = 2.0
    assert SmoothSpec(150, 1).amount == 150
    m = MultiPassSpec(0, 1)
    assert (m.passes, m.z_step_down) == (0, 1.0) and isinstance(m.z_step_down, float)
    o = OptimizeSpec(True, False, ["a", "b"])
    assert (o.allow_flip, o.preserve_first, o.preserve_order) == (True, False, ["a", "b"])


def test_list_fields_are_copied():
    ring = [(0, 0), (1, 0), (1, 1)]
    regions = [ring]
    c = CropSpec(0.1, 0.5, regions)
    ring.append((5, 5))
    assert c.regions == [[(0.0, 0.0), (1.0, 0.0), (1.0, 1.0)]]
    assert c.regions is not c.regions
    t = TabsSpec(0.5, 0.8, [(1, 2, 3)])
    assert t.clips == [(1.0, 2.0, 3.0)] and t.clips is not t.clips
    assert c == CropSpec(0.1, 0.5, [[(0, 0), (1, 0), (1, 1)]])
    assert c != CropSpec(0.1, 0.6, [[(0, 0), (1, 0), (1, 1)]])


@pytest.mark.parametrize("make, exc, pattern", [
    (lambda: OptimizeSpec(1, False, []), TypeError, "argument 'allow_flip'"),
    (lambda: OptimizeSpec(True, 0, []), TypeError, "argument 'preserve_first'"),
    (lambda: OptimizeSpec(True, False, "ab"), TypeError, "argument 'preserve_order'"),
    (lambda: OptimizeSpec(True, False, [1]), TypeError, "argument 'preserve_order'"),
    (lambda: MultiPassSpec(-1, 1.0), OverflowError, None),
    (lambda: MultiPassSpec(2**32, 1.0), OverflowError, None),
    (lambda: MultiPassSpec(2.0, 1.0), TypeError, "argument 'passes'"),
    (lambda: SmoothSpec(1, "x"), TypeError, "argument 'corner_angle_threshold'"),
    (lambda: CropSpec(0.1, 0, [[[0, 0], [1, None], [1, 1]]]), TypeError, "argument 'regions'"),
    (lambda: CropSpec(0.1, 0, [[(0, 0, 0)]]), ValueError, r"^expected tuple of length 2, but got tuple of length 3$"),
    (lambda: TabsSpec(0.1, 1, [(0, 0)]), ValueError, r"^expected tuple of length 3, but got tuple of length 2$"),
])
def test_spec_argument_errors(make, exc, pattern):
    with pytest.raises(exc, match=pattern):
        make()


NAMES = {"smooth", "optimize", "merge_lines", "lead_in_out", "crop", "tabs", "overscan", "multipass",
         "bidir_scan_offset", "drag_knife", "tangential_knife"}


def test_batch_runs_in_phase_order_and_the_list_is_untouched():
    specs = [TabsSpec(0.0, 1.0, []), SmoothSpec(0, 10.0), DragKnifeSpec(0.0, 30.0), CropSpec(0.1, 0.0, []),
             OptimizeSpec(True, False, [])]
    given = list(specs)
    rec = Recorder()
    o = line(3)
    o.apply_transformers(specs, rec)
    # optimize reports progress of its own through the same callable
    assert [c for c in rec.calls if c[1] in NAMES] == [
        (0.0, "smooth"), (0.2, "optimize"), (0.4, "tabs"), (0.6, "crop"), (0.8, "drag_knife")]
    assert specs == given


def test_a_large_batch_keeps_equal_phases_in_order():
    # 24 transforms go through the merge sort; three multipasses of phase 2
    # reveal their order in the depths they leave.
    steps = [4.0, 1.0, 2.0]
    specs = []
    for k in range(8):
        specs += [MultiPassSpec(2, steps[k]) if k < 3 else OverscanSpec(0.0), TabsSpec(0.0, 1.0, []),
                  SmoothSpec(0, 1.0)]
    rec = Recorder()
    o = Ops()
    o.move_to(0, 0, 0)
    o.apply_transformers(specs, rec)
    names = [m for _, m in rec.calls]
    assert names == ["smooth"] * 8 + ["tabs"] * 8 + ["multipass"] * 3 + ["overscan"] * 5
    assert [f for f, _ in rec.calls] == [i / 24 for i in range(24)]
    expected = [0.0]
    for s in steps:
        expected = expected + [z - s for z in expected]
    assert zs(o) == expected


@pytest.mark.parametrize("make, msg", [
    (lambda: SmoothSpec(), "SmoothSpec.__new__() missing 2 required positional arguments: 'amount' and "
                           "'corner_angle_threshold'"),
    (lambda: SmoothSpec(1), "SmoothSpec.__new__() missing 1 required positional argument: 'corner_angle_threshold'"),
    (lambda: TangentialKnifeSpec(), "TangentialKnifeSpec.__new__() missing 3 required positional arguments: "
                                    "'angle_tolerance_deg', 'radius_tolerance_mm', and 'safe_z'"),
    (lambda: MergeLinesSpec(1, 2), "MergeLinesSpec.__new__() takes 1 positional arguments but 2 were given"),
    (lambda: OverscanSpec(distance=1), "OverscanSpec.__new__() got an unexpected keyword argument 'distance'"),
    (lambda: DragKnifeSpec(1.0, offset_mm=2.0), "DragKnifeSpec.__new__() got multiple values for argument "
                                                "'offset_mm'"),
])
def test_spec_argument_parser_messages(make, msg):
    with pytest.raises(TypeError) as e:
        make()
    assert str(e.value) == msg


def test_spec_arguments_by_keyword_in_any_order():
    assert TabsSpec(clips=[], original_power=0.8, tab_power=0.5) == TabsSpec(0.5, 0.8, [])
    assert MultiPassSpec(2, z_step_down=-2.0).z_step_down == -2.0


def test_the_receiver_is_held_while_the_batch_runs():
    o = line()
    errors = []

    def progress(fraction, message):
        try:
            o.translate(1, 0)
        except RuntimeError as e:
            errors.append(str(e))

    o.apply_transformers([MultiPassSpec(2, 0.0)], progress)
    assert errors == ["Already borrowed"] and o.endpoint(1) == (1.0, 0.0, 0.0)

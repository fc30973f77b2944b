import math

import pytest

from tolvik.ops import Ops


def cmds(o):
    return o.to_dict()["commands"]


def cut():
    o = Ops()
    o.move_to(0, 0, 0)
    o.line_to(10, 0, 0)
    return o


@pytest.mark.parametrize("step", [0.5, -0.5])
def test_passes_go_down(step):
    o = cut()
    o.apply_multipass(3, step)
    assert [c["end"] for c in cmds(o)] == [(0.0, 0.0, 0.0), (10.0, 0.0, 0.0), (0.0, 0.0, -0.5), (10.0, 0.0, -0.5),
                                           (0.0, 0.0, -1.0), (10.0, 0.0, -1.0)]
    assert o.last_move_to == (0.0, 0.0, 0.0)


def test_everything_is_repeated_and_arcs_stay_arcs():
    o = Ops()
    o.layer_start("a")
    o.set_power(0.5)
    o.move_to(1, 0, 0)
    o.arc_to(-1, 0, -1, 0, clockwise=False)
    o.apply_multipass(3, 0)
    assert cmds(o) == cmds(o)[:4] * 3 and cmds(o)[3]["type"] == "ARC_TO"


@pytest.mark.parametrize("passes, step", [(0, 1.0), (1, 1.0), (1, 0.0), (0, math.nan)])
def test_one_pass_or_none_changes_nothing(passes, step):
    o = cut()
    o.apply_multipass(passes, step)
    assert cmds(o) == cmds(cut())


def test_nan_step_is_not_zero():
    o = cut()
    o.apply_multipass(2, math.nan)
    assert len(o) == 4 and math.isnan(o.endpoint(2)[2]) and o.endpoint(0)[2] == 0.0


def test_a_huge_pass_count_is_refused_before_copying():
    o = cut()
    with pytest.raises(ValueError, match="^multipass command count exceeds the limit of 50000000$"):
        o.apply_multipass(2**32 - 1, 1.0)
    assert len(o) == 2
    empty = Ops()
    empty.apply_multipass(2**32 - 1, 1.0)
    assert len(empty) == 0


@pytest.mark.parametrize("args, exc", [((-1, 1.0), OverflowError), ((2.0, 1.0), TypeError), ((2, "x"), TypeError)])
def test_argument_errors(args, exc):
    with pytest.raises(exc):
        cut().apply_multipass(*args)


# The job's start and end were repeated with each pass, and the encoder ends the program at a job end:
# a controller stopped after the first pass. The passes now run inside the one job.
@pytest.mark.parametrize("step", [0.0, 0.5])
def test_passes_stay_inside_the_job(step):
    o = Ops()
    o.job_start()
    o.set_feed_rate(1000)
    o.move_to(0, 0, 0)
    o.line_to(10, 0, 0)
    o.job_end()
    o.set_power(0.0)  # after the job: stays after it
    o.apply_multipass(3, step)
    kinds = [c["type"] for c in cmds(o)]
    assert kinds == ["JOB_START"] + ["SET_FEED_RATE", "MOVE_TO", "LINE_TO"] * 3 + ["JOB_END", "SET_POWER"]
    assert [c["end"][2] for c in cmds(o) if "end" in c] == [0.0, 0.0, -step, -step, -2 * step, -2 * step]
    from tolvik.ops.convert import GcodeDialectSpec
    context = {"default_head_uid": "l", "heads": [{"uid": "l", "tool_number": 0, "max_power": 1000}]}
    text = o.to_gcode(GcodeDialectSpec(preamble=["G21", "G90"], postscript=["M2"]), context)["text"].splitlines()
    assert text.count("M2") == 1 and text[-1] == "M2" and text.count("G21") == 1

import builtins
import math

import pytest

from tolvik.ops import Ops

EXAMPLE = ("Ops { len: 4 }\n"
           "  [0] MOVE_TO end=(0.000,0.000,0.000)\n"
           "  [1] SET_POWER\n"
           "  [2] ARC_TO end=(10.000,0.000,0.000) arc=(i=5.000,j=0.000,cw=false)\n"
           "  [3] BEZIER_TO end=(3.000,2.000,0.000) bezier=(control1=(1.000,2.000),control2=(2.500,1.000))\n")


def lines_of(o, monkeypatch):
    got = []
    monkeypatch.setattr(builtins, "print", lambda *a: got.append(a))
    assert o.dump() is None
    return got


def example():
    o = Ops()
    o.move_to(0, 0, 0)
    o.set_power(0.5)
    o.arc_to(10, 0, 5, 0, clockwise=False)
    o.bezier_to((1, 2, 0), (2.5, 1, 0), (3, 2, 0))
    return o


def test_dump_example(monkeypatch):
    assert lines_of(example(), monkeypatch) == [(line,) for line in EXAMPLE.splitlines()]


def test_empty(monkeypatch):
    assert lines_of(Ops(), monkeypatch) == [("Ops { len: 0 }",)]


@pytest.mark.parametrize("point, text", [
    ((1 + 5e-4, -4e-4, 2), "(1.000,-0.000,2.000)"),  # just below the halfway point; a negative zero keeps its sign
    ((0.0005, 2.0005, -0.0), "(0.001,2.001,-0.000)"),  # rounded from the exact stored doubles
    ((math.nan, math.inf, -math.inf), "(NaN,inf,-inf)"),
    ((1e20, -123456.7895, 0.0625), "(100000000000000000000.000,-123456.789,0.062)"),
])
def test_number_form(point, text, monkeypatch):
    o = Ops()
    o.line_to(*point)
    assert lines_of(o, monkeypatch)[1] == (f"  [0] LINE_TO end={text}",)


def test_other_kinds_show_only_their_end(monkeypatch):
    o = Ops()
    o.scan_to(1, 2, 3, power_values=[1, 2])
    o.quadratic_bezier_to((5, 5, 5), (6, 6, 6))
    o.arc_to(1, 1, 0.5, 0.5, clockwise=True)
    o.move_to(0, 0)
    o.move_to(0, 0)
    o.layer_start("a")
    assert [x[0] for x in lines_of(o, monkeypatch)[1:]] == [
        "  [0] SCAN_LINE end=(1.000,2.000,3.000)",
        "  [1] QUADRATIC_BEZIER_TO end=(6.000,6.000,6.000)",
        "  [2] ARC_TO end=(1.000,1.000,0.000) arc=(i=0.500,j=0.500,cw=true)",
        "  [3] MOVE_TO end=(0.000,0.000,0.000)",
        "  [4] MOVE_TO end=(0.000,0.000,0.000)",
        "  [5] LAYER_START",
    ]


def test_a_failing_print_propagates(monkeypatch):
    got = []

    def fail(line):
        got.append(line)
        if len(got) == 2:
            raise KeyError("stop")

    monkeypatch.setattr(builtins, "print", fail)
    with pytest.raises(KeyError, match="stop"):
        example().dump()
    assert got == EXAMPLE.splitlines()[:2]

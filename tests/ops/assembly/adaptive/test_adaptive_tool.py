import importlib
import math

import pytest

from tolvik.ops.assembly.adaptive import tool as tool_mod
from tolvik.ops.assembly.adaptive.tool import Tool


def test_module_is_entered_by_its_dotted_name():
    assert importlib.import_module("tolvik.ops.assembly.adaptive.tool") is tool_mod


def test_new_tool():
    t = Tool((1.0, 2.0, -3.0), 0.7, 3.0)
    assert t.pos == (1.0, 2.0, -3.0) and t.heading == 0.7 and t.radius == 3.0
    assert t.smoothed_heading() == pytest.approx(0.7)
    assert t.raw_predictor() == 0.0
    assert repr(t) == "Tool(pos=(1.000,2.000,-3.000), heading=0.700, radius=3.000)"


def test_history_is_a_mean_of_unnormalised_vectors():
    t = Tool((0.0, 0.0, 0.0), 0.0, 3.0)
    t.reset_gyro()  # one slot of (1, 0)
    t.push_gyro((0.0, 2.0))
    assert t.smoothed_heading() == pytest.approx(math.atan2(2.0, 1.0))
    # Five slots: the oldest drops out after five pushes.
    for _ in range(5):
        t.push_gyro((0.0, -1.0))
    assert t.smoothed_heading() == pytest.approx(-math.pi / 2)


def test_opposite_directions_cancel_to_the_heading():
    t = Tool((0.0, 0.0, 0.0), 0.3, 3.0)
    t.reset_gyro()
    t.push_gyro((-math.cos(0.3), -math.sin(0.3)))
    assert t.smoothed_heading() == 0.3


def test_setting_heading_leaves_the_history():
    t = Tool((0.0, 0.0, 0.0), 0.0, 3.0)
    t.heading = 1.0
    t.pos = (4.0, 5.0, 6.0)
    assert t.smoothed_heading() == pytest.approx(0.0) and t.pos == (4.0, 5.0, 6.0)
    t.reset_gyro()
    assert t.smoothed_heading() == pytest.approx(1.0)
    with pytest.raises(AttributeError):
        t.radius = 1.0


def test_predictor():
    t = Tool((0.0, 0.0, 0.0), 0.0, 3.0)
    t.update_predictor(1.0)
    assert t.raw_predictor() == 0.5
    assert t.predicted_angle(0.6) == 0.3
    assert t.predicted_angle(2.0) == 0.5
    t.update_predictor(-3.0)
    assert t.raw_predictor() == -1.25 and t.predicted_angle(1.0) == -0.5
    t.reset_gyro()
    assert t.raw_predictor() == 0.0


@pytest.mark.parametrize("bad", [-1.0, math.nan])
def test_predicted_angle_refuses_a_bad_bound(bad):
    with pytest.raises(ValueError, match="^max_deflection must be non-negative, got "):
        Tool((0.0, 0.0, 0.0), 0.0, 3.0).predicted_angle(bad)


@pytest.mark.parametrize(
    "call, name",
    [
        (lambda: Tool(None, 0.0, 3.0), "pos"),
        (lambda: Tool((0.0, 0.0, 0.0), "h", 3.0), "heading"),
        (lambda: Tool((0.0, 0.0, 0.0), 0.0, None), "radius"),
        (lambda: Tool((0.0, 0.0, 0.0), 0.0, 3.0).push_gyro(1.0), "dir"),
        (lambda: Tool((0.0, 0.0, 0.0), 0.0, 3.0).update_predictor("d"), "delta"),
        (lambda: Tool((0.0, 0.0, 0.0), 0.0, 3.0).predicted_angle(None), "max_deflection"),
    ],
)
def test_argument_errors_name_the_parameter(call, name):
    with pytest.raises(TypeError, match=f"argument '{name}'"):
        call()

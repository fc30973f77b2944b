import math

import numpy as np
import pytest

from tolvik.geo.algo.cylindrical import transform_to_cylinder

STEP_R10 = math.degrees(2 * math.acos(1 - 0.05 / 10))  # about 11.46 degrees


def seg(y0, y1, x0=0.0, x1=0.0, z=0.0):
    return np.array([[x0, y0, z], [x1, y1, z]], dtype=np.float32)


@pytest.mark.parametrize("diameter", [0.0, -5.0])
def test_non_positive_diameter_returns_the_input(diameter):
    v = seg(0, 400, 1, 2)
    colours = np.arange(8, dtype=np.float32).reshape(2, 4)
    out, c, cum = transform_to_cylinder(v, diameter, colours, True)
    assert out.dtype == np.float32 and out.tolist() == v.tolist()
    assert c.tolist() == colours.tolist() and cum.tolist() == [0] and cum.dtype == np.int32


@pytest.mark.parametrize("colours, expected", [(None, None), ([1.0] * 8, [])])
def test_fewer_than_six_values_give_nothing(colours, expected):
    out, c, cum = transform_to_cylinder([1.0, 2.0, 3.0, 4.0, 5.0], 10.0, colours, True)
    assert out.size == 0 and cum.tolist() == [0]
    assert (c if c is None else c.tolist()) == expected


@pytest.mark.parametrize("diameter, sweep, count", [
    (20.0, 0.0, 1),
    (20.0, 90.0, math.ceil(90 / STEP_R10)),
    (0.1, 90.0, 6),       # r <= 0.05: 15-degree steps
    (0.1, -45.0, 3),
])
def test_sub_segment_counts(diameter, sweep, count):
    out, _, cum = transform_to_cylinder(seg(10.0, 10.0 + sweep), diameter, degrees_input=True)
    assert cum.tolist() == [0, count] and out.shape == (2 * count, 3)


def test_vertices_lie_on_the_lifted_circle_and_follow_the_sweep():
    out, _, _ = transform_to_cylinder(seg(0, 90, 0, 4, z=1.0), 20.0, degrees_input=True, radial_offset=0.05)
    assert np.allclose(np.hypot(out[:, 1], out[:, 2]), 11.05, atol=1e-5)
    assert out[0].tolist() == pytest.approx([0, 0, 11.05]) and out[-1].tolist() == pytest.approx([4, 11.05, 0], abs=1e-5)
    # Consecutive sub-segments share their ends.
    assert np.allclose(out[1:-1:2], out[2::2])


def test_motor_units_are_surface_millimetres():
    d = 20.0
    out, _, _ = transform_to_cylinder(seg(0, math.pi * d / 4), d)  # a quarter of the circumference
    assert out[-1].tolist() == pytest.approx([0, 10, 0], abs=1e-4)


def test_full_turns_are_drawn_one_period_shorter_but_counted_whole():
    out, _, cum = transform_to_cylinder(seg(0, 400), 20.0, degrees_input=True)
    assert cum.tolist() == [0, math.ceil(400 / STEP_R10)]
    end = math.radians(40)
    assert out[-1].tolist() == pytest.approx([0, 10 * math.sin(end), 10 * math.cos(end)], abs=1e-4)


def test_colours_repeat_per_sub_segment_and_cum_counts_segments():
    v = np.concatenate([seg(0, 0), seg(0, 45)])
    colours = np.arange(16, dtype=np.float32).reshape(4, 4)
    out, c, cum = transform_to_cylinder(v, 20.0, colours, True)
    n = math.ceil(45 / STEP_R10)
    assert cum.tolist() == [0, 1, 1 + n]
    assert c.shape == (2 * (1 + n), 4)
    assert c[:2].tolist() == colours[:2].tolist()
    assert all(c[2 + 2 * k: 4 + 2 * k].tolist() == colours[2:].tolist() for k in range(n))


def test_lists_are_accepted_like_arrays():
    a = transform_to_cylinder(seg(0, 60).tolist(), 20.0, None, True)
    b = transform_to_cylinder(seg(0, 60).astype(np.float64), 20.0, None, True)
    assert np.array_equal(a[0], b[0]) and a[1] is None


@pytest.mark.parametrize("bad", [math.inf, -math.inf, math.nan])
def test_non_finite_coordinates_are_refused(bad):
    with pytest.raises(ValueError, match="non-finite"):
        transform_to_cylinder(seg(0, bad), 20.0, None, True)


def test_subdivision_is_capped():
    # 1e9 motor units on a 10 mm cylinder is about 3e7 turns.
    with pytest.raises(ValueError, match="20000000"):
        transform_to_cylinder(seg(0, 1e9), 10.0)


def test_short_colours_fail():
    with pytest.raises(IndexError):
        transform_to_cylinder(seg(0, 10), 20.0, [1.0] * 7, True)


@pytest.mark.parametrize("kw", [{"diameter": "x"}, {"degrees_input": 1}, {"radial_offset": None}])
def test_argument_errors(kw):
    args = dict(verts=seg(0, 1), diameter=1.0)
    args.update(kw)
    with pytest.raises(TypeError, match=f"^argument '{next(iter(kw))}': "):
        transform_to_cylinder(**args)


def test_elements_that_are_not_numbers_fail():
    with pytest.raises((TypeError, ValueError)):
        transform_to_cylinder([["a", "b", "c"], [1, 2, 3]], 10.0)

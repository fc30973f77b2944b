import math

import pytest

from tolvik.geo.algo import engagement as e

TAU = 2 * math.pi
# Cleared area inside the disk as measured on its inscribed 32-gon.
GON_LOSS = 2 * (math.pi - 16 * math.sin(math.pi / 16))
COVER = [[(-100, -100), (100, -100), (100, 100), (-100, 100)]]
LEFT_HALF = [[(-100, -100), (0, -100), (0, 100), (-100, 100)]]


def test_module_surface():
    assert e.__doc__ == "Circle-boundary overlap (engagement) metrics.\n"
    assert e.__all__ == ["get_point_engagement", "get_disk_segment_area", "get_angular_engagement", "compute_engagement"]
    assert e.compute_engagement.__doc__.splitlines()[0] == "compute_engagement(d_to_boundary, radius)"


@pytest.mark.parametrize("radius", [0.5, 3.0, -2.0, 0.0])
def test_angular_engagement_without_fragments_is_full(radius):
    assert e.get_angular_engagement((1, 2), radius, []) == TAU


@pytest.mark.parametrize(
    "fragments, expected",
    [
        (COVER, GON_LOSS),
        # Half of the inscribed 32-gon is a little less than half the disk.
        (LEFT_HALF, math.pi + GON_LOSS / 2),
        ([[(50, 50), (60, 50), (60, 60)]], TAU),
    ],
)
def test_angular_engagement_against_fragments(fragments, expected):
    assert e.get_angular_engagement((0, 0), 5.0, fragments) == pytest.approx(expected, rel=1e-5)


def test_angular_engagement_radius_edge_values():
    assert math.isnan(e.get_angular_engagement((0, 0), 0.0, COVER))
    assert e.get_angular_engagement((0, 0), -1.0, COVER) == TAU


@pytest.mark.parametrize(
    "d, r, expected",
    [
        (0.0, 2.0, (math.pi, 2 * math.pi, 2.0)),
        (2.0, 2.0, (TAU, 4 * math.pi, 0.0)),
        (7.0, 2.0, (TAU, 4 * math.pi, 0.0)),
        (-4.0, 2.0, (0.0, 0.0, 0.0)),
        (1.0, 0.0, (0.0, 0.0, 0.0)),
        (1.0, -3.0, (0.0, 0.0, 0.0)),
    ],
)
def test_compute_engagement(d, r, expected):
    assert e.compute_engagement(d, r) == pytest.approx(expected, abs=1e-12)


def test_compute_engagement_partial_depth():
    angle, area, depth = e.compute_engagement(-1.0, 2.0)
    assert angle == pytest.approx(TAU - 2 * math.acos(-0.5))
    # The engaged area matches the disk segment beyond the boundary line.
    assert area == pytest.approx(e.get_disk_segment_area(1.0, 2.0))
    assert depth == 1.0


@pytest.mark.parametrize(
    "x, r, expected",
    [
        (0.0, 2.0, 2 * math.pi),
        (2.0, 2.0, 0.0),
        (5.0, 2.0, 0.0),
        (-2.0, 2.0, 4 * math.pi),
        (-9.0, 2.0, 4 * math.pi),
        (0.3, 0.0, 0.0),
        (-0.3, -1.0, 0.0),
        (1.0, 2.0, 4 * math.pi / 3 - math.sqrt(3)),
    ],
)
def test_disk_segment_area(x, r, expected):
    assert e.get_disk_segment_area(x, r) == pytest.approx(expected, abs=1e-12)


@pytest.mark.parametrize(
    "center, fragments, expected",
    [
        ((0, 0), [], (TAU, 4 * math.pi, 0.0)),
        ((0, 0), COVER, (0.0, 0.0, 0.0)),
        # One unit left of a cleared half-plane's edge, inside the cleared side.
        ((-1, 0), LEFT_HALF, e.compute_engagement(-1.0, 2.0)),
    ],
)
def test_point_engagement(center, fragments, expected):
    assert e.get_point_engagement(center, 2.0, fragments) == pytest.approx(expected)


@pytest.mark.parametrize(
    "call, name",
    [
        (lambda: e.get_angular_engagement([0, 0], 1.0, []), "center"),
        (lambda: e.get_point_engagement((0, 0), "r", []), "radius"),
        (lambda: e.get_angular_engagement((0, 0), 1.0, "abc"), "fragments"),
        (lambda: e.get_angular_engagement((0, 0), 1.0, [[[0, 0], [1, None], [1, 1]]]), "fragments"),
        (lambda: e.compute_engagement(None, 1.0), "d_to_boundary"),
        (lambda: e.get_disk_segment_area(1.0, None), "r"),
    ],
)
def test_conversion_errors_name_the_argument(call, name):
    with pytest.raises(TypeError, match=f"argument '{name}'"):
        call()

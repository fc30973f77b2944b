import pytest

from tolvik.geo.shape import rect

UNIT = (0.0, 0.0, 1.0, 1.0)


def test_module_surface():
    assert rect.__all__[:3] == ["is_point_inside_rect", "does_rect_contain_rect", "do_rects_intersect"]
    assert rect.__doc__.startswith("Rectangle intersection and containment tests.")


@pytest.mark.parametrize(
    "point, inside",
    [((0.5, 0.5), True), ((1, 0.5), True), ((0, 0), True), ((1, 1), True), ((1.01, 0.5), False),
     ((0.5, -0.01), False)],
)
def test_point_inside(point, inside):
    assert rect.is_point_inside_rect(point, UNIT) is inside


@pytest.mark.parametrize(
    "outer, inner, contains",
    [(UNIT, UNIT, True), (UNIT, (0, 0.2, 1, 0.8), True), (UNIT, (0.2, 0.2, 1.1, 0.8), False),
     ((0, 0, 3, 3), (1, 1, 2, 2), True), ((1, 1, 2, 2), (0, 0, 3, 3), False)],
)
def test_contains(outer, inner, contains):
    assert rect.does_rect_contain_rect(outer, inner) is contains


@pytest.mark.parametrize(
    "r2, hit",
    [((1, 1, 2, 2), True), ((1.5, 0, 2, 1), False), ((1, 0, 2, 1), True), ((0.2, 0.2, 0.4, 0.4), True),
     ((-1, -1, 2, 2), True), ((0, 1.5, 1, 2), False)],
)
def test_intersect(r2, hit):
    assert rect.do_rects_intersect(UNIT, r2) is hit
    assert rect.do_rects_intersect(r2, UNIT) is hit


@pytest.mark.parametrize(
    "call, name",
    [
        (lambda: rect.is_point_inside_rect([0, 0], UNIT), "point"),
        (lambda: rect.is_point_inside_rect((0, 0), [0, 0, 1, 1]), "rect"),
        (lambda: rect.does_rect_contain_rect(UNIT, (0, 0, 1)), "inner"),
        (lambda: rect.do_rects_intersect(("a", 0, 1, 1), UNIT), "r1"),
    ],
)
def test_argument_errors(call, name):
    with pytest.raises(TypeError, match=f"argument '{name}'"):
        call()


def test_get_combined_rect():
    from tolvik.geo import Geometry
    from tolvik.geo.shape.rect import get_combined_rect

    box = Geometry().move_to(10, 10).line_to(20, 20)
    assert get_combined_rect([]) == (0.0, 0.0, 0.0, 0.0)
    assert get_combined_rect([box]) == (10.0, 10.0, 20.0, 20.0)
    assert get_combined_rect((g for g in [box, Geometry()])) == (0.0, 0.0, 20.0, 20.0)
    with pytest.raises(TypeError, match="^Expected Geometry object: "):
        get_combined_rect([box, 5])
    with pytest.raises(TypeError, match="not iterable"):
        get_combined_rect(5)

import pytest

from tolvik.ops import Ops
from tolvik.ops.transform.tabs import TabsSpec
from tolvik.ops.types import SectionType


def outline(body):
    o = Ops()
    o.ops_section_start(SectionType.VECTOR_OUTLINE, "wp")
    body(o)
    o.ops_section_end(SectionType.VECTOR_OUTLINE)
    return o


def moves(o):
    """The section content as (type, x or power) pairs."""
    out = []
    for c in o.to_dict()["commands"][1:-1]:
        if c["type"] == "SET_POWER":
            out.append(("P", c["power"]))
        else:
            out.append((c["type"][0], tuple(round(v, 9) for v in c["end"][:2])))
    return out


def line(o):
    o.move_to(0, 0, 0)
    o.line_to(10, 0, 0)


def square(o):
    o.move_to(0, 0, 0)
    for p in [(10, 0), (10, 10), (0, 10), (0, 0)]:
        o.line_to(*p, 0)


def bezier_square(o):
    o.move_to(0, 0, 0)
    o.bezier_to((10 / 3, 0, 0), (20 / 3, 0, 0), (10, 0, 0))
    for p in [(10, 10), (0, 10), (0, 0)]:
        o.line_to(*p, 0)


def test_tab_in_the_middle_of_a_line():
    o = outline(line)
    o.apply_tab_power([(5, 0, 2)], 0.2, 0.9)
    assert moves(o) == [("M", (0.0, 0.0)), ("L", (4.0, 0.0)), ("P", 0.2), ("L", (6.0, 0.0)), ("P", 0.9),
                        ("L", (10.0, 0.0))]


def test_region_at_either_end_of_a_line_gives_no_empty_line():
    o = outline(line)
    o.apply_tab_power([(0, 0, 2), (10, 0, 2)], 0.2, 0.9)
    assert moves(o) == [("M", (0.0, 0.0)), ("P", 0.2), ("L", (1.0, 0.0)), ("P", 0.9), ("L", (9.0, 0.0)),
                        ("P", 0.2), ("L", (10.0, 0.0)), ("P", 0.9)]


def test_equal_powers_split_without_power_changes():
    o = outline(line)
    o.apply_tab_power([(5, 0, 2)], 0.9, 0.9)
    assert moves(o) == [("M", (0.0, 0.0)), ("L", (4.0, 0.0)), ("L", (6.0, 0.0)), ("L", (10.0, 0.0))]


@pytest.mark.parametrize("clips", [[(4, 0, 2), (5, 0, 2)], [(5, 0, 2), (4, 0, 2)]])
def test_overlapping_tabs_keep_the_tab_power_until_the_last_ends(clips):
    o = outline(line)
    o.apply_tab_power(clips, 0.2, 0.9)
    assert [m for m in moves(o) if m[0] == "P"] == [("P", 0.2), ("P", 0.9)]
    assert moves(o)[-3:] == [("L", (6.0, 0.0)), ("P", 0.9), ("L", (10.0, 0.0))]


@pytest.mark.parametrize("shape", [square, bezier_square], ids=["lines", "curves"])
def test_tab_over_the_seam_of_a_closed_square_wraps(shape):
    o = outline(shape)
    o.apply_tab_power([(1, 0, 4)], 0.2, 0.9)
    m = moves(o)
    # Lowered over the first 3 units and over the last unit before the seam.
    assert m[:2] == [("M", (0.0, 0.0)), ("P", 0.2)]
    tail = [("L", (0.0, 1.0)), ("P", 0.2), ("L", (0.0, 0.0)), ("P", 0.9)]
    # The curve path repeats the line command after a split at its end point.
    assert m[-4:] == tail if shape is square else m[-5:] == tail + [("L", (0.0, 0.0))]
    assert "M" not in [t for t, _ in m[1:]]


def test_overlapping_tabs_on_a_cubic():
    def curve(o):
        o.move_to(0, 0, 0)
        o.bezier_to((10 / 3, 0, 0), (20 / 3, 0, 0), (10, 0, 0))
    o = outline(curve)
    o.apply_tab_power([(4, 0, 2), (5, 0, 2)], 0.2, 0.9)
    m = moves(o)
    assert [x for x in m if x[0] == "P"] == [("P", 0.2), ("P", 0.9)]
    assert [x[1][0] for x in m if x[0] == "B"] == pytest.approx([3.0, 4.0, 5.0, 6.0, 10.0], abs=1e-6)


def test_existing_set_power_is_copied_and_not_tracked():
    def body(o):
        o.move_to(0, 0, 0)
        o.line_to(5, 0, 0)
        o.set_power(0.5)
        o.line_to(10, 0, 0)
    o = outline(body)
    o.apply_tab_power([(5, 0, 2)], 0.2, 0.9)
    assert moves(o) == [("M", (0.0, 0.0)), ("L", (4.0, 0.0)), ("P", 0.2), ("L", (5.0, 0.0)), ("P", 0.9),
                        ("P", 0.5), ("P", 0.2), ("L", (6.0, 0.0)), ("P", 0.9), ("L", (10.0, 0.0))]


def test_transformer_multiplies_the_tab_power():
    o = outline(line)
    o.apply_transformers([TabsSpec(0.5, 0.8, [(5, 0, 2)])])
    assert [m for m in moves(o) if m[0] == "P"] == [("P", 0.4), ("P", 0.8)]


def test_bad_power_type():
    with pytest.raises(TypeError, match="tab_power"):
        outline(line).apply_tab_power([(5, 0, 2)], "x", 1.0)


@pytest.mark.parametrize("at", [0.0, 1.0])
def test_a_tab_on_the_overcut_stretch_keeps_the_tab_power(at):
    # The run-on over the start of an overcut contour crosses the tab a second time: at the tab power too.
    from tests.ops.transform.test_tabs_gaps import cut_points, outline as gap_outline, overcut_square, square
    o = gap_outline(overcut_square(square))
    o.set_power(1.0)
    o.apply_tab_power([(at, 0.0, 1.0)], 0.2, 1.0)
    full = [p for p in cut_points(o) if abs(p[1]) < 1e-9 and abs(p[0] - at) < 0.5 - 1e-6]
    weak = [p for p in cut_points(o, power_below=0.5) if abs(p[1]) < 1e-9 and abs(p[0] - at) < 0.5 - 1e-6]
    assert full and len(weak) == len(full)

import math

import numpy as np
import pytest

from tolvik.image import rasterize_scanlines
from tolvik.ops import Ops
from tolvik.ops.convert import Encoder, TextureSpec


def texture(ops, w, h, ppm=(1.0, 1.0), origin=(0.0, 0.0), radius=0):
    r = rasterize_scanlines(ops, w, h, ppm, origin, radius)
    return np.zeros((h, w), np.uint8) if isinstance(r, np.ndarray) else r.to_numpy()


def line(values, start=(0.0, 0.0), end=(4.0, 0.0)):
    ops = Ops()
    ops.move_to(*start)
    ops.scan_to(end[0], end[1], 0.0, bytes(values))
    return ops


@pytest.mark.parametrize("ppm, origin, w, expected_row1", [
    ((1.0, 1.0), (0.0, 0.0), 4, None),                      # row 2 lies below the texture
    ((1.0, 1.0), (0.0, -1.0), 4, [10, 20, 30, 40]),
    ((2.0, 1.0), (0.0, -1.0), 8, [10, 10, 20, 20, 30, 30, 40, 40]),
])
def test_horizontal_scan_line_rows_and_columns(ppm, origin, w, expected_row1):
    t = texture(line([10, 20, 30, 40]), w, 2, ppm, origin)
    if expected_row1 is None:
        assert not t.any()
    else:
        assert t[1].tolist() == expected_row1 and not t[0].any()


def test_overlapping_scan_lines_keep_the_larger_byte():
    ops = line([10, 200, 10, 200], (0.0, 0.0), (4.0, 0.0))
    ops.move_to(0, 0)
    ops.scan_to(4, 0, 0, bytes([100, 100, 100, 100]))
    assert texture(ops, 4, 2, origin=(0.0, -1.0))[1].tolist() == [100, 200, 100, 200]


def test_vertical_scan_line_writes_one_column():
    t = texture(line([9, 9, 9, 9], (1.0, 0.0), (1.0, 4.0)), 4, 6, origin=(0.0, -1.0))
    assert set(np.nonzero(t)[1].tolist()) == {1} and np.count_nonzero(t) >= 4


# Texel (c, r) spans [c, c + 1) x [r, r + 1): a line through texel centres or along a texel edge scans the
# texels it runs in, each byte only its own, whatever the direction (the tiny slope of a line turned by 180
# degrees included).
@pytest.mark.parametrize("start, end, values, expected", [
    ((0.0, 1.5), (4.0, 1.5), [10, 20, 30, 40], {(2, 0): 10, (2, 1): 20, (2, 2): 30, (2, 3): 40}),
    ((4.0, 1.5), (0.0, 1.5 + 1e-15), [40, 30, 20, 10], {(2, 0): 10, (2, 1): 20, (2, 2): 30, (2, 3): 40}),
    ((1.5, 0.0), (1.5, 4.0), [10, 200, 10, 90], {(3, 1): 10, (2, 1): 200, (1, 1): 10, (0, 1): 90}),
    ((1.0, 4.0), (1.0, 0.0), [90, 10, 200, 10], {(3, 1): 10, (2, 1): 200, (1, 1): 10, (0, 1): 90}),
])
def test_each_byte_lands_on_the_texel_its_span_runs_in(start, end, values, expected):
    t = texture(line(values, start, end), 4, 4)
    assert {(int(r), int(c)): int(t[r, c]) for r, c in zip(*np.nonzero(t))} == expected


@pytest.mark.parametrize("end, ppm", [((math.nan, 2.0), (1.0, 1.0)), ((3.0, math.inf), (1.0, 1.0)),
                                      ((3.0, 2.0), (math.nan, 1.0)), ((3.0, 2.0), (1e300, 1e300))])
def test_scan_line_with_a_non_finite_place_writes_nothing(end, ppm):
    # Rounding a NaN to 0 used to burn the top-left texel.
    assert not texture(line([255] * 3, (0.5, 0.5), end), 4, 4, ppm).any()


def test_slanted_line_burns_every_texel_it_crosses_and_no_other():
    # From (0.2, 0.3) to (3.8, 2.1) in texel units, y up: the texels whose squares the line passes through.
    t = texture(line([50] * 4, (0.2, 0.3), (3.8, 2.1)), 4, 3)
    assert sorted(zip(*map(list, np.nonzero(t)))) == [(0, 3), (1, 1), (1, 2), (1, 3), (2, 0), (2, 1)]


def test_scan_line_starts_at_the_last_move_not_the_last_line():
    ops = Ops()
    ops.move_to(0, 0)
    ops.line_to(2, 5)
    ops.scan_to(4, 0, 0, bytes([7, 7, 7, 7]))
    assert texture(ops, 4, 2, origin=(0.0, -1.0))[1].tolist() == [7, 7, 7, 7]


def test_radius_widens_rows_and_an_empty_scan_line_only_moves_the_pen():
    wide = texture(line([5, 5, 5, 5], (0.0, 0.0), (4.0, 0.0)), 4, 5, origin=(0.0, -3.0), radius=1)
    assert wide[1:4].tolist() == [[5] * 4] * 3 and not wide[0].any() and not wide[4].any()
    ops = line([], (0.0, 0.0), (2.0, 0.0))
    ops.scan_to(4, 0, 0, bytes([3, 3]))
    assert texture(ops, 4, 2, origin=(0.0, -1.0))[1].tolist() == [0, 0, 3, 3]


@pytest.mark.parametrize("w, h", [(0, 4), (4, 0)])
def test_zero_size_is_empty(w, h):
    r = rasterize_scanlines(line([1, 2, 3, 4]), w, h, (1.0, 1.0))
    assert isinstance(r, np.ndarray) and r.ndim == 0


def test_texture_spec_reads_back_and_compares_by_value():
    s = TextureSpec(4, 2, (1.0, 1.0), (0.0, 0.0))
    assert (s.width_px, s.height_px, s.px_per_mm, s.origin_mm) == (4, 2, (1.0, 1.0), (0.0, 0.0))
    assert s == TextureSpec(4, 2, (1.0, 1.0), (0.0, 0.0)) and not s != TextureSpec(4, 2, (1.0, 1.0), (0.0, 0.0))
    assert s != TextureSpec(4, 3, (1.0, 1.0), (0.0, 0.0))
    n = TextureSpec(4, 2, (math.nan, 1.0), (0.0, 0.0))
    assert n != TextureSpec(4, 2, (math.nan, 1.0), (0.0, 0.0)) and (s == "x") is False
    with pytest.raises(TypeError):
        s < s
    assert repr(Encoder(s)) == "Encoder(TextureSpec)"


@pytest.mark.parametrize("args, exc", [
    (("4", 2, (1.0, 1.0), (0.0, 0.0)), TypeError),
    ((-1, 2, (1.0, 1.0), (0.0, 0.0)), OverflowError),
    ((4, 2, 1.0, (0.0, 0.0)), TypeError),
    ((4, 2, (1.0, 1.0), None), TypeError),
])
def test_texture_spec_argument_errors(args, exc):
    with pytest.raises(exc):
        TextureSpec(*args)

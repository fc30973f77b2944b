import math

import numpy as np
import pytest

from tolvik.image import scan
from tolvik.image.scan import ScanLine, ScanMode


def test_scan_mode():
    assert ScanMode.SEGMENTED is ScanMode.SEGMENTED and ScanMode.SEGMENTED != ScanMode.FULL_SWEEP
    assert [int(ScanMode.SEGMENTED), int(ScanMode.FULL_SWEEP)] == [0, 1]
    assert ScanMode.FULL_SWEEP.name == "FULL_SWEEP"
    assert str(ScanMode.SEGMENTED) == repr(ScanMode.SEGMENTED) == "ScanMode.SEGMENTED"
    assert ScanMode.__doc__.startswith("Scan mode for raster operations.")
    with pytest.raises(TypeError):
        ScanMode()


def test_scan_line_record():
    line = ScanLine(7, (0.0, 0.0), (3.0, 4.0), [(0, 0), [1, 1]], 0.1)
    assert (line.index, line.start_mm, line.end_mm, line.line_interval_mm) == (7, (0.0, 0.0), (3.0, 4.0), 0.1)
    assert line.pixels == [(0, 0), (1, 1)] and line.pixels is not line.pixels
    assert line.length_mm() == 5.0 and line.direction() == pytest.approx((0.6, 0.8))
    # Centre of pixel (1, 1) at 1 px/mm is (1.5, 1.5); its foot on the line is 2.1 mm along it.
    assert line.pixel_to_mm(1, 1, (1.0, 1.0)) == pytest.approx((1.26, 1.68))
    point = ScanLine(0, (2.0, 3.0), (2.0, 3.0), [], 1.0)
    assert point.direction() == (1.0, 0.0) and point.pixel_to_mm(5, 5, (1.0, 1.0)) == (2.0, 3.0)
    assert ScanLine.__doc__.startswith("A single scan line with its pixel coverage and mm-space endpoints.")
    with pytest.raises(TypeError, match="argument 'start_mm'"):
        ScanLine(0, (0.0,), (1.0, 1.0), [], 1.0)


def test_lines_of_a_box_on_the_grid():
    lines = scan.generate_scan_lines((0, 9, 0, 9), (10, 10), (10.0, 10.0), 0.1)
    assert [l.index for l in lines] == list(range(10))
    for l in lines:
        assert l.pixels == [(x, l.index) for x in range(10)]
        assert l.start_mm[1] == pytest.approx(l.index * 0.1)
        assert l.line_interval_mm == 0.1


@pytest.mark.parametrize("direction, offset, centre", [(0.0, (0.0, 0.05), None), (30.0, (12.3, -4.0), None),
                                                       (90.0, (1.0, 2.0), None), (135.0, (0.0, 0.0), (3.0, 2.0))])
def test_lines_lie_on_the_global_grid(direction, offset, centre):
    lines = scan.generate_scan_lines((2, 17, 3, 30), (40, 20), (10.0, 8.0), 0.25, direction, *offset, centre)
    assert lines and [l.index for l in lines] == sorted(l.index for l in lines)
    t = math.radians(direction)
    n = (math.cos(t + math.pi / 2), math.sin(t + math.pi / 2))
    for l in lines:
        for p in (l.start_mm, l.end_mm):
            assert n[0] * (p[0] + offset[0]) + n[1] * (p[1] + offset[1]) == pytest.approx(l.index * 0.25)
        assert all(0 <= x < 40 and 0 <= y < 20 for x, y in l.pixels)


def test_two_images_side_by_side_share_lines():
    # The right image starts 1 mm to the right: its lines continue the left one's.
    left = scan.generate_scan_lines((0, 9, 0, 9), (10, 10), (10.0, 10.0), 0.3, 20.0)
    right = scan.generate_scan_lines((0, 9, 0, 9), (10, 10), (10.0, 10.0), 0.3, 20.0, 1.0, 0.0)
    shared = {l.index for l in left} & {l.index for l in right}
    assert shared


def test_reversed_row_lists_pixels_left_to_right():
    (line,) = scan.generate_scan_lines((0, 0, 0, 4), (5, 1), (1.0, 1.0), 1.0, 180.0)
    assert line.start_mm[0] > line.end_mm[0]
    assert line.pixels == [(x, 0) for x in range(5)]


@pytest.mark.parametrize("start, end, size, pixels", [
    ((2.5, 0.4), (2.5, 0.4), (10, 10), [(3, 0)]),
    ((12.5, 0.4), (12.5, 0.4), (10, 10), []),
    ((-2.0, -1.0), (5.0, 6.0), (4, 10), [(0, 1), (1, 2), (2, 3), (3, 4)]),
    ((5.0, 6.0), (-2.0, -1.0), (4, 10), [(3, 4), (2, 3), (1, 2), (0, 1)]),
    ((0.0, 0.0), (4.0, 2.0), (10, 10), [(0, 0), (1, 0), (2, 1), (3, 1), (4, 2)]),
    ((1.0, 8.0), (1.0, -3.0), (3, 3), [(1, 0), (1, 1), (1, 2)]),
])
def test_line_pixels(start, end, size, pixels):
    assert scan.line_pixels(start, end, *size) == pixels


@pytest.mark.parametrize("interval", [0.0, float("nan"), float("inf")])
def test_zero_or_non_finite_interval_is_refused(interval):
    with pytest.raises(ValueError, match="line_interval_mm"):
        scan.generate_scan_lines((0, 9, 0, 9), (10, 10), (10.0, 10.0), interval)
    with pytest.raises(ValueError, match="line_interval_mm"):
        scan.generate_horizontal_scan_positions(0, 9, 10, (10.0, 10.0), interval, 0.0)


def test_tiny_interval_meets_the_cap_and_negative_gives_nothing():
    with pytest.raises(ValueError, match="limit of 1000000"):
        scan.generate_scan_lines((0, 9, 0, 9), (10, 10), (10.0, 10.0), 1e-9)
    with pytest.raises(ValueError, match="limit of 1000000"):
        scan.generate_horizontal_scan_positions(0, 9, 10, (10.0, 10.0), 1e-9, 0.0)
    assert scan.generate_scan_lines((0, 9, 0, 9), (10, 10), (10.0, 10.0), -0.1) == []
    assert scan.generate_horizontal_scan_positions(0, 9, 10, (10.0, 10.0), -0.1, 0.0) == ([], [])


def test_horizontal_positions():
    assert scan.generate_horizontal_scan_positions(0, 9, 10, (10.0, 10.0), 0.3, 0.0) == (
        [0.0, 0.3, 0.6, 0.8999999999999999], [0.0, 3.0, 6.0, 9.0])
    mm, px = scan.generate_horizontal_scan_positions(0, 9, 10, (10.0, 10.0), 0.1, 0.0)
    assert len(mm) == 11 and mm[-1] == 0.9999999999999999 and px[-1] == 9.0
    mm, _ = scan.generate_horizontal_scan_positions(3, 9, 10, (10.0, 10.0), 0.25, 0.1)
    assert mm[0] == pytest.approx(0.4)  # the first grid line at or below the top, 0.5 global
    with pytest.raises(ValueError, match="^height_px must be at least 1$"):
        scan.generate_horizontal_scan_positions(0, 9, 0, (10.0, 10.0), 0.3, 0.0)


def test_resample_rows():
    image = np.array([[0, 0], [10, 20], [100, 40], [200, 80]], np.uint8)
    out = scan.resample_rows(image, np.array([2.25, -1.0, 9.0, 1.0]))
    assert out.dtype == np.float64 and out.shape == (4, 2)
    assert out.tolist() == [[125.0, 50.0], [0.0, 0.0], [200.0, 80.0], [10.0, 20.0]]
    with pytest.raises(TypeError, match="^argument 'y_coords_px': 'list' object has no attribute 'tolist'$"):
        scan.resample_rows(image, [1.0])
    with pytest.raises(OverflowError):
        scan.resample_rows(np.array([[300]]), np.array([0.0]))
    no_rows = np.zeros((0, 4), np.uint8)
    assert scan.resample_rows(no_rows, np.array([])).shape == (0, 4)
    with pytest.raises(ValueError, match="^resample_rows: the image has no rows$"):
        scan.resample_rows(no_rows, np.array([0.0]))


def test_mask_bounding_box():
    mask = np.zeros((5, 9), bool)
    assert scan.find_mask_bounding_box(mask) is None
    mask[3, 7] = True
    assert scan.find_mask_bounding_box(mask) == (3, 3, 7, 7)
    mask[1, 2] = True
    assert scan.find_mask_bounding_box(mask.astype(np.int64) * 200) == (1, 3, 2, 7)


def test_find_segments():
    assert scan.find_segments(np.array([0, 5, 5, 0, 1], np.uint8)) == [(1, 3), (4, 5)]
    assert scan.find_segments(np.array([], np.uint8)) == []
    with pytest.raises(TypeError, match="^argument 'values': 'list' object has no attribute 'tolist'$"):
        scan.find_segments([0, 1])
    with pytest.raises(OverflowError):
        scan.find_segments(np.array([256]))


def test_downsample_power_values():
    values = np.arange(11, dtype=np.uint8) * 10
    kept, xs, ys = scan.downsample_power_values(values, (0.0, 0.0), (10.0, 0.0), 1.5)
    assert kept == bytes(values) and xs == [float(i) for i in range(11)] and ys == [0.0] * 11
    sampled, xs, _ = scan.downsample_power_values(values, (0.0, 0.0), (10.0, 0.0), 1.51)
    assert list(sampled) == [v * 10 for v in (0, 1, 3, 5, 6, 8, 10)]
    assert xs[0] == 0.0 and xs[-1] == 10.0 and len(xs) == 7
    assert scan.downsample_power_values(values[:5], (1.0, 2.0), (1.0, 2.0), 0.1) == (b"\x00", [1.0], [2.0])
    assert scan.downsample_power_values(np.array([], np.uint8), (0.0, 0.0), (1.0, 0.0), 0.1) == (b"", [], [])
    assert len(scan.downsample_power_values(values, (0.0, 0.0), (10.0, 0.0), float("nan"))[0]) == 2
    # A zero or negative interval is finer than the pixels: the values are kept.
    for interval in (0.0, -1.0, 1e-300):
        assert scan.downsample_power_values(values, (0.0, 0.0), (10.0, 0.0), interval)[0] == bytes(values)


@pytest.mark.parametrize("values, segments", [
    (bytes([0, 0, 5, 0]), [0, 0, 0, 2, 0, 0, 3, 0, 0, 4, 0, 0]),
    (np.array([0, 0, 5, 0], np.uint8), [0, 0, 0, 2, 0, 0, 3, 0, 0, 4, 0, 0]),
    (bytes([0, 0, 0, 0]), [0, 0, 0, 4, 0, 0]),
    (bytes([1, 2]), []), (b"", []),
])
def test_zero_power_segments(values, segments):
    assert scan.extract_zero_power_segments((0.0, 0.0, 0.0), (4.0, 0.0, 0.0), values) == segments


def test_zero_power_segments_in_f32():
    (sx, _, _, ex, _, _) = scan.extract_zero_power_segments((0.0, 0.0, 0.0), (0.1, 0.0, 0.0), bytes([0]))
    assert ex == float(np.float32(0.1)) and sx == 0.0


def reference_walk(x0, y0, x1, y1, w, h):
    dx, dy = abs(x1 - x0), abs(y1 - y0)
    sx, sy = (1 if x1 > x0 else -1), (1 if y1 > y0 else -1)
    err, x, y, out = dx - dy, x0, y0, []
    while True:
        if 0 <= x < w and 0 <= y < h:
            out.append((x, y))
        if (x, y) == (x1, y1):
            return out
        e2 = 2 * err
        if e2 > -dy:
            err, x = err - dy, x + sx
        if e2 < dx:
            err, y = err + dx, y + sy


def test_line_pixels_matches_the_full_walk():
    rng = np.random.default_rng(11)
    for _ in range(3000):
        x0, y0, x1, y1 = (int(v) for v in rng.integers(-40, 60, 4))
        if x0 == x1 or y0 == y1:
            continue
        w, h = (int(v) for v in rng.integers(1, 25, 2))
        assert scan.line_pixels((x0, y0), (x1, y1), w, h) == reference_walk(x0, y0, x1, y1, w, h)


def test_far_away_ends_cost_only_the_image():
    # The walk starts where it reaches the image: its minor steps up to there are counted, not walked.
    far = 2.0**31 - 1
    assert scan.line_pixels((-far, 5.0), (far, 6.0), 10, 10) == [(0, 5)] + [(x, 6) for x in range(1, 10)]
    assert scan.line_pixels((far, 6.0), (-far, 5.0), 10, 10) == [(x, 6) for x in range(9, -1, -1)]
    lines = scan.generate_scan_lines((0, 2**31 - 2, 0, 2**31 - 2), (10, 10), (1.0, 1.0), 2.0**23, 30.0)
    assert all(len(l.pixels) <= 10 for l in lines)


def test_line_pixels_clips_the_walk_on_both_axes():
    # Ends far outside on the minor axis too: the walk visits only the stretch inside.
    rng = np.random.default_rng(12)
    for _ in range(3000):
        x0, y0, x1, y1 = (int(v) for v in rng.integers(-300, 300, 4))
        if x0 == x1 or y0 == y1:
            continue
        w, h = (int(v) for v in rng.integers(1, 40, 2))
        assert scan.line_pixels((x0, y0), (x1, y1), w, h) == reference_walk(x0, y0, x1, y1, w, h)
    # 2**31 steps along y, of which only the few at x < 47 and y < 10**9 cross the image.
    pixels = scan.line_pixels((84.75, -59.65), (-1e7, 2.0**31 - 1), 47, 10**9)
    assert 0 < len(pixels) <= 47 * 2.0**31 / 1e7 + 2


@pytest.mark.parametrize("end", [(math.nan, math.inf), (math.nan, 5.0), (3.0, -math.inf), (math.inf, math.inf)])
def test_line_pixels_of_a_non_finite_end_is_empty(end):
    assert scan.line_pixels((84.75, -59.65), end, 47, 10**9) == []
    assert scan.line_pixels(end, (2.0, 2.0), 47, 10**9) == []


@pytest.mark.parametrize("offset_mm", [0.0, 0.05, 0.025, 0.1, -0.05])
@pytest.mark.parametrize("direction", [0.0, 180.0, 90.0])
def test_one_line_per_row_reads_every_row_once(offset_mm, direction):
    # At 10 px/mm and a 0.1 mm interval each line lies in one pixel row (a
    # column at 90 degrees); on a row's edge or centre the millimetres round
    # either way in floating point.
    along_rows = direction != 90.0
    size = (8, 512) if along_rows else (512, 8)
    lines = scan.generate_scan_lines((0, size[1] - 1, 0, size[0] - 1), size, (10.0, 10.0), 0.1, direction,
                                     offset_mm, offset_mm)
    k = 1 if along_rows else 0
    assert all(len({p[k] for p in line.pixels}) == 1 for line in lines)
    assert sorted(line.pixels[0][k] for line in lines) == list(range(512))
    for line in lines:
        # The row read is the row the line lies in.
        assert line.pixels[0][k] == math.floor(line.start_mm[k] * 10.0 + 1e-9)

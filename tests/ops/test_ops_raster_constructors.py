import numpy as np
import pytest

from tolvik.image.scan import ScanMode
from tolvik.ops import Ops

SEG, FULL = ScanMode.SEGMENTED, ScanMode.FULL_SWEEP


def cmds(ops):
    """(type, end, power values or None) per command."""
    return [(c["type"], tuple(c["end"]), c.get("power_values")) for c in ops.to_dict()["commands"]]


def middle_row(width=3):
    m = np.zeros((3, width), np.uint8)
    m[1, :] = 1
    return m


@pytest.mark.parametrize("mode", [SEG, FULL])
def test_mask_scan_odd_line_runs_right_to_left(mode):
    ops = Ops.from_mask_scan(middle_row(), (1.0, 1.0), 0.0, 0.0, 1.0, scan_mode=mode)
    assert cmds(ops) == [("MOVE_TO", (3.0, 2.0, 0.0), None), ("SCAN_LINE", (0.0, 2.0, 0.0), [255, 255, 255])]


@pytest.mark.parametrize(
    "mask",
    [np.zeros((3, 3), np.uint8), np.zeros((3, 0), np.uint8), np.zeros((0, 4), np.uint8)],
    ids=["blank", "width0", "height0"],
)
def test_blank_masks_give_empty_ops(mask):
    assert len(Ops.from_mask_scan(mask, (1.0, 1.0), 0.0, 0.0, 1.0)) == 0
    assert len(Ops.from_mask_lines(mask, (1.0, 1.0), 0.0, 0.0, 1.0)) == 0


def test_even_line_runs_left_to_right_and_offsets_do_not_move_output():
    m = np.zeros((4, 3), np.uint8)
    m[2, :] = 1  # row 2 centre at y = 2.5 mm: line 2 at y = 2 hits it
    ops = Ops.from_mask_scan(m, (1.0, 1.0), 0.0, 0.0, 1.0)
    assert cmds(ops) == [("MOVE_TO", (0.0, 2.0, 0.0), None), ("SCAN_LINE", (3.0, 2.0, 0.0), [255, 255, 255])]


def test_negative_odd_index_is_reversed():
    # Shifting the grid by 2 mm puts the middle row on line -1.
    ops = Ops.from_mask_scan(middle_row(), (1.0, 1.0), 0.0, -2.0, 1.0)
    c = cmds(ops)
    assert c[0][1][0] > c[1][1][0]


@pytest.mark.parametrize("step_power,byte", [(1.3, 255), (-0.2, 0), (0.1, 26)])
def test_step_power_byte(step_power, byte):
    ops = Ops.from_mask_scan(middle_row(), (1.0, 1.0), 0.0, 0.0, 1.0, step_power=step_power)
    assert cmds(ops)[1][2] == [byte] * 3


def test_dot_width_trim_zeroes_short_runs_but_keeps_them():
    # 11 pixels over 1 mm: density 10 px/mm, trim round(2.5) = 3 pixels each end.
    m = np.zeros((3, 11), np.uint8)
    m[1, 2:8] = 1  # a run of 6 pixels is zeroed entirely
    ops = Ops.from_mask_scan(m, (11.0, 1.0), 0.0, 0.0, 1.0, dot_width_correction_mm=0.25)
    c = cmds(ops)
    assert [t for t, _, _ in c] == ["MOVE_TO", "SCAN_LINE"] and c[1][2] == [0] * 6
    m[1, :] = 1  # the whole line: 3 pixels off at each end
    full = cmds(Ops.from_mask_scan(m, (11.0, 1.0), 0.0, 0.0, 1.0, dot_width_correction_mm=0.25))
    assert full[1][2] == [0, 0, 0] + [255] * 5 + [0, 0, 0]


def test_single_pixel_run():
    m = np.zeros((3, 3), np.uint8)
    m[1, 1] = 1
    c = cmds(Ops.from_mask_scan(m, (1.0, 1.0), 0.0, 0.0, 1.0))
    # One pixel long; its two edges coincide in order, so the half-pixel steps point right.
    assert c == [("MOVE_TO", (1.0, 2.0, 0.0), None), ("SCAN_LINE", (2.0, 2.0, 0.0), [255])]
    # Power modulation burns the lone pixel too, edge to edge, in the odd line's right-to-left direction.
    gray = np.zeros((3, 3), np.uint8)
    assert cmds(Ops.from_power_modulated_image(gray, m, (1.0, 1.0), 0.0, 0.0, 1.0, 0.5)) == [
        ("MOVE_TO", (2.0, 2.0, 0.0), None), ("SCAN_LINE", (1.0, 2.0, 0.0), [255])]


def test_segmented_mask_scan_runs_visited_last_first_on_odd_line():
    m = np.zeros((3, 5), np.uint8)
    m[1, [0, 1, 3, 4]] = 1
    c = cmds(Ops.from_mask_scan(m, (1.0, 1.0), 0.0, 0.0, 1.0))
    assert [e for _, e, _ in c] == [(5.0, 2.0, 0.0), (3.0, 2.0, 0.0), (2.0, 2.0, 0.0), (0.0, 2.0, 0.0)]
    full = cmds(Ops.from_mask_scan(m, (1.0, 1.0), 0.0, 0.0, 1.0, scan_mode=FULL))
    assert full == [("MOVE_TO", (5.0, 2.0, 0.0), None), ("SCAN_LINE", (0.0, 2.0, 0.0), [255, 255, 0, 255, 255])]


def test_mask_lines_segmented_and_full_sweep():
    seg = cmds(Ops.from_mask_lines(middle_row(), (1.0, 1.0), 0.0, 0.0, 1.0, z=-0.5))
    assert seg == [("MOVE_TO", (3.0, 2.0, -0.5), None), ("LINE_TO", (0.0, 2.0, -0.5), None)]
    m = middle_row(4)
    m[1, 1] = 0
    full = cmds(Ops.from_mask_lines(m, (1.0, 1.0), 0.0, 0.0, 1.0, z=-0.5, scan_mode=FULL))
    assert full == [("MOVE_TO", (4.0, 2.0, -0.5), None), ("SCAN_LINE", (0.0, 2.0, -0.5), [255, 255, 0, 255])]


def multi_pass(gray, levels, **kw):
    return Ops.from_multi_pass_image(np.asarray(gray, np.uint8), (1.0, 1.0), 0.0, 0.0, 1.0, levels, 0.5, **kw)


def test_depth_levels_of_gray_values():
    # One pixel per gray value on row 1 (the odd line); a pixel of level L is cut by passes 1..L.
    gray = np.full((3, 7), 255, np.uint8)
    gray[1, :] = [0, 64, 128, 192, 254, 255, 0]
    c = cmds(multi_pass(gray, 4))
    zs = [e[2] for _, e, _ in c]
    assert sorted(set(zs), reverse=True) == [0.0, -0.5, -1.0, -1.5]
    assert zs.count(-1.5) == 4  # level 4: the two black pixels, one run each
    assert zs.count(-1.0) == 4  # level 3: gray 0 and 64 (one run), gray 0 again


def test_depth_pass_angle_and_z():
    # A dark 2 x 2 block (slanted lines one pixel apart may pass between the
    # centres of a lone pixel): pass k is cut at z = -0.5 (k - 1), turned 10 + 15 (k - 1) degrees.
    gray = np.full((9, 9), 255, np.uint8)
    gray[4:6, 4:6] = 64  # level 3 of 4
    c = cmds(multi_pass(gray, 4, angle=10.0, angle_increment=15.0))
    assert [t for t, _, _ in c] == ["MOVE_TO", "LINE_TO"] * (len(c) // 2)
    for (_, (x0, y0, z0), _), (_, (x1, y1, z1), _) in zip(c[::2], c[1::2]):
        k = round(-z0 / 0.5)  # pass k + 1
        assert z1 == z0 and k in (0, 1, 2)
        # Angles turn in image coordinates (y down); the output has y up.
        assert -np.degrees(np.arctan2(y1 - y0, x1 - x0)) % 180 == pytest.approx(10.0 + 15.0 * k)
    assert {e[2] for _, e, _ in c} == {0.0, -0.5, -1.0}


@pytest.mark.parametrize("gray,levels", [(np.full((4, 4), 255), 4), (np.zeros((4, 4)), 0)])
def test_depth_passes_empty(gray, levels):
    assert len(multi_pass(gray, levels)) == 0


def test_depth_levels_are_bounded():
    with pytest.raises(ValueError, match="num_depth_levels exceeds the limit of 1024"):
        multi_pass(np.zeros((2, 2)), 10**12)


def test_power_modulated_alpha_shape_is_not_compared():
    gray = np.zeros((6, 4), np.uint8)
    alpha = np.ones((4, 6), np.uint8)
    ops = Ops.from_power_modulated_image(gray, alpha, (1.0, 1.0), 0.0, 0.0, 1.0, 0.1)
    assert len(ops) > 0 and all(t in ("MOVE_TO", "SCAN_LINE") for t, _, _ in cmds(ops))


def test_power_modulated_bytes_follow_gray_and_alpha():
    gray = np.full((3, 4), 255, np.uint8)
    gray[1, :] = [0, 0, 255, 0]
    alpha = np.zeros((3, 4), np.uint8)
    alpha[1, :] = [1, 1, 1, 0]
    c = cmds(Ops.from_power_modulated_image(gray, alpha, (1.0, 1.0), 0.0, 0.0, 1.0, 0.01, num_power_levels=256))
    # Line 1 is odd: the run of black pixels 0..1 is emitted reversed.
    assert c == [("MOVE_TO", (2.0, 2.0, 0.0), None), ("SCAN_LINE", (0.0, 2.0, 0.0), [255, 255])]
    full = cmds(
        Ops.from_power_modulated_image(gray, alpha, (1.0, 1.0), 0.0, 0.0, 1.0, 0.01, scan_mode=FULL)
    )
    # The whole line over the image, the transparent and white pixels as zeros.
    assert full == [("MOVE_TO", (4.0, 2.0, 0.0), None), ("SCAN_LINE", (0.0, 2.0, 0.0), [0, 0, 255, 255])]


def test_short_alpha_raises_before_reading():
    with pytest.raises(ValueError, match="alpha buffer shorter than height \\* width"):
        Ops.from_power_modulated_image(np.zeros((4, 4), np.uint8), np.ones((2, 2), np.uint8), (1.0, 1.0), 0, 0, 1, 1)


@pytest.mark.parametrize("interval", [0.0, float("nan"), float("inf")])
def test_zero_or_non_finite_interval_refused(interval):
    with pytest.raises(ValueError, match="line_interval_mm must be non-zero and finite"):
        Ops.from_mask_scan(middle_row(), (1.0, 1.0), 0.0, 0.0, interval)


@pytest.mark.parametrize("ppm", [(0.0, 0.0), (1e-300, 1e-300)])
def test_degenerate_density_is_bounded(ppm):
    with pytest.raises(ValueError, match="scan line count exceeds the limit"):
        Ops.from_mask_scan(middle_row(), ppm, 0.0, 0.0, 0.1)


@pytest.mark.parametrize("sample", [0.0, -1.0, float("nan"), float("inf")])
def test_degenerate_sample_interval_is_bounded(sample):
    big = np.ones((3, 3), np.uint8)
    c = cmds(Ops.from_power_modulated_image(big * 0, big, (1.0, 1.0), 0, 0, 1.0, sample))
    assert [t for t, _, _ in c] == ["MOVE_TO", "SCAN_LINE"] * 3


@pytest.mark.parametrize(
    "call,exc,text",
    [
        (lambda: Ops.from_mask_scan([1, 2], (1.0, 1.0), 0, 0, 1), ValueError,
         "expected tuple of length 2, but got tuple of length 1"),
        (lambda: Ops.from_mask_scan(middle_row(), (1.0, 1.0), 0, 0, 1, scan_mode=0), TypeError,
         "argument 'scan_mode'"),
        (lambda: Ops.from_mask_scan(middle_row(), (1.0, 1.0), 0, 0, 1, scan_mode=None), TypeError,
         "argument 'scan_mode'"),
        (lambda: Ops.from_mask_scan(middle_row(), 1.0, 0, 0, 1), TypeError, "argument 'pixels_per_mm'"),
        (lambda: Ops.from_mask_lines(middle_row(), (1.0, 1.0), "0", 0, 1), TypeError, "argument 'offset_x_mm'"),
        (lambda: Ops.from_mask_scan(np.array([[256]]), (1.0, 1.0), 0, 0, 1), OverflowError, "u8"),
        (lambda: Ops.from_multi_pass_image(np.zeros((2, 2), np.uint8), (1.0, 1.0), 0, 0, 1, -1, 0.1), OverflowError, "negative"),
    ],
)
def test_argument_errors(call, exc, text):
    with pytest.raises(exc, match=text):
        call()


def test_bool_mask_and_wide_dtype_read_as_bytes():
    m = middle_row().astype(bool)
    assert cmds(Ops.from_mask_scan(m, (1.0, 1.0), 0, 0, 1)) == cmds(
        Ops.from_mask_scan(middle_row().astype(np.int64), (1.0, 1.0), 0, 0, 1)
    )

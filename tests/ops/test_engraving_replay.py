"""The engraving road judged by LinuxCNC's interpreter.

Images of kinds a host meets (gray gradients, one-pixel lines, checkerboards, a
transparent RGBA picture, images one pixel wide or high, a very fine pixel
pitch) are rastered, placed on the bed (turned and moved), given overscan and a
bidirectional scan offset, and encoded in millimetres or inches at the default
precision. ``rs274`` replays the program; the
pixels are rebuilt with numpy from the feed moves it reports with the laser
lit, after undoing the placement and the scan offset, and compared with the
power asked for: 255 - gray for power modulation, the mask for dithers (the
Floyd-Steinberg mask itself beside a diffusion in linear light written here).
"""

import math
import re
import shutil
import warnings

import numpy as np
import pytest

from tolvik.image import convert, dither, srgb
from tolvik.ops import Ops
from tolvik.ops.assembly.raster import raster
from tolvik.ops.convert import GcodeDialectSpec
from tolvik.ops.part import Part

from tests import rs274

pytestmark = pytest.mark.skipif(shutil.which("rs274") is None, reason="LinuxCNC's rs274 is not installed")

MAX_S = 1000.0
DIALECT = GcodeDialectSpec(laser_on="M4 S{power:.0f}", laser_off="M5", preamble=["G21", "G90"],
                           postscript=["M5", "M2"])
INCH_DIALECT = GcodeDialectSpec(laser_on="M4 S{power:.0f}", laser_off="M5", preamble=["G20", "G90"],
                                postscript=["M5", "M2"])
INCHES = {"unit_scale": 1 / 25.4}  # the interpreter reports inches to 4 decimals: 2.5 um
_CALL = re.compile(r"N\.+\s+([A-Z_]+)\((.*)\)")


def lit_feeds(canon):
    """(x0, y0, x1, y1, S) of every feed move the interpreter made with the laser on."""
    x = y = s = 0.0
    on, out = False, []
    for line in canon.splitlines():
        m = _CALL.search(line)
        if not m:
            continue
        name, args = m.groups()
        if name == "SET_SPINDLE_SPEED":
            s = float(args.split(",")[1])
        elif name.startswith("START_SPINDLE"):
            on = True
        elif name == "STOP_SPINDLE_TURNING":
            on = False
        elif name in ("STRAIGHT_FEED", "STRAIGHT_TRAVERSE"):
            nx, ny = (float(v) for v in args.split(",")[:2])
            assert not (on and name == "STRAIGHT_TRAVERSE"), "a travel with the laser on"
            if name == "STRAIGHT_FEED" and on and s > 0:
                out.append((x, y, nx, ny, s))
            x, y = nx, ny
    return out


def replayed(ops, placement=(0.0, 0.0, 0.0), bidir_mm=0.0, context=None, overscan_mm=1.0):
    """The job's lit feeds in the raster's own millimetres: the scan offset (of the passes that ran towards -X)
    and the placement (a turn about the origin, then a move) undone."""
    angle, tx, ty = placement
    placed = ops.copy()
    placed.rotate(angle, 0.0, 0.0)
    placed.translate(tx, ty, 0.0)
    job = Ops()
    job.job_start()
    job.set_rapid_rate(6000)
    job.set_feed_rate(3000)
    job.extend(placed)
    job.apply_overscan(overscan_mm)
    job.apply_bidir_scan_offset(bidir_mm)
    job.job_end()
    context = {"heads": [{"uid": "laser", "tool_number": 0, "max_power": MAX_S}], "default_head_uid": "laser",
               "has_z_axis": False, **(context or {})}
    inches = context.get("unit_scale", 1.0) != 1.0
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        text = job.to_gcode(INCH_DIALECT if inches else DIALECT, context)["text"]
    res = rs274.replay(text, timeout=300)
    assert res.ended, res.summary()
    c, s = math.cos(math.radians(angle)), math.sin(math.radians(angle))
    feeds = []
    for x0, y0, x1, y1, power in lit_feeds(res.canon):
        if inches:
            x0, y0, x1, y1 = (v * 25.4 for v in (x0, y0, x1, y1))
        if x1 < x0 - 1e-9:
            x0, x1 = x0 - bidir_mm, x1 - bidir_mm
        (x0, y0), (x1, y1) = [((x - tx) * c + (y - ty) * s, (y - ty) * c - (x - tx) * s)
                              for x, y in ((x0, y0), (x1, y1))]
        feeds.append((x0, y0, x1, y1, round(power / MAX_S * 255)))
    return feeds


def burned_pixels(feeds, shape, ppm, along):
    """The power byte burned on each pixel by feeds along the pixel rows ("x") or columns ("y"): a feed marks the
    pixels whose centres it passes over in the row or column it lies in (on a row's top edge: that row)."""
    h, w = shape
    out = np.zeros(shape, np.int32)
    for x0, y0, x1, y1, b in feeds:
        (u0, v0), (u1, v1) = [(x * ppm[0], h - y * ppm[1]) for x, y in ((x0, y0), (x1, y1))]
        if along == "y":
            (u0, v0), (u1, v1) = (v0, u0), (v1, u1)
        # The rounding of the written numbers tilts a turned line by a quarter pixel at most.
        assert abs(v1 - v0) < 0.3, "a lit feed across the scan direction"
        lo, hi = sorted((u0, u1))
        at = np.arange(math.ceil(lo - 0.4), math.floor(hi - 0.6) + 1)
        line = np.full(len(at), math.floor((v0 + v1) / 2 + 0.1))
        rows, cols = (line, at) if along == "x" else (at, line)
        inside = (rows >= 0) & (rows < h) & (cols >= 0) & (cols < w)
        assert inside.all(), "a burn outside the image"
        out[rows, cols] = np.maximum(out[rows, cols], b)
    return out


def part_with(image, ppm):
    part = Part(size_mm=(image.shape[1] / ppm[0], image.shape[0] / ppm[1]), pixels_per_mm=ppm)
    part.image = image
    return part


def gradient(h, w):
    return np.round(np.linspace(0, 255, w))[None, :].repeat(h, 0).astype(np.uint8)


def one_pixel_lines(h, w):
    g = np.full((h, w), 255, np.uint8)
    g[h // 2, :] = 0
    g[:, w // 2] = 40
    g[0, 0] = g[h - 1, w - 1] = 0
    return g


def checkerboard(h, w):
    return (np.add.outer(np.arange(h), np.arange(w)) % 2 * 255).astype(np.uint8)


def noise(h, w):
    return np.random.default_rng(3).integers(0, 256, (h, w)).astype(np.uint8)


def transparent_picture():
    """A straight-alpha RGBA picture (as a PNG decoder gives it) with fully and half transparent pixels, handed to
    the converter as premultiplied BGRA, as a host does."""
    h, w = 9, 14
    rgba = np.zeros((h, w, 4), np.uint8)
    rgba[..., 0] = np.linspace(0, 255, w)[None, :]
    rgba[..., 1] = np.linspace(255, 0, h)[:, None]
    rgba[..., 2] = 90
    rgba[..., 3] = 255
    rgba[2:5, 3:9, 3] = 0
    rgba[6:, :4, 3] = 128
    a = rgba[..., 3:4].astype(np.float64) / 255.0
    bgra = np.concatenate([np.round(rgba[..., 2::-1] * a), rgba[..., 3:4]], axis=2).astype(np.uint8)
    return convert.rgba_to_grayscale(bgra.reshape(-1), w, h, w)


# (case, image, pixels per mm, scan angle, scan mode, line offset in intervals, placement, scan offset, context)
POWER_CASES = [
    ("gradient", gradient(8, 17), (10.0, 10.0), 0.0, "full_sweep", 0.0, (0.0, 0.0, 0.0), 0.15, {}),
    ("gradient one row", gradient(1, 13), (10.0, 10.0), 0.0, "segmented", 0.5, (-17.0, 3.3, 120.0), -0.1, {}),
    ("gray column", np.full((13, 1), 100, np.uint8), (10.0, 10.0), 90.0, "full_sweep", 0.0, (30.0, 50.0, 20.0), 0.0,
     {}),
    ("one pixel", np.zeros((1, 1), np.uint8), (10.0, 10.0), 0.0, "segmented", 0.0, (0.0, 0.0, 0.0), 0.2, {}),
    ("one-pixel lines", one_pixel_lines(9, 11), (10.0, 10.0), 0.0, "segmented", 0.3, (30.0, 50.0, 20.0), 0.0, {}),
    ("one-pixel lines across", one_pixel_lines(9, 11), (10.0, 5.0), 90.0, "full_sweep", 0.0, (90.0, 5.0, 5.0), 0.2,
     {}),
    ("checkerboard", checkerboard(6, 7), (10.0, 10.0), 90.0, "full_sweep", 0.0, (0.0, 0.0, 0.0), 0.15, {}),
    ("checkerboard turned", checkerboard(6, 7), (10.0, 10.0), 0.0, "full_sweep", 0.0, (90.0, 5.0, 5.0), 0.2, {}),
    # pixels a written unit (3 decimals) long
    ("1000 px/mm", noise(12, 17), (1000.0, 1000.0), 0.0, "segmented", 0.5, (30.0, 500.0, 20.0), 0.0015, {}),
    ("1000 px/mm across", noise(12, 17), (1000.0, 1000.0), 90.0, "full_sweep", 0.0, (0.0, 0.0, 0.0), 0.0015, {}),
    ("1000 px/mm turned", noise(12, 17), (1000.0, 1000.0), 0.0, "segmented", 0.0, (37.0, 12.3456, 6.7891), 0.0, {}),
    ("10 px/mm in inches", noise(12, 17), (10.0, 10.0), 0.0, "full_sweep", 0.0, (0.0, 0.0, 0.0), 0.15, INCHES),
    ("40 px/mm in inches", noise(12, 17), (40.0, 40.0), 0.0, "segmented", 0.5, (37.0, 12.3456, 6.7891), 0.0,
     INCHES),
]


@pytest.mark.parametrize("case, gray, ppm, angle, scan_mode, phase, placement, bidir_mm, context", POWER_CASES,
                         ids=[c[0] for c in POWER_CASES])
def test_power_modulated_burn_replayed(case, gray, ppm, angle, scan_mode, phase, placement, bidir_mm, context):
    across, along = (1 / ppm[1], 1 / ppm[0]) if angle == 0 else (1 / ppm[0], 1 / ppm[1])
    res = raster(part_with(gray, ppm), alpha=np.full(gray.shape, 255, np.uint8), mode="power_modulated",
                 line_interval_mm=across, sample_interval_mm=along, step_power=1.0, num_power_levels=256,
                 angle=angle, scan_mode=scan_mode, offset_x_mm=phase * across, offset_y_mm=phase * across)
    feeds = replayed(res.ops, placement, bidir_mm, context, overscan_mm=10 * along)
    burned = burned_pixels(feeds, gray.shape, ppm, "x" if angle == 0 else "y")
    wrong = np.argwhere(burned != 255 - gray.astype(np.int32))
    assert len(wrong) == 0, f"{len(wrong)} pixels at the wrong power, first {wrong[:4].tolist()}"


def test_transparent_picture_burns_only_where_opaque():
    gray, alpha = transparent_picture()
    opaque = alpha > 0
    assert (~opaque).sum() == 18 and gray.min() < 100 < gray.max()
    res = raster(part_with(gray, (10.0, 10.0)), alpha=np.where(opaque, 255, 0).astype(np.uint8),
                 mode="power_modulated", line_interval_mm=0.1, sample_interval_mm=0.1, step_power=1.0,
                 num_power_levels=256, scan_mode="full_sweep")
    burned = burned_pixels(replayed(res.ops, (12.0, 40.0, 7.0), 0.1), gray.shape, (10.0, 10.0), "x")
    assert np.array_equal(burned, np.where(opaque, 255 - gray.astype(np.int32), 0))


def floyd_steinberg(gray):
    """Error diffusion in linear light, rows left to right, threshold 0.5, float32 throughout: 1 where dark."""
    v = srgb.srgb_to_linear(np.arange(256, dtype=np.uint8)).astype(np.float32)[gray]
    h, w = v.shape
    for y in range(h):
        for x in range(w):
            old = v[y, x]
            new = np.float32(0.0 if old < 0.5 else 1.0)
            v[y, x] = new
            err = np.float32(old - new)
            for dx, dy, k in ((1, 0, 7), (-1, 1, 3), (0, 1, 5), (1, 1, 1)):
                if 0 <= x + dx < w and y + dy < h:
                    v[y + dy, x + dx] += np.float32(err * np.float32(k)) * np.float32(0.0625)
    return (v < 0.5).astype(np.uint8)


@pytest.mark.parametrize("gray, ppm, angle, placement, bidir_mm", [
    (gradient(12, 23), (10.0, 10.0), 0.0, (0.0, 0.0, 0.0), 0.2),
    (np.full((7, 9), 128, np.uint8), (10.0, 10.0), 90.0, (30.0, 50.0, 20.0), 0.2),
    (gradient(1, 31), (254.0, 254.0), 0.0, (0.0, 0.0, 0.0), 0.002),
    (gradient(1, 31).T.copy(), (10.0, 10.0), 90.0, (90.0, 5.0, 5.0), 0.15),
], ids=["gradient", "mid gray across", "one row at 254 px/mm", "one column"])
def test_dithered_burn_replayed(gray, ppm, angle, placement, bidir_mm):
    mask = dither.apply_floyd_steinberg_dither(gray, False)
    assert np.array_equal(mask, floyd_steinberg(gray))
    across = 1 / ppm[1] if angle == 0 else 1 / ppm[0]
    res = raster(part_with(mask, ppm), mode="dither", step_power=1.0, line_interval_mm=across, angle=angle,
                 scan_mode="segmented")
    burned = burned_pixels(replayed(res.ops, placement, bidir_mm), mask.shape, ppm,
                           "x" if angle == 0 else "y")
    assert np.array_equal(burned, mask.astype(np.int32) * 255)


@pytest.mark.parametrize("angle", [30.0, 60.0, 135.0, 160.0, -30.0])
def test_slanted_scan_lines_burn_over_their_pixels(angle):
    # A slanted line carries the bytes of the pixels nearest to it: the burn of a filled bar is centred on the
    # bar. Picking the pixels whose corners lay nearest put it half a pixel off across the lines (0.7 px at
    # 135 degrees).
    mask = np.zeros((30, 50), np.uint8)
    mask[8:24, 6:43] = 1
    res = raster(part_with(mask, (10.0, 10.0)), mode="dither", step_power=1.0, line_interval_mm=0.1, angle=angle)
    feeds = np.array(replayed(res.ops, (20.0, 5.0, 5.0), 0.1))[:, :4] * 10.0
    length = np.hypot(feeds[:, 2] - feeds[:, 0], feeds[:, 3] - feeds[:, 1])
    mid_x = (feeds[:, 0] + feeds[:, 2]) / 2
    mid_y = 30 - (feeds[:, 1] + feeds[:, 3]) / 2
    rows, cols = np.nonzero(mask)
    shift = np.hypot(np.average(mid_x, weights=length) - cols.mean() - 0.5,
                     np.average(mid_y, weights=length) - rows.mean() - 0.5)
    assert shift < 0.2
    assert length.sum() == pytest.approx(mask.sum(), rel=0.03)

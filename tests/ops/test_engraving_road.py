"""The engraving road a laser host runs, judged from the program itself.

A photograph-like image (a gradient with fine lines) is dithered or kept gray,
rastered, given overscan and encoded for a laser controller without Z; the
engraving is then rebuilt from the G-code's own moves and power words and
compared with the mask (or the power per pixel) pixel for pixel. Where
LinuxCNC's ``rs274`` is installed the program is replayed to its end.
"""

import math
import re
import shutil
import warnings

import numpy as np
import pytest
import shapely
from shapely.geometry import Polygon

from tolvik.geo.shape.text import FontConfig, text_to_geometry
from tolvik.image import dither
from tolvik.ops import Ops
from tolvik.ops.assembly.raster import raster
from tolvik.ops.convert import GcodeDialectSpec
from tolvik.ops.part import Part

from tests import rs274

PPM = 10.0  # px/mm: one scan line per pixel row at a 0.1 mm interval
W, H = 96, 64
MAX_S = 1000.0
FEED, RAPID = 3000, 6000
LASER_DIALECT = GcodeDialectSpec(laser_on="M4 S{power:.0f}", laser_off="M5", preamble=["G21", "G90"],
                                 postscript=["M5", "M2"])
CONTEXT = {"heads": [{"uid": "laser", "tool_number": 0, "max_power": MAX_S}], "default_head_uid": "laser",
           "has_z_axis": False}


def photograph():
    """A horizontal gradient over a soft vertical wave, crossed by one-pixel lines."""
    y, x = np.mgrid[0:H, 0:W]
    g = 255.0 * x / (W - 1) * (0.75 + 0.25 * np.cos(y / 5.0))
    g[7, :] = 0  # a one-row dark line
    g[H - 9, 10:80] = 30
    g[:, 40] = 0  # a one-column line
    g[np.abs(x - y - 10) < 1] = 10  # a diagonal
    g[20:23, 60:90] = 255  # a white bar in the dark half
    return np.clip(g, 0, 255).astype(np.uint8)


def bayer(n):
    m = np.array([[0]])
    while m.shape[0] < n:
        m = np.block([[4 * m, 4 * m + 2], [4 * m + 3, 4 * m + 1]])
    return m


DITHERS = {
    "floyd_steinberg": lambda g: dither.apply_floyd_steinberg_dither(g, False),
    "bayer2": lambda g: dither.apply_bayer_dither(g, bayer(2), False),
    "bayer4": lambda g: dither.apply_bayer_dither(g, bayer(4), False),
    "bayer8_cells": lambda g: dither.apply_bayer_dither(g, bayer(8), False, 2),
    "min_run": lambda g: dither.apply_minimum_run_length(dither.apply_floyd_steinberg_dither(g, False), 2),
}

_WORD = re.compile(r"([A-Z])(-?[0-9.]+)")


class Program:
    """The moves of a G-code program as a controller runs them."""

    def __init__(self, text):
        self.text = text
        self.burns = []  # (x0, y0, x1, y1, S) of every lit cut
        self.feed_s = self.travel_s = 0.0
        self.lit_travel = 0
        x = y = 0.0
        s, on, feed = 0.0, False, 0.0
        for line in text.splitlines():
            words = dict(_WORD.findall(line))
            if words.get("M") == "4":
                on, s = True, float(words.get("S", s))
                continue
            if words.get("M") in ("5", "2"):
                on = False
                continue
            g = words.get("G")
            if g not in ("0", "1"):
                continue
            feed = float(words.get("F", feed))
            s = float(words.get("S", s)) if g == "1" else s
            nx, ny = float(words.get("X", x)), float(words.get("Y", y))
            length = math.hypot(nx - x, ny - y)
            if g == "0":
                self.lit_travel += on
                self.travel_s += length / RAPID * 60.0
            else:
                self.feed_s += length / feed * 60.0 if length else 0.0
                if on and s > 0:
                    self.burns.append((x, y, nx, ny, s))
            x, y = nx, ny

    def engraving(self, shape=(H, W), ppm=(PPM, PPM)):
        """The power byte burned on each pixel, rebuilt from the lit cuts (along pixel rows or columns).
        Pixel k spans [k, k + 1) in image units, y down; a cut marks the pixels whose centres it passes over
        in the row or column it lies in."""
        h, w = shape
        px, py = ppm
        out = np.zeros((h, w), np.int32)
        outside = 0
        for x0, y0, x1, y1, s in self.burns:
            if abs(y1 - y0) < 1e-9:
                cols = _crossed(x0 * px, x1 * px)
                rows = np.full(len(cols), math.floor((h / py - y0) * py + 1e-6))
            else:
                assert abs(x1 - x0) < 1e-9, "a scan cut along neither a pixel row nor a column"
                rows = _crossed((h / py - y0) * py, (h / py - y1) * py)
                cols = np.full(len(rows), math.floor(x0 * px + 1e-6))
            ok = (rows >= 0) & (rows < h) & (cols >= 0) & (cols < w)
            outside += int(np.count_nonzero(~ok))
            out[rows[ok], cols[ok]] = np.maximum(out[rows[ok], cols[ok]], round(s / MAX_S * 255))
        return out, outside


def _crossed(a, b):
    """The pixel indices whose centres lie strictly between two positions in pixel units."""
    lo, hi = sorted((a, b))
    return np.arange(math.ceil(lo - 0.5 + 1e-6), math.floor(hi - 0.5 - 1e-6) + 1)


def encode(ops, overscan_mm=2.0, bidirectional=False):
    job = Ops()
    job.job_start()
    job.set_rapid_rate(RAPID)
    job.set_feed_rate(FEED)
    job.extend(ops)
    job.apply_overscan(overscan_mm)
    if bidirectional:
        job.optimize_travel(allow_flip=True)
    job.job_end()
    with warnings.catch_warnings():
        warnings.simplefilter("error")  # a sound job encodes without a warning
        text = job.to_gcode(LASER_DIALECT, CONTEXT)["text"]
    return job, Program(text)


def part_with(image, ppm=(PPM, PPM)):
    part = Part(size_mm=(image.shape[1] / ppm[0], image.shape[0] / ppm[1]), pixels_per_mm=ppm)
    part.image = image
    return part


def check_program(job, program):
    assert program.lit_travel == 0, "the laser is on during a travel"
    assert not re.search(r"Z|nan|inf", program.text, re.I), "a Z word or a non-finite number"
    # The estimate is the moves' own time: XY length over the feed, travel at the rapid rate.
    assert job.estimate_time(FEED, RAPID, 0.0) == pytest.approx(program.feed_s + program.travel_s, rel=1e-9)
    if shutil.which("rs274"):
        replay(program.text)


def replay(text):
    res = rs274.replay(text, timeout=300)
    assert res.ended, res.summary()


# Lines on the pixel rows' edges (offset 0) and through their centres (half the interval).
LINES = pytest.mark.parametrize("scan_mode, offset_y_mm", [
    ("segmented", 0.0), ("segmented", 0.05), ("full_sweep", 0.0), ("full_sweep", 0.05)])


@LINES
@pytest.mark.parametrize("name", sorted(DITHERS))
def test_dithered_engraving_burns_the_mask(name, scan_mode, offset_y_mm):
    mask = DITHERS[name](photograph())
    assert 0.1 < mask.mean() < 0.9
    res = raster(part_with(mask), mode="dither", step_power=1.0, line_interval_mm=0.1, scan_mode=scan_mode,
                 offset_y_mm=offset_y_mm)
    job, program = encode(res.ops)
    burned, outside = program.engraving()
    assert outside == 0
    assert np.array_equal(burned > 0, mask == 1), f"{np.count_nonzero((burned > 0) != (mask == 1))} pixels differ"
    assert set(np.unique(burned)) <= {0, 255}
    check_program(job, program)


@LINES
def test_power_modulated_engraving_burns_each_pixel_at_its_power(scan_mode, offset_y_mm):
    gray = photograph()
    res = raster(part_with(gray), alpha=np.full(gray.shape, 255, np.uint8), mode="power_modulated",
                 line_interval_mm=0.1, sample_interval_mm=0.1, min_power=0.0, max_power=1.0, step_power=1.0,
                 num_power_levels=256, scan_mode=scan_mode, offset_y_mm=offset_y_mm)
    job, program = encode(res.ops)
    burned, outside = program.engraving()
    assert outside == 0
    want = 255 - gray.astype(np.int32)  # black burns at full power, white not at all
    wrong = burned != want
    assert not wrong.any(), f"{np.count_nonzero(wrong)} pixels at the wrong power, worst {np.abs(burned - want).max()}"
    check_program(job, program)


def drawing():
    """Line art on white: lone dots, one-pixel lines, glyphs of the system font and a gradient band."""
    h, w = 40, 90
    g = np.full((h, w), 255.0)
    g[34:40, :] = 255.0 * np.arange(w) / (w - 1)
    g[3, 5:60] = 0  # a one-pixel row
    g[2:28, 70] = 40  # a one-pixel column
    g[[5, 9, 14, 20], [80, 84, 76, 88]] = 0  # lone dots
    g[25, 89] = 0  # a lone dot in the last column
    glyphs = Polygon()
    for ring in text_to_geometry("B8e", FontConfig("DejaVu Sans", 14.0)).to_polygons(0.01):
        glyphs = glyphs.symmetric_difference(Polygon(np.asarray(ring) + (0.5, 1.8)))
    y, x = np.mgrid[0:h, 0:w]
    inside = shapely.contains_xy(glyphs, (x + 0.5) / 10.0, (h - y - 0.5) / 5.0)
    g[inside & (y < 33)] = 0
    return np.clip(g, 0, 255).astype(np.uint8)


# A lone pixel at full power on white was lost in power modulation. Non-square pixels (10 x 5 per mm),
# lines along the rows and along the columns, overscan and a bidirectional reorder.
@pytest.mark.parametrize("mode", ["power_modulated", *sorted(DITHERS)])
@pytest.mark.parametrize("scan_mode", ["segmented", "full_sweep"])
@pytest.mark.parametrize("angle", [0.0, 90.0])
def test_line_art_at_non_square_density(mode, scan_mode, angle):
    ppm = (10.0, 5.0)
    gray = drawing()
    across, along = (1 / ppm[1], 1 / ppm[0]) if angle == 0 else (1 / ppm[0], 1 / ppm[1])
    if mode == "power_modulated":
        want = 255 - gray.astype(np.int32)
        res = raster(part_with(gray, ppm), alpha=np.full(gray.shape, 255, np.uint8), mode=mode,
                     line_interval_mm=across, sample_interval_mm=along, step_power=1.0, num_power_levels=256,
                     scan_mode=scan_mode, angle=angle)
    else:
        mask = DITHERS[mode](gray)
        want = np.where(mask == 1, 255, 0)
        res = raster(part_with(mask, ppm), mode="dither", step_power=1.0, line_interval_mm=across,
                     scan_mode=scan_mode, angle=angle)
    job, program = encode(res.ops, bidirectional=True)
    burned, outside = program.engraving(gray.shape, ppm)
    assert outside == 0
    wrong = np.argwhere(burned != want)
    assert len(wrong) == 0, f"{len(wrong)} pixels at the wrong power, first {wrong[:4].tolist()}"
    check_program(job, program)

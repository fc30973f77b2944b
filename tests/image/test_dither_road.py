"""The photo-engraving road judged from outside: a picture (straight-alpha RGBA, as a decoder gives it) goes to
grayscale, through auto levels, and is dithered.

Judges written here from the stated arithmetic, not from this code: sRGB tables built with numpy in float32, an
error diffusion in linear light and the recursive Bayer index matrices. The tone of a dithered bitmap (the share
of pixels left light over 8 x 8 blocks) is compared with the input tone in the space each method works in:
linear light for the error diffusion, sRGB codes for the ordered dither; Pillow's Floyd-Steinberg, which diffuses
codes, is the peer. One picture is taken through the raster assembler to G-code and replayed by LinuxCNC.
"""

import shutil

import numpy as np
import pytest

from tolvik.image import convert, dither, grayscale

f32 = np.float32

_s = np.arange(256, dtype=f32) / f32(255)
LIN = np.where(_s > f32(0.04045), np.power((_s + f32(0.055)) / f32(1.055), f32(2.4), dtype=f32),
               _s / f32(12.92)).astype(f32)
_l = np.arange(32768, dtype=f32) * f32(1 / 32768)
_v = np.where(_l > f32(0.0031308), f32(1.055) * np.power(_l, f32(0.41666666), dtype=f32) - f32(0.055),
              _l * f32(12.92)).astype(f32)
ENC = np.append(np.clip(np.floor(_v * f32(255) + f32(0.5)), 0, 255), 255).astype(np.uint8)


def error_diffusion(gray, invert=False):
    """Rows top to bottom, each left to right; threshold 0.5 in linear light; 7, 3, 5, 1 sixteenths to the right,
    below-left, below and below-right, each share err * k then / 16, shares off the image dropped."""
    v = LIN[gray].copy()
    h, w = v.shape
    for y in range(h):
        for x in range(w):
            old = v[y, x]
            v[y, x] = new = f32(0.0) if old < f32(0.5) else f32(1.0)
            err = f32(old - new)
            for dx, dy, k in ((1, 0, 7), (-1, 1, 3), (0, 1, 5), (1, 1, 1)):
                if 0 <= x + dx < w and y + dy < h:
                    v[y + dy, x + dx] += f32(err * f32(k)) * f32(0.0625)
    return ((v >= 0.5) if invert else (v < 0.5)).astype(np.uint8)


def bayer_index(n):
    m = np.zeros((1, 1), np.int64)
    while len(m) < n:
        m = np.block([[4 * m, 4 * m + 2], [4 * m + 3, 4 * m + 1]])
    return m


def ordered(gray, m, invert, cell):
    n = len(m)
    rows, cols = (np.arange(gray.shape[0]) // cell) % n, (np.arange(gray.shape[1]) // cell) % n
    t = m.astype(f32)[rows[:, None], cols[None, :]] * (f32(255) / f32(n * n))
    return ((gray > t) if invert else (gray <= t)).astype(np.uint8)


@pytest.mark.parametrize("shape", [(16, 16), (16, 17), (7, 13), (1, 16), (16, 1), (1, 1)])
@pytest.mark.parametrize("low, high", [(0, 256), (118, 140)])
def test_error_diffusion_matches_reference(shape, low, high):
    rng = np.random.default_rng(shape[0] * 100 + shape[1] + low)
    for _ in range(3):
        gray = rng.integers(low, high, shape).astype(np.uint8)
        for invert in (False, True):
            assert np.array_equal(dither.apply_floyd_steinberg_dither(gray, invert), error_diffusion(gray, invert))


@pytest.mark.parametrize("n", [2, 4, 8, 16])
def test_ordered_dither_matches_definition(n):
    m = bayer_index(n)
    gray = np.random.default_rng(n).integers(0, 256, (37, 29)).astype(np.uint8)
    for cell in (1, 3):
        for invert in (False, True):
            assert np.array_equal(dither.apply_bayer_dither(gray, m, invert, cell), ordered(gray, m, invert, cell))
    # A uniform tile burns exactly the entries whose threshold the code does not exceed.
    codes = np.repeat(np.arange(256, dtype=np.uint8), n)[:, None].repeat(n, 1)
    burned = dither.apply_bayer_dither(codes, m, False).reshape(256, n, n).sum(axis=(1, 2))
    thresholds = m.astype(f32).ravel() * (f32(255) / f32(n * n))
    assert burned.tolist() == [int((f32(c) <= thresholds).sum()) for c in range(256)]


def _picture(kind, h=128, w=160):
    """Straight-alpha RGBA and its premultiplied BGRA form."""
    yy, xx = np.mgrid[0:h, 0:w].astype(np.float64)
    if kind == "ramp":
        tone = np.broadcast_to(xx / (w - 1), (h, w))
    elif kind == "radial":
        tone = np.clip(np.hypot(xx - w / 2, yy - h / 2) / np.hypot(w / 2, h / 2), 0, 1)
    else:  # smooth blobs, face-like
        g = sum(a * np.exp(-((xx - cx) ** 2 + (yy - cy) ** 2) / (2 * s * s))
                for cx, cy, s, a in [(50, 50, 25, 0.8), (110, 60, 20, 0.6), (80, 100, 35, 0.7)])
        tone = 1 - np.clip(g, 0, 1)
    rgba = np.zeros((h, w, 4), np.uint8)
    rgba[..., 0] = np.round(tone * 255)
    rgba[..., 1] = np.round(tone * 230 + 10)
    rgba[..., 2] = np.round(tone * 200 + 30)
    rgba[..., 3] = 255
    rgba[: h // 8, :, 3] = 0  # a transparent band
    a = rgba[..., 3:] / 255.0
    bgra = np.concatenate([np.round(rgba[..., 2::-1] * a), rgba[..., 3:]], axis=2).astype(np.uint8)
    return rgba, bgra


def _blocks(a, b=8):
    h, w = a.shape[0] // b * b, a.shape[1] // b * b
    return a[:h, :w].reshape(h // b, b, w // b, b).mean(axis=(1, 3))


def _tone_error(light_share, tone):
    e = _blocks(light_share) - _blocks(tone)
    return np.abs(e).max(), np.sqrt((e ** 2).mean())


def _prepared(kind):
    rgba, bgra = _picture(kind)
    h, w = rgba.shape[:2]
    gray, alpha = convert.rgba_to_grayscale(bgra.reshape(-1), w, h, w)
    black, white = grayscale.compute_auto_levels(gray, 1.0)
    return grayscale.normalize_grayscale(gray, black, white), alpha


@pytest.mark.parametrize("kind", ["ramp", "radial", "blobs"])
def test_photo_road_keeps_tone(kind):
    gray, alpha = _prepared(kind)
    assert gray.min() == 0 and gray.max() == 255  # the levels stretched the range
    opaque = alpha > 0
    assert (gray[~opaque] == 255).all()  # composited on white
    fs = dither.apply_floyd_steinberg_dither(gray, False)
    assert fs[~opaque].sum() == 0  # nothing burned where the picture is transparent
    worst, rms = _tone_error(1.0 - fs, LIN[gray].astype(np.float64))
    assert worst < 0.06 and rms < 0.02
    bayer = dither.apply_bayer_dither(gray, bayer_index(8), False)
    worst, rms = _tone_error(1.0 - bayer, gray / 255.0)
    assert worst < 0.06 and rms < 0.02


def test_error_diffusion_tone_beside_pillow():
    image = pytest.importorskip("PIL.Image")
    gray, _ = _prepared("blobs")
    ours = _tone_error(1.0 - dither.apply_floyd_steinberg_dither(gray, False), LIN[gray].astype(np.float64))
    peer = np.asarray(image.fromarray(gray).convert("1")) > 0
    theirs = _tone_error(peer.astype(np.float64), gray / 255.0)
    assert ours[0] < 1.5 * theirs[0] + 0.01 and ours[1] < 1.5 * theirs[1] + 0.005


def test_no_mirroring_or_transposition():
    gray = np.full((40, 60), 255, np.uint8)
    gray[:10, :15] = 0
    gray[30:, 52:] = 0
    expected = (gray < 128).astype(np.uint8)
    assert np.array_equal(dither.apply_floyd_steinberg_dither(gray, False), expected)
    assert np.array_equal(dither.apply_bayer_dither(gray, bayer_index(4), False), expected)


_GRAY = np.random.default_rng(9).integers(0, 256, (6, 10)).astype(np.uint8)


@pytest.mark.parametrize("image", [_GRAY.astype(np.uint16), _GRAY.astype(">u2"), _GRAY.astype(np.int64),
                                   np.asfortranarray(_GRAY), _GRAY.repeat(2, 1)[:, ::-2][:, ::-1]],
                         ids=["uint16", "big-endian uint16", "int64", "column-major", "strided view"])
def test_other_layouts_read_as_their_values(image):
    assert np.array_equal(dither.apply_floyd_steinberg_dither(image, False),
                          dither.apply_floyd_steinberg_dither(_GRAY, False))


def test_sixteen_bit_codes_above_a_byte_are_refused():
    with pytest.raises(OverflowError):
        dither.apply_floyd_steinberg_dither(np.full((2, 2), 65535, np.uint16), False)


@pytest.mark.skipif(shutil.which("rs274") is None, reason="LinuxCNC's rs274 is not installed")
def test_dithered_photo_burns_its_tone():
    from tests.ops.test_engraving_replay import burned_pixels, part_with, replayed
    from tolvik.ops.assembly.raster import raster

    gray, _ = _prepared("blobs")
    gray = gray[16:80:2, 8:136:2].copy()  # 32 x 64, opaque
    mask = dither.apply_floyd_steinberg_dither(gray, False)
    res = raster(part_with(mask, (10.0, 10.0)), mode="dither", step_power=1.0, line_interval_mm=0.1,
                 scan_mode="segmented")
    burned = burned_pixels(replayed(res.ops, (12.0, 30.0, 0.0), 0.1), mask.shape, (10.0, 10.0), "x")
    assert np.array_equal(burned, mask.astype(np.int32) * 255)
    worst, _ = _tone_error(1.0 - burned / 255.0, LIN[gray].astype(np.float64))
    assert worst < 0.08

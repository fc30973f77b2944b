import os
import re
import subprocess
import sys

import numpy as np
import pytest

from tolvik.ops.assembly import Assembler, AssemblyResult
from tolvik.ops.assembly.raster import RasterSpec, raster
from tolvik.ops.part import Part
from tolvik.ops.part.image_source import VipsChunkSource

ROW = "OPS_SECTION_START"


def part(img, ppm=(1.0, 1.0)):
    img = np.asarray(img, np.uint8)
    p = Part(size_mm=(img.shape[1] / ppm[0], img.shape[0] / ppm[1]), pixels_per_mm=ppm)
    p.image = img
    return p


def commands(result):
    return result.ops.to_dict()["commands"]


def sections(result):
    """(raster mode, commands inside) per section, in order."""
    out, cur = [], None
    for c in commands(result):
        if c["type"] == "OPS_SECTION_START":
            assert c["section_type"] == "RASTER_FILL" and c["workpiece_uid"] == "raster"
            cur = (c["raster_mode"], [])
        elif c["type"] == "OPS_SECTION_END":
            assert c["raster_mode"] == cur[0]
            out.append(cur)
            cur = None
        else:
            cur[1].append(c)
    assert cur is None
    return out


@pytest.fixture
def stripe():
    img = np.zeros((3, 3), np.uint8)
    img[1, :] = 255
    return part(img)


@pytest.mark.parametrize(
    "mode,raster_mode", [("mask_scan", "CONSTANT_POWER"), ("dither", "DITHER"), ("power_modulated", "VARIABLE_POWER")]
)
def test_mode_sections(stripe, mode, raster_mode):
    r = raster(stripe, mode=mode, line_interval_mm=1.0)
    assert isinstance(r, AssemblyResult)
    assert [m for m, _ in sections(r)] == [raster_mode]
    assert tuple(r.start.pos) == (0.0, 0.0, 0.0) and tuple(r.end.pos) == (0.0, 0.0, 0.0)


def test_mask_scan_default_step_power_byte(stripe):
    (_, body), = sections(raster(stripe, mode="mask_scan", line_interval_mm=1.0))
    assert body[1]["power_values"] == [26, 26, 26]  # 0.1 * 255 = 25.5, halves away from zero


@pytest.mark.parametrize("cross_hatch,count", [(False, 1), (True, 2)])
def test_blank_image_gives_empty_sections(cross_hatch, count):
    # Blank: nothing set for a mask, all white for depth passes.
    mask, white = part(np.zeros((4, 4))), part(np.full((4, 4), 255))
    assert sections(raster(mask, mode="mask_scan", cross_hatch=cross_hatch)) == [("CONSTANT_POWER", [])] * count
    assert commands(raster(white, mode="multi_pass", cross_hatch=cross_hatch)) == []


def test_cross_hatch_angles():
    img = np.zeros((40, 40), np.uint8)
    img[10:30, 10:30] = 1
    r = raster(part(img), mode="mask_scan", angle=30.0, cross_hatch=True, line_interval_mm=2.0)
    secs = sections(r)
    assert [m for m, _ in secs] == ["CONSTANT_POWER", "CONSTANT_POWER"]
    for (_, body), angle in zip(secs, (30.0, 120.0)):
        (x0, y0, _), (x1, y1, _) = body[0]["end"], body[1]["end"]
        # Angles are in image coordinates (y down).
        assert -np.degrees(np.arctan2(y1 - y0, x1 - x0)) % 180 == pytest.approx(angle)


def depth_image():
    img = np.full((12, 12), 255, np.uint8)
    img[2:10, 2:10] = 170  # level 1 of 3
    img[4:8, 4:8] = 85  # level 2
    img[5:7, 5:7] = 0  # level 3
    return part(img)


def section_zs(result):
    return [sorted({c["end"][2] for c in body}) for _, body in sections(result)]


def test_multi_pass_levels_form_sections():
    r = raster(depth_image(), mode="multi_pass", num_depth_levels=3, z_step_down=0.2, line_interval_mm=1.0)
    assert section_zs(r) == [[0.0], [-0.2], [pytest.approx(-0.4)]]
    flat = raster(depth_image(), mode="multi_pass", num_depth_levels=3, z_step_down=0.0, line_interval_mm=1.0)
    assert len(sections(flat)) == 1


@pytest.mark.parametrize("z_step_down", [0.0, 0.2])
def test_multi_pass_cross_hatch_interleaves_levels(z_step_down):
    r = raster(depth_image(), mode="multi_pass", num_depth_levels=3, z_step_down=z_step_down, cross_hatch=True,
               line_interval_mm=1.0)
    secs = sections(r)
    assert len(secs) == 6
    horizontal = [abs(b[0]["end"][1] - b[1]["end"][1]) < 1e-9 for _, b in secs]
    assert horizontal == [True, False] * 3
    zs = section_zs(r)
    assert zs[0] == zs[1] and zs[2] == zs[3] and zs[4] == zs[5]


def test_power_modulated_without_alpha_skips_black():
    img = np.full((6, 6), 0, np.uint8)
    img[2:4, 1:5] = 128
    (_, body), = sections(raster(part(img), line_interval_mm=1.0, sample_interval_mm=0.01, step_power=1.0))
    xs = [c["end"][0] for c in body]
    assert min(xs) == 1.0 and max(xs) == 5.0  # only the non-zero pixels' box


def test_alpha_wraps_modulo_256():
    img = np.zeros((3, 3), np.uint8)
    alpha = np.zeros((3, 3), np.int64)
    alpha[1, :] = 300  # wraps to 44: opaque
    (_, body), = sections(raster(part(img), alpha=alpha, line_interval_mm=1.0, sample_interval_mm=0.01))
    assert [c["type"] for c in body] == ["MOVE_TO", "SCAN_LINE"] and body[1]["power_values"] == [28] * 3  # 26 on 10 levels


@pytest.mark.parametrize(
    "kwargs,text",
    [
        ({"mode": "Dither"},
         "contour error: Unknown mode 'Dither' \u2014 expected 'power_modulated', 'mask_scan', or 'multi_pass'"),
        ({"scan_mode": "FULL_SWEEP"},
         "contour error: Unknown scan_mode 'FULL_SWEEP' \u2014 expected 'segmented' or 'full_sweep'"),
        ({"alpha": np.zeros((2, 3))}, "Alpha array dimensions must match image dimensions"),
        ({"alpha": np.zeros(9)}, "expected tuple of length 2, but got tuple of length 1"),
        ({"mode": "multi_pass", "num_depth_levels": 5000}, "num_depth_levels exceeds the limit of 1024"),
        ({"line_interval_mm": 0.0}, "line_interval_mm must be non-zero and finite"),
    ],
)
def test_value_errors(stripe, kwargs, text):
    with pytest.raises(ValueError) as e:
        raster(stripe, **kwargs)
    assert str(e.value) == text


@pytest.mark.parametrize("scan_mode", ["FullSweep", "full_sweep", "Segmented"])
def test_scan_mode_spellings(stripe, scan_mode):
    assert len(sections(raster(stripe, mode="mask_scan", scan_mode=scan_mode, line_interval_mm=1.0))) == 1


def test_missing_density_before_missing_image():
    p = Part(size_mm=(3.0, 3.0))
    with pytest.raises(ValueError, match="^Part has no pixels_per_mm \u2014 required for raster$"):
        raster(p)
    p = Part(size_mm=(3.0, 3.0), pixels_per_mm=(1.0, 1.0))
    with pytest.raises(ValueError, match="^Part has no image \u2014 set part.image before calling raster$"):
        raster(p)


@pytest.mark.parametrize(
    "call,name",
    [
        (lambda p: raster(None), "part"),
        (lambda p: raster("part"), "part"),
        (lambda p: raster(p, mode=1), "mode"),
        (lambda p: raster(p, cross_hatch=1), "cross_hatch"),
        (lambda p: raster(p, angle="0"), "angle"),
        (lambda p: RasterSpec(alpha="abc"), "alpha"),
        (lambda p: RasterSpec(scan_mode=None), "scan_mode"),
    ],
)
def test_type_errors_name_the_argument(stripe, call, name):
    with pytest.raises(TypeError, match=f"argument '{name}'"):
        call(stripe)


class FakeVips:
    """A single-band image read through crop/write_to_memory, as pyvips offers it."""

    def __init__(self, pixels):
        self.pixels = pixels
        self.bands = 1
        self.height, self.width = pixels.shape

    def crop(self, left, top, width, height):
        return FakeVips(self.pixels[top:top + height, left:left + width])

    def write_to_memory(self):
        return self.pixels.tobytes()


def test_slab_read_source_matches_whole_image():
    rng = np.random.default_rng(3)
    img = (rng.random((20000, 1000)) > 0.999).astype(np.uint8) * 255  # 3 slabs of up to 8388 rows
    whole = part(img, (10.0, 10.0))
    lazy = Part(size_mm=whole.size_mm, pixels_per_mm=(10.0, 10.0))
    lazy.image_source = VipsChunkSource(FakeVips(img), 0)  # threshold 0: never read whole
    a = raster(whole, mode="mask_scan", line_interval_mm=0.5)
    b = raster(lazy, mode="mask_scan", line_interval_mm=0.5)
    assert len(a.ops) > 2 and commands(a) == commands(b)


class HugeVips:
    """The dimensions of a 10^6 x 10^6 image; never read."""
    bands, width, height = 1, 10**6, 10**6

    def crop(self, *_):
        raise AssertionError("read")


def test_an_image_larger_than_the_memory_is_refused_before_it_is_read():
    p = Part(size_mm=(1e5, 1e5), pixels_per_mm=(10.0, 10.0))
    p.image_source = VipsChunkSource(HugeVips(), 0)
    with pytest.raises(ValueError, match=r"^the image of 1000000 x 1000000 pixels needs 1000000000000 bytes, more "
                                         r"than the \d+ bytes of memory of this machine$"):
        raster(p, mode="mask_scan")


def test_spec_fields_and_equality():
    s = RasterSpec()
    assert (s.mode, s.line_interval_mm, s.step_power, s.num_power_levels, s.scan_mode, s.cross_hatch) == (
        "power_modulated", 0.1, 0.1, 10, "segmented", False)
    assert s == RasterSpec() and not s != RasterSpec()
    assert RasterSpec(alpha=[1]) != RasterSpec()
    assert RasterSpec(alpha=b"\x01") == RasterSpec(alpha=[1]) == RasterSpec(alpha=np.array([1], np.uint8))
    nan = RasterSpec(angle=float("nan"))
    assert nan != nan
    assert RasterSpec("Anything", scan_mode="weird").mode == "Anything"  # validated only when assembled
    assert (s == 1) is False and s.__eq__(1) is NotImplemented
    with pytest.raises(TypeError):
        s < RasterSpec()
    with pytest.raises(AttributeError):
        s.mode = "dither"
    assert repr(Assembler(s)) == "Assembler(RasterSpec)"


OUT_OF_MEMORY = """
import resource, sys
import numpy as np
from tolvik.ops.assembly.raster import raster
from tolvik.ops.part import Part
n, headroom = 4000, int(sys.argv[1]) << 20
p = Part(size_mm=(n / 10, n / 10), pixels_per_mm=(10.0, 10.0))
p.image = (np.indices((n, n)).sum(axis=0) % 251 + 1).astype(np.uint8)
size = next(int(line.split()[1]) * 1024 for line in open("/proc/self/status") if line.startswith("VmSize:"))
resource.setrlimit(resource.RLIMIT_AS, (size + headroom, resource.RLIM_INFINITY))
try:
    raster(p, sample_interval_mm=0.1)
except MemoryError as e:
    print(e)
"""


@pytest.mark.skipif("asan" in os.environ.get("LD_PRELOAD", "") or not sys.platform.startswith("linux"),
                    reason="an address-space limit needs Linux and no sanitizer's reserved shadow memory")
def test_running_out_of_memory_says_what_the_raster_was_building():
    # 4 MiB more than the start cannot hold the raster's 16 MB copy of the image.
    out = subprocess.run([sys.executable, "-c", OUT_OF_MEMORY, "4"], capture_output=True, text=True, timeout=120)
    assert re.fullmatch(r"out of memory building the image buffer of the raster \(4000 x 4000 pixels, 16000000 "
                        r"bytes\): an allocation of \d+ bytes failed\n", out.stdout), (out.stdout, out.stderr)


@pytest.mark.parametrize("rows, ppm, size, message", [
    # A 120 mm page sized with float noise: one row too many lifts the engraving a row.
    (1201, 10.0, (1.2, 120.0), "spans 1.2 x 120.1 mm, the part is 1.2 x 120 mm; the engraving's top row lands "
                               "0.1 mm above the part's top"),
    (50, 10.0, (1.2, 10.0), "lands 5 mm below"),
    (120, 10.0, (2.4, 12.0), "spans 1.2 x 12 mm, the part is 2.4 x 12 mm ("),
    (1200, 10.0, (1.2, 120.0), None),
    (1200, 10.0, (1.23, 120.04), None),  # within half a pixel
])
def test_raster_warns_when_the_image_does_not_span_the_part(rows, ppm, size, message):
    import warnings
    p = Part(size_mm=size, pixels_per_mm=(ppm, ppm))
    p.image = np.full((rows, 12), 255, np.uint8)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        raster(p, mode="mask_scan")
    texts = [str(w.message) for w in caught if issubclass(w.category, UserWarning)]
    if message is None:
        assert texts == []
    else:
        assert len(texts) == 1 and message in texts[0] and texts[0].startswith("raster: the image of 12 x ")

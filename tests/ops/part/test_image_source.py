import threading

import numpy as np
import pytest

from tolvik.ops.part import image_source as I
from tolvik.ops.part.image_source import VipsChunkSource, WholeImageSource


def test_module():
    assert I.__doc__ == "In-memory and lazy sources of pixel data for raster/shrinkwrap assemblers."
    assert I.__all__ == ["WholeImageSource", "VipsChunkSource"]
    assert WholeImageSource.__module__ == VipsChunkSource.__module__ == "tolvik.ops.part.image_source"


@pytest.fixture(params=["whole", "vips"])
def source_3x4(request, fake_vips):
    """A 4 wide, 3 high image holding 0 .. 11 row by row, of either kind."""
    if request.param == "whole":
        return WholeImageSource(np.arange(12).reshape(3, 4))
    return VipsChunkSource(fake_vips(4, 3))


def test_slabs(source_3x4):
    src = source_3x4
    assert src.dimensions == (4, 3) and (src.width, src.height) == (4, 3)
    assert src.read_slab(1, 3) == bytes(range(4, 12))
    assert src.read_slab(0, 3 + 100) == bytes(range(12))
    for y0, y1 in [(5, 5), (7, 3), (3, 9), (2, 2)]:
        assert src.read_slab(y0, y1) == b""
    assert src.read_all() == bytes(range(12))
    assert src.is_cancelled() is False
    with pytest.raises(OverflowError):
        src.read_slab(-1, 2)
    with pytest.raises(OverflowError):
        src.read_slab(0, 2**32)


def test_whole_image_source_conversion():
    assert WholeImageSource(np.array([[True, False]])).read_all() == b"\x01\x00"
    assert WholeImageSource([[1, 2], [3, 4]]).read_all() == b"\x01\x02\x03\x04"
    assert repr(WholeImageSource(np.zeros((480, 640)))) == "WholeImageSource(width=640, height=480)"
    with pytest.raises(ValueError, match="^expected tuple of length 2, but got tuple of length 3$"):
        WholeImageSource(np.zeros((2, 2, 3)))
    with pytest.raises(ValueError, match="^WholeImageSource: image has zero dimension$"):
        WholeImageSource(np.zeros((0, 5)))


def test_vips_source_checks(fake_vips):
    with pytest.raises(ValueError) as e:
        VipsChunkSource(fake_vips(4, 3, bands=3))
    assert str(e.value) == (
        'VipsChunkSource expects a single-band image, got 3 bands \u2014 convert with '
        'image.colourspace("b-w").cast("uchar")'
    )
    with pytest.raises(ValueError, match="^VipsChunkSource: image has zero dimension$"):
        VipsChunkSource(fake_vips(0, 3))
    with pytest.raises(TypeError, match="^argument 'vips_image': 'object' object has no attribute 'bands'$"):
        VipsChunkSource(object())
    for bad in [None, -1, 1.5]:
        with pytest.raises((TypeError, OverflowError)):
            VipsChunkSource(fake_vips(4, 3), bad)
    assert repr(VipsChunkSource(fake_vips(640, 480))) == "VipsChunkSource(width=640, height=480)"


def test_vips_threshold(fake_vips):
    zero = VipsChunkSource(fake_vips(4, 3), in_memory_threshold_mb=0)
    assert zero.read_all() is None
    assert zero.read_slab(0, 3) == bytes(range(12))
    assert VipsChunkSource(fake_vips(1024, 1024), 1).read_all() is not None
    assert VipsChunkSource(fake_vips(1024, 1025), 1).read_all() is None
    # A huge threshold saturates instead of wrapping round to a tiny one.
    assert VipsChunkSource(fake_vips(4, 3), 2**63).read_all() == bytes(range(12))


def test_vips_wider_pixel_format_keeps_the_first_bytes(fake_vips):
    src = VipsChunkSource(fake_vips(4, 3, scale=2))
    assert src.read_all() == bytes(range(12))
    assert src.read_slab(1, 2) == bytes(range(4, 8))


@pytest.mark.parametrize("kind", [{"fail": True}, {"short": True}])
def test_vips_failed_read(fake_vips, kind):
    src = VipsChunkSource(fake_vips(4, 3, **kind))
    assert src.read_all() is None
    # A failed slab is an error naming the rows, never zeros passed off as pixels.
    with pytest.raises(RuntimeError, match=r"rows 1\.\.3"):
        src.read_slab(1, 9)


def test_vips_crop_arguments_and_thread_read(fake_vips):
    img = fake_vips(4, 3)
    src = VipsChunkSource(img)
    out = []
    t = threading.Thread(target=lambda: out.append(src.read_slab(2, 3)))
    t.start()
    t.join()
    assert out == [bytes(range(8, 12))]
    assert img.crops == [(0, 2, 4, 1)]
    assert all(type(v) is int for v in img.crops[0])


def test_reference_cycles_through_the_image_are_collected(fake_vips):
    import gc
    import weakref

    from tolvik.ops.part import Part

    img = fake_vips(4, 3)
    part = Part()
    part.image_source = VipsChunkSource(img)
    img.owner = part  # image -> part -> source -> image
    alive = weakref.ref(img)
    del img, part
    gc.collect()
    assert alive() is None

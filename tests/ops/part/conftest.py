import pytest

from tolvik.ops.part import StockRegion

from .part_shapes import square


@pytest.fixture
def pocket():
    """A 100 x 100 stock region without islands."""
    return StockRegion(square(0.0, 0.0, 100.0))


class FakeVipsImage:
    """The duck-typed face of a pyvips image: bands, width, height, crop,
    write_to_memory. `scale` bytes per pixel mimic a wider pixel format;
    `fail` makes write_to_memory raise; `short` drops its last byte."""

    def __init__(self, width, height, bands=1, scale=1, fail=False, short=False, rows=None):
        self.width, self.height, self.bands = width, height, bands
        self.scale, self.fail, self.short = scale, fail, short
        self.rows = rows if rows is not None else (0, height)
        self.crops = []

    def crop(self, left, top, width, height):
        self.crops.append((left, top, width, height))
        sub = FakeVipsImage(width, height, self.bands, self.scale, self.fail, self.short, (top, top + height))
        return sub

    def write_to_memory(self):
        if self.fail:
            raise RuntimeError("vips failed")
        y0, y1 = self.rows
        data = bytes((y * self.width + x) % 256 for y in range(y0, y1) for x in range(self.width))
        data = data * self.scale
        return data[:-1] if self.short else data


@pytest.fixture
def fake_vips():
    return FakeVipsImage

import pytest
from part_shapes import square

from tolvik.ops.part import StockRegion


@pytest.fixture
def pocket():
    """A 100 x 100 stock region without islands."""
    return StockRegion(square(0.0, 0.0, 100.0))

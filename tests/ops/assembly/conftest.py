import pytest

from tolvik.ops.part import Part


@pytest.fixture
def part():
    return Part()


@pytest.fixture
def pocket16():
    return Part.from_polygons([(0.0, 0.0), (16.0, 0.0), (16.0, 16.0), (0.0, 16.0)])

import pytest

from tolvik.geo import Matrix
from tolvik.ops.material.spec import FoldEntry, MaterialFoldSpec, PrismaticStock

from .material_shapes import square


@pytest.fixture
def fold_spec():
    """A spec over a 10 mm square stock 10 mm thick, one entry per effect list."""

    def make(*effect_lists, stock=None, **kw):
        stock = stock or PrismaticStock([square(0, 0, 10, 10)], 10.0)
        entries = [FoldEntry(f"n{i}", Matrix(), list(e)) for i, e in enumerate(effect_lists)]
        return MaterialFoldSpec(stock, entries, **kw)

    return make

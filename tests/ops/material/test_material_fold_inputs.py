import sys

import numpy as np
import pytest

import tolvik.ops.material as material
from tolvik.compressed_array import CompressedArray
from tolvik.geo import Matrix
from tolvik.ops.material import RasterEffect, VectorEffect, VolumeEffect
from tolvik.ops.material.fold import fold_effects
from tolvik.ops.material.spec import (
    CylinderStock,
    FoldEntry,
    GridBudget,
    GridSpec,
    MaterialFoldSpec,
    PrismaticStock,
)

from .material_shapes import square


def test_module_tree():
    assert material.__all__ == ["VectorEffect", "RasterEffect", "VolumeEffect", "spec", "state", "fold", "grid"]
    assert material.spec.__all__ == [
        "PrismaticStock", "CylinderStock", "GridBudget", "FoldEntry", "MaterialFoldSpec", "GridSpec"
    ]
    for name in ("spec", "state", "fold", "grid"):
        assert sys.modules[f"tolvik.ops.material.{name}"] is getattr(material, name)
    assert material.__doc__.startswith("Material-effect folding: classifying what operations removed.\n")
    assert material.spec.__doc__ == "Fold input types: the stock, the entries, and the grid budget."


@pytest.mark.parametrize(
    "z_from, z_to, text",
    [
        (None, -3, "z_from=None, z_to=Some(-3.0)"),
        (-0.5, None, "z_from=Some(-0.5), z_to=None"),
        (0, 1e16, "z_from=Some(0.0), z_to=Some(1e16)"),
        (1.5e-5, 0.0001, "z_from=Some(1.5e-5), z_to=Some(0.0001)"),
        (-123.456, 2.5e20, "z_from=Some(-123.456), z_to=Some(2.5e20)"),
    ],
)
def test_vector_effect(z_from, z_to, text):
    e = VectorEffect([square(0, 0, 1, 1)[:3]], z_from=z_from, z_to=z_to)
    assert repr(e) == f"VectorEffect(polygons=1, {text})"
    assert e.polygons == [[(0.0, 0.0), (1.0, 0.0), (1.0, 1.0)]]
    assert e.z_from == (None if z_from is None else float(z_from))
    assert e.z_to == (None if z_to is None else float(z_to))


def test_vector_effect_keeps_empty_rings():
    assert VectorEffect([[], [(1.0, 2.0)]]).polygons == [[], [(1.0, 2.0)]]


def test_raster_effect():
    values = np.arange(12, dtype=np.float32).reshape(3, 4)
    e = RasterEffect(values, (1, 2), (10, 20), cut_fluence_threshold=0.1)
    assert repr(e) == "RasterEffect(size_px=(4, 3), origin_mm=(1.0, 2.0), px_per_mm=(10.0, 20.0))"
    assert e.cut_fluence_threshold == 0.10000000149011612
    assert isinstance(e.fluence, CompressedArray) and e.fluence is not e.fluence
    np.testing.assert_array_equal(e.fluence.to_numpy(), values)
    assert RasterEffect(values, (0, 0), (1, 1)).cut_fluence_threshold is None

    t = np.arange(12, dtype=np.float32).reshape(4, 3).T
    a, b = RasterEffect(t, (0, 0), (1, 1)), RasterEffect(t.copy(), (0, 0), (1, 1))
    assert repr(a) == repr(b)
    np.testing.assert_array_equal(a.fluence.to_numpy(), b.fluence.to_numpy())


@pytest.mark.parametrize("shape", [(0, 5), (5, 0)])
def test_raster_effect_empty(shape):
    with pytest.raises(ValueError, match="^fluence map must be non-empty$"):
        RasterEffect(np.zeros(shape, np.float32), (0, 0), (1, 1))


def test_volume_effect():
    e = VolumeEffect([], [])
    assert repr(e) == "VolumeEffect(solids=1, triangles=0)"
    assert e.positions == [] and e.triangles == []
    e = VolumeEffect([(0, 0, 0), (1, 0, 0), (0, 1, 0)], [(0, 1, 2), (2, 1, 7)])
    assert e.positions == [(0.0, 0.0, 0.0), (1.0, 0.0, 0.0), (0.0, 1.0, 0.0)]
    assert e.triangles == [(0, 1, 2), (2, 1, 7)]
    assert repr(e) == "VolumeEffect(solids=1, triangles=2)"


@pytest.mark.parametrize(
    "make, exc, text",
    [
        (lambda: VectorEffect("abc"), TypeError, "argument 'polygons'"),
        (lambda: VectorEffect([[[0.0, 0.0]]]), TypeError, "argument 'polygons'"),
        (lambda: VectorEffect([[(0.0, 0.0, 1.0)]]), ValueError, "expected tuple of length 2, but got tuple of length 3"),
        (lambda: VectorEffect([], z_to="x"), TypeError, "argument 'z_to'"),
        (lambda: RasterEffect(np.zeros((2, 2)), (0, 0), (1, 1)), TypeError, "argument 'fluence'"),
        (lambda: RasterEffect(np.zeros(4, np.float32), (0, 0), (1, 1)), TypeError, "argument 'fluence'"),
        (lambda: RasterEffect(np.zeros((2, 2), np.float32), [0, 0], (1, 1)), TypeError, "argument 'origin_mm'"),
        (lambda: VolumeEffect([(0, 0)], []), ValueError, "expected tuple of length 3"),
        (lambda: VolumeEffect([], [(0, 1, -1)]), OverflowError, None),
        (lambda: VolumeEffect([], [(0, 1, 2**32)]), OverflowError, None),
        (lambda: VolumeEffect([], [(0, 1)]), ValueError, "expected tuple of length 3, but got tuple of length 2"),
        (lambda: GridBudget(max_px=-1), OverflowError, None),
        (lambda: FoldEntry(1, Matrix(), []), TypeError, "argument 'source_key'"),
        (lambda: FoldEntry("a", [[1, 0, 0]], []), TypeError, "argument 'placement'"),
        (lambda: MaterialFoldSpec(PrismaticStock([], 1), [1]), TypeError, "argument 'entries'"),
        (lambda: MaterialFoldSpec(PrismaticStock([], 1), [], grid=3), TypeError, "argument 'grid'"),
        (lambda: MaterialFoldSpec(object(), []), TypeError, "^stock must be a PrismaticStock or CylinderStock$"),
        # A bad entries argument is reported before a bad stock.
        (lambda: MaterialFoldSpec(object(), None), TypeError, "argument 'entries'"),
    ],
)
def test_bad_arguments(make, exc, text):
    with pytest.raises(exc, match=text):
        make()


def test_stock_and_budget_values_are_not_validated():
    s = PrismaticStock([], 0)
    assert (s.polygons, s.thickness) == ([], 0.0)
    g = GridBudget(-1, 0)
    assert (g.px_per_mm, g.max_px) == (-1.0, 0)
    c = CylinderStock(10, 100)
    assert (c.diameter, c.length) == (10.0, 100.0)
    with pytest.raises(TypeError):
        GridSpec()


def test_fold_entry_and_spec_getters():
    effect = VectorEffect([square(0, 0, 1, 1)])
    entry = FoldEntry("k", Matrix.translation(1, 2), [effect, 7])
    assert entry.source_key == "k"
    assert entry.placement.get_translation() == (1.0, 2.0)
    assert entry.effects[0] is effect and entry.effects[1] == 7

    spec = MaterialFoldSpec(CylinderStock(10, 100), [entry])
    assert isinstance(spec.stock, CylinderStock) and spec.stock.diameter == 10.0
    assert (spec.grid.px_per_mm, spec.grid.max_px) == (50.0, 8192)
    (copy,) = spec.entries
    assert copy is not entry and copy.source_key == "k" and copy.effects[0] is effect
    assert (spec.wavelength_nm, spec.max_power_watts) == (0.0, 0.0)
    spec = MaterialFoldSpec(PrismaticStock([square(0, 0, 1, 1)], 2), [], GridBudget(10, 5), 1064, 20)
    assert (spec.grid.px_per_mm, spec.grid.max_px, spec.wavelength_nm, spec.max_power_watts) == (10, 5, 1064, 20)
    assert spec.stock.polygons == [square(0, 0, 1, 1)]


def test_foreign_effect_fails_at_fold(fold_spec):
    spec = fold_spec([VectorEffect([square(0, 0, 1, 1)]), 1])
    with pytest.raises(TypeError, match="^effects must be VectorEffect, RasterEffect, or VolumeEffect$"):
        fold_effects(spec)


def test_assigned_laser_values_reach_the_next_fold(fold_spec):
    spec = fold_spec([VectorEffect([square(0, 0, 1, 1)])], wavelength_nm=455)
    assert fold_effects(spec).wavelength_nm == 455.0
    spec.wavelength_nm = 1064
    spec.max_power_watts = 30
    state = fold_effects(spec)
    assert (state.wavelength_nm, state.max_power_watts) == (1064.0, 30.0)

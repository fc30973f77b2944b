import math

import numpy as np
import pytest

from tolvik.geo import Matrix
from tolvik.ops.material import RasterEffect, VectorEffect, VolumeEffect
from tolvik.ops.material.fold import fold_effects
from tolvik.ops.material.spec import CylinderStock, FoldEntry, GridBudget, MaterialFoldSpec, PrismaticStock
from tolvik.ops.material.state import MaterialState

from .material_shapes import square


def raster(values, origin=(0, 0), ppm=(10, 10)):
    return RasterEffect(np.asarray(values, np.float32), origin, ppm)


def fold_cut(**kw):
    return VectorEffect([square(2, 2, 4, 4)], **kw)


@pytest.mark.parametrize(
    "stock, grid, message",
    [
        (PrismaticStock([], 10), None, "stock has no polygons"),
        (PrismaticStock([square(0, 0, 1, 1)], 0), None, "stock thickness must be a positive finite number"),
        (PrismaticStock([square(0, 0, 1, 1)], math.inf), None, "stock thickness must be a positive finite number"),
        (PrismaticStock([square(0, 0, 1, 1)], math.nan), None, "stock thickness must be a positive finite number"),
        (CylinderStock(0, 0), None, "stock diameter must be a positive finite number"),
        (CylinderStock(10, -1), None, "stock length must be a positive finite number"),
        (PrismaticStock([square(0, 0, 1, 1)], 1), GridBudget(0), "grid px_per_mm must be a positive finite number"),
        (CylinderStock(1, 1), GridBudget(math.nan), "grid px_per_mm must be a positive finite number"),
        (PrismaticStock([square(0, 0, 1, 1)], 1), GridBudget(50, 65537),
         "grid max_px must be at most 65536 pixels per side"),
    ],
)
def test_validation(stock, grid, message):
    with pytest.raises(ValueError) as e:
        fold_effects(MaterialFoldSpec(stock, [], grid))
    assert str(e.value) == "invalid fold spec: " + message


def test_surface_map_over_budget_fails_before_allocating(fold_spec):
    stock = PrismaticStock([square(0, 0, 1000, 1000)], 1)
    spec = fold_spec([raster([[1.0]])], stock=stock, grid=GridBudget(1000, 65536))
    with pytest.raises(ValueError, match=r"^invalid fold spec: surface map of 65536 x 65536 pixels exceeds the "
                                         r"budget of 1073741824 bytes$"):
        fold_effects(spec)
    # Without rasters nothing is allocated and the same budget folds.
    assert fold_effects(fold_spec([fold_cut()], stock=stock, grid=GridBudget(1000, 65536))).surface_map is None


def test_empty_rings_stock_and_no_rasters(fold_spec):
    state = fold_effects(fold_spec([fold_cut()], stock=PrismaticStock([[]], 1)))
    assert isinstance(state, MaterialState)
    assert state.surface_map is None and state.grid is None and state.depth_field is None
    assert state.void_polygons == []  # clipped to a stock without area


@pytest.mark.parametrize(
    "kw, void, escalation",
    [
        ({}, True, None),
        ({"z_to": -10}, True, None),
        ({"z_to": -9.9999999995}, True, None),
        ({"z_to": -9.99}, False, None),
        ({"z_from": -5e-10, "z_to": -10}, True, None),
        ({"z_from": -0.5}, False, "top_open_violation"),
        ({"z_from": math.nan}, False, "top_open_violation"),
    ],
)
def test_through_cut_classification(fold_spec, kw, void, escalation):
    state = fold_effects(fold_spec([fold_cut(**kw)]))
    assert state.profile == "prismatic"
    assert state.escalation == escalation
    if void:
        assert len(state.void_polygons) == 1
        assert sorted(state.void_polygons[0]) == sorted(square(2, 2, 4, 4))
    else:
        assert state.void_polygons == []


def test_first_escalation_wins(fold_spec):
    volume, top = VolumeEffect([], []), fold_cut(z_from=-1)
    assert fold_effects(fold_spec([volume], [top])).escalation == "solid_profile_required"
    state = fold_effects(fold_spec([top], [volume]))
    assert state.escalation == "top_open_violation"
    assert repr(state) == 'MaterialState(profile="prismatic", voids=0, provenance=2, escalation=Some("top_open_violation"))'


def test_voids_merge_and_clip_to_stock():
    outline = square(0, 0, 10, 10)
    hole = square(6, 6, 8, 8)[::-1]  # clockwise: a hole in the stock
    stock = PrismaticStock([outline, hole], 5)
    cuts = [VectorEffect([square(-2, 1, 3, 3), square(2, 1, 5, 4)]), VectorEffect([square(5, 5, 9, 9)])]
    state = fold_effects(MaterialFoldSpec(stock, [FoldEntry("a", Matrix(), cuts)]))

    def area(ring):
        return 0.5 * sum(x0 * y1 - x1 * y0 for (x0, y0), (x1, y1) in zip(ring, ring[1:] + ring[:1]))

    areas = sorted(area(r) for r in state.void_polygons)
    # Overlapping squares clipped at x = 0 merge: 3x2 + 3x3 - 1x2 = 13; the
    # second cut loses the hole: 16 - 4 = 12, drawn as an outline and a hole ring.
    assert areas == pytest.approx([-4.0, 13.0, 16.0])
    assert repr(state) == 'MaterialState(profile="prismatic", voids=3, provenance=1, escalation=None)'


def test_placement_maps_voids():
    entry = FoldEntry("a", Matrix.translation(3, 1), [fold_cut()])
    state = fold_effects(MaterialFoldSpec(PrismaticStock([square(0, 0, 10, 10)], 1), [entry]))
    assert sorted(state.void_polygons[0]) == sorted(square(5, 3, 7, 5))


def test_provenance(fold_spec):
    cut = fold_cut()
    spec = MaterialFoldSpec(
        PrismaticStock([square(0, 0, 10, 10)], 10),
        [FoldEntry("b", Matrix(), [cut]), FoldEntry("a", Matrix(), [fold_cut(z_to=-1)]),
         FoldEntry("b", Matrix(), [cut]), FoldEntry("c", Matrix(), [])],
    )
    assert fold_effects(spec).provenance == ["a", "b"]

    r = raster([[1.0]])
    singular = Matrix.scale(0, 0)
    cyl = MaterialFoldSpec(
        CylinderStock(10, 100),
        [FoldEntry("v", Matrix(), [cut, VolumeEffect([], [])]), FoldEntry("r", Matrix(), [cut, r]),
         FoldEntry("s", singular, [r])],
    )
    state = fold_effects(cyl)
    assert state.provenance == ["r"]
    assert state.profile == "cylindrical" and state.void_polygons == [] and state.escalation is None
    assert state.grid.origin_mm == (0.0, -15.707963267948966)
    assert state.grid.size_px[0] == 5000  # 100 mm at the requested 50 px/mm


@pytest.mark.parametrize(
    "outline, grid, ppm, size",
    [
        (square(0, 0, 400, 100), None, 20.48, (8192, 2048)),
        (square(0, 0, 2, 2), None, 50.0, (100, 100)),
        ([(3.0, 3.0), (3.0, 3.0), (3.0, 3.0)], None, 50.0, (1, 1)),
        (square(0, 0, 400, 100), GridBudget(50, 0), None, (1, 1)),
        (square(0, 0, 2, 2), GridBudget(50, 0), None, (1, 1)),
    ],
)
def test_grid_sizing(outline, grid, ppm, size):
    spec = MaterialFoldSpec(PrismaticStock([outline], 1), [FoldEntry("r", Matrix(), [raster([[1.0]])])], grid)
    state = fold_effects(spec)
    assert state.grid.size_px == size
    assert state.surface_map.to_numpy().shape == (size[1], size[0])
    if ppm is not None:
        assert state.grid.px_per_mm == (ppm, ppm)
    assert state.grid.origin_mm == outline[0]


def test_sampling_is_nearest_pixel_maximum(fold_spec):
    values = np.arange(1, 13, dtype=np.float32).reshape(3, 4)
    state = fold_effects(fold_spec([raster(values)], stock=PrismaticStock([square(0, 0, 2, 2)], 1)))
    got = state.surface_map.to_numpy()
    assert got.shape == (100, 100) and got.dtype == np.float32
    idx = np.floor(((np.arange(100) + 0.5) / 50) * 10).astype(int)
    expected = np.zeros((100, 100), np.float32)
    rows, cols = idx < 3, idx < 4
    expected[np.ix_(rows, cols)] = values[np.ix_(idx[rows], idx[cols])]
    np.testing.assert_array_equal(got, expected)


def test_overlapping_rasters_and_negative_values(fold_spec):
    stock = PrismaticStock([square(0, 0, 2, 2)], 1)
    three = raster(np.full((10, 10), 3.0))
    five = raster(np.full((20, 20), 5.0), origin=(0.5, 0.5))
    negative = raster(np.full((20, 20), -4.0))
    got = fold_effects(fold_spec([three], [five, negative], stock=stock)).surface_map.to_numpy()
    assert got[10, 10] == 3.0 and got[40, 40] == 5.0 and got[90, 90] == 5.0 and got[10, 90] == 0.0
    assert fold_effects(fold_spec([negative], stock=stock)).surface_map.to_numpy().max() == 0.0


def test_rotated_placement_samples_through_the_inverse():
    stock = PrismaticStock([square(-2, -2, 2, 2)], 1)
    values = np.array([[1.0, 2.0]], np.float32)  # two 1 mm pixels along local x
    entry = FoldEntry("r", Matrix.rotation(90), [raster(values, ppm=(1, 1))])
    got = fold_effects(MaterialFoldSpec(stock, [entry], GridBudget(1))).surface_map.to_numpy()
    # Local +x is world +y: pixel value 1 in world y in [0, 1), value 2 in [1, 2), at x in (-1, 0].
    expected = np.zeros((4, 4), np.float32)
    expected[2, 1], expected[3, 1] = 1.0, 2.0
    np.testing.assert_array_equal(got, expected)


def test_singular_placement_is_skipped(fold_spec):
    entry = FoldEntry("s", Matrix.scale(0, 0), [raster(np.full((4, 4), 9.0))])
    state = fold_effects(MaterialFoldSpec(PrismaticStock([square(0, 0, 2, 2)], 1), [entry]))
    assert state.surface_map is None and state.grid is None
    assert state.provenance == ["s"]


def test_surface_map_does_not_depend_on_threads(fold_spec):
    rng = np.random.default_rng(3)
    rasters = [raster(rng.random((37, 53)), origin=(rng.random() * 3, rng.random() * 2), ppm=(7.3, 9.1))
               for _ in range(4)]
    spec = fold_spec(rasters[:2], rasters[2:], stock=PrismaticStock([square(0, 0, 10, 6)], 1))
    first = fold_effects(spec).surface_map.to_numpy()
    assert first.max() > 0
    for _ in range(3):
        np.testing.assert_array_equal(fold_effects(spec).surface_map.to_numpy(), first)


def test_fold_argument_type():
    with pytest.raises(TypeError, match="argument 'spec'"):
        fold_effects(None)

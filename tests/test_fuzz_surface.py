"""Hostile arguments found by fuzzing the Python surface, kept as cases.

Broadcast views give arrays of 10**12 elements that hold a few bytes: a
reader that walks them hangs, one that copies them is killed by the kernel.
"""
import re

import numpy as np
import pytest
from numpy.lib.stride_tricks import as_strided

from tolvik.cnc.execution.specs import AggregateInput, MachineTransformSpec
from tolvik.compressed_array import CompressedArray
from tolvik.geo import Geometry, Matrix
from tolvik.ops import Ops
from tolvik.ops.assembly import AssemblyResult
from tolvik.ops.convert import SceneSpec


def view(shape, dtype=np.float64):
    return as_strided(np.zeros(1, dtype), shape=shape, strides=(0,) * len(shape))


def segment():
    return Geometry().move_to(0, 0).line_to(3, 4)


HUGE_MATRICES = [view((10**12, 2)), view((4, 10**12)), view((10**6, 10**6), np.uint8), view((10**12, 4))]


@pytest.mark.parametrize("data", HUGE_MATRICES)
@pytest.mark.parametrize("call, message", [
    (Matrix, "Matrix data must be a 3x3 or 4x4 sequence"),
    (Matrix.from_list, "Matrix data must be a 3x3 or 4x4 sequence"),
    (lambda m: segment().transform(m), "expected a 4x4 matrix"),
    (lambda m: Ops().transform(m), "transform requires a 4x4 matrix"),
])
def test_huge_matrix_arrays_are_refused_by_shape(call, message, data):
    with pytest.raises(ValueError, match=f"^{re.escape(message)}$"):
        call(data)


def test_matrix_shape_rules_still_hold_for_small_rows():
    assert Matrix([[1, 2, 0, 3], [4, 5, 0, 6, 99], [], [7]]) == Matrix([[1, 2, 3], [4, 5, 6], [0, 0, 1]])
    with pytest.raises(ValueError, match="^Matrix data must be a Matrix, or a 3x3 or 4x4 sequence$"):
        Matrix([[1, 2, 3], [4, "x", 6], [0, 0, 1]])
    with pytest.raises(TypeError, match="^expected a Matrix or a 4x4 list of lists$"):
        segment().transform([[1, 0, 0, 0], [0, "x", 0, 0], [0, 0, 1, 0], [0, 0, 0, 1]])


@pytest.mark.parametrize("dtype", [np.float64, np.float32, np.int64, np.int32])
def test_numeric_arrays_are_read_from_their_buffer(dtype):
    path = Geometry().move_to(0, 0).line_to(6, 8)
    distances = np.array([0, 5, 10, 12], dtype)
    expected = [(1, 0.0, (0.0, 0.0)), (1, 0.5, (3.0, 4.0)), (1, 1.0, (6.0, 8.0)), (1, 1.0, (6.0, 8.0))]
    assert path.get_positions_at_distances(distances) == expected
    assert path.get_positions_at_distances(distances[::-2]) == expected[::-2]


@pytest.mark.parametrize("call, shape, dtype", [
    (lambda a: segment().get_positions_at_distances(a), (10**12,), np.float64),
    (Geometry.from_points, (10**12, 2), np.float64),
    (CompressedArray.from_float32, (10**12,), np.float32),
    (CompressedArray.from_uint8_2d, (10**6, 10**6), np.uint8),
])
def test_arrays_larger_than_memory_are_refused_before_the_copy(call, shape, dtype):
    with pytest.raises(ValueError, match=r"^an array of 1000000000000 (numbers|points|elements) needs \d+ bytes, "
                                         r"more than the \d+ bytes of memory of this machine$"):
        call(view(shape, dtype))


def test_from_points_of_none_fails_as_its_iteration():
    with pytest.raises(TypeError, match="^'NoneType' object is not iterable$"):
        Geometry.from_points(None)


class LyingLength:
    """Claims 2**60 rings and holds one."""

    def __len__(self):
        return 2**60

    def __getitem__(self, i):
        if i == 0:
            return [(0.0, 0.0), (1.0, 0.0), (0.0, 1.0)]
        raise IndexError(i)


def test_a_lying_length_reserves_nothing_and_its_own_error_propagates():
    from tolvik.ops.part.crescent import cut_area

    with pytest.raises(IndexError, match="^1$"):
        cut_area((0, 0), (1, 0), 1.0, LyingLength(), [])


INF, NAN = float("inf"), float("nan")
SQUARE = [(10, 10), (20, 10), (20, 20), (10, 20)]
SHEET = [(0, 0), (100, 0), (100, 100), (0, 100)]


def scan_lines(**kw):
    from tolvik.image import scan

    return scan.generate_scan_lines((0, 0, 10, 10), (10, 10), kw.pop("ppm", (1.0, 1.0)), 1.0, **kw)


def scan_positions(height_px=10, offset_y_mm=0.0, ppm=(10.0, 10.0), y_range=(0, 9)):
    from tolvik.image import scan

    return scan.generate_horizontal_scan_positions(*y_range, height_px, ppm, 0.3, offset_y_mm)


def rasterize(width_px, height_px):
    from tolvik.image import rasterize_scanlines

    return rasterize_scanlines(Ops(), width_px, height_px, (1.0, 1.0))


def slide(spacing=0.0, bounds=(0, 0, 100, 100), part=SQUARE):
    from tolvik.geo.algo.nest2d.gravity import find_max_slide

    return find_max_slide([part], [], bounds, SHEET, "x", spacing)


def gravity(groups, sheet=SHEET, spacing=0.0):
    from tolvik.geo.algo.nest2d.gravity import apply_gravity

    return apply_gravity(groups, sheet, spacing)


def material_grid(**kw):
    from tolvik.ops.assembly.material_test_grid import generate_material_test_grid

    return generate_material_test_grid((100.0, 100.0), **kw)


SLIDE_LIMIT = "the slide distance must be finite; the part or sheet coordinates are out of range"


# Each hung, flooded memory or reported an internal error before.
@pytest.mark.parametrize("call, message", [
    (lambda: scan_lines(offset_y_mm=INF), "offset_y_mm must be finite"),
    (lambda: scan_lines(offset_x_mm=-INF), "offset_x_mm must be finite"),
    (lambda: scan_lines(direction_degrees=NAN), "direction_degrees must be finite"),
    (lambda: scan_lines(global_center_mm=(0.0, INF)), "global_center_mm must be finite"),
    (lambda: scan_lines(ppm=(NAN, 1.0)), "pixels_per_mm must be finite"),
    (lambda: scan_positions(offset_y_mm=-INF), "offset_y_mm must be finite"),
    (lambda: scan_positions(ppm=(1.0, INF)), "pixels_per_mm must be finite"),
    (lambda: rasterize(2**31, 1), "width_px * height_px must not exceed 2147483647 pixels"),
    (lambda: rasterize(2**16, 2**16), "width_px * height_px must not exceed 2147483647 pixels"),
    (lambda: slide(spacing=-INF), "spacing must be finite"),
    (lambda: slide(spacing=NAN), "spacing must be finite"),
    (lambda: slide(bounds=(-INF, 0, 100, 100)), "sheet_bounds must be finite"),
    (lambda: slide(bounds=(-1e308, 0, 100, 100), part=[(1e308, 10), (1e308, 20), (1e308, 30)]), SLIDE_LIMIT),
    (lambda: gravity([[SQUARE], [[(30, 30), (40, 30), (40, 40)]]], spacing=-INF), "spacing must be finite"),
    (lambda: gravity([[SQUARE], [[(30, 30), (40, 30), (40, 40)]]], sheet=[(-INF, 0), (100, 0), (100, 100)]),
     "sheet_poly must have finite coordinates"),
])
def test_hostile_numbers_are_refused_by_argument(call, message):
    with pytest.raises(ValueError, match=f"^{re.escape(message)}$"):
        call()


@pytest.mark.parametrize("call, expected", [
    # A finite offset far beyond the image saturates the line index to the end of i64.
    (lambda: scan_lines(offset_y_mm=1e300), []),
    (lambda: scan_positions(height_px=0, y_range=(9, 0)), ([], [])),
    (lambda: slide(spacing=2.0), 8.0),
    (lambda: gravity([[SQUARE]], spacing=-INF), [(0.0, 0.0)]),
    (lambda: len(material_grid(speed_unit_label="é" * 1000).ops) > len(material_grid().ops), True),
])
def test_bounded_cases_keep_their_results(call, expected):
    assert call() == expected


@pytest.mark.parametrize("control, end, flattened", [
    ((1.0, INF, -3.5, 1.0), (-0.0, 1.0), [(-0.0, 1.0, 0.0)]),
    ((NAN, 0.0, 0.5, 0.5), (2.0, 0.0), [(2.0, 0.0, 0.0)]),
    ((0.5, 0.5, 1.5, 0.5), (INF, 1.0), []),
])
def test_a_curve_with_a_non_finite_point_flattens_to_at_most_its_end(control, end, flattened):
    from tolvik.geo.algo.fitting import flatten_to_points_3d

    path = Geometry().move_to(0, 0).line_to(1, 1).bezier_to(*end, *control)
    lines = [tuple(c[1:]) for c in path.linearize(1.0).to_dict()["commands"][2:]]
    assert lines == flattened
    assert flatten_to_points_3d(path, 1.0) == [[(0.0, 0.0, 0.0), (1.0, 1.0, 0.0), *flattened]]


class EndlessLength:
    """Claims 2**62 items and holds none."""

    def __len__(self):
        return 2**62

    def __getitem__(self, i):
        raise IndexError(i)


@pytest.mark.parametrize("call", [
    lambda s: Ops().sub_ops(s),
    lambda s: Ops().clip_to_regions(s),
    lambda s: Ops().clip_to_regions([s]),
    lambda s: Ops().clip_ops_to_regions(s),
    lambda s: Ops().subtract_regions(s),
    lambda s: Ops().optimize_travel(preserve_order=s),
    lambda s: Ops().apply_transformers(s),
    lambda s: Ops().apply_tab_gaps(s),
    lambda s: Ops().apply_tab_power(s, 1.0, 2.0),
    lambda s: Ops().compile_scene_3d(s, {}),
    lambda s: Ops().compile_scene_3d([s], {}),
])
def test_an_endless_length_reserves_nothing_and_the_read_error_comes_through(call):
    with pytest.raises(IndexError, match="^0$"):
        call(EndlessLength())


def machine_transform(matrix):
    return MachineTransformSpec("k", False, matrix, (0, 0, 0), [], False, [])


def aggregate_input(matrix):
    return AggregateInput("k", matrix)


@pytest.mark.parametrize("data, message", [
    (view((10**12, 2)), "expected 4 rows, got 1000000000000"),
    (view((10**12, 4)), "expected 4 rows, got 1000000000000"),
    (view((4, 10**12)), "expected 4 columns, got 1000000000000"),
    (view((10**6, 10**6), np.uint8), "expected 4 rows, got 1000000"),
])
@pytest.mark.parametrize("make, name", [(aggregate_input, "placement_matrix"),
                                        (machine_transform, "world_to_machine")])
def test_huge_4x4_spec_matrices_are_refused_by_shape(make, name, data, message):
    with pytest.raises(TypeError, match=f"^argument '{name}': {message}$"):
        make(data)


def test_a_4x4_spec_matrix_still_reads_and_checks_its_rows():
    assert aggregate_input(np.eye(4)).placement_matrix == [tuple(r) for r in np.eye(4).tolist()]
    with pytest.raises(TypeError, match="^argument 'placement_matrix': expected 4 columns, got 3$"):
        aggregate_input([[1, 0, 0, 0], [0, 1, 0], [0, 0, 1, 0], [0, 0, 0, 1]])


@pytest.mark.parametrize("data", HUGE_MATRICES)
def test_a_huge_scene_matrix_array_is_read_by_its_upper_left_part(data):
    assert SceneSpec(data, {}).world_to_visual == [[0.0] * 4] * 4
    assert Ops().compile_scene_3d(data, {}).groups is not None


def test_a_scene_matrix_list_still_checks_the_entries_past_its_fourth_column():
    grid = np.arange(25.0).reshape(5, 5)
    assert SceneSpec(grid, {}).world_to_visual == grid[:4, :4].tolist()
    rows = grid.tolist()
    rows[4][4] = "x"
    with pytest.raises(TypeError, match="^argument 'world_to_visual'"):
        SceneSpec(rows, {})


def test_an_uninitialised_assembly_result_says_so():
    blank = AssemblyResult.__new__(AssemblyResult)
    with pytest.raises(TypeError, match="^'AssemblyResult' object is not initialized$"):
        blank.trace

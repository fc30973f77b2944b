"""Hostile arguments at the shared conversions: the caller's own errors come back
unchanged, nothing crashes, and float64 arrays read the same as lists."""
import numpy as np
import pytest

from tolvik.geo import Geometry, Matrix
from tolvik.geo.algo import analysis, offset
from tolvik.geo.shape import bezier, line, polygon, rect
from tolvik.ops import Ops

SQUARE = [(0.0, 0.0), (4.0, 0.0), (4.0, 4.0), (0.0, 4.0)]


class Boom(Exception):
    pass


class RaisingItems(list):
    def __getitem__(self, i):
        raise Boom("getitem")


class RaisingIter(list):
    def __iter__(self):
        raise Boom("iter")


class RaisingLen(list):
    def __len__(self):
        raise Boom("len")


class LyingLen(list):
    def __len__(self):
        return 10**15


class BadFloat:
    def __float__(self):
        raise Boom("float")


class BadIndex:
    def __index__(self):
        raise Boom("index")


# Each call takes one point or polygon sequence argument.
SEQUENCE_CALLS = {
    "does_line_cross_polygon": lambda s: line.does_line_cross_polygon((-1, 2), (5, 2), s),
    "segment_polygon_intersections": lambda s: line.get_line_segment_polygon_intersections((-1, 2), (5, 2), [s]),
    "fit_cubic_bezier": lambda s: bezier.fit_cubic_bezier(s),
    "get_polygon_area": lambda s: polygon.get_polygon_area(s),
    "group_bounds": lambda s: polygon.get_polygon_group_bounds([s]),
}


@pytest.mark.parametrize("call", SEQUENCE_CALLS.values(), ids=SEQUENCE_CALLS.keys())
def test_lying_sequences_do_not_crash(call):
    expected = call(list(SQUARE))
    # Iteration reads the real items: a lying length or a raising __getitem__ changes nothing.
    assert call(LyingLen(SQUARE)) == expected
    assert call(RaisingItems(SQUARE)) == expected
    with pytest.raises(Boom, match="iter"):
        call(RaisingIter(SQUARE))


@pytest.mark.parametrize(
    "call", [SEQUENCE_CALLS["get_polygon_area"], lambda s: polygon.get_polygon_centroid(s)], ids=["area", "centroid"]
)
def test_raising_len_propagates(call):
    with pytest.raises(Boom, match="len"):
        call(RaisingLen(SQUARE))


@pytest.mark.parametrize(
    "call",
    [
        lambda: polygon.get_polygon_area([(0, 0), (BadFloat(), 1), (1, 1)]),
        lambda: Geometry().move_to(BadFloat(), 0),
        lambda: Matrix.translation(1, BadFloat()),
        lambda: Ops().extract_range(BadIndex(), 1),
        lambda: Ops().power(BadIndex()),
    ],
    ids=["point", "geometry", "matrix", "ops_range", "ops_power"],
)
def test_raising_number_protocols_propagate(call):
    with pytest.raises(Boom):
        call()


@pytest.mark.parametrize("method", ["power", "state", "inspect", "distance_at", "get_cumulative_time_at"])
@pytest.mark.parametrize("value", [np.zeros((2, 2), dtype=int), 1.5, "1", None])
def test_ops_index_wrong_types(method, value):
    o = Ops()
    o.move_to(0, 0, 0)
    with pytest.raises(TypeError, match="^argument 'idx': "):
        getattr(o, method)(value)


@pytest.mark.parametrize(
    "arr",
    [
        np.array(SQUARE),
        np.array([[x, y, 7.0] for x, y in SQUARE]),  # z ignored
        np.array(SQUARE)[::-1][::-1],  # negative strides
        np.asfortranarray(np.array(SQUARE)),
        np.array([[x, 0.0, y] for x, y in SQUARE])[:, ::2],  # non-contiguous columns
        np.array(SQUARE, dtype=np.float32),  # row by row
        np.array(SQUARE, dtype=">f8"),
    ],
    ids=["c", "three_columns", "reversed_view", "fortran", "strided", "float32", "big_endian"],
)
def test_arrays_read_like_lists(arr):
    assert polygon.get_polygon_area(arr) == polygon.get_polygon_area(SQUARE)
    assert polygon.get_polygon_group_bounds([arr]) == (0.0, 0.0, 4.0, 4.0)


@pytest.mark.parametrize(
    "arr, error, message",
    [
        (np.zeros((3, 1)), ValueError, "^expected a sequence of 2 or 3 floats$"),
        (np.zeros((3, 0)), ValueError, "^expected a sequence of 2 or 3 floats$"),
        (np.zeros(4), TypeError, None),
    ],
)
def test_array_shape_errors_match_rows(arr, error, message):
    with pytest.raises(error, match=message):
        polygon.get_polygon_area(arr)


def test_zero_size_arrays_are_empty():
    assert polygon.get_polygon_area(np.zeros((0, 2))) == polygon.get_polygon_area([])
    assert polygon.get_polygon_area(np.zeros((0, 1))) == polygon.get_polygon_area([])


def test_dict_rows_changed_while_read():
    rows = []

    class Clearing:
        def __float__(self):
            rows.clear()
            return 1.0

    rows.extend([["M", Clearing(), 0.0, 0.0], ["L", 2.0, 0.0, 0.0]])
    g = Geometry.from_dict({"commands": rows})
    assert [c.end for c in g.data] == [(1.0, 0.0, 0.0)]


@pytest.mark.parametrize(
    "call",
    [
        lambda g: analysis.get_area(g),
        lambda g: analysis.get_path_winding_order(g, 0),
        lambda g: offset.concentric_offsets(g, 1.0),
        lambda g: rect.get_combined_rect([g]),
        lambda g: Ops.from_geometry(g),
        lambda g: Geometry().extend(g),
    ],
    ids=["get_area", "winding", "concentric", "combined_rect", "from_geometry", "extend"],
)
def test_uninitialised_geometry_is_refused(call):
    g = Geometry.__new__(Geometry)
    with pytest.raises(TypeError, match="'Geometry' object is not initialized"):
        call(g)


@pytest.mark.parametrize(
    "call",
    [lambda: Ops().state_block_start("\ud800"), lambda: Ops().workpiece_start("a\udfffb")],
    ids=["state_block_start", "workpiece_start"],
)
def test_lone_surrogates_are_value_errors(call):
    with pytest.raises(ValueError, match="surrogates not allowed"):
        call()

"""The shared point and polygon argument conversions, seen through public functions."""
from pathlib import Path

import numpy as np
import pytest

from tolvik.geo import Geometry
from tolvik.geo.shape import point, polygon

group_bounds = polygon.get_polygon_group_bounds


@pytest.mark.parametrize(
    "arr, expected",
    [
        (np.zeros((0, 1)), (0.0, 0.0, 0.0, 0.0)),
        (np.array([[0, 0, 9], [4, 0, 9], [4, 2, 9], [0, 2, 9]], dtype=float), (0.0, 0.0, 4.0, 2.0)),
        (np.array([[0.0, 1.0, 2.0, 3.0], [5.0, 6.0, 7.0, 8.0]]).T, (0.0, 5.0, 3.0, 8.0)),
        (np.arange(12, dtype=float).reshape(6, 2)[::2], (0.0, 1.0, 8.0, 9.0)),
        (np.array([[1, 1], [3, 4]], dtype=np.int32), (1.0, 1.0, 3.0, 4.0)),
        (np.array([[1, 1], [3, 4]], dtype=">f8"), (1.0, 1.0, 3.0, 4.0)),
        ([(1, 1), [3, 4], (5, 6, 7)], (1.0, 1.0, 5.0, 6.0)),
        ((p for p in [(1, 2), (3, 4)]), (1.0, 2.0, 3.0, 4.0)),
    ],
)
def test_extract_polygon_forms(arr, expected):
    assert group_bounds([arr]) == expected


def test_extract_polygons_reads_a_3d_array_as_polygons():
    arr = np.array([[[0, 0], [1, 0], [1, 1]], [[5, 5], [6, 5], [6, 7]]], dtype=float)
    assert group_bounds(arr) == (0.0, 0.0, 6.0, 7.0)
    assert group_bounds([]) == (0.0, 0.0, 0.0, 0.0)


@pytest.mark.parametrize(
    "poly",
    [np.zeros((3, 1)), [(0, 0), 5, (1, 1)], [(0, 0), "ab"], np.zeros(4)],
)
def test_extract_polygon_element_errors(poly):
    with pytest.raises(TypeError, match=r"^polygon elements must be \(x, y\) tuples or numpy array$"):
        group_bounds([poly])


def test_extract_polygons_not_iterable():
    with pytest.raises(TypeError, match="'int' object is not iterable"):
        group_bounds([[(0, 0), (1, 0), (1, 1)], 5])


def test_point_sequence_rules():
    area = polygon.get_polygon_area
    assert area([(0, 0), (1, 0), (1, 1, 5), [0, 1, 2, 3]]) == pytest.approx(1.0)
    with pytest.raises(TypeError, match="^argument 'polygon': .*str"):
        area("abc")
    with pytest.raises(TypeError, match="^argument 'polygon': 'generator' object is not an instance of 'Sequence'$"):
        area(p for p in [(0, 0), (1, 0), (1, 1)])
    with pytest.raises(TypeError, match="^argument 'polygon': 'set' object is not an instance of 'Sequence'$"):
        area({(0, 0), (1, 0)})
    with pytest.raises(TypeError, match="^argument 'polygon': 'None' is not an instance of 'Sequence'$"):
        area(None)
    with pytest.raises(ValueError, match="^expected a sequence of 2 or 3 floats$"):
        area([(0, 0), [1]])


def test_point3d_conversions_and_argument_error_cause():
    assert point.get_midpoint_3d([0, 0], (2, 4, 6)) == (1.0, 2.0, 3.0)
    assert point.get_midpoint_3d([0, 0, 0, 99, 99], [2, 2, 2]) == (1.0, 1.0, 1.0)
    with pytest.raises(TypeError, match="^argument 'p1': ") as exc:
        point.get_midpoint_3d("xy", (0, 0))
    assert isinstance(exc.value.__cause__, TypeError)
    with pytest.raises(ValueError, match="^expected a sequence of 2 or 3 floats$"):
        point.get_midpoint_3d([1], (0, 0))


def test_flex_point():
    assert Geometry.from_points([(1, 2)]).data[0].end == (1.0, 2.0, 0.0)
    assert Geometry.from_points([[1, 2]]) == Geometry.from_points([(1, 2)])
    assert Geometry.from_points(np.array([[1.0, 2.0, 3.0]])) == Geometry.from_points([(1, 2, 3)])
    with pytest.raises(ValueError, match="^expected a 2-tuple or 3-tuple of floats$"):
        Geometry.from_points([(1, "a")])


def test_numpy_scalars_convert_exactly():
    assert group_bounds([[(np.float32(1.5), np.int64(2)), (True, 3)]]) == (1.0, 2.0, 1.5, 3.0)


RING = np.array([[0, 0], [4, 0], [4, 3], [0, 3]], dtype=float)
SHAPE_MSG = r"^argument '{}': expected an array of shape \(N, 2\) or \(N, 3\), got {}$"


@pytest.mark.parametrize(
    "arr, shape",
    [
        (RING.T.copy(), r"\(2, 4\)"),  # xs in one row, ys in the other
        (np.hstack([RING, RING]), r"\(4, 4\)"),
        (RING[None], r"\(1, 4, 2\)"),
        (RING.T.astype(np.int64), r"\(2, 4\)"),
    ],
)
@pytest.mark.parametrize(
    "call, name",
    [
        (lambda a: polygon.offset_polygon(a, 1.0), "polygon"),
        (lambda a: polygon.get_polygon_area(a), "polygon"),
        (lambda a: polygon.get_polygons_union([RING, a]), "polygons"),
        (lambda a: polygon.get_polygons_group_difference([RING], [a]), "clip"),
        (lambda a: Geometry.from_points(a), "points"),
        (lambda a: polygon.get_polyline_swept_polygon(a, 1.0), "path"),
    ],
)
def test_an_array_of_another_shape_is_refused_by_name(arr, shape, call, name):
    with pytest.raises(ValueError, match=SHAPE_MSG.format(name, shape)):
        call(arr)


@pytest.mark.parametrize("dtype", [np.int32, np.int64, np.float32])
def test_numeric_arrays_read_as_float64_does(dtype):
    ring = RING.astype(dtype)
    assert polygon.offset_polygon(ring, 1.0) == polygon.offset_polygon(RING, 1.0)
    assert polygon.get_polygons_union([ring, ring + 2]) == polygon.get_polygons_union([RING, RING + 2])
    assert group_bounds([ring]) == (0.0, 0.0, 4.0, 3.0)
    xyz = np.array([[1, 2, 3], [4, 5, 6]], dtype=dtype)
    assert Geometry.from_points(xyz) == Geometry.from_points([(1, 2, 3), (4, 5, 6)])
    # An array that is not C-ordered reads by its strides.
    assert polygon.get_polygon_area(np.asfortranarray(ring)) == 12.0


def test_points_like_admits_integer_arrays_for_mypy(tmp_path, monkeypatch):
    mypy = pytest.importorskip("mypy.api")
    script = tmp_path / "ints.py"
    script.write_text(
        "import numpy as np\n"
        "import numpy.typing as npt\n"
        "from tolvik.geo.shape import polygon\n"
        "ring: npt.NDArray[np.int32] = np.zeros((3, 2), dtype=np.int32)\n"
        "wide: npt.NDArray[np.int64] = np.zeros((3, 2), dtype=np.int64)\n"
        "area: float = polygon.get_polygon_area(ring) + polygon.get_polygon_area(wide)\n"
        "union = polygon.get_polygons_union([ring, wide])\n"
    )
    monkeypatch.setenv("MYPYPATH", str(Path(__file__).resolve().parents[2] / "stubs"))
    out, err, status = mypy.run(["--strict", "--no-incremental", "--cache-dir", str(tmp_path / "cache"), str(script)])
    assert status == 0, out + err

import copy
import math
import pickle

import numpy as np
import pytest

from tolvik.geo import Matrix

SINGULAR = "Matrix is singular (zero scale) and cannot be inverted"
SHAPE = "Matrix data must be a 3x3 or 4x4 sequence"
NAN = float("nan")
INF = float("inf")


def elements(m):
    # Column-major e0..e8 through the public element accessor.
    return [m.get(r, c) for c in range(3) for r in range(3)]


# --- construction -------------------------------------------------------------


def test_default_is_identity_with_stated_texts():
    m = Matrix()
    assert m == Matrix.identity() == Matrix(None) == Matrix(data=None)
    assert elements(m) == [1, 0, 0, 0, 1, 0, 0, 0, 1]
    assert str(m) == "[[  1.0000   0.0000   0.0000]\n [  0.0000   1.0000   0.0000]\n [ 0.0000   0.0000   1.0000]]"
    assert repr(m) == "Matrix([[1, 0, 0], [0, 1, 0], [0.0, 0.0, 1.0]])"


@pytest.mark.parametrize(
    "data, expected",
    [
        ([[1, 2, 3], [4, 5, 6], [7, 8, 9]], [1, 4, 0, 2, 5, 0, 3, 6, 1]),
        (((1, 2, 3), (4, 5, 6), (0, 0, 1)), [1, 4, 0, 2, 5, 0, 3, 6, 1]),
        ([[1, 2, 0, 3], [4, 5, 0, 6], [], [7]], [1, 4, 0, 2, 5, 0, 3, 6, 1]),
        ([[1, 2, 0, 3], [4, 5, 0, 6, 99], [], [7]], [1, 4, 0, 2, 5, 0, 3, 6, 1]),
        (np.arange(9.0).reshape(3, 3), [0, 3, 0, 1, 4, 0, 2, 5, 1]),
        ([[np.float32(2), 0, 0], [0, 2, 0], [0, 0, 1]], [2, 0, 0, 0, 2, 0, 0, 0, 1]),
    ],
)
@pytest.mark.parametrize("build", [Matrix, Matrix.from_list], ids=["ctor", "from_list"])
def test_accepted_data(build, data, expected):
    assert elements(build(data)) == expected


@pytest.mark.parametrize(
    "data, message",
    [
        ([[1, 2, 3, 0], [4, 5, 6, 0], [0, 0, 1, 0]], "Matrix data must be a 3x3 sequence"),
        ([[1, 2, 3], [4, 5], [0, 0, 1]], "Matrix data must be a 3x3 sequence"),
        ([[1, 2, 3], [4, 5, 6]], SHAPE),
        ([], SHAPE),
        ([[1, 2, 0, 3], [4, 5, 6], [], []], SHAPE),
        ([[1, 2, 0, 3], [4], [], []], SHAPE),
        ([[1, 2, 0, 3], [], [], []], SHAPE),
        ([[1, 2, 3], [4, 5, 6], [0, 0, 1], [0, 0, 0]], SHAPE),
    ],
)
@pytest.mark.parametrize("build", [Matrix, Matrix.from_list], ids=["ctor", "from_list"])
def test_refused_shapes(build, data, message):
    with pytest.raises(ValueError) as info:
        build(data)
    assert str(info.value) == message


@pytest.mark.parametrize("data", ["abc", 5, [[1, 2, "x"], [0, 1, 0], [0, 0, 1]], ["abc", "def", "ghi"], [1, 2, 3]])
def test_unconvertible_data(data):
    with pytest.raises(ValueError) as info:
        Matrix(data)
    assert str(info.value) == "Matrix data must be a Matrix, or a 3x3 or 4x4 sequence"
    with pytest.raises(TypeError, match="data"):
        Matrix.from_list(data)


def test_copy_from_matrix_and_from_list_refuses_matrix():
    m = Matrix.rotation(30, (1, 2))
    assert elements(Matrix(m)) == elements(m)
    with pytest.raises(TypeError, match="data"):
        Matrix.from_list(m)


def test_to_list_layout_and_get():
    m = Matrix([[1, 2, 3], [4, 5, 6], [7, 8, 9]])
    assert m.to_list() == [[1.0, 2.0, 3.0], [4.0, 5.0, 6.0], [0.0, 0.0, 1.0]]
    assert m.to_4x4_list() == [[1.0, 2.0, 0.0, 3.0], [4.0, 5.0, 0.0, 6.0], [0.0, 0.0, 1.0, 0.0], [0.0, 0.0, 0.0, 1.0]]
    assert m.get(2, 0) == 0.0 and m.get(2, 2) == 1.0 and m.get(0, 2) == 3.0
    assert m.for_cairo() == m.to_graphene() == (1.0, 4.0, 2.0, 5.0, 3.0, 6.0)
    assert m.get_translation() == (3.0, 6.0)


@pytest.mark.parametrize(
    "row, col, message", [(0, 3, "column index out of bounds"), (3, 0, "index out of bounds"), (3, 3, "column index out of bounds")]
)
def test_get_out_of_bounds(row, col, message):
    with pytest.raises(IndexError) as info:
        Matrix().get(row, col)
    assert str(info.value) == message


@pytest.mark.parametrize("row, col", [(-1, 0), (0, -1), (0.5, 0), ("0", 0)])
def test_get_refuses_non_natural_index(row, col):
    with pytest.raises(TypeError):
        Matrix().get(row, col)


def test_numpy_exports():
    m = Matrix.translation(2, 3)
    a = m.to_numpy()
    assert a.dtype == np.float64 and a.shape == (3, 3)
    assert a.tolist() == m.to_list()
    b = m.to_4x4_numpy()
    assert b.dtype == np.float64 and b.shape == (4, 4)
    assert b.tolist() == m.to_4x4_list()


# --- elementary matrices and composition --------------------------------------


def test_rotation_elements():
    assert Matrix.rotation(90).to_list() == [
        [6.123233995736766e-17, -1.0, 0.0],
        [1.0, 6.123233995736766e-17, 0.0],
        [0.0, 0.0, 1.0],
    ]
    assert Matrix.rotation(90) == Matrix([[0, -1, 0], [1, 0, 0], [0, 0, 1]])


@pytest.mark.parametrize(
    "m, point, expected",
    [
        (Matrix.translation(2, -3), (1, 1), (3, -2)),
        (Matrix.scale(2, 3), (1, 1), (2, 3)),
        (Matrix.scale(2, 3, (1, 1)), (1, 1), (1, 1)),
        (Matrix.scale(2, 3, (1, 1)), (2, 2), (3, 4)),
        (Matrix.shear(2, 3), (1, 1), (3, 4)),
        (Matrix.shear(2, 0, (0, 1)), (0, 2), (2, 2)),
        (Matrix.rotation(90, (3, 4)), (3, 4), (3, 4)),
        (Matrix.rotation(90, (3, 4)), (4, 4), (3, 5)),
        (Matrix.flip_horizontal(), (2, 5), (-2, 5)),
        (Matrix.flip_horizontal((1, 0)), (3, 5), (-1, 5)),
        (Matrix.flip_vertical((0, 1)), (3, 5), (3, -3)),
        (Matrix.compose(0, 0, 0, 1, 1, 45), (0, 1), (1, 1)),
        (Matrix.compose(5, 6, 90, 2, 1, 0), (1, 0), (5, 8)),
    ],
)
def test_point_map(m, point, expected):
    assert m.transform_point(*point) == pytest.approx(expected, abs=1e-12)


def test_rotation_about_center_elements():
    m = Matrix.identity().pre_rotate(90, (3, 4))
    assert elements(m) == pytest.approx([0, 1, 0, -1, 0, 0, 7, 1, 1], abs=1e-12)


def test_product_order():
    # The right-hand factor acts first.
    x, y = (Matrix.rotation(30) @ Matrix.translation(10, 0)).transform_point(0, 0)
    assert (x, y) == (10 * math.cos(30 * 0.017453292519943295), 4.999999999999999)
    assert (Matrix.translation(10, 0) @ Matrix.rotation(30)).transform_point(0, 0) == (10.0, 0.0)


def test_pre_and_post_order():
    m = Matrix.translation(10, 0)
    assert m.pre_rotate(90).transform_point(0, 0) == (6.123233995736766e-16, 10.0)
    assert m.post_rotate(90).transform_point(0, 0) == (10.0, 0.0)
    assert m.pre_translate(0, 5) == Matrix.translation(0, 5) @ m
    assert Matrix.rotation(90).post_translate(1, 0).transform_point(0, 0) == pytest.approx((0, 1))
    assert Matrix.rotation(90).pre_translate(1, 0).transform_point(0, 0) == (1.0, 0.0)
    s = Matrix.scale(2, 3)
    assert s.pre_scale(2, 1, (1, 1)) == Matrix.scale(2, 1, (1, 1)) @ s
    assert s.post_scale(2, 1, (1, 1)) == s @ Matrix.scale(2, 1, (1, 1))
    assert s.pre_shear(1, 0, (0, 1)) == Matrix.shear(1, 0, (0, 1)) @ s
    assert s.post_shear(1, 0, (0, 1)) == s @ Matrix.shear(1, 0, (0, 1))
    assert s.post_rotate(30, (2, 2)) == s @ Matrix.rotation(30, (2, 2))


def test_set_and_without_translation():
    m = Matrix.compose(4, 5, 30, 2, 3, 0)
    moved = m.set_translation(-1, 2)
    assert moved.get_translation() == (-1.0, 2.0)
    assert elements(moved)[:6] == elements(m)[:6]
    assert m.without_translation().get_translation() == (0.0, 0.0)
    assert m.get_translation() == (4.0, 5.0)


@pytest.mark.parametrize("center", [[1, 2], (1, 2, 3), (1,), "ab"])
def test_center_must_be_pair_tuple(center):
    with pytest.raises((TypeError, ValueError)):
        Matrix.rotation(10, center)


def test_center_type_error_names_parameter():
    with pytest.raises(TypeError, match="center"):
        Matrix.scale(1, 2, center=[1, 2])


def test_keyword_arguments():
    m = Matrix.compose(tx=1, ty=2, angle_deg=0, sx=1, sy=1, skew_angle_deg=0)
    assert m == Matrix.translation(ty=2, tx=1)
    assert Matrix.identity().pre_scale(sx=2, sy=2, center=(1, 1)) == Matrix.scale(2, 2, (1, 1))


# --- inversion ----------------------------------------------------------------


@pytest.mark.parametrize(
    "m",
    [Matrix.translation(3, 4), Matrix.compose(3, -2, 30, 1.5, 0.5, 20), Matrix.flip_vertical((2, 2)), Matrix.shear(1, 0.5)],
)
def test_invert_round_trip(m):
    assert m @ m.invert() == Matrix()
    assert m.invert() @ m == Matrix()
    assert Matrix() @ m == m @ Matrix() == m


@pytest.mark.parametrize(
    "m",
    [
        Matrix([[0, 2, 0], [0, 3, 0], [0, 0, 1]]),
        Matrix.scale(1e-13, 1e13),
        Matrix.shear(1, 1),
        Matrix.scale(0, 1),
        Matrix.scale(1, 0),
        # Non-finite input must not slip through as a NaN inverse.
        Matrix.scale(NAN, 1),
        Matrix.scale(1, NAN),
        Matrix([[NAN, NAN, 0], [NAN, NAN, 0], [0, 0, 1]]),
        Matrix.translation(NAN, 0),
        Matrix.translation(0, INF),
        Matrix.scale(INF, 1),
        # A determinant that overflows would give an all-zero inverse.
        Matrix.scale(1e300, 1e300),
    ],
)
def test_invert_refuses_singular_and_non_finite(m):
    with pytest.raises(ValueError) as info:
        m.invert()
    assert str(info.value) == SINGULAR


# --- queries ------------------------------------------------------------------


def test_flip_queries():
    h = Matrix.flip_horizontal()
    assert h.get_scale() == (1.0, -1.0)
    assert h.get_rotation() == 180.0
    assert h.is_flipped()
    assert h.decompose() == (0.0, 0.0, 180.0, 1.0, -1.0, 7.016709298534876e-15)
    v = Matrix.flip_vertical()
    assert v.get_scale() == (1.0, -1.0)
    assert v.get_rotation() == 0.0
    assert v.get_abs_scale() == (1.0, 1.0)


def test_compose_decompose_round_trip():
    tx, ty, angle, sx, sy, skew = Matrix.compose(3, -2, 30, 1.5, 0.5, 20).decompose()
    assert (tx, ty, sx, sy) == (3.0, -2.0, 1.5, 0.5)
    assert angle == pytest.approx(30, rel=1e-15) and skew == pytest.approx(20, rel=1e-15)


def test_zero_first_column_decomposition():
    m = Matrix([[0, 2, 0], [0, 3, 0], [0, 0, 1]])
    assert m.get_scale() == (0.0, math.sqrt(13))
    assert m.get_rotation() == 0.0
    assert m.decompose()[5] == 0.0


def test_axis_angles_and_determinant():
    m = Matrix.rotation(30) @ Matrix.scale(2, 3)
    assert m.get_x_axis_angle() == pytest.approx(30)
    assert m.get_y_axis_angle() == pytest.approx(120)
    assert m.get_rotation() == m.get_x_axis_angle()
    assert m.get_determinant_2x2() == pytest.approx(6)
    assert not m.is_flipped()
    assert not Matrix.scale(0, 1).is_flipped()
    assert not Matrix.scale(NAN, -1).is_flipped()


@pytest.mark.parametrize(
    "m, tolerance, expected",
    [
        (Matrix.scale(1e-7, 1), 1e-6, True),
        (Matrix.scale(1e-6, 1), 1e-6, False),
        (Matrix.scale(1, 0.5), 1.0, True),
        (Matrix.scale(1, 0.5), 0.5, False),
        (Matrix([[0, 0, 0], [0, 0, 0], [0, 0, 1]]), 1e-6, True),
    ],
)
def test_has_zero_scale(m, tolerance, expected):
    assert m.has_zero_scale(tolerance) is expected
    if tolerance == 1e-6:
        assert m.has_zero_scale() is expected


def test_identity_and_closeness():
    assert Matrix.rotation(360).is_identity()
    assert not Matrix.translation(1e-6, 1e-6).is_identity()
    far = Matrix([[1 + 9e-7, 0, 0], [8e-7, 1 + 8e-7, 0], [0, 0, 1]])
    near = Matrix([[1 + 9e-7, 0, 0], [0, 1, 0], [0, 0, 1]])
    assert not far.is_close(Matrix())
    assert near.is_close(Matrix())
    assert far.is_close(Matrix(), tol=1e-5)
    with pytest.raises(TypeError, match="other"):
        near.is_close([[1, 0, 0], [0, 1, 0], [0, 0, 1]])


@pytest.mark.parametrize("delta, equal", [(7e-7, True), (1e-6, False), (NAN, False)])
def test_approximate_equality(delta, equal):
    a = Matrix.translation(delta, delta)
    assert (a == Matrix()) is equal
    assert (a != Matrix()) is not equal


@pytest.mark.parametrize("other", ["abc", None, 1, [[1, 0, 0], [0, 1, 0], [0, 0, 1]]])
def test_equality_with_other_objects(other):
    assert not (Matrix() == other)
    assert Matrix() != other


def test_unsupported_operators():
    with pytest.raises(TypeError):
        Matrix() < Matrix()
    with pytest.raises(TypeError):
        Matrix() >= Matrix()
    with pytest.raises(TypeError):
        hash(Matrix())
    with pytest.raises(TypeError):
        Matrix() @ 2
    with pytest.raises(TypeError):
        [[1, 0, 0], [0, 1, 0], [0, 0, 1]] @ Matrix()


# --- point mapping ------------------------------------------------------------


def test_transform_point_and_vector_forms():
    m = Matrix.compose(5, 6, 30, 2, 3, 10)
    assert m.transform_point((3, 4)) == m.transform_point(3, 4)
    assert m.transform_vector((3, 4)) == m.transform_vector(3, 4)
    tx, ty = m.get_translation()
    px, py = m.transform_point(3, 4)
    assert m.transform_vector(3, 4) == pytest.approx((px - tx, py - ty))


@pytest.mark.parametrize(
    "method, args, message",
    [
        ("transform_point", (1, 2, 3), "expected (x, y) or ((x, y),)"),
        ("transform_point", (), "expected (x, y) or ((x, y),)"),
        ("transform_vector", (1, 2, 3), "expected (vx, vy) or ((vx, vy),)"),
        ("transform_rectangle", (1, 2), "expected (x, y, w, h) or ((x, y, w, h),)"),
        ("transform_rectangle", (1, 2, 3), "expected (x, y, w, h) or ((x, y, w, h),)"),
    ],
)
def test_transform_argument_count(method, args, message):
    with pytest.raises(ValueError) as info:
        getattr(Matrix(), method)(*args)
    assert str(info.value) == message


@pytest.mark.parametrize(
    "method, args",
    [
        ("transform_point", ([3, 4],)),
        ("transform_point", ("a", 4)),
        ("transform_vector", ([3, 4],)),
        ("transform_rectangle", ([0, 0, 1, 1],)),
    ],
)
def test_transform_argument_types(method, args):
    with pytest.raises(TypeError):
        getattr(Matrix(), method)(*args)


def test_transform_rectangle():
    h = math.sqrt(2) / 2
    x, y, w, hh = Matrix.rotation(45).transform_rectangle(0, 0, 1, 1)
    assert (x, y, w, hh) == pytest.approx((-h, 0.0, 2 * h, 2 * h), abs=1e-15)
    assert y == 0.0
    assert Matrix.rotation(45).transform_rectangle((0, 0, 1, 1)) == (x, y, w, hh)
    # Negative extents are accepted and give a normal box.
    assert Matrix.scale(2, 1).transform_rectangle(1, 1, -1, -1) == (0.0, 0.0, 2.0, 1.0)


def test_transform_rectangle_skips_nan_corners():
    # The two corners at x + w are NaN in x; the box keeps the finite ones.
    assert Matrix().transform_rectangle(0, 0, NAN, 1) == (0.0, 0.0, 0.0, 1.0)
    assert all(math.isnan(v) for v in Matrix.scale(NAN, NAN).transform_rectangle(1, 1, 1, 1))


# --- text forms, copying, pickling --------------------------------------------


@pytest.mark.parametrize(
    "m, text",
    [
        (Matrix.translation(1e-7, -0.0), "Matrix([[1, 0, 0.0000001], [0, 1, -0], [0.0, 0.0, 1.0]])"),
        (Matrix.translation(0.1, 1e17), "Matrix([[1, 0, 0.1], [0, 1, 100000000000000000], [0.0, 0.0, 1.0]])"),
        (Matrix.translation(NAN, -INF), "Matrix([[1, 0, NaN], [0, 1, -inf], [0.0, 0.0, 1.0]])"),
        (Matrix.scale(2.5, -3), "Matrix([[2.5, 0, 0], [0, -3, 0], [0.0, 0.0, 1.0]])"),
    ],
)
def test_repr(m, text):
    assert repr(m) == text


def test_str_fields():
    m = Matrix([[-1.23456, 123456.5, 0.5], [1e-9, 10, -20], [0, 0, 1]])
    assert str(m) == (
        "[[ -1.2346 123456.5000   0.5000]\n [  0.0000  10.0000 -20.0000]\n [ 0.0000   0.0000   1.0000]]"
    )


def test_str_hides_third_row():
    # A product with infinities leaves NaN in the third row; the text shows none of it.
    m = Matrix.translation(1, 0) @ Matrix.scale(INF, 1)
    assert math.isnan(m.get(2, 0))
    assert str(m).endswith("\n [ 0.0000   0.0000   1.0000]]")


@pytest.mark.parametrize(
    "clone",
    [copy.copy, copy.deepcopy, lambda m: m.copy(), lambda m: pickle.loads(pickle.dumps(m)), lambda m: pickle.loads(pickle.dumps(m, 0))],
    ids=["copy", "deepcopy", "method", "pickle", "pickle0"],
)
def test_copies_are_new_and_equal(clone):
    m = Matrix.compose(3, -2, 30, 1.5, 0.5, 20)
    c = clone(m)
    assert c is not m and type(c) is Matrix
    assert elements(c) == elements(m)


def test_pickle_goes_through_list_form():
    m = Matrix.translation(1, 0) @ Matrix.scale(INF, 1)
    assert math.isnan(m.get(2, 0))
    fn, args = m.__reduce_ex__(2)
    assert fn == Matrix.from_list and repr(args) == repr((m.to_list(),))
    back = pickle.loads(pickle.dumps(m))
    assert [back.get(2, c) for c in range(3)] == [0.0, 0.0, 1.0]
    assert repr(back) == repr(m)
    with pytest.raises(TypeError):
        m.__reduce_ex__("2")


def test_class_surface():
    import tolvik.geo

    assert Matrix.__module__ == "tolvik.geo" and Matrix.__name__ == "Matrix"
    assert "Matrix" in tolvik.geo.__all__
    assert Matrix.__doc__.startswith("A 3x3 affine transformation matrix for 2D graphics.")
    assert Matrix.from_list.__doc__.endswith("Create a Matrix from a list of lists.")
    assert Matrix.invert.__doc__.endswith("Compute the inverse of the matrix.\n\nWill raise an error if the matrix is singular.")

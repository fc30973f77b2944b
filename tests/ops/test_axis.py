import pytest

from tolvik.ops import axis as axis_module
from tolvik.ops.axis import Axis

X, Y, Z, A, B, C, U = Axis.X, Axis.Y, Axis.Z, Axis.A, Axis.B, Axis.C, Axis.U
MULTI = " combines multiple axes, expected a single axis"


def test_module_surface():
    assert axis_module.__all__ == ["Axis"]
    assert Axis.__module__ == "tolvik.ops.axis"
    assert axis_module.__doc__.startswith("Axis bitflag for multi-axis machines.")
    with pytest.raises(TypeError):
        Axis()


@pytest.mark.parametrize("value,expected,label", [
    (X | Z, 5, "Axis(X | Z)"), (X & Y, 0, "Axis(0x0)"), (~X, 126, "Axis(Y | Z | A | B | C | U)"),
    (~(X & Y), 127, "Axis(X | Y | Z | A | B | C | U)"), (X ^ (X | Y), 2, "Y"), (U, 64, "U"),
])
def test_masks_and_names(value, expected, label):
    assert value.value == expected
    assert value.label == value.name == label
    assert repr(value) == str(value) == "Axis." + label
    assert bool(value) == (expected != 0)


def test_iteration():
    items = list(X | Z)
    assert items == [X, Z] and items[0] is not X
    assert list(X & Y) == []
    assert list(~Z) == [X, Y, A, B, C, U]
    assert X in (X | Y)
    assert (X | Y) not in (X | Y | Z)


def test_assert_single_axis():
    assert C.assert_single_axis() is None
    with pytest.raises(ValueError) as e:
        (X & Y).assert_single_axis()
    assert str(e.value) == "AxisRepr(0)" + MULTI
    with pytest.raises(ValueError, match=r"^AxisRepr\(3\)"):
        (X | Y).assert_single_axis()


def test_from_name():
    assert Axis.from_name("U") == U
    for bad in ("u", "XY", ""):
        with pytest.raises(ValueError) as e:
            Axis.from_name(bad)
        assert str(e.value) == "unknown axis name: " + bad
    with pytest.raises(TypeError, match="argument 'name'"):
        Axis.from_name(1)


def test_equality_hash_and_operands():
    assert X != 1 and not (X == 1)
    assert hash(X) == 1 and hash(X | Y) == 3
    assert {X | Y: 1}[Y | X] == 1
    for op in (lambda: X | 1, lambda: X & 1, lambda: X ^ 1, lambda: X < Y, lambda: int(X), lambda: len(X)):
        with pytest.raises(TypeError):
            op()
    with pytest.raises(AttributeError):
        X.value = 2

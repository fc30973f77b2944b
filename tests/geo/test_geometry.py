import copy
import pickle

import numpy as np
import pytest

from tolvik.geo import Arc, Bezier, Geometry, Line, Matrix, Move


def square():
    return Geometry().move_to(0, 0).line_to(1, 0).line_to(1, 1).line_to(0, 1).line_to(0, 0)


def test_new_geometry_and_builders_chain():
    g = Geometry()
    assert len(g) == 0 and g.is_empty() and not g
    assert g.last_move_to == (0.0, 0.0, 0.0) and g.uniform_scalable is True
    assert g.move_to(1, 2, 3).line_to(4, 5, 6).close_path() is g
    assert [type(c) for c in g.data] == [Move, Line, Line]
    assert g.data[2].end == (1.0, 2.0, 3.0)
    g.line_to(9, 9)
    assert g.last_move_to == (1.0, 2.0, 3.0)
    assert g.get_last_point() == (9.0, 9.0, 0.0)


def test_close_path_on_new_path_goes_to_origin():
    g = Geometry().close_path()
    assert g.to_dict()["commands"] == [["L", 0.0, 0.0, 0.0]]


def test_arc_and_bezier_commands():
    g = Geometry().move_to(1, 0).arc_to(-1, 0, -1, 0, clockwise=True)
    assert g.uniform_scalable is False
    g.line_to(0, 0)
    assert g.uniform_scalable is False
    arc = g.get_command_at(1)
    assert isinstance(arc, Arc)
    assert arc.center_offset == (-1.0, 0.0, 0.0) and arc.normal == (0.0, 0.0, -1.0) and arc.clockwise
    g.bezier_to(3, 0, 1, 1, 2, 1, c1z=0.5, z=2)
    b = g.data[-1]
    assert isinstance(b, Bezier)
    assert (b.end, b.control1, b.control2) == ((3.0, 0.0, 2.0), (1.0, 1.0, 0.5), (2.0, 1.0, 0.0))
    with pytest.raises(TypeError):
        g.bezier_to(3, 0, 1, 1, 2, 1, 0.5)  # the z values are keyword-only


def test_command_snapshots_are_read_only():
    g = Geometry().move_to(1, 1)
    m = g.data[0]
    g.clear()
    assert m.end == (1.0, 1.0, 0.0)
    with pytest.raises(AttributeError):
        m.end = (0, 0, 0)
    with pytest.raises(TypeError):
        Move()


def test_to_dict():
    g = Geometry().move_to(1, 2).line_to(3, 4, 5)
    assert g.to_dict() == {"last_move_to": [1.0, 2.0, 0.0], "uniform_scalable": True,
                           "commands": [["M", 1.0, 2.0, 0.0], ["L", 3.0, 4.0, 5.0]]}
    assert list(g.to_dict()) == ["last_move_to", "uniform_scalable", "commands"]


def test_dict_round_trip_with_arc():
    g = Geometry().move_to(1, 0).arc_to(0, 1, -1, 0, clockwise=True)
    d = g.to_dict()
    assert d["commands"][1] == ["A", 0.0, 1.0, 0.0, -1.0, 0.0, 0.0, 0.0, 0.0, -1.0]
    assert Geometry.from_dict(d) == g


@pytest.mark.parametrize(
    "data, expected",
    [
        ({"commands": [["M", 1, 0, 0], ["A", -1, 0, 0, -1, 0]]},
         [["M", 1.0, 0.0, 0.0], ["A", -1.0, 0.0, 0.0, -1.0, 0.0, 0.0, 0.0, 0.0, -1.0]]),
        ({"commands": [["A", -1, 0, 0, -1, 0, 0]]}, [["A", -1.0, 0.0, 0.0, -1.0, 0.0, 0.0, 0.0, 0.0, 1.0]]),
        ({"commands": [["A", -1, 0, 0, -1, 0, 1]]}, [["A", -1.0, 0.0, 0.0, -1.0, 0.0, 0.0, 0.0, 0.0, -1.0]]),
        ({"commands": [["B", 3, 0, 0, 1, 1, 2, 1]]}, [["B", 3.0, 0.0, 0.0, 1.0, 1.0, 0.0, 2.0, 1.0, 0.0]]),
        ({"commands": [{"type": "LineToCommand", "end": (1, 2)}]}, [["L", 1.0, 2.0, 0.0]]),
        ({"commands": [{"type": "LineToCommand", "end": [1, 2]}]}, []),
        ({"commands": [{"type": "ArcToCommand", "end": (1, 1), "center": (1, 0), "clockwise": False}]},
         [["A", 1.0, 1.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0]]),
        ({"commands": [{"type": "ArcToCommand", "end": (1, 1), "center": (1, 0), "clockwise": 1}]}, []),
        ({"commands": [{"type": "CurveToCommand", "end": (1, 1), "control1": (0, 1, 0), "control2": (1, 0, 0)}]},
         [["B", 1.0, 1.0, 0.0, 0.0, 1.0, 0.0, 1.0, 0.0, 0.0]]),
        ({"commands": [["m", 1, 0, 0], ["ML", 1, 0, 0], ["L", 1, 0], ["L", "x", 0, 0], 5, ["L", 1, 2, 3]]},
         [["L", 1.0, 2.0, 3.0]]),
        ({"commands": (["M", 1, 1, 0],)}, []),
    ],
)
def test_from_dict_rows(data, expected):
    assert Geometry.from_dict(data).to_dict()["commands"] == expected


@pytest.mark.parametrize(
    "data, last_move_to, flag",
    [
        ({"last_move_to": [7, 7, 7], "commands": [["M", 1, 1, 0]]}, (1.0, 1.0, 0.0), True),
        ({"last_move_to": [7, 7, 7]}, (7.0, 7.0, 7.0), True),
        ({"last_move_to": [7, 7]}, (0.0, 0.0, 0.0), True),
        ({"last_move_to": (1, 2, 3)}, (1.0, 2.0, 3.0), True),
        ({"last_move_to": "123"}, (0.0, 0.0, 0.0), True),
        ({"uniform_scalable": 0}, (0.0, 0.0, 0.0), True),
        ({"uniform_scalable": False}, (0.0, 0.0, 0.0), False),
    ],
)
def test_from_dict_top_level_keys(data, last_move_to, flag):
    g = Geometry.from_dict(data)
    assert (g.last_move_to, g.uniform_scalable) == (last_move_to, flag)


def test_from_dict_refuses_non_dict():
    with pytest.raises(TypeError, match="argument 'data': 'list' object is not an instance of 'dict'"):
        Geometry.from_dict([])


@pytest.mark.parametrize("how", [lambda g: pickle.loads(pickle.dumps(g)), copy.copy, copy.deepcopy])
def test_pickle_and_copies_give_an_equal_object(how):
    g = Geometry().move_to(1, 0).arc_to(0, 1, -1, 0).line_to(5, 5)
    g.last_move_to = (9, 9, 9)
    g.uniform_scalable = True
    h = how(g)
    assert h == g and h is not g
    assert (h.last_move_to, h.uniform_scalable) == ((9.0, 9.0, 9.0), True)


STATE = {"last_move_to": [0.0, 0.0, 0.0], "uniform_scalable": True, "commands": [["M", 1.0, 2.0, 0.0]]}


@pytest.mark.parametrize(
    "state, error, message",
    [
        ((), ValueError, "^expected tuple of length 3, but got tuple of length 0$"),
        ([STATE, (0, 0, 0), True], TypeError, "^'list' object is not an instance of 'tuple'$"),
        (({}, (0, 0, 0), True), ValueError, "^Geometry state has no key 'last_move_to'$"),
        (({"last_move_to": [0, 0, 0], "uniform_scalable": True}, (0, 0, 0), True), ValueError, "'commands'"),
        (([], (0, 0, 0), True), TypeError, "^'list' object is not an instance of 'dict'$"),
        ((STATE, (0, 0), True), TypeError, "^expected a tuple of three floats$"),
        ((STATE, (0, 0, 0), 1), TypeError, "^'int' object is not an instance of 'bool'$"),
    ],
)
def test_setstate_checks_the_state(state, error, message):
    g = Geometry.__new__(Geometry)
    with pytest.raises(error, match=message):
        g.__setstate__(state)
    h = Geometry().move_to(5, 5)
    with pytest.raises(error):
        h.__setstate__(state)
    assert h == Geometry().move_to(5, 5)


def test_setstate_of_a_bare_pickle_stream_raises():
    with pytest.raises(ValueError, match="length 0"):
        pickle.loads(b"\x80\x02ctolvik.geo\nGeometry\nq\x00)\x81q\x01)b.")
    g = Geometry.__new__(Geometry)
    g.__setstate__((STATE, (1, 2, 3), False))
    assert (len(g), g.last_move_to, g.uniform_scalable) == (1, (1.0, 2.0, 3.0), False)


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda g: g.move_to("a", 0), "^argument 'x': must be real number, not str$"),
        (lambda g: g.line_to(0, None), "^argument 'y': must be real number, not NoneType$"),
        (lambda g: g.arc_to(1, 1, clockwise=1), "^argument 'clockwise': 'int' object is not an instance of 'bool'$"),
        (lambda g: g.bezier_to(1, 1, 0, 0, 1, 1, c2z="z"), "^argument 'c2z': "),
        (lambda g: g.extend([]), "^argument 'other': 'list' object is not an instance of 'Geometry'$"),
        (lambda g: g.get_command_at(1.0), "^argument 'index': "),
        (lambda g: g.get_point_at(-1, 0.5), "^argument 'segment_index': "),
        (lambda g: g.is_closed("x"), "^argument 'tolerance': "),
        (lambda g: g.filter({-1}), "^argument 'indices': "),
        (lambda g: Matrix.translation(1, "y"), "^argument 'ty': must be real number, not str$"),
        (lambda g: Matrix().get(0, 1.5), "^argument 'col': "),
        (lambda g: Matrix().is_close(g), "^argument 'other': 'Geometry' object is not an instance of 'Matrix'$"),
    ],
)
def test_argument_errors_name_the_parameter(call, message):
    g = square()
    with pytest.raises(TypeError, match=message):
        call(g)
    assert g == square()


def test_from_points():
    assert len(Geometry.from_points([(0, 0), (1, 0)])) == 2
    g = Geometry.from_points([(0, 0), (1, 0), (1, 1, 2)])
    assert len(g) == 4 and g.data[-1].end == (0.0, 0.0, 0.0)
    assert g.last_move_to == (0.0, 0.0, 0.0)
    assert len(Geometry.from_points([(0, 0), (1, 0), (1, 1)], close=False)) == 3
    assert Geometry.from_points([]) == Geometry()
    # Lists and array rows are points too, as for the polygon functions.
    assert Geometry.from_points([[0, 0], [1, 0], [1, 1, 2]]) == g
    assert Geometry.from_points(np.array([[0, 0, 0], [1, 0, 0], [1, 1, 2.0]])) == g
    assert Geometry.from_points(np.array([[0, 0], [1, 0.0]]), close=False) == Geometry.from_points([(0, 0), (1, 0)])
    with pytest.raises(ValueError, match="expected a 2-tuple or 3-tuple of floats"):
        Geometry.from_points([(0, 0), (1,)])
    with pytest.raises(ValueError, match="expected a sequence of 2 or 3 floats"):
        Geometry.from_points([(0, 0), [1]])
    with pytest.raises(TypeError):
        Geometry.from_points(5)


def test_access_by_index():
    g = square()
    assert g.get_command_at(-1) is None and g.get_command_at(len(g)) is None
    assert g.get_typed_command_at(1).end == (1.0, 0.0, 0.0)
    assert len(g.iter_commands()) == len(g.iter_typed_commands()) == len(g.data) == 5


def test_properties():
    g = Geometry()
    g.last_move_to = (1, 2, 3)
    assert g.last_move_to == (1.0, 2.0, 3.0)
    with pytest.raises(TypeError, match="^argument 'value': 'list' object is not an instance of 'tuple'$"):
        g.last_move_to = [1, 2, 3]
    with pytest.raises(TypeError, match="^argument 'value': 'int' object is not an instance of 'bool'$"):
        g.uniform_scalable = 1
    for name in ("last_move_to", "uniform_scalable"):
        with pytest.raises(AttributeError, match="^property has no deleter$"):
            delattr(g, name)


def test_clear_and_extend_and_copy():
    a = square()
    a.last_move_to = (5, 5, 5)
    a.uniform_scalable = False
    assert a.clear() is a and len(a) == 0 and a.uniform_scalable and a.last_move_to == (5.0, 5.0, 5.0)
    b = Geometry().move_to(0, 0).arc_to(1, 1, 1, 0)
    c = square().extend(b)
    assert len(c) == 7 and c.uniform_scalable is False and c.last_move_to == (0.0, 0.0, 0.0)
    c.extend(c)
    assert len(c) == 14
    d = c.copy()
    d.line_to(1, 1)
    assert len(c) == 14


def test_repr_hash_equality():
    assert repr(square()) == "<Geometry commands=5 closed=true>"
    assert repr(Geometry()) == "<Geometry commands=0 closed=false>"
    a, b = square(), square()
    b.last_move_to = (3, 3, 3)
    assert hash(a) == hash(b) and a != b
    assert hash(a) != hash(Geometry().move_to(0, 0))
    assert (a == 5) is False and (a != 5) is True
    with pytest.raises(TypeError):
        a < a
    nan = Geometry().move_to(float("nan"), 0)
    assert nan != nan

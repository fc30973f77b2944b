import pytest

from tolvik.ops import Ops
from tolvik.ops.axis import Axis


def cmds(o):
    return o.to_dict()["commands"]


def mixed():
    o = Ops()
    o.set_power(0.5)
    o.move_to(1, 2, 3, extra={Axis.A: 4.0})
    o.line_to(2, 2, 3)
    o.arc_to(4, 2, 1, 0, clockwise=True)
    o.bezier_to((5, 0, 0), (6, 0, 0), (7, 2, 0))
    o.quadratic_bezier_to((8, 0, 0), (9, 2, 0))
    o.scan_to(10, 2, 0, power_values=[1, 2])
    o.layer_end("x")
    return o


def test_endpoints_and_aux_points_are_visited_in_order():
    o = mixed()
    seen, aux = [], []

    def on_endpoint(p, axes):
        seen.append((list(p), dict(axes)))
        p[0] += 100

    def on_aux(p):
        aux.append(list(p))
        p[1] -= 10

    o.transform_moving(on_endpoint, on_aux)
    assert [p for p, _ in seen] == [[1.0, 2.0, 3.0], [2.0, 2.0, 3.0], [4.0, 2.0, 0.0], [7.0, 2.0, 0.0],
                                    [9.0, 2.0, 0.0], [10.0, 2.0, 0.0]]
    assert seen[0][1] == {Axis.A: 4.0} and all(a == {} for _, a in seen[1:])
    assert aux == [[1.0, 0.0], [5.0, 0.0, 0.0], [6.0, 0.0, 0.0], [8.0, 0.0, 0.0]]
    c = cmds(o)
    assert [x["end"][0] for x in c[1:7]] == [101.0, 102.0, 104.0, 107.0, 109.0, 110.0]
    assert c[3]["center_offset"] == (1.0, -10.0) and c[3]["clockwise"] is True
    assert c[4]["control1"] == (5.0, -10.0, 0.0) and c[4]["control2"] == (6.0, -10.0, 0.0)
    assert c[5]["control"] == (8.0, -10.0, 0.0)
    assert c[6]["power_values"] == [1, 2] and c[0] == cmds(mixed())[0] and c[7] == cmds(mixed())[7]
    # The last move-to point is left as it was.
    assert o.last_move_to == (1.0, 2.0, 3.0)


def test_extra_axes_and_surplus_items():
    o = mixed()

    def on_endpoint(p, axes):
        p.append(99.0)  # beyond x, y, z: ignored
        if Axis.A in axes:
            axes.clear()
        else:
            axes[Axis.B] = 1.5

    o.transform_moving(on_endpoint)
    assert o.extra_axes(1) is None and o.extra_axes(2) == {Axis.B: 1.5}
    assert o.endpoint(1) == (1.0, 2.0, 3.0)


def test_on_aux_point_is_not_called_for_lines_and_empty_ops_calls_nothing():
    o = Ops()
    o.move_to(0, 0)
    o.line_to(1, 1)
    o.transform_moving(lambda p, a: None, lambda p: pytest.fail("called"))
    Ops().transform_moving("not callable", 42)


def test_errors_keep_what_was_written():
    o = mixed()
    calls = []

    def on_endpoint(p, axes):
        calls.append(1)
        if len(calls) == 2:
            p[0] = -1.0
            axes["bad"] = 1.0
        else:
            p[0] = 0.0

    with pytest.raises(ValueError, match="unknown axis label: bad"):
        o.transform_moving(on_endpoint)
    # Command 1 changed; command 2 keeps its written end point; the rest untouched.
    assert o.endpoint(1)[0] == 0.0 and o.endpoint(2)[0] == -1.0 and o.endpoint(3)[0] == 4.0

    def boom(p, axes):
        raise KeyError("mine")

    with pytest.raises(KeyError, match="mine"):
        mixed().transform_moving(boom)


@pytest.mark.parametrize("endpoint, aux, exc", [
    (lambda p, a: p.pop(), None, ValueError),
    (lambda p, a: p.__setitem__(1, "y"), None, TypeError),
    (lambda p, a: None, lambda p: p.clear(), ValueError),
    (lambda p, a: None, lambda p: p.__setitem__(0, None), TypeError),
])
def test_bad_lists_fail(endpoint, aux, exc):
    with pytest.raises(exc):
        mixed().transform_moving(endpoint, aux)


def test_time_cache_is_stale_after_failure():
    o = Ops()
    o.move_to(0, 0)
    o.line_to(10, 0)
    o.line_to(20, 0)
    before = o.estimate_time()

    def far(p, a):
        if p[0] == 20:
            raise RuntimeError("stop")
        p[0] *= 10

    with pytest.raises(RuntimeError):
        o.transform_moving(far)
    assert o.estimate_time() > before


def test_the_receiver_is_held_during_callbacks():
    o = mixed()

    def touch(p, a):
        with pytest.raises(RuntimeError):
            o.translate(1, 0)
        with pytest.raises(RuntimeError):
            len(o.copy())

    o.transform_moving(touch)


def layers():
    o = Ops()
    o.move_to(0, 0)
    o.layer_start("a")
    o.line_to(1, 0)
    o.layer_end("a")
    o.line_to(2, 0)
    o.layer_start("b")
    o.line_to(3, 0)
    o.layer_start("inner")
    o.line_to(4, 0)
    o.layer_end("b")
    o.line_to(5, 0)
    o.layer_start("c")
    o.line_to(6, 0)
    return o


def test_transform_layers():
    o = layers()
    seen = []

    def cb(uid, layer):
        seen.append((uid, [c["type"] for c in cmds(layer)]))
        if uid == "a":
            layer.line_to(1.5, 0)  # grows: the scan resumes after the new stretch
        elif uid == "b":
            layer.clear()  # the whole layer goes, markers included
        else:
            layer.translate(0, 1)

    o.transform_layers(cb)
    assert seen == [("a", ["LAYER_START", "LINE_TO", "LAYER_END"]),
                    ("b", ["LAYER_START", "LINE_TO", "LAYER_START", "LINE_TO", "LAYER_END"]),
                    ("c", ["LAYER_START", "LINE_TO"])]
    assert [(c["type"], c.get("end")) for c in cmds(o)] == [
        ("MOVE_TO", (0.0, 0.0, 0.0)), ("LAYER_START", None), ("LINE_TO", (1.0, 0.0, 0.0)), ("LAYER_END", None),
        ("LINE_TO", (1.5, 0.0, 0.0)), ("LINE_TO", (2.0, 0.0, 0.0)), ("LINE_TO", (5.0, 0.0, 0.0)),
        ("LAYER_START", None), ("LINE_TO", (6.0, 1.0, 0.0))]


def test_transform_layers_without_layers_and_on_failure():
    o = Ops()
    o.move_to(0, 0)
    o.layer_end("stray")
    o.transform_layers(lambda uid, layer: pytest.fail("called"))
    o = layers()

    def cb(uid, layer):
        layer.translate(0, 1)
        if uid == "b":
            raise ValueError("stop")

    with pytest.raises(ValueError, match="stop"):
        o.transform_layers(cb)
    assert o.endpoint(2) == (1.0, 1.0, 0.0) and o.endpoint(6) == (3.0, 0.0, 0.0) and o.endpoint(12) == (6.0, 0.0, 0.0)


def test_transform_layers_holds_the_receiver():
    o = layers()

    def cb(uid, layer):
        with pytest.raises(RuntimeError):
            o.scale(2, 2)
        layer.scale(2, 2)  # the copy is free to use

    o.transform_layers(cb)
    assert o.endpoint(2) == (2.0, 0.0, 0.0)

import pytest

from tolvik.ops import Ops
from tolvik.ops.transform import link
from tolvik.ops.transform.link import LinkStrategy, find_pass_entry, find_pass_exit, link_passes

MSG = "unknown LinkStrategy: '{}'; expected 'retract' or 'stay_down'"


def cmds(o):
    return o.to_dict()["commands"]


def moves(o):
    return [(c["type"], c.get("end")) for c in cmds(o)]


def pass_(start, end, power=None):
    o = Ops()
    if power is not None:
        o.set_power(power)
    o.move_to(*start)
    o.line_to(*end)
    return o


def test_module_shape():
    assert link.__all__ == ["link_passes", "find_pass_entry", "find_pass_exit", "LinkStrategy"]
    assert link.__doc__ is None
    assert LinkStrategy.RETRACT == "retract" and type(LinkStrategy.STAY_DOWN) is str
    assert LinkStrategy.STAY_DOWN == "stay_down" and LinkStrategy.__doc__.startswith("The ways to join one pass")
    with pytest.raises(TypeError):
        LinkStrategy()


def test_empty_and_single():
    assert len(link_passes([], 5.0, "retract")) == 0
    a = pass_((0, 0, -1), (10, 0, -1), power=0.5)
    out = link_passes([a], 5.0, LinkStrategy.STAY_DOWN)
    assert cmds(out) == cmds(a) and out is not a


A_END = (10.0, 0.0, -1.0)


@pytest.mark.parametrize("b_start, links", [
    # Lift over the exit, travel at safe height, descend to the entry.
    ((20, 0, -1), [(10.0, 0.0, 5.0), (20.0, 0.0, 5.0), (20.0, 0.0, -1.0)]),
    # Same XY: up and down only.
    ((10, 0, -2), [(10.0, 0.0, 5.0), (10.0, 0.0, -2.0)]),
    # Entry already at safe height: no descent.
    ((20, 0, 5), [(10.0, 0.0, 5.0), (20.0, 0.0, 5.0)]),
    # Within the coincidence tolerance counts as the same place.
    ((10 + 1e-13, 0, 5), [(10.0, 0.0, 5.0)]),
])
def test_retract(b_start, links):
    a, b = pass_((0, 0, -1), A_END), pass_(b_start, (30, 0, -1))
    out = link_passes([a, b], 5.0, "retract")
    assert moves(out) == moves(a) + [("MOVE_TO", p) for p in links] + moves(b)


def test_retract_lifts_even_when_at_safe_height():
    a, b = pass_((0, 0, 5), (10, 0, 5)), pass_((10, 0, 5), (0, 0, 5))
    out = link_passes([a, b], 5.0, "Retract")
    assert moves(out) == moves(a) + [("MOVE_TO", (10.0, 0.0, 5.0))] + moves(b)


def test_stay_down_always_moves_to_the_entry():
    a = pass_((0, 0, -1), A_END)
    for b in (pass_((20, 0, -2), (0, 0, -2)), pass_(A_END, (0, 0, -1))):
        out = link_passes([a, b], 99.0, "StayDown")
        assert moves(out) == moves(a) + [("MOVE_TO", find_pass_entry(b))] + moves(b)


def test_same_pass_twice_and_a_list_subclass():
    class Passes(list):
        pass

    a = pass_((0, 0, 0), (1, 0, 0))
    out = link_passes(Passes([a, a, a]), 1.0, "stay_down")
    assert len(out) == 2 + 3 + 3 and len(a) == 2


def test_passes_without_link_points_are_kept():
    # A header of state and markers has no exit point; a pass of state only
    # has no entry point. Both are appended whole, without link moves.
    header = Ops()
    header.job_start()
    header.set_power(0.3)
    a, b = pass_((0, 0, -1), A_END), pass_((20, 0, -1), (30, 0, -1))
    middle = Ops()
    middle.set_power(0.9)
    out = link_passes([header, a, middle, b], 5.0, "retract")
    links = [("MOVE_TO", (10.0, 0.0, 5.0)), ("MOVE_TO", (20.0, 0.0, 5.0)), ("MOVE_TO", (20.0, 0.0, -1.0))]
    assert moves(out) == moves(header) + moves(a) + moves(middle) + links + moves(b)


@pytest.mark.parametrize("text", ["RETRACT", "stay-down", "", "retract "])
def test_unknown_strategy(text):
    with pytest.raises(ValueError) as e:
        link_passes([], 1.0, text)
    assert str(e.value) == MSG.format(text)


@pytest.mark.parametrize("args, exc, pattern", [
    (((Ops(),), 1.0, "retract"), TypeError, r"^argument 'passes': 'tuple' object is not an instance of 'list'$"),
    (([], "high", "retract"), TypeError, "^argument 'safe_z'"),
    (([], 1.0, 3), TypeError, "^argument 'strategy'"),
    # The list is checked before the strategy text.
    (((), 1.0, "bad"), TypeError, "^argument 'passes'"),
    (([Ops(), 42], 1.0, "retract"), TypeError, r"^'int' object is not an instance of 'Ops'$"),
])
def test_argument_errors(args, exc, pattern):
    with pytest.raises(exc, match=pattern):
        link_passes(*args)


def test_a_pass_in_use_by_a_running_call():
    a = pass_((0, 0, 0), (1, 0, 0))
    seen = []

    def on_endpoint(p, axes):
        for call in (lambda: link_passes([a], 1.0, "retract"), lambda: find_pass_entry(a),
                     lambda: find_pass_exit(a)):
            with pytest.raises(RuntimeError):
                call()
            seen.append(1)

    a.transform_moving(on_endpoint)
    assert len(seen) == 6


def build(spec):
    o = Ops()
    for kind, *args in spec:
        getattr(o, kind)(*args)
    return o


@pytest.mark.parametrize("spec, entry, exit_", [
    ([("set_power", 0.5), ("line_to", 1, 1, 0), ("move_to", 2, 2, 0)], (2.0, 2.0, 0.0), (2.0, 2.0, 0.0)),
    ([("set_power", 0.5), ("line_to", 1, 1, 0)], (1.0, 1.0, 0.0), (1.0, 1.0, 0.0)),
    ([("set_power", 0.5)], None, None),
    ([], None, None),
    ([("move_to", 0, 0, 0), ("line_to", 1, 0, 0), ("set_power", 0.1)], (0.0, 0.0, 0.0), (1.0, 0.0, 0.0)),
    ([("set_power", 0.5), ("scan_to", 3, 0, 0, [1, 2]), ("layer_end", "a")], (3.0, 0.0, 0.0), (3.0, 0.0, 0.0)),
])
def test_find_entry_and_exit(spec, entry, exit_):
    o = build(spec)
    assert find_pass_entry(o) == entry and find_pass_exit(o) == exit_


def test_find_needs_an_ops():
    for f in (find_pass_entry, find_pass_exit):
        with pytest.raises(TypeError, match="^argument 'ops'"):
            f([])

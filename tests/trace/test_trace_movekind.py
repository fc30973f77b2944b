import sys

import pytest

import tolvik
from tolvik.trace import MoveKind, get_route_detail_name


def test_members():
    names = ["CUT", "TRAVEL", "PLUNGE", "LEAD_IN", "LEAD_OUT", "LINK", "RESUME", "ROUTE"]
    for code, name in enumerate(names):
        m = getattr(MoveKind, name)
        assert (m.value, m.name, repr(m)) == (code, name, f"MoveKind.{name}")
    assert MoveKind.CUT is MoveKind.CUT


def test_comparison_and_hash():
    assert MoveKind.CUT == MoveKind.CUT and MoveKind.CUT != MoveKind.TRAVEL
    assert not (MoveKind.CUT == 0) and MoveKind.CUT != 0
    with pytest.raises(TypeError):
        MoveKind.CUT < MoveKind.TRAVEL
    with pytest.raises(TypeError):
        hash(MoveKind.CUT)
    with pytest.raises(TypeError):
        MoveKind()


@pytest.mark.parametrize("code, label", [
    (0, "unknown"), (1, "sweep_collide"), (2, "no_obstacles"), (8, "sweep_collide"), (11, "no_path"),
    (12, "sweep_collide"), (13, "unknown"), (16, "unknown"), (17, "zhop_ok"), (18, "unknown"), (255, "unknown"),
])
def test_route_detail_name(code, label):
    assert get_route_detail_name(code) == label


def test_route_detail_name_errors():
    for bad in (256, -1, 2**70):
        with pytest.raises(OverflowError, match="out of range integral type conversion attempted"):
            get_route_detail_name(bad)
    with pytest.raises(TypeError, match="argument 'detail'"):
        get_route_detail_name("1")


def test_module_shape():
    assert tolvik.trace is sys.modules["tolvik.trace"]
    public = {n for n in vars(tolvik.trace) if not n.startswith("_")}
    assert public == {"MoveKind", "TraceFile", "Span", "Event", "ToolSnapshot", "ProgressSnapshot",
                      "get_route_detail_name"}
    assert not hasattr(tolvik.trace, "__all__")

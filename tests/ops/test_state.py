import pytest

from tolvik.ops import state as state_module
from tolvik.ops.state import AirAssistMode, CoolantMode, HeadCoolantMode, PowerMode, State

OPTIONAL = ["feed_rate", "rapid_rate", "active_head_uid", "frequency", "pulse_width", "dwell_ms",
            "spindle_rpm", "coolant", "air_assist", "head_coolant", "power_mode"]


def test_module_surface():
    assert state_module.__all__ == ["State", "CoolantMode", "AirAssistMode", "HeadCoolantMode", "PowerMode"]
    assert state_module.__doc__.startswith("Machine state tracking for CNC milling.")


def test_defaults_and_positional():
    s = State()
    assert s.power == 0.0 and all(getattr(s, f) is None for f in OPTIONAL)
    assert repr(s) == "State(power=0)"
    s = State(0.5, 1000)
    assert (s.power, s.feed_rate) == (0.5, 1000)


@pytest.mark.parametrize("field,value", [
    ("feed_rate", -5), ("rapid_rate", 2**31 - 1), ("active_head_uid", ""), ("frequency", -2**31),
    ("pulse_width", 2.5), ("dwell_ms", 3), ("spindle_rpm", 2**32 - 1), ("coolant", CoolantMode.MIST),
    ("air_assist", AirAssistMode.ON), ("head_coolant", HeadCoolantMode.OFF), ("power_mode", PowerMode.CONSTANT),
])
def test_fields_round_trip(field, value):
    s = State(**{field: value})
    assert getattr(s, field) == value
    s2 = State()
    setattr(s2, field, value)
    assert getattr(s2, field) == value
    setattr(s2, field, None)
    assert getattr(s2, field) is None


@pytest.mark.parametrize("kwargs,exc", [
    ({"coolant": 1}, TypeError), ({"coolant": "FLOOD"}, TypeError), ({"coolant": AirAssistMode.ON}, TypeError),
    ({"spindle_rpm": -1}, OverflowError), ({"spindle_rpm": 2**32}, OverflowError),
    ({"feed_rate": 2**31}, OverflowError), ({"feed_rate": 1.5}, TypeError), ({"power": None}, TypeError),
    ({"active_head_uid": 3}, TypeError), ({"bogus": 1}, TypeError),
])
def test_constructor_refuses(kwargs, exc):
    with pytest.raises(exc) as e:
        State(**kwargs)
    name = next(iter(kwargs))
    if exc is TypeError and name != "bogus":
        assert f"argument '{name}'" in str(e.value)


def test_property_write_errors():
    s = State()
    with pytest.raises(TypeError, match="argument 'value'"):
        s.coolant = 1
    with pytest.raises(OverflowError):
        s.spindle_rpm = -1
    with pytest.raises(TypeError, match="argument 'value'"):
        s.power = None
    with pytest.raises(TypeError):
        State(*range(13))


def test_mode_property_gives_new_members():
    s = State(coolant=CoolantMode.FLOOD)
    assert s.coolant == CoolantMode.FLOOD
    assert s.coolant is not s.coolant


@pytest.mark.parametrize("power,text", [(0.0, "State(power=0)"), (0.5, "State(power=0.5)"),
                                        (1.0, "State(power=1)"), (1e-7, "State(power=0.0000001)"),
                                        (1e20, "State(power=100000000000000000000)")])
def test_repr(power, text):
    assert repr(State(power)) == text


def test_identity_semantics():
    a, b = State(), State()
    assert a != b and a == a
    assert hash(a) != hash(b)


@pytest.mark.parametrize("a,b,expected", [
    ({"power": 0.0}, {"power": 1.0, "feed_rate": 5}, True),
    ({"coolant": CoolantMode.FLOOD}, {}, False),
    ({}, {}, True),
    ({"air_assist": AirAssistMode.ON}, {"air_assist": AirAssistMode.OFF}, False),
    ({"head_coolant": HeadCoolantMode.ON, "power_mode": PowerMode.DYNAMIC},
     {"head_coolant": HeadCoolantMode.ON, "power_mode": PowerMode.CONSTANT}, True),
])
def test_allow_rapid_change(a, b, expected):
    assert State(**a).allow_rapid_change(State(**b)) is expected


def test_allow_rapid_change_refuses_non_state():
    with pytest.raises(TypeError, match="argument 'target'"):
        State().allow_rapid_change(None)

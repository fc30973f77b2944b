import pytest

from tolvik.ops import types
from tolvik.ops.state import AirAssistMode, CoolantMode, HeadCoolantMode, PowerMode
from tolvik.ops.types import CommandCategory, CommandType, RasterMode, SectionType, category

MOVING = ["MOVE_TO", "LINE_TO", "ARC_TO", "SCAN_LINE", "BEZIER_TO", "QUADRATIC_BEZIER_TO"]
STATE = ["DWELL", "SET_POWER", "SET_FEED_RATE", "SET_RAPID_RATE", "SET_HEAD", "SET_FREQUENCY",
         "SET_PULSE_WIDTH", "SET_SPINDLE_RPM", "SET_COOLANT", "SET_AIR_ASSIST", "SET_HEAD_COOLANT",
         "SET_POWER_MODE"]
MARKER = ["JOB_START", "JOB_END", "LAYER_START", "LAYER_END", "WORKPIECE_START", "WORKPIECE_END",
          "OPS_SECTION_START", "OPS_SECTION_END", "STATE_BLOCK_START", "STATE_BLOCK_END"]

ALL_CLASSES = [CommandType, CommandCategory, SectionType, RasterMode,
               CoolantMode, AirAssistMode, HeadCoolantMode, PowerMode]


def test_module_surface():
    assert types.__all__[:4] == ["CommandType", "CommandCategory", "SectionType", "RasterMode"]
    assert types.__all__[-1] == "category"
    assert types.__doc__.startswith("Core enumerations for the Ops command system.")
    assert types.__doc__.endswith("(binary dithered mask).\n")


@pytest.mark.parametrize("names,cat", [(MOVING, "MOVING"), (STATE, "STATE"), (MARKER, "MARKER")])
def test_category_of_every_code(names, cat):
    for n in names:
        result = category(getattr(CommandType, n))
        assert result == getattr(CommandCategory, cat)
        assert result is not getattr(CommandCategory, cat)


@pytest.mark.parametrize("cls,member,value", [
    (CommandType, "MOVE_TO", 1), (CommandType, "QUADRATIC_BEZIER_TO", 7), (CommandType, "SET_POWER_MODE", 23),
    (CommandType, "STATE_BLOCK_END", 109), (CommandCategory, "MARKER", 2), (SectionType, "RASTER_FILL", 1),
    (RasterMode, "VARIABLE_POWER", 1), (RasterMode, "DITHER", 4), (CoolantMode, "MIST", 2),
    (AirAssistMode, "ON", 1), (HeadCoolantMode, "OFF", 0), (PowerMode, "CONSTANT", 1),
])
def test_members(cls, member, value):
    m = getattr(cls, member)
    assert m is getattr(cls, member)
    assert (m.name, m.value) == (member, value)
    assert repr(m) == str(m) == f"{cls.__name__}.{member}"
    with pytest.raises(AttributeError):
        m.value = 3


def test_codes_and_modules():
    assert sorted(getattr(CommandType, n).value for n in MOVING + STATE + MARKER) == \
        [1, 2, 3, 4, 5, 6, 7, 10, 11, 12, 15, 16, 17, 18, 20, 21, 22, 23] + list(range(100, 110))
    assert 0 not in [getattr(RasterMode, n).value for n in ("VARIABLE_POWER", "CONSTANT_POWER", "DEPTH_MAP", "DITHER")]
    assert CommandType.__module__ == "tolvik.ops.types"
    assert CoolantMode.__module__ == "tolvik.ops.state"


@pytest.mark.parametrize("cls", ALL_CLASSES)
def test_no_constructor_no_int(cls):
    with pytest.raises(TypeError):
        cls()
    member = next(v for k, v in vars(cls).items() if k.isupper())
    with pytest.raises(TypeError):
        int(member)


def test_equality_is_per_class():
    assert not (CommandType.MOVE_TO == 1) and CommandType.MOVE_TO != 1
    assert CommandType.MOVE_TO.value == 1
    assert CoolantMode.OFF != AirAssistMode.OFF
    assert hash(CoolantMode.OFF) == hash(AirAssistMode.OFF)
    assert CommandType.LINE_TO != CommandType.MOVE_TO
    assert SectionType.VECTOR_OUTLINE != CommandCategory.MOVING


def test_hash_and_ordering():
    assert {CoolantMode.FLOOD: "x"}[CoolantMode.FLOOD] == "x"
    for unhashable in (CommandType.MOVE_TO, CommandCategory.MOVING, SectionType.RASTER_FILL, RasterMode.DITHER):
        with pytest.raises(TypeError):
            {unhashable: 1}
    members = [CommandType.LINE_TO, CommandType.MOVE_TO]
    with pytest.raises(TypeError):
        sorted(members)
    assert sorted(members, key=lambda m: m.value) == [CommandType.MOVE_TO, CommandType.LINE_TO]


def test_mode_hash_is_siphash_of_code():
    # SipHash-1-3 with a zero key of the u64 little-endian code: fixed across processes.
    assert hash(CoolantMode.OFF) == hash(PowerMode.DYNAMIC)
    assert hash(CoolantMode.FLOOD) == 2206609067086327257
    assert hash(CoolantMode.OFF) != hash(CoolantMode.FLOOD)


@pytest.mark.parametrize("bad", [5, "DWELL", CommandCategory.STATE, None])
def test_category_refuses_non_members(bad):
    with pytest.raises(TypeError, match="argument 'ct'"):
        category(bad)

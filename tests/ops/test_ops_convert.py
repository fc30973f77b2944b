import json
import threading

import numpy as np
import pytest

from tolvik.geo import Geometry
from tolvik.ops import Ops
from tolvik.ops.state import State


def build(*commands, last_move_to=None):
    data = {"commands": list(commands)}
    if last_move_to is not None:
        data["last_move_to"] = last_move_to
    return Ops.from_dict(data)


def cmds(ops):
    return ops.to_dict()["commands"]


MOVE = {"type": "MOVE_TO", "end": (0.0, 0.0, 0.0)}

# One dict per command type, as the writer produces them.
ROUND_TRIP = [
    {"type": "MOVE_TO", "end": (1.5, 2.25, 0.1), "extra_axes": {"A": 30.0, "U": 1.0}},
    {"type": "LINE_TO", "end": (0.1, 0.2, 0.3)},
    {"type": "ARC_TO", "end": (10.0, 0.0, 0.0), "center_offset": (5.0, 0.0), "clockwise": True},
    {"type": "SCAN_LINE", "end": (3.0, 0.0, 0.0), "extra_axes": {}, "power_values": [0, 7, 255]},
    {"type": "BEZIER_TO", "end": (1.0, 1.0, 0.0), "control1": (0.1, 0.0, 0.0), "control2": (0.9, 1.0, 0.0)},
    {"type": "QUADRATIC_BEZIER_TO", "end": (2.0, 0.0, 0.0), "control": (1.0, 3.0, 0.0)},
    {"type": "DWELL", "duration_ms": 250.0},
    {"type": "SET_POWER", "power": 0.1},
    {"type": "SET_FEED_RATE", "speed": 1200},
    {"type": "SET_RAPID_RATE", "speed": -5},
    {"type": "SET_HEAD", "head_uid": "laser-é"},
    {"type": "SET_FREQUENCY", "frequency": 20000},
    {"type": "SET_PULSE_WIDTH", "pulse_width": 1.5},
    {"type": "SET_SPINDLE_RPM", "spindle_speed": 4294967295},
    {"type": "SET_COOLANT", "coolant": "Mist"},
    {"type": "SET_AIR_ASSIST", "air_assist": "On"},
    {"type": "SET_HEAD_COOLANT", "head_coolant": "On"},
    {"type": "SET_POWER_MODE", "power_mode": "Constant"},
    {"type": "JOB_START"},
    {"type": "LAYER_START", "layer_uid": "L1"},
    {"type": "WORKPIECE_START", "workpiece_uid": "W1"},
    {"type": "OPS_SECTION_START", "section_type": "RASTER_FILL", "workpiece_uid": "W1", "raster_mode": "DITHER"},
    {"type": "OPS_SECTION_END", "section_type": "RASTER_FILL", "raster_mode": "DITHER"},
    {"type": "OPS_SECTION_START", "section_type": "VECTOR_OUTLINE", "workpiece_uid": ""},
    {"type": "OPS_SECTION_END", "section_type": "VECTOR_OUTLINE"},
    {"type": "STATE_BLOCK_START", "name": "b"},
    {"type": "STATE_BLOCK_START"},
    {"type": "STATE_BLOCK_END"},
    {"type": "WORKPIECE_END", "workpiece_uid": "W1"},
    {"type": "LAYER_END", "layer_uid": "L1"},
    {"type": "JOB_END"},
]


# --- Geometry and polylines -------------------------------------------------


@pytest.mark.parametrize("clockwise", [True, False])
def test_geometry_round_trip_keeps_arc_direction(clockwise):
    arc = {"type": "ARC_TO", "end": (10.0, 0.0, 0.0), "center_offset": (5.0, 0.0), "clockwise": clockwise}
    g = build(MOVE, arc).to_geometry()
    assert not g.uniform_scalable
    assert build(MOVE).to_geometry().uniform_scalable
    assert g.to_dict()["commands"][1][-3:] == [0.0, 0.0, -1.0 if clockwise else 1.0]
    assert cmds(Ops.from_geometry(g)) == [MOVE, arc]


def test_to_geometry_drops_non_path_commands_and_keeps_last_move():
    ops = build(
        {"type": "MOVE_TO", "end": (1.0, 2.0, 3.0)},
        {"type": "QUADRATIC_BEZIER_TO", "end": (2.0, 0.0, 0.0), "control": (1.0, 3.0, 0.0)},
        {"type": "SCAN_LINE", "end": (3.0, 0.0, 0.0), "power_values": [1]},
        {"type": "SET_POWER", "power": 0.5},
        {"type": "JOB_START"},
        {"type": "LINE_TO", "end": (4.0, 0.0, 0.0)},
    )
    back = Ops.from_geometry(ops.to_geometry())
    assert [c["type"] for c in cmds(back)] == ["MOVE_TO", "LINE_TO"]
    assert back.to_dict()["last_move_to"] == (1.0, 2.0, 3.0)


def test_from_geometry_takes_last_move_to_and_returns_ops():
    g = Geometry().move_to(1.0, 2.0).line_to(3.0, 4.0, 5.0)
    ops = Ops.from_geometry(g)
    assert type(ops) is Ops
    assert cmds(ops) == [{"type": "MOVE_TO", "end": (1.0, 2.0, 0.0)}, {"type": "LINE_TO", "end": (3.0, 4.0, 5.0)}]
    assert Ops.from_geometry(Geometry()).to_dict() == {"commands": [], "last_move_to": (0.0, 0.0, 0.0)}


@pytest.mark.parametrize("move_first, kinds", [(True, ["MOVE_TO", "LINE_TO", "LINE_TO"]), (False, ["LINE_TO"] * 3)])
def test_from_polyline(move_first, kinds):
    ops = Ops.from_polyline([(0, 0, 0), (1, 0, 0), (1, 1, 2)], move_first=move_first)
    assert [c["type"] for c in cmds(ops)] == kinds
    assert cmds(ops)[2]["end"] == (1.0, 1.0, 2.0)


def test_from_polyline_state_commands_come_first():
    s = State()
    s.feed_rate = 300
    ops = Ops.from_polyline([], state=s)
    assert [c["type"] for c in cmds(ops)] == ["SET_POWER", "SET_FEED_RATE"]
    assert cmds(Ops.from_polyline([(1, 1, 1)], state=s))[-1]["type"] == "MOVE_TO"


@pytest.mark.parametrize(
    "call, name",
    [
        (lambda: Ops.from_geometry([]), "geometry"),
        (lambda: Ops.from_polyline("abc"), "points"),
        (lambda: Ops.from_polyline([[0, 0, 0]]), "points"),
        (lambda: Ops.from_polyline([(0, 0)]), "points"),
        (lambda: Ops.from_polyline([], move_first=1), "move_first"),
        (lambda: Ops.from_polyline([], state={}), "state"),
        (lambda: Ops.from_dict([]), "data"),
        (lambda: Ops.from_numpy_arrays(None), "arrays"),
    ],
)
def test_argument_type_errors_name_the_argument(call, name):
    with pytest.raises(TypeError, match=f"^argument '{name}': "):
        call()


# --- Rotary previews --------------------------------------------------------


def scan(x, y, axes=None):
    d = {"type": "SCAN_LINE", "end": (x, y, 0.0), "power_values": [1]}
    if axes is not None:
        d["extra_axes"] = axes
    return d


def move(x, y, axes=None):
    d = {"type": "MOVE_TO", "end": (x, y, 0.0)}
    if axes is not None:
        d["extra_axes"] = axes
    return d


@pytest.mark.parametrize(
    "commands, box",
    [
        ([move(0, 5), scan(10, 5)], (0.0, 5.0, 10.0, 0.0)),
        ([move(0, 5), {"type": "LINE_TO", "end": (50.0, 50.0, 0.0)}, scan(10, 5)], (0.0, 5.0, 10.0, 0.0)),
        ([scan(3, 4)], (0.0, 0.0, 3.0, 4.0)),
        ([move(0, 5)], None),
        ([move(0, 5, {"A": 30.0}), scan(10, 5, {"A": 60.0})], (0.0, 30.0, 10.0, 30.0)),
        ([move(0, 5, {"B": 1.0, "A": 30.0}), scan(10, 5, {"C": 60.0, "Y": 0.0})], (0.0, 30.0, 10.0, 30.0)),
        ([move(0, 5, {"X": 1.0, "Z": 2.0}), scan(10, 5)], (0.0, 5.0, 10.0, 0.0)),
    ],
)
def test_scanline_bbox(commands, box):
    assert build(*commands).scanline_bbox() == box


def test_bake_visual_positions_replaces_y_and_keeps_axes():
    ops = build(move(0, 5, {"A": 30.0}), scan(10, 5, {"B": 2.0, "A": 60.0}), move(1, 2, {"Z": 9.0}))
    baked = ops.bake_visual_positions()
    got = cmds(baked)
    assert [c["end"] for c in got] == [(0.0, 30.0, 0.0), (10.0, 60.0, 0.0), (1.0, 2.0, 0.0)]
    assert got[1]["extra_axes"] == {"B": 2.0, "A": 60.0}
    assert cmds(ops)[0]["end"] == (0.0, 5.0, 0.0)


def test_bake_keeps_attached_state():
    ops = build(move(0, 5, {"A": 3.0}))
    s = State()
    s.power = 0.25
    ops.set_state_on_moving(s)
    # The attached snapshot, not the state folded from state commands.
    assert ops.bake_visual_positions().state(0).power == 0.25


# --- Dict form --------------------------------------------------------------


@pytest.mark.parametrize("scan", ["scanline_bbox", "bake_visual_positions"])
def test_scans_keep_the_ops_borrowed_while_unlocked(scan):
    o = Ops()
    for i in range(20000):
        o.scan_to(i, 0, 0, b"\x01")
    stop = threading.Event()
    refused = []

    def reader():
        while not stop.is_set():
            getattr(o, scan)()

    def writer():
        for _ in range(200):
            try:
                o.clear()
                o.line_to(1, 1, 1)
            except RuntimeError as e:
                refused.append(str(e))
        stop.set()

    threads = [threading.Thread(target=reader) for _ in range(3)] + [threading.Thread(target=writer)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert set(refused) <= {"Already borrowed"}


def test_dict_round_trip_every_type():
    ops = build(*ROUND_TRIP)
    data = ops.to_dict()
    assert data["commands"] == ROUND_TRIP
    assert [list(c) for c in data["commands"]] == [list(c) for c in ROUND_TRIP]  # key order
    assert data["last_move_to"] == (1.5, 2.25, 0.1)
    assert json.loads(json.dumps(data))  # JSON-ready
    assert Ops.from_dict(data).to_dict() == data


def test_empty_dict_forms():
    assert Ops.from_dict({"commands": []}).to_dict() == {"commands": [], "last_move_to": (0.0, 0.0, 0.0)}


@pytest.mark.parametrize(
    "commands, expected",
    [([], (1.0, 2.0, 3.0)), ([{"type": "MOVE_TO", "end": (4, 5, 6)}], (4.0, 5.0, 6.0))],
)
def test_last_move_to_read_then_moves_win(commands, expected):
    assert build(*commands, last_move_to=np.array([1, 2, 3])).to_dict()["last_move_to"] == expected


@pytest.mark.parametrize(
    "command, read_as",
    [
        ({"type": "LINE_TO", "end": [1, 2, 3, 4]}, {"type": "LINE_TO", "end": (1.0, 2.0, 3.0)}),
        ({"type": "LINE_TO", "end": (1, 2, 3), "extra_axes": None}, {"type": "LINE_TO", "end": (1.0, 2.0, 3.0)}),
        ({"type": "SET_POWER", "power": 1}, {"type": "SET_POWER", "power": 1.0}),
        ({"type": "SET_POWER", "power": 0.5, "extra_axes": {"A": 1.0}}, {"type": "SET_POWER", "power": 0.5}),
        ({"type": "SET_COOLANT", "coolant": "flood"}, {"type": "SET_COOLANT", "coolant": "Off"}),
        ({"type": "SET_COOLANT", "coolant": "Flood"}, {"type": "SET_COOLANT", "coolant": "Flood"}),
        ({"type": "SET_AIR_ASSIST", "air_assist": "ON"}, {"type": "SET_AIR_ASSIST", "air_assist": "Off"}),
        ({"type": "SET_POWER_MODE", "power_mode": "CONSTANT"}, {"type": "SET_POWER_MODE", "power_mode": "Dynamic"}),
        (
            {"type": "OPS_SECTION_START", "section_type": "VECTOR_OUTLINE", "workpiece_uid": 5},
            {"type": "OPS_SECTION_START", "section_type": "VECTOR_OUTLINE", "workpiece_uid": ""},
        ),
        (
            {"type": "OPS_SECTION_START", "section_type": "VECTOR_OUTLINE", "raster_mode": "dither"},
            {"type": "OPS_SECTION_START", "section_type": "VECTOR_OUTLINE", "workpiece_uid": ""},
        ),
        ({"type": "STATE_BLOCK_START", "name": 3}, {"type": "STATE_BLOCK_START"}),
        (
            {"type": "SCAN_LINE", "end": (0, 0, 0), "power_values": b"\x01\xff"},
            {"type": "SCAN_LINE", "end": (0.0, 0.0, 0.0), "power_values": [1, 255]},
        ),
        (
            {"type": "SCAN_LINE", "end": (0, 0, 0), "power_values": []},
            {"type": "SCAN_LINE", "end": (0.0, 0.0, 0.0), "power_values": []},
        ),
    ],
)
def test_dict_reader_conversions(command, read_as):
    assert cmds(build(command)) == [read_as]


@pytest.mark.parametrize(
    "data, exc, message",
    [
        ({}, KeyError, "missing 'commands'"),
        ({"commands": [], "last_move_to": [1, 2]}, ValueError, "last_move_to must be a 3-tuple"),
        ({"commands": [], "last_move_to": [1, 2, 3, 4]}, ValueError, "last_move_to must be a 3-tuple"),
        ({"commands": ()}, TypeError, None),
        ({"commands": [1]}, TypeError, None),
        ({"commands": [{}]}, KeyError, "missing 'type'"),
        ({"commands": [{"type": 1}]}, TypeError, None),
        ({"commands": [{"type": "move_to"}]}, ValueError, "unknown command type: move_to"),
        ({"commands": [{"type": "MOVE_TO"}]}, KeyError, "missing 'end'"),
        ({"commands": [{"type": "MOVE_TO", "end": "abc"}]}, TypeError, None),
        ({"commands": [{"type": "MOVE_TO", "end": (1, 2)}]}, ValueError, None),
        ({"commands": [{"type": "ARC_TO", "end": (1, 2, 3), "center_offset": (1,), "clockwise": True}]}, ValueError, None),
        ({"commands": [{"type": "ARC_TO", "end": (1, 2, 3), "center_offset": (1, 1), "clockwise": 1}]}, TypeError, None),
        ({"commands": [{"type": "ARC_TO", "end": (1, 2, 3), "center_offset": (1, 1)}]}, KeyError, "missing 'clockwise'"),
        ({"commands": [{"type": "BEZIER_TO", "end": (1, 2, 3), "control1": (0, 0, 0)}]}, KeyError, "missing 'control2'"),
        ({"commands": [{"type": "SCAN_LINE", "end": (1, 2, 3), "power_values": [256]}]}, OverflowError, None),
        ({"commands": [{"type": "SCAN_LINE", "end": (1, 2, 3), "power_values": "ab"}]}, TypeError, None),
        ({"commands": [{"type": "SET_FEED_RATE", "speed": 12.5}]}, TypeError, None),
        ({"commands": [{"type": "SET_FEED_RATE", "speed": 2**31}]}, OverflowError, None),
        ({"commands": [{"type": "SET_SPINDLE_RPM", "spindle_speed": -1}]}, OverflowError, None),
        ({"commands": [{"type": "SET_HEAD", "head_uid": 3}]}, TypeError, None),
        ({"commands": [{"type": "LAYER_START"}]}, KeyError, "missing 'layer_uid'"),
        ({"commands": [{"type": "OPS_SECTION_END"}]}, KeyError, "missing 'section_type'"),
        ({"commands": [{"type": "OPS_SECTION_START", "section_type": "raster"}]}, ValueError, "unknown section type: raster"),
        (
            {"commands": [{"type": "OPS_SECTION_START", "section_type": "RASTER_FILL", "raster_mode": "dither"}]},
            ValueError,
            "invalid command: ",
        ),
        ({"commands": [{"type": "LINE_TO", "end": (0, 0, 0), "extra_axes": {"a": 1.0}}]}, ValueError, "unknown axis label: a"),
        ({"commands": [{"type": "SET_POWER", "power": 1, "extra_axes": {"Q": 1.0}}]}, ValueError, "unknown axis label: Q"),
    ],
)
def test_dict_reader_errors(data, exc, message):
    with pytest.raises(exc) as info:
        Ops.from_dict(data)
    if message is not None:
        assert info.value.args[0].startswith(message)


def test_combined_axis_label_is_written_but_not_read_back():
    from tolvik.ops.axis import Axis

    ops = build({"type": "LINE_TO", "end": (0, 0, 0), "extra_axes": {Axis.A | Axis.B: 1.0, "A": 2.0, Axis.A: 3.0}})
    data = ops.to_dict()
    label = (Axis.A | Axis.B).label
    assert data["commands"][0]["extra_axes"] == {label: 1.0, "A": 3.0}
    with pytest.raises(ValueError, match="unknown axis label: "):
        Ops.from_dict(data)


# --- Numpy-array form -------------------------------------------------------


def test_arrays_of_empty_ops():
    a = Ops.from_dict({"commands": []}).to_numpy_arrays()
    assert list(a) == [
        "types", "endpoints", "arc_data", "arc_map", "bezier_data", "bezier_map",
        "scanline_data", "scanline_indices", "scanline_map", "state_marker_json_bytes",
    ]
    shapes = {k: v.shape for k, v in a.items()}
    assert shapes == {
        "types": (0,), "endpoints": (0, 3), "arc_data": (0, 3), "arc_map": (0,), "bezier_data": (0, 6),
        "bezier_map": (0,), "scanline_data": (0,), "scanline_indices": (0, 2), "scanline_map": (0,),
        "state_marker_json_bytes": (2,),
    }
    assert a["state_marker_json_bytes"].tobytes() == b"{}"
    assert len(Ops.from_numpy_arrays(a).to_dict()["commands"]) == 0


def test_arrays_layout():
    ops = build(
        {"type": "MOVE_TO", "end": (0.1, 2.0, 3.0), "extra_axes": {"A": 5.0}},
        {"type": "SET_POWER", "power": 0.1},
        ROUND_TRIP[2], ROUND_TRIP[3], ROUND_TRIP[4], ROUND_TRIP[5],
        {"type": "SCAN_LINE", "end": (0.0, 0.0, 0.0), "power_values": []},
    )
    a = ops.to_numpy_arrays()
    dtypes = {k: str(v.dtype) for k, v in a.items()}
    assert dtypes["types"] == "int32" and dtypes["endpoints"] == "float32" and dtypes["scanline_data"] == "uint8"
    assert a["types"].tolist() == [1, 10, 3, 4, 6, 7, 4]
    assert a["endpoints"][1].tolist() == [0.0, 0.0, 0.0]
    assert a["arc_data"].tolist() == [[5.0, 0.0, 1.0]]
    assert a["arc_map"].tolist() == [-1, -1, 0, -1, -1, -1, -1]
    assert a["bezier_map"].tolist() == [-1, -1, -1, -1, 0, 1, -1]
    assert a["bezier_data"][1].tolist() == [1.0, 3.0, 0.0, 0.0, 0.0, 0.0]
    assert a["scanline_data"].tolist() == [0, 7, 255]
    assert a["scanline_indices"].tolist() == [[0, 3], [3, 3]]
    assert a["scanline_map"].tolist() == [-1, -1, -1, 0, -1, -1, 1]
    assert json.loads(a["state_marker_json_bytes"].tobytes()) == {"1": {"type": "SET_POWER", "power": 0.1}}
    # An empty extra-axis list travels too, so that it reads back as empty.
    assert json.loads(a["extra_axes_json"].tobytes()) == {"0": {"A": 5.0}, "3": {}}
    f32 = lambda v: float(np.float32(v))  # noqa: E731
    assert cmds(Ops.from_numpy_arrays(a)) == [
        {"type": "MOVE_TO", "end": (f32(0.1), 2.0, 3.0), "extra_axes": {"A": 5.0}},
        {"type": "SET_POWER", "power": 0.1},
        ROUND_TRIP[2],
        ROUND_TRIP[3],
        {"type": "BEZIER_TO", "end": (1.0, 1.0, 0.0), "control1": (f32(0.1), 0.0, 0.0), "control2": (f32(0.9), 1.0, 0.0)},
        ROUND_TRIP[5],
        {"type": "SCAN_LINE", "end": (0.0, 0.0, 0.0), "power_values": []},
    ]


def motion_arrays(types, **extra):
    n = len(types)
    a = {
        "types": np.array(types, dtype="int32"),
        "endpoints": np.arange(n * 3, dtype="float64").reshape(n, 3),
        "arc_data": np.array([[1.0, 2.0, -1.0]], dtype="float32"),
        "arc_map": np.zeros(n, dtype="int32"),
        "scanline_data": np.zeros(0, dtype="uint8"),
        "scanline_indices": np.zeros((0, 2), dtype="int32"),
        "scanline_map": np.full(n, -1, dtype="int32"),
    }
    a.update(extra)
    return a


def test_array_reader_leniencies():
    a = motion_arrays([257, 10, 3])
    got = cmds(Ops.from_numpy_arrays(a))
    assert [c["type"] for c in got] == ["MOVE_TO", "ARC_TO"]  # no bezier arrays, SET_POWER skipped
    assert got[1]["clockwise"] is True and got[1]["end"] == (6.0, 7.0, 8.0)
    entry = {"0": {"type": "LINE_TO", "end": [9, 9, 9], "extra_axes": {"B": 1.0}}}
    a["state_marker_json_bytes"] = np.frombuffer(json.dumps(entry).encode(), dtype="uint8")
    assert cmds(Ops.from_numpy_arrays(a))[0] == {"type": "LINE_TO", "end": (9.0, 9.0, 9.0), "extra_axes": {"B": 1.0}}


@pytest.mark.parametrize(
    "arrays, exc, message",
    [
        ({}, KeyError, "missing 'types'"),
        ({"types": np.zeros(0, dtype="int32")}, KeyError, "missing 'endpoints'"),
        (motion_arrays([8]), ValueError, "No discriminant in enum `CommandType` matches the value `8`"),
        (motion_arrays([1], endpoints=np.zeros((1, 2))), ValueError, None),
        (motion_arrays([3], arc_map=np.array([5], dtype="int32")), IndexError, None),
        (motion_arrays([1], state_marker_json_bytes=np.frombuffer(b"\xff", dtype="uint8")), ValueError, None),
        (motion_arrays([1], state_marker_json_bytes=np.frombuffer(b"[1]", dtype="uint8")), TypeError, None),
        (motion_arrays([1], state_marker_json_bytes=np.frombuffer(b'{"0": 1}', dtype="uint8")), TypeError, None),
        (motion_arrays([1], extra_axes_json=np.frombuffer(b'{"0": {"q": 1}}', dtype="uint8")), ValueError, "unknown axis label: q"),
    ],
)
def test_array_reader_errors(arrays, exc, message):
    with pytest.raises(exc) as info:
        Ops.from_numpy_arrays(arrays)
    if message is not None:
        assert info.value.args[0] == message

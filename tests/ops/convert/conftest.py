import pytest

from tolvik.ops import Ops
from tolvik.ops.convert import GcodeDialectSpec

HEAD = {"uid": "h", "tool_number": 1, "max_power": 1000}
LASER = {"default_head_uid": "h", "heads": [HEAD]}


def _gcode(ops, context=None, **dialect):
    """The encoding of `ops` as (lines, op ranges, line owners)."""
    out = ops.to_gcode(GcodeDialectSpec(**dialect), LASER if context is None else context)
    b = out["op_to_machine_code"]
    ranges = [
        (int.from_bytes(b[k : k + 4], "little"), int.from_bytes(b[k + 4 : k + 8], "little"))
        for k in range(0, len(b), 8)
    ]
    m = out["machine_code_to_op"]
    owners = [int.from_bytes(m[k : k + 4], "little", signed=True) for k in range(0, len(m), 4)]
    return out["text"].split("\n")[:-1] if out["text"] else [], ranges, owners


@pytest.fixture
def ops():
    return Ops()


@pytest.fixture
def gcode():
    """Encodes with the one-head laser context unless a context is given."""
    return _gcode

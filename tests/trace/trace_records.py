"""Trace files built from raw records."""
import struct

import msgpack


def records_file(path, bodies, count=None, ver=3):
    """A trace file of raw MessagePack bodies (bytes) or objects to pack."""
    data = bytearray(b"TLVK" + struct.pack("<HHI", ver, 0, len(bodies) if count is None else count))
    for b in bodies:
        raw = b if isinstance(b, (bytes, bytearray)) else msgpack.packb(b)
        data += struct.pack("<I", len(raw)) + raw
    path.write_bytes(bytes(data))
    return str(path)


def span(id, parent=0, source="s", label="L", **kw):
    return {"kind": 10, "id": id, "parent": parent, "source": source, "label": label, **kw}


def event(seq, span_id, kind=13, source="s", **kw):
    return {"kind": kind, "seq": seq, "span": span_id, "source": source, **kw}


def tool(x=0.0, y=0.0):
    return {"pos_x": x, "pos_y": y, "pos_z": 0.0, "heading": 0.0, "prev_x": 0.0, "prev_y": 0.0, "prev_z": 0.0}

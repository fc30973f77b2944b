"""Reading a trace of 10^6 move events with TraceFile (all events and the
toolpath) beside msgpack.Unpacker decoding the same records into dicts."""
import os
import struct
import tempfile
import time

import msgpack

from tolvik.trace import TraceFile

N = 1_000_000


def write_file(path):
    pk = msgpack.Packer()
    recs = [pk.pack({"kind": 10, "id": 1, "parent": 0, "source": "workplan", "label": "Standalone"})]
    for i in range(N):
        x = i * 0.01
        recs.append(pk.pack({"kind": 13, "seq": i, "span": 1, "source": "bench", "move_kind": i % 2,
                             "tool": {"pos_x": x, "pos_y": 1.0, "pos_z": 0.0, "heading": 0.5,
                                      "prev_x": x - 0.01, "prev_y": 1.0, "prev_z": 0.0},
                             "progress": {"step_idx": i, "ops_len": N, "status": 0}}))
    with open(path, "wb") as f:
        f.write(b"TLVK" + struct.pack("<HHI", 3, 0, len(recs)))
        for r in recs:
            f.write(struct.pack("<I", len(r)))
            f.write(r)


def read_msgpack(path):
    data = open(path, "rb").read()
    (count,) = struct.unpack("<I", data[8:12])
    pos, out = 12, []
    for _ in range(count):
        (n,) = struct.unpack("<I", data[pos:pos + 4])
        out.append(msgpack.unpackb(data[pos + 4:pos + 4 + n]))
        pos += 4 + n
    return out


def best(fn, reps=3):
    times = []
    for _ in range(reps):
        t0 = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t0)
    return min(times)


def main():
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "trace.bin")
        write_file(path)
        print(f"file: {os.path.getsize(path) / 1e6:.1f} MB, {N} move events")
        t_ours = best(lambda: (lambda tf: (tf.events, tf.toolpath()))(TraceFile(path)))
        t_peer = best(lambda: read_msgpack(path))
        print(f"TraceFile + events + toolpath: {t_ours:.3f} s")
        print(f"msgpack.unpackb into dicts:    {t_peer:.3f} s")
        print(f"ratio ours/peer: {t_ours / t_peer:.2f} (target <= 2)")


if __name__ == "__main__":
    main()

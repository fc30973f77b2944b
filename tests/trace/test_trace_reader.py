import msgpack
import pytest

from tolvik.trace import TraceFile

from .trace_records import event, span, tool


def test_graph_links_spans_and_events(make_trace):
    path = make_trace([
        event(0, 2, move_kind=0, tool=tool(1, 2)),  # before its span: still linked
        span(2, parent=1, source="contour", label="C"),
        span(1, source="workplan", label="Workplan", attrs={"b": {"I64": -1}, "a": {"List": [{"Map": {"k": {"Bool": True}}}]}}),
        event(1, 1, kind=12, source="workplan", tool=tool(), progress={"step_idx": 1, "ops_len": 2, "status": 3}),
        event(2, 9, move_kind=9, tool=tool(5, 6)),  # span 9 does not exist
        event(3, 2),  # a move without a tool snapshot
        {"kind": 11, "id": 1, "parent": 0, "source": "workplan", "label": ""},
        span(7, parent=99),  # parent names no span
    ])
    tf = TraceFile(path)
    assert repr(tf) == "TraceFile(ver=3, spans=3, events=4)"
    assert len(tf) == 4
    root = tf.root
    assert repr(root) == 'Span(id=1, parent=0, source="workplan", label="Workplan")'
    assert list(root.attrs) == ["a", "b"]
    assert root.attrs == {"a": [{"k": True}], "b": -1}
    assert root.attrs is root.attrs
    assert [c.id for c in root.children] == [2]
    assert root.children[0] is tf.spans[0]
    assert tf.spans[0].events == [tf[0], tf[3]]
    assert tf.spans[2].children == [] and tf.spans[2] not in root.children
    ev = tf[1]
    assert (ev.kind, ev.seq, ev.span, ev.source, ev.move_kind) == ("init", 1, 1, "workplan", None)
    assert (ev.progress.step_idx, ev.progress.ops_len, ev.progress.status) == (1, 2, 3)
    assert tf[2].move_kind == "unknown"
    assert tf.sources == {"s", "contour", "workplan"}
    assert tf.toolpath() == [(1.0, 2.0, "cut"), (5.0, 6.0, "unknown")]
    assert tf.toolpath(tf.spans[0]) == tf.toolpath(2) == [(1.0, 2.0, "cut")]
    assert tf.toolpath(0) == []


def test_duplicate_ids_and_travel_default(make_trace):
    tf = TraceFile(make_trace([span(1, label="old"), span(1, label="new"), event(0, 1, tool=tool(3, 4))]))
    assert [s.label for s in tf.spans] == ["old", "new"]
    assert tf.spans[0].events == [] and len(tf.spans[1].events) == 1
    assert tf.toolpath() == [(3.0, 4.0, "travel")]


def test_empty_header_only(make_trace):
    tf = TraceFile(make_trace([], ver=7))
    assert (tf.ver, tf.spans, tf.events, tf.root, len(tf), tf.toolpath(), tf.sources) == (7, [], [], None, 0, [], set())


def test_count_limits_records(make_trace):
    assert len(TraceFile(make_trace([event(0, 0), event(1, 0)], count=1))) == 1
    assert len(TraceFile(make_trace([event(0, 0)], count=0))) == 0


@pytest.mark.parametrize("data, message", [
    (b"", "failed to fill whole buffer"),
    (b"TLV", "failed to fill whole buffer"),
    (b"PK\x03\x04rest", "bad trace magic: [80, 75, 3, 4]"),
    (b"TLVK\x03\x00", "failed to fill whole buffer"),
    (b"TLVK\x03\x00\x00\x00\x01\x00\x00\x00", "failed to fill whole buffer"),
    # a huge count and a huge length: refused by the end of the file, not by memory
    (b"TLVK\x03\x00\x00\x00\xff\xff\xff\xff\x01\x00\x00\x00\x80", "failed to fill whole buffer"),
    (b"TLVK\x03\x00\x00\x00\x01\x00\x00\x00\xff\xff\xff\xff\x80", "failed to fill whole buffer"),
])
def test_framing_errors(tmp_path, data, message):
    p = tmp_path / "bad.bin"
    p.write_bytes(data)
    with pytest.raises(OSError) as exc:
        TraceFile(str(p))
    assert type(exc.value) is OSError
    assert str(exc.value) == message


def test_missing_file_is_plain_oserror(tmp_path):
    with pytest.raises(OSError) as exc:
        TraceFile(str(tmp_path / "nope.bin"))
    assert type(exc.value) is OSError and "No such file or directory" in str(exc.value)


def deep_event(levels):
    # An event whose meta value nests `levels` List levels (built by hand:
    # the msgpack package refuses such depth itself).
    head = b"\x85\xa4kind\x0d\xa3seq\x00\xa4span\x00\xa6source\xa1s\xa4meta\x81\xa1m"
    return head + b"\x81\xa4List\x91" * levels + b"\x81\xa3I64\x01"


@pytest.mark.parametrize("body, message", [
    ({"id": 1}, "missing field `kind`"),
    ([], "invalid length 0, expected struct KindPeek with 1 element"),
    ([10, 1], "array had incorrect length, expected 1"),
    ([10], "invalid length 1, expected struct SpanRecord with 6 elements"),
    ([13], "invalid length 1, expected struct TraceEvent with 8 elements"),
    (5, "invalid type: integer `5`, expected struct KindPeek"),
    ({"kind": 300}, "invalid value: integer `300`, expected u8"),
    ({"kind": 10, "id": 1, "parent": 0, "source": "s"}, "missing field `label`"),
    (b"\x85\xa4kind\x0a\xa2id\x01\xa2id\x02\xa6parent\x00\xa6source\xa1s", "duplicate field `id`"),
    ({"kind": 13, "seq": "x", "span": 0, "source": "s"}, 'invalid type: string "x", expected u32'),
    ({"kind": 13, "seq": 1.5, "span": 0, "source": "s"}, "invalid type: floating point `1.5`, expected u32"),
    (event(0, 0, tool=[0.0] * 6), "invalid length 6, expected struct ToolSnapshot with 7 elements"),
    (event(0, 0, tool=[0.0] * 8), "array had incorrect length, expected 7"),
    (event(0, 0, progress=[1, 2]), "invalid length 2, expected struct ProgressSnapshot with 3 elements"),
    (event(0, 0, meta={"m": {7: 1}}), "invalid value: integer `7`, expected variant index 0 <= i < 7"),
    (event(0, 0, meta={"m": {"Nope": 1}}),
     "unknown variant `Nope`, expected one of `F64`, `I64`, `U32`, `Bool`, `Str`, `List`, `Map`"),
    (deep_event(700), "depth limit exceeded"),
    (b"\x84\xa4kind\x0d\xa3seq\x00\xa4span\x00\xa6source", "IO error while reading marker: failed to fill whole buffer"),
    (b"\x81\xa4kind\xcd\x00", "IO error while reading data: failed to fill whole buffer"),
    (b"\x81\xa4kind\xc1", "wrong msgpack marker Reserved"),
    (b"\x84\xa4kind\x0d\xa3seq\x00\xa4span\x00\xa6source\xa2\xff\xfe",
     "string found to be invalid utf8: invalid utf-8 sequence of 1 bytes from index 0"),
    ({"kind": 13, 1.5: 0}, "invalid type: floating point `1.5`, expected field identifier"),
])
def test_decode_errors(make_trace, body, message):
    with pytest.raises(ValueError) as exc:
        TraceFile(make_trace([body]))
    assert str(exc.value) == "msgpack decode failed: " + message


def test_depth_limit_boundary(make_trace):
    # Record map (1) + meta map (2) + MetaValue map (3), then List array and
    # MetaValue map per level: 3 + 2 * 510 = 1023 levels are accepted.
    tf = TraceFile(make_trace([deep_event(510)]))
    assert len(tf) == 1
    with pytest.raises(ValueError, match="depth limit exceeded"):
        TraceFile(make_trace([deep_event(511)]))
    # Deeply nested unknown fields are skipped without native recursion.
    body = b"\x85\xa4kind\x0d\xa3seq\x00\xa4span\x00\xa6source\xa1s\xa1x" + b"\x91" * 100000 + b"\x00"
    with pytest.raises(ValueError, match="depth limit exceeded"):
        TraceFile(make_trace([body]))


def test_lenient_forms(make_trace):
    tf = TraceFile(make_trace([
        {0: 13, 1: 4, 2: 0, 3: "s"},  # keys by index
        {b"kind": 13, b"seq": 5, b"span": 0, b"source": b"bin", b"extra": [1, {"x": 2}], "tool": [1, 2, 3, 4, 5, 6, 7],
         "meta": {"v": {b"U32": 3}, "w": {2: 4}}, "move_kind": None},
        {"kind": 11, "junk": "anything"},  # skipped records are only probed
        [11],
    ]))
    assert [(e.seq, e.source) for e in tf.events] == [(4, "s"), (5, "bin")]
    t = tf[1].tool
    assert (t.pos_x, t.prev_z) == (1.0, 7.0) and tf[1].move_kind is None
    assert tf[1].meta == {"v": 3, "w": 4}


def test_span_close_only_file(make_trace):
    tf = TraceFile(make_trace([{"kind": 11, "id": 1, "parent": 0, "source": "s", "label": ""}]))
    assert tf.spans == [] and tf.events == []


def test_argument_errors(make_trace, tmp_path):
    tf = TraceFile(make_trace([event(0, 0)]))
    with pytest.raises(IndexError, match="event index out of range"):
        tf[1]
    with pytest.raises(OverflowError):
        tf[-1]
    with pytest.raises(TypeError, match="argument 'idx'"):
        tf[0:1]
    with pytest.raises(TypeError, match="span must be an int or Span object"):
        tf.toolpath("x")
    for bad in (tmp_path / "t.bin", b"t.bin"):
        with pytest.raises(TypeError, match="argument 'path'"):
            TraceFile(bad)

import copy
import gc
import math
import os
import shutil
import subprocess
import sys
import textwrap
import warnings

import numpy as np
import pytest

from tolvik.geo import Bezier, Geometry, Line, Move
from tolvik.geo.shape.text import FontConfig, text_to_geometry

# Design values of the DejaVu fonts (2048 units per em; hhea ascender 1901,
# descender -483), read from the font files' head, hhea, hmtx and glyf tables.
UPEM = 2048
ASCENT, DESCENT = 1901, 483
NOTDEF = 1229  # advance of glyph 0 in DejaVu Sans and Serif
ADVANCE = {
    "DejaVu Sans": {"H": 1540, "0": 1303, "i": 569, " ": 651, ".": 651, "o": 1253},
    "DejaVu Sans Bold": {"H": 1714, "0": 1425, "i": 702, " ": 713, ".": 778, "o": 1407},
    "DejaVu Serif": {"H": 1786, "0": 1303, "i": 655, " ": 651, ".": 651, "o": 1233},
    "DejaVu Sans Mono": {"H": 1233, "0": 1233, "i": 1233, " ": 1233, ".": 1233, "o": 1233},
}
H_BOX = (201, 0, 1339, 1493)  # DejaVu Sans 'H', font units
MISSING = "\U0010fffd"  # a code point no font maps

SANS = FontConfig("DejaVu Sans")
F32_MM = np.float32(0.35277778)


def width32(advances, size):
    """The width sum as the fonts are measured: 32-bit floats, in order."""
    w, s = np.float32(0), np.float32(size)
    for a in advances:
        w = np.float32(w + np.float32(np.float32(np.float32(a) / np.float32(UPEM)) * s) * F32_MM)
    return float(w)


def to_mm(units, size):
    """Outline point in millimetres: scaled to pixels in 32 bits, then to mm in 64."""
    ppem = np.float32(size * 4.0)
    px = float(np.float32(np.float32(units) * np.float32(ppem / np.float32(UPEM))))
    return px * 0.25 * (25.4 / 72)


def rows(g):
    return g.to_dict()["commands"]


def bounds(g):
    xs = [r[i] for r in rows(g) for i in range(1, len(r), 3)]
    ys = [r[i] for r in rows(g) for i in range(2, len(r), 3)]
    return min(xs), min(ys), max(xs), max(ys)


def assert_empty(g):
    assert len(g) == 0
    assert g.last_move_to == (0.0, 0.0, 0.0)
    assert g.uniform_scalable is True


# ---------------------------------------------------------------- FontConfig record


def test_defaults_and_properties():
    c = FontConfig()
    assert c == FontConfig("sans-serif", 10.0, False, False)
    assert hash(c) == hash(FontConfig(family="sans-serif", size=10, bold=False, italic=False))
    assert (c.family, c.font_family, c.size, c.font_size, c.bold, c.italic) == (
        "sans-serif", "sans-serif", 10.0, 10.0, False, False)
    assert c.extra == {}
    assert FontConfig().extra is not c.extra
    for name in ("family", "font_family", "size", "font_size", "bold", "italic", "extra"):
        with pytest.raises(AttributeError):
            setattr(c, name, None)


@pytest.mark.parametrize("args", [(1,), ("A", "big"), ("A", 10.0, 1), ("A", 10.0, False, None)])
def test_constructor_types(args):
    with pytest.raises(TypeError):
        FontConfig(*args)


@pytest.mark.parametrize(
    "kwargs, text",
    [
        ({}, "FontConfig(family='sans-serif', size=10, bold=false, italic=false)"),
        ({"size": 12.5}, "FontConfig(family='sans-serif', size=12.5, bold=false, italic=false)"),
        ({"size": 1e21, "bold": True}, "FontConfig(family='sans-serif', size=1" + "0" * 21 + ", bold=true, italic=false)"),
        ({"size": 1e-7}, "FontConfig(family='sans-serif', size=0.0000001, bold=false, italic=false)"),
        ({"size": math.nan}, "FontConfig(family='sans-serif', size=NaN, bold=false, italic=false)"),
        ({"size": -math.inf, "italic": True}, "FontConfig(family='sans-serif', size=-inf, bold=false, italic=true)"),
        ({"family": "it's", "size": math.inf}, "FontConfig(family='it's', size=inf, bold=false, italic=false)"),
    ],
)
def test_repr(kwargs, text):
    assert repr(FontConfig(**kwargs)) == text


def siphash13(data):
    mask = (1 << 64) - 1
    rotl = lambda x, b: ((x << b) | (x >> (64 - b))) & mask
    v = [0x736F6D6570736575, 0x646F72616E646F6D, 0x6C7967656E657261, 0x7465646279746573]

    def rnd():
        v[0] = (v[0] + v[1]) & mask; v[1] = rotl(v[1], 13) ^ v[0]; v[0] = rotl(v[0], 32)
        v[2] = (v[2] + v[3]) & mask; v[3] = rotl(v[3], 16) ^ v[2]
        v[0] = (v[0] + v[3]) & mask; v[3] = rotl(v[3], 21) ^ v[0]
        v[2] = (v[2] + v[1]) & mask; v[1] = rotl(v[1], 17) ^ v[2]; v[2] = rotl(v[2], 32)

    tail = len(data) % 8
    blocks = [int.from_bytes(data[i:i + 8], "little") for i in range(0, len(data) - tail, 8)]
    blocks.append(int.from_bytes(data[len(data) - tail:], "little") | ((len(data) & 0xFF) << 56))
    for m in blocks:
        v[3] ^= m; rnd(); v[0] ^= m
    v[2] ^= 0xFF
    for _ in range(3):
        rnd()
    h = v[0] ^ v[1] ^ v[2] ^ v[3]
    h = h - (1 << 64) if h >= 1 << 63 else h
    return -2 if h == -1 else h


@pytest.mark.parametrize(
    "cfg, size_u64",
    [
        (FontConfig(), 10),
        (FontConfig("Ünï", 12.9, True, False), 12),
        (FontConfig("", -3.0, False, True), 0),
        (FontConfig("x", math.nan), 0),
        (FontConfig("x", 1e30, True, True), 2**64 - 1),
    ],
)
def test_hash_value(cfg, size_u64):
    data = cfg.family.encode() + b"\xff" + size_u64.to_bytes(8, "little") + bytes([cfg.bold, cfg.italic])
    assert hash(cfg) == siphash13(data)


def test_dict_form_order_and_reserved_keys():
    c = FontConfig.from_dict({"font_family": "Serif A", "color": "red", "bold": True})
    assert (c.family, c.bold, c.extra) == ("Serif A", True, {"color": "red"})
    c.extra["bold"] = "no"
    c.extra["n"] = [1]
    d = c.to_dict()
    assert list(d.items()) == [
        ("font_family", "Serif A"), ("font_size", 10.0), ("bold", True), ("italic", False),
        ("color", "red"), ("n", [1])]
    assert d["n"] is c.extra["n"]
    back = FontConfig.from_dict(d)
    assert back.extra == {"color": "red", "n": [1]}
    assert back != c  # c's str entry under "bold" did not travel
    del c.extra["bold"]
    assert back == c


@pytest.mark.parametrize(
    "data, fields",
    [
        (None, ("sans-serif", 10.0, False, False)),
        ({}, ("sans-serif", 10.0, False, False)),
        ({"font_size": "big"}, ("sans-serif", 10.0, False, False)),
        ({"font_size": 7}, ("sans-serif", 7.0, False, False)),
        ({"font_family": 3, "bold": 1, "italic": "yes"}, ("sans-serif", 10.0, False, False)),
        ({"font_family": "M", "font_size": 2.5, "bold": True, "italic": True}, ("M", 2.5, True, True)),
    ],
)
def test_from_dict_fields(data, fields):
    c = FontConfig.from_dict(data)
    assert (c.family, c.size, c.bold, c.italic) == fields


@pytest.mark.parametrize("call", [
    lambda: FontConfig.from_dict([("font_size", 1)]),
    lambda: FontConfig.from_dict({1: "a"}),
])
def test_from_dict_errors(call):
    with pytest.raises(TypeError):
        call()


def test_from_dict_names_its_argument():
    with pytest.raises(TypeError, match="argument 'data'"):
        FontConfig.from_dict("x")


def test_to_dict_refuses_non_str_key_but_copy_and_eq_ignore_it():
    c = FontConfig()
    c.extra[5] = "five"
    with pytest.raises(TypeError):
        c.to_dict()
    assert c.copy().extra == {}
    assert c == FontConfig()


@pytest.mark.parametrize("make_copy", [
    lambda c: c.copy(), copy.copy, copy.deepcopy, lambda c: c.__deepcopy__(None)])
def test_copies_keep_str_entries_only(make_copy):
    c = FontConfig("F", 3.0, True, True)
    c.extra.update({"n": 5, "c": "red", 7: "x"})
    d = make_copy(c)
    assert (d.family, d.size, d.bold, d.italic) == ("F", 3.0, True, True)
    assert d.extra == {"c": "red"}
    d.extra["z"] = "1"
    assert "z" not in c.extra


def test_equality():
    a, b = FontConfig(), FontConfig()
    a.extra.update({"x": "1", "y": "2", "n": 5})
    b.extra.update({"y": "2", "x": "1"})
    assert a == b and not a != b
    b.extra["x"] = "other"
    assert a != b
    assert FontConfig("Sans") != FontConfig("sans")
    assert FontConfig(bold=True) != FontConfig()
    assert (FontConfig() == 5) is False and (FontConfig() != None) is True  # noqa: E711
    nan = FontConfig(size=math.nan)
    assert not nan == nan and nan != nan
    with pytest.raises(TypeError):
        FontConfig() < FontConfig()


def test_cycle_through_extra_is_collected():
    freed = []

    class Probe:
        def __del__(self):
            freed.append(True)

    c = FontConfig()
    c.extra.update({"self": c, "probe": Probe()})
    del c
    gc.collect()
    assert freed == [True]


def test_ne_goes_through_a_subclass_eq():
    class Always(FontConfig):
        def __eq__(self, other):
            return True

    assert (Always("A") != FontConfig("B")) is False


# ---------------------------------------------------------------- face choice and measurements


@pytest.mark.parametrize(
    "cfg, face",
    [
        (SANS, "DejaVu Sans"),
        (FontConfig("DejaVu Sans", bold=True), "DejaVu Sans Bold"),
        (FontConfig("DejaVu Serif"), "DejaVu Serif"),
        (FontConfig("DejaVu Sans Mono"), "DejaVu Sans Mono"),
        (FontConfig(), "DejaVu Sans"),  # the generic sans-serif family
        (FontConfig("No Such Family"), "DejaVu Sans"),
        (FontConfig("dejavu serif"), "DejaVu Sans"),  # names match case-sensitively
    ],
)
def test_face_choice_by_advances(cfg, face):
    text = "H0i .o"
    assert cfg.get_text_width(text) == width32([ADVANCE[face][ch] for ch in text], cfg.size)


@pytest.mark.parametrize("size", [10.0, 12.5, 3.0, 0.0])
def test_width_and_positions(size):
    cfg = FontConfig("DejaVu Sans", size)
    text = "H" + MISSING + "0\n\ud800i"
    adv = [1540, NOTDEF, 1303, NOTDEF, NOTDEF, 569]
    assert cfg.get_text_width(text) == width32(adv, size)
    for i in range(len(text) + 3):
        assert cfg.get_text_position(text, i) == width32(adv[:i], size)
    assert cfg.get_text_position(text, len(text)) == cfg.get_text_width(text)


def test_empty_text_and_index_errors():
    assert SANS.get_text_width("") == 0.0
    assert SANS.get_text_position("", 0) == 0.0
    assert SANS.get_text_position("", 5) == 0.0
    assert_empty(text_to_geometry("", SANS))
    with pytest.raises(TypeError):
        SANS.get_text_position("abc", -1)
    with pytest.raises(TypeError, match="argument 'text'"):
        SANS.get_text_width(b"abc")


@pytest.mark.parametrize("size", [10.0, 7.5])
def test_font_metrics(size):
    a, d, h = FontConfig("DejaVu Sans", size).get_font_metrics()
    k = np.float32(np.float32(np.float32(size) / np.float32(UPEM)) * F32_MM)
    assert a == float(np.float32(ASCENT) * k) and a > 0
    assert d == float(-(np.float32(DESCENT) * k)) and d < 0
    assert h == a - d


# ---------------------------------------------------------------- outlines


def test_straight_glyph_outline():
    g = text_to_geometry("H", SANS)
    r = rows(g)
    assert [type(c) for c in g.data] == [Move] + [Line] * 12
    assert r[-1][1:] == r[0][1:] and r[-2][1:] != r[0][1:]  # closed by one real edge
    assert g.last_move_to == tuple(r[0][1:])
    assert all(row[3] == 0.0 for row in r)
    assert bounds(g) == pytest.approx(tuple(to_mm(u, 10.0) for u in H_BOX), abs=1e-12)
    assert g.uniform_scalable is True


def test_quadratic_glyph_outline():
    g = text_to_geometry("o", SANS)
    cmds = g.data
    kinds = {type(c) for c in cmds}
    assert kinds == {Move, Line, Bezier}
    moves = [i for i, c in enumerate(cmds) if isinstance(c, Move)]
    assert len(moves) == 2  # outer and inner ring
    assert g.last_move_to == cmds[moves[1]].end
    ends = [m - 1 for m in moves[1:]] + [len(cmds) - 1]
    for m, e in zip(moves, ends):
        # Both rings end on a curve, so Close adds a zero-length line.
        assert isinstance(cmds[e], Line) and cmds[e].end == cmds[m].end == cmds[e - 1].end
    prev = None
    for c in cmds:
        if isinstance(c, Bezier):
            # Raised from a quadratic: both controls point at one quadratic control.
            q1 = [p + 1.5 * (c1 - p) for p, c1 in zip(prev, c.control1)]
            q2 = [e + 1.5 * (c2 - e) for e, c2 in zip(c.end, c.control2)]
            assert q1 == pytest.approx(q2, abs=1e-6)
        prev = c.end
    x0, y0, x1, y1 = bounds(g)
    assert y0 == pytest.approx(to_mm(-29, 10.0), abs=1e-3) and y1 == pytest.approx(to_mm(1147, 10.0), abs=1e-3)


@pytest.mark.parametrize("prefix, advance", [("H", 1540), (" ", 651), ("\n", NOTDEF), (MISSING, NOTDEF)])
def test_following_glyph_moves_by_the_advance(prefix, advance):
    single = rows(text_to_geometry("H", SANS))
    both = rows(text_to_geometry(prefix + "H", SANS))
    shifted = both[-len(single):]
    dx = shifted[0][1] - single[0][1]
    assert dx == pytest.approx(to_mm(advance, 10.0), rel=1e-6)
    for a, b in zip(single, shifted):
        assert b[1] - a[1] == pytest.approx(dx, abs=1e-9) and b[2] == a[2]


def test_size_scales_outline():
    small = rows(text_to_geometry("Ho", FontConfig("DejaVu Serif", 6.0)))
    big = rows(text_to_geometry("Ho", FontConfig("DejaVu Serif", 12.0)))
    assert [r[0] for r in small] == [r[0] for r in big]
    for a, b in zip(small, big):
        assert b[1:] == pytest.approx([2 * v for v in a[1:]], rel=1e-6, abs=1e-9)


def test_default_config_and_argument_errors():
    assert text_to_geometry("A", None) == text_to_geometry("A") == text_to_geometry("A", FontConfig())
    assert len(text_to_geometry("A")) > 0
    with pytest.raises(TypeError, match="argument 'font_config'"):
        text_to_geometry("A", "DejaVu Sans")
    with pytest.raises(TypeError, match="argument 'text'"):
        text_to_geometry(None)


@pytest.mark.parametrize(
    "text, size",
    [
        (" \t\n", 10.0),
        (MISSING * 3, 10.0),
        ("\ud800\udfff", 10.0),
        ("A", 0.0),
        ("A", -5.0),
        ("A", math.nan),
        ("A", math.inf),
    ],
)
def test_nothing_drawn_gives_empty_geometry(text, size):
    assert_empty(text_to_geometry(text, FontConfig("DejaVu Sans", size)))


@pytest.mark.parametrize("text", ["e\u0301 \u05e9\u05dc\u05d5\u05dd \u2603 \U0001f600 \x00 \ufeff", "\u0000" * 10])
def test_any_unicode_is_measured_and_drawn(text):
    g = text_to_geometry(text, SANS)
    assert all(r[3] == 0.0 for r in rows(g))
    assert SANS.get_text_position(text, len(text)) == SANS.get_text_width(text) > 0


# ---------------------------------------------------------------- font sets of a fresh process


def run_with_fonts(tmp_path, font_files, code):
    """Runs code in a process whose font database holds only the given files."""
    fonts = tmp_path / "fonts"
    fonts.mkdir()
    for f in font_files:
        shutil.copy(f, fonts)
    conf = tmp_path / "fonts.conf"
    conf.write_text(f"<?xml version='1.0'?><fontconfig><dir>{fonts}</dir>"
                    f"<cachedir>{tmp_path / 'cache'}</cachedir></fontconfig>")
    env = dict(os.environ, FONTCONFIG_FILE=str(conf))
    prelude = "from tolvik.geo.shape.text import FontConfig, text_to_geometry\n"
    out = subprocess.run([sys.executable, "-c", prelude + textwrap.dedent(code)], env=env,
                         capture_output=True, text=True, timeout=120)
    assert out.returncode == 0, out.stderr
    return fonts


def font_file(family):
    if shutil.which("fc-match") is None:
        pytest.skip("fc-match is not installed")
    return subprocess.check_output(["fc-match", "-f", "%{file}", family], text=True)


def test_no_fonts(tmp_path):
    run_with_fonts(tmp_path, [], """
        c = FontConfig()
        g = text_to_geometry("abc", c)
        assert len(g) == 0 and g.last_move_to == (0.0, 0.0, 0.0) and g.uniform_scalable
        assert c.get_text_width("abc") == 0.0
        assert c.get_text_position("abc", 0) == 0.0 and c.get_text_position("abc", 2) == 0.0
        assert c.get_font_metrics() == (0.0, 0.0, 0.0)
    """)


def test_first_face_when_no_generic_family_and_file_read_once(tmp_path):
    mono = font_file("DejaVu Sans Mono")
    assert mono.endswith("DejaVuSansMono.ttf")
    run_with_fonts(tmp_path, [mono], f"""
        import os
        c = FontConfig("Arial", bold=True)  # nothing of that name: the only face serves
        expected = {width32([1233] * 3, 10.0)!r}
        assert c.get_text_width("abc") == expected
        before = text_to_geometry("abc", c)
        os.remove({str(tmp_path / "fonts" / "DejaVuSansMono.ttf")!r})
        # The file's bytes are kept from the first read.
        assert text_to_geometry("abc", c) == before and len(before) > 0
        assert FontConfig("serif").get_text_width("abc") == expected
    """)


def test_unreadable_font_file(tmp_path):
    mono, bold = font_file("DejaVu Sans Mono"), font_file("DejaVu Sans Mono:bold")
    assert bold.endswith("DejaVuSansMono-Bold.ttf")
    run_with_fonts(tmp_path, [mono, bold], f"""
        import os
        regular, heavy = FontConfig("DejaVu Sans Mono"), FontConfig("DejaVu Sans Mono", bold=True)
        assert regular.get_text_width("abc") > 0
        os.remove({str(tmp_path / "fonts" / "DejaVuSansMono-Bold.ttf")!r})
        for _ in range(2):
            assert heavy.get_text_width("abc") == 0.0 and heavy.get_font_metrics() == (0.0, 0.0, 0.0)
            assert len(text_to_geometry("abc", heavy)) == 0
        assert regular.get_text_width("abc") > 0
    """)


def scrambled_glyph_table(data, every=5):
    """The font with every few bytes of its glyph table replaced, its other tables intact."""
    import random
    import struct
    for i in range(struct.unpack(">H", data[4:6])[0]):
        tag, _, off, length = struct.unpack(">4sIII", data[12 + 16 * i:28 + 16 * i])
        if tag == b"glyf":
            out, rnd = bytearray(data), random.Random(length)
            for j in range(off, off + length, every):
                out[j] = rnd.randrange(256)
            return bytes(out)
    raise ValueError("no glyph table")


@pytest.mark.parametrize("damage", [lambda data: b"\x00\x01\x00\x00" + bytes(range(256)) * 8,
                                    lambda data: data[: len(data) // 2], scrambled_glyph_table],
                         ids=["no font", "cut short", "scrambled glyphs"])
def test_font_file_damaged_after_the_scan(tmp_path, damage):
    """Bytes that are no font, or a font cut short or with scrambled glyphs, give no outline or a partial one;
    never a crash or a coordinate that is not finite."""
    mono, bold = font_file("DejaVu Sans Mono"), font_file("DejaVu Sans Mono:bold")
    with open(bold, "rb") as f:
        (tmp_path / "damaged").write_bytes(damage(f.read()))
    run_with_fonts(tmp_path, [mono, bold], f"""
        import math, shutil, string
        assert FontConfig("DejaVu Sans Mono").get_text_width("abc") > 0  # the scan, before the damage
        shutil.copy({str(tmp_path / "damaged")!r}, {str(tmp_path / "fonts" / "DejaVuSansMono-Bold.ttf")!r})
        heavy = FontConfig("DejaVu Sans Mono", bold=True)
        text = string.printable + "".join(chr(c) for c in range(0x100, 0x3000))
        g = text_to_geometry(text, heavy)
        assert all(math.isfinite(v) for row in g.to_dict()["commands"] for v in row[1:])
        assert all(math.isfinite(v) for v in (heavy.get_text_width(text), *heavy.get_font_metrics()))
    """)


@pytest.mark.parametrize("cfg, used", [
    (FontConfig("DejaVu Snas"), "DejaVu Sans"),  # misspelt: cut in another typeface, so the host is told
    (FontConfig("dejavu serif"), "DejaVu Sans"),
])
def test_a_family_not_installed_is_named_with_its_stand_in(cfg, used):
    with pytest.warns(UserWarning) as caught:
        g = text_to_geometry("To", cfg)
    assert [str(w.message) for w in caught] == [
        f'font family "{cfg.family}" is not installed; "{used}" is used in its place']
    assert g.rect() == text_to_geometry("To", FontConfig(used)).rect()


@pytest.mark.parametrize("cfg", [FontConfig(), FontConfig("serif"), FontConfig("monospace"), SANS,
                                 FontConfig("DejaVu Sans", bold=True, italic=True)])
def test_installed_and_generic_families_give_no_warning(cfg):
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert len(text_to_geometry("To", cfg)) > 0

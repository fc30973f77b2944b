"""Real drawings for the milling road: filled icons from Debian's icon themes and phrases in ten fonts.

An icon is read with svgelements (an outside reader): its filled shapes, transforms applied, scaled to a page in
millimetres and written back as one clean `<path>` per shape, so the SVG text a case mills is self-contained and
the area it means is built from the same path data by svgelements and shapely, never by tolvik. An icon is taken
when it is all opaque fill (no stroke, gradient, clip, mask, image or text), has a hole, and reads the same by
either fill rule, its shapes taken together too (the corpus judges the milling, not the reading of ambiguous
fills).

A phrase is set with matplotlib's `TextPath` from the font file fontconfig names for the family, written as
M/L/Q/C/Z path data, filled by the nonzero rule as fonts are.

Each drawing gets one case, drawn from a generator seeded by its id: a tool from r 0.5 to just under the largest
that fits (a fifth of the cases within 0.1 mm of it), a step-over from 0.3 to 0.9 of the diameter, finishing on or
off.
"""

from __future__ import annotations

import dataclasses
import functools
import hashlib
import math
import os
import pathlib
import random
import re
import subprocess

import shapely
from shapely.geometry import Polygon

from ..cnc import drawing_oracle as D

SEED = 74
MARGIN = 3.0  # mm of page round a drawing

# (theme folder under an XDG icons directory, the Debian package, a glob of its filled single-colour icons)
THEMES = (
    ("Adwaita", "adwaita-icon-theme", "scalable/*/*.svg"),
    ("breeze", "breeze-icon-theme", "*/16/*.svg"),
    ("Papirus", "papirus-icon-theme", "symbolic/*/*.svg"),
)
# (family as fontconfig knows it, fontconfig style, the Debian package)
FONTS = (
    ("DejaVu Sans", "Bold", "fonts-dejavu-core"),
    ("DejaVu Serif", "Book", "fonts-dejavu-core"),
    ("DejaVu Sans Mono", "Book", "fonts-dejavu-core"),
    ("Dancing Script", "Regular", "fonts-dancingscript"),
    ("DkgHandwriting", "Regular", "fonts-dkg-handwriting"),
    ("FreeSerif", "Regular", "fonts-freefont-ttf"),
    ("Linux Libertine O", "Regular", "fonts-linuxlibertine"),
    ("EB Garamond", "Regular", "fonts-ebgaramond"),
    ("Roboto", "Regular", "fonts-roboto"),
    ("Open Sans", "Regular", "fonts-open-sans"),
)
PHRASES = ("Bake", "Hello", "Mill it", "gears & keys", "Quartz", "Oak 1984", "Tolvik", "spindle", "Maple",
           "Welcome", "No. 8", "Jig", "Box lid", "Grain", "@home", "fix?", "Oval", "Ruby", "$42", "knob",
           "Agate", "Yew", "Beech", "Wax")
ICONS_PER_THEME = 70
PHRASES_PER_FONT = 11


@dataclasses.dataclass(frozen=True)
class Drawing:
    id: str
    kind: str  # "icon" or "phrase"
    source: str  # theme/icon name, or font family: phrase
    svg: str
    area_wkt: str  # the area to cut, mm, y up
    recipe: tuple = ()  # what rebuilds it: ("icon", theme, icon name, size) or ("phrase", family, text, cap)

    @functools.cached_property
    def area(self):
        return shapely.make_valid(shapely.from_wkt(self.area_wkt))

    def r_max(self):
        return max(shapely.maximum_inscribed_circle(g, 0.002).length for g in D._parts(self.area))


@dataclasses.dataclass(frozen=True)
class Case:
    drawing: Drawing
    tool_radius: float
    step_over: float
    finishing: bool
    target_z: float = -3.0
    safe_z: float = 2.0
    plunge_pitch: float = 1.0

    @property
    def id(self):
        return self.drawing.id


def _page(body, w, h):
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{w:.3f}mm" height="{h:.3f}mm" '
            f'viewBox="0 0 {w:.3f} {h:.3f}">{body}</svg>')


# --- icons ---------------------------------------------------------------------------------------


def icon_dirs():
    dirs = os.environ.get("XDG_DATA_DIRS") or "/usr/local/share:/usr/share"
    return [pathlib.Path(d) / "icons" for d in dirs.split(":") if d]


def theme_files(theme, pattern):
    """The theme's icons matching the pattern, one file per drawing (links followed and kept once), sorted."""
    seen, out = set(), []
    for base in icon_dirs():
        for f in sorted((base / theme).glob(pattern)):
            real = f.resolve()
            if real.is_file() and real not in seen:
                seen.add(real)
                out.append(f)
    return out


_UNFIT = re.compile(r"<(clipPath|mask|image|text|filter|pattern|linearGradient|radialGradient|use|style)\b")


def _subpath_rings(path):
    """The rings of an svgelements Path, curves flattened to 0.01 mm or finer."""
    import numpy as np
    import svgelements as S

    rings, ring = [], []
    for seg in path:
        if isinstance(seg, S.Move):
            if len(ring) > 2:
                rings.append(ring)
            ring = [(seg.end.x, seg.end.y)]
        elif isinstance(seg, S.Close):
            if len(ring) > 2:
                rings.append(ring)
            ring = []
        elif isinstance(seg, S.Line):
            ring.append((seg.end.x, seg.end.y))
        else:
            n = max(8, int(seg.length(error=1e-4) / 0.02))
            pts = seg.npoint(np.linspace(0, 1, n + 1)[1:])
            ring += [(float(x), float(y)) for x, y in pts]
    if len(ring) > 2:
        rings.append(ring)
    return [r for r in rings if Polygon(r).area > 1e-9 or shapely.make_valid(Polygon(r)).area > 1e-9]


def icon(file, size, theme):
    """The icon as a Drawing whose larger side is `size` mm, or None when it is not a filled icon with a hole."""
    import svgelements as S

    raw = pathlib.Path(file).read_text(errors="replace")
    # Breeze names its one colour in a style sheet of its own; anything else styled or painted is not plain fill.
    if _UNFIT.search(re.sub(r'<style[^>]*id="current-color-scheme".*?</style>', "", raw, flags=re.S)):
        return None
    try:
        doc = S.SVG.parse(str(file), reify=True, color="#000000")
    except Exception:  # noqa: BLE001 - a file svgelements cannot read is no drawing of ours
        return None
    shapes = []
    for e in doc.elements():
        if not isinstance(e, S.Shape) or isinstance(e, S.SVG):
            continue
        stroke = e.stroke is not None and e.stroke.value is not None and (e.stroke_width or 0) > 0
        filled = e.fill is not None and e.fill.value is not None
        if stroke:
            return None
        if not filled:
            continue
        alpha = e.fill.opacity * float(e.values.get("opacity", 1) or 1)
        if alpha < 0.99:
            return None
        p = S.Path(e)
        p.reify()
        if len(p) > 1:
            shapes.append((p, e.values.get("fill-rule", "nonzero")))
    if not shapes:
        return None
    boxes = [p.bbox() for p, _ in shapes]
    x0, y0 = min(b[0] for b in boxes), min(b[1] for b in boxes)
    x1, y1 = max(b[2] for b in boxes), max(b[3] for b in boxes)
    if min(x1 - x0, y1 - y0) <= 0:
        return None
    s = size / max(x1 - x0, y1 - y0)
    w, h = s * (x1 - x0) + 2 * MARGIN, s * (y1 - y0) + 2 * MARGIN
    body, areas, every = [], [], []
    for p, rule in shapes:
        q = p * S.Matrix(f"translate({MARGIN - s * x0:.9g},{MARGIN - s * y0:.9g}) scale({s:.9g})")
        q.reify()
        rings = [[(x, h - y) for x, y in r] for r in _subpath_rings(q)]
        if not rings:
            continue
        odd, nz = D.evenodd(rings), D.nonzero(rings)
        if odd.symmetric_difference(nz).area > 1e-3 * max(nz.area, 1e-9) + 1e-4:
            return None
        areas.append(odd if rule == "evenodd" else nz)
        every += rings
        fr = ' fill-rule="evenodd"' if rule == "evenodd" else ""
        body.append(f'<path d="{q.d()}"{fr}/>')
    area = shapely.make_valid(shapely.union_all(areas))
    # A shape drawn whole inside another is an island by the road's reading (a ring inside an odd number of
    # others is material), filled by a renderer's: such icons are left out, as are the ambiguous fills above.
    if D.evenodd(every).symmetric_difference(area).area > 1e-3 * max(area.area, 1e-9) + 1e-4:
        return None
    if area.is_empty or not any(len(g.interiors) for g in D._parts(area)):
        return None
    name = pathlib.Path(file).stem
    return Drawing(f"icon-{theme}-{name}-{size:g}", "icon", f"{theme}/{name}", _page("".join(body), w, h),
                   shapely.to_wkt(area, rounding_precision=-1), ("icon", theme, name, size))


def page_area(svg):
    """The area a page of plain filled paths (as `icon` and `phrase` write them) means, mm, y up."""
    import io

    import svgelements as S

    doc = S.SVG.parse(io.StringIO(svg), ppi=25.4)  # user units of mm pages are mm
    h = float(re.search(r'height="([\d.]+)mm"', svg).group(1))
    areas = []
    for e in doc.elements():
        if isinstance(e, S.Shape) and not isinstance(e, S.SVG):
            p = S.Path(e)
            p.reify()
            rings = [[(x, h - y) for x, y in r] for r in _subpath_rings(p)]
            if rings:
                areas.append(D.evenodd(rings) if e.values.get("fill-rule") == "evenodd" else D.nonzero(rings))
    return shapely.make_valid(shapely.union_all(areas))


def cropped(drawing, centre, half):
    """The drawing cut to a square window of half side `half` round `centre` (mm, y up), as a drawing of its
    own: the area's rings written as straight path data, filled even-odd."""
    from shapely import affinity

    x, y = centre
    area = drawing.area.intersection(shapely.box(x - half, y - half, x + half, y + half))
    if area.is_empty:
        return None
    x0, y0, x1, y1 = area.bounds
    area = affinity.translate(area, MARGIN - x0, MARGIN - y0)
    w, h = x1 - x0 + 2 * MARGIN, y1 - y0 + 2 * MARGIN
    rings = []
    for g in D._parts(area):
        rings += [list(g.exterior.coords)[:-1]] + [list(i.coords)[:-1] for i in g.interiors]
    d = " ".join("M" + " L".join(f"{px:.4f} {h - py:.4f}" for px, py in r) + " Z" for r in rings)
    svg = _page(f'<path d="{d}" fill-rule="evenodd"/>', w, h)
    return Drawing(f"{drawing.id}-crop", drawing.kind, drawing.source, svg,
                   shapely.to_wkt(page_area(svg), rounding_precision=-1), drawing.recipe)


# --- phrases -------------------------------------------------------------------------------------


def font_file(family, style):
    """The font file fontconfig gives for the family, or None when the machine lacks that family."""
    try:
        out = subprocess.run(["fc-match", "-f", "%{file}|%{family}", f"{family}:style={style}"],
                             capture_output=True, text=True, timeout=30).stdout
    except (OSError, subprocess.SubprocessError):
        return None
    file, _, fams = out.partition("|")
    return file if family in fams.split(",") and file else None


def phrase(text, family, style, cap):
    """The phrase set in the family, capitals `cap` mm high, as a Drawing; None without the font."""
    from matplotlib.font_manager import FontProperties
    from matplotlib.textpath import TextPath

    file = font_file(family, style)
    if file is None:
        return None
    prop = FontProperties(fname=file)
    hx = TextPath((0, 0), "H", size=100, prop=prop).get_extents()
    s = cap / hx.height
    tp = TextPath((0, 0), text, size=100, prop=prop)
    ex = tp.get_extents()
    w, h = s * ex.width + 2 * MARGIN, s * ex.height + 2 * MARGIN

    def xy(x, y):
        return f"{MARGIN + s * (x - ex.x0):.4f} {h - (MARGIN + s * (y - ex.y0)):.4f}"

    out = []
    for verts, code in tp.iter_segments(curves=True, simplify=False):
        v = [(verts[i], verts[i + 1]) for i in range(0, len(verts), 2)]
        if code == 1:
            out.append("M" + xy(*v[0]))
        elif code == 2:
            out.append("L" + xy(*v[0]))
        elif code == 3:
            out.append("Q" + " ".join(xy(*p) for p in v))
        elif code == 4:
            out.append("C" + " ".join(xy(*p) for p in v))
        elif code == 79:
            out.append("Z")
    d = " ".join(out)
    area = shapely.make_valid(D.nonzero(D.path_rings(d, h)))
    slug = re.sub(r"[^A-Za-z0-9]+", "_", text).strip("_")
    fam = re.sub(r"[^A-Za-z0-9]+", "", family)
    return Drawing(f"text-{fam}-{slug}-{cap:g}", "phrase", f"{family}: {text}", _page(f'<path d="{d}"/>', w, h),
                   shapely.to_wkt(area, rounding_precision=-1), ("phrase", family, text, cap))


# --- the corpus ----------------------------------------------------------------------------------


def _rng(key):
    return random.Random(int(hashlib.sha256(f"{SEED}:{key}".encode()).hexdigest()[:16], 16))


def icon_drawings(theme, pattern, count=ICONS_PER_THEME):
    """`count` icons of the theme taken in a seeded order, each at a seeded size."""
    files = theme_files(theme, pattern)
    _rng(theme).shuffle(files)
    out = []
    for f in files:
        if len(out) == count:
            break
        d = icon(f, round(_rng(f.stem).uniform(20, 40)), theme)
        if d is not None and d.r_max() > 0.6:
            out.append(d)
    return out


def phrase_drawings(family, style, count=PHRASES_PER_FONT):
    rng = _rng(family)
    out = []
    for text in rng.sample(PHRASES, count):
        d = phrase(text, family, style, round(rng.uniform(10, 18)))
        if d is not None and d.r_max() > 0.6:
            out.append(d)
    return out


def case_of(drawing):
    """The drawing's seeded case."""
    rng = _rng(drawing.id)
    top = drawing.r_max()
    if rng.random() < 0.2:
        r = top - rng.choice([0.015, 0.02, 0.03, 0.05, 0.1])
    else:
        r = math.exp(rng.uniform(math.log(0.5), math.log(max(0.5, top - 0.1))))
    r = max(0.5, math.floor(r * 1000) / 1000)
    so = round(rng.uniform(0.3, 0.9) * 2 * r, 3)
    return Case(drawing, r, min(so, round(1.8 * r, 3)), rng.random() < 0.5)


def sources():
    """Every source of the corpus: ("icon", theme, pattern, package) and ("phrase", family, style, package)."""
    return [("icon", t, p, pkg) for t, pkg, p in THEMES] + [("phrase", f, s, pkg) for f, s, pkg in FONTS]


def drawings_of(source):
    kind, a, b, _ = source
    return icon_drawings(a, b) if kind == "icon" else phrase_drawings(a, b)


def drawing_of(recipe):
    """The drawing a recipe names, or None when the machine lacks its icon theme or font."""
    kind, source, name, size = recipe
    if kind == "icon":
        pattern = dict((t, p) for t, _, p in THEMES)[source]
        files = [f for f in theme_files(source, pattern) if f.stem == name]
        return icon(files[0], size, source) if files else None
    style = dict((f, s) for f, s, _ in FONTS)[source]
    return phrase(name, source, style, size)


def corpus():
    """Every case of the corpus, its drawings in source order."""
    return [case_of(d) for src in sources() for d in drawings_of(src)]

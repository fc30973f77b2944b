"""Real files Debian ships (the SVG files of the inkscape package and icons of the Adwaita and Breeze
themes; scripts/setup installs them) imported on the README's road and compared with resvg's
rendering, as tests/svg/test_conformance.py compares its drawings. The table of files and what they
gave (tests/data/svg/debian_files.json, written by `python -m tests.svg.test_debian_files`) is kept as data: a
file that agreed with the renderer must still agree, and none may be refused or read as empty where
the renderer draws something. Files that are not installed are skipped."""
import io
import json
import sys
import warnings
from pathlib import Path

import numpy as np
import pytest

resvg_py = pytest.importorskip("resvg_py")
Image = pytest.importorskip("PIL.Image")
shapely = pytest.importorskip("shapely")

from .test_conformance import PX, UU, imported, raster  # noqa: E402

TABLE = Path(__file__).resolve().parent.parent / "data" / "svg" / "debian_files.json"
ROOTS = {"inkscape": Path("/usr/share/inkscape"), "adwaita": Path("/usr/share/icons/Adwaita/scalable"),
         "breeze": Path("/usr/share/icons/breeze")}
# Icons (16 to 48 px) are compared at up to 8 times their size, large pages at a coarser pixel:
# about two million pixels a page.
MAX_ZOOM, PIXELS = 8.0, 2e6
LARGEST = 200_000


def candidates():
    """The files of the table's choice: every 2nd SVG file of the inkscape package up to LARGEST bytes
    but its icons, every 40th of those, every 4th Adwaita and every 25th Breeze icon (sorted, symbolic
    links left out)."""
    out = []
    for theme, root, step in (("inkscape", ROOTS["inkscape"], 1), ("adwaita", ROOTS["adwaita"], 4),
                              ("breeze", ROOTS["breeze"], 25)):
        if not root.is_dir():
            continue
        files = sorted(p for p in root.rglob("*.svg") if not p.is_symlink() and p.is_file())
        if theme == "inkscape":
            icons = [p for p in files if p.relative_to(root).parts[0] == "icons"]
            files = [p for p in files if p.relative_to(root).parts[0] != "icons" and p.stat().st_size <= LARGEST]
            files = files[::2] + icons[::40]
        out += [(theme, p) for p in files[::step]]
    return out


def compare(path, theme):
    """(status, area differing in mm2, allowed area) of one file."""
    text = path.read_text(encoding="utf-8", errors="replace")
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            ours, (w, h) = imported(text)
    except ValueError as e:
        return "refused: " + str(e)[:80], None, None
    if not (w > 0 and h > 0):
        return "no page", None, None
    zoom = min(MAX_ZOOM, (PIXELS / (w / PX * h / PX)) ** 0.5)
    try:
        png = resvg_py.svg_to_bytes(svg_string=text, dpi=96.0, zoom=UU / PX * zoom)
    except Exception:  # noqa: BLE001 - a file the renderer refuses is not compared
        return "renderer refused", None, None
    Image.MAX_IMAGE_PIXELS = None
    theirs = np.asarray(Image.open(io.BytesIO(bytes(png))).convert("RGBA"))[:, :, 3] >= 128
    rows, cols = theirs.shape
    if not np.any(theirs):
        return "renderer draws nothing", None, None
    if ours.is_empty:
        return "empty", None, None
    # Our region at the renderer's scale.
    scaled = shapely.affinity.scale(ours, zoom, zoom, origin=(0, 0))
    diff = np.count_nonzero(raster(scaled, cols, rows, h * zoom) != theirs) * PX * PX / (zoom * zoom)
    allowed = 0.5 * PX / zoom * ours.length + 1.0 / (zoom * zoom)
    return ("agrees" if diff <= allowed else "differs"), round(diff, 3), round(allowed, 3)


def table():
    return json.loads(TABLE.read_text()) if TABLE.exists() else {}


def located(key):
    """A table key (theme/relative path) as the installed file."""
    theme, rel = key.split("/", 1)
    return ROOTS[theme] / rel


def installed():
    return [(k, v) for k, v in sorted(table().items()) if located(k).is_file()]


ROWS = installed()
if not ROWS:
    pytestmark = pytest.mark.skip(reason="none of the table's files is installed (scripts/setup installs them)")


@pytest.mark.parametrize("name, recorded", ROWS or [("", {})], ids=[k for k, _ in ROWS] or ["none"])
def test_debian_file_is_imported_as_rendered(name, recorded):
    status, diff, allowed = compare(located(name), recorded["theme"])
    assert not status.startswith(("refused", "empty")) or recorded["status"] == status, (status, diff)
    if recorded["status"] == "agrees":
        assert status == "agrees", f"{name}: {diff} mm2 differ (allowed {allowed})"


def test_the_table_covers_enough_files():
    t = table()
    by_theme = {}
    for v in t.values():
        by_theme[v["theme"]] = by_theme.get(v["theme"], 0) + 1
    assert by_theme.get("adwaita", 0) + by_theme.get("breeze", 0) >= 300 and by_theme.get("inkscape", 0) > 0


if __name__ == "__main__":
    # Rewrites the table from the files installed here.
    from multiprocessing import Pool

    todo = candidates()
    with Pool(3) as pool:
        results = pool.starmap(compare, [(p, theme) for theme, p in todo])
    rows = {}
    for (theme, p), (status, diff, allowed) in zip(todo, results):
        rows[f"{theme}/{p.relative_to(ROOTS[theme]).as_posix()}"] = {"theme": theme, "status": status, "diff_mm2": diff, "allowed_mm2": allowed}
        print(f"{status:<24} {diff!s:>10} {allowed!s:>10} {p}", file=sys.stderr)
    TABLE.parent.mkdir(parents=True, exist_ok=True)
    TABLE.write_text(json.dumps(rows, indent=1, sort_keys=True) + "\n")
    counts = {}
    for v in rows.values():
        counts[(v["theme"], v["status"].split(":")[0])] = counts.get((v["theme"], v["status"].split(":")[0]), 0) + 1
    print(json.dumps({f"{a} {b}": n for (a, b), n in sorted(counts.items())}, indent=1))

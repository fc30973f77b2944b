"""A seeded sample of the milling corpus of real drawings (tests/acceptance), judged from rs274's replay.

Thirty cases of the corpus table (tests/data/acceptance/milling_corpus.csv) whose drawings come from the packages
`scripts/setup` installs (Adwaita's icons, the DejaVu, Dancing Script and DKG handwriting fonts) are run again and
judged by every check. A case the table records as failing is a strict xfail with its figures as the reason: it
must fail only the checks the table names (another failing check is a real failure) and flips to a failure once
it passes whole, so that its row is rewritten (`make acceptance`). The whole corpus: `make acceptance`.
"""

import functools
import random

import pytest

from .. import rs274
from ..acceptance import judge as J
from ..acceptance import run as R

SAMPLE = 30
SEED = 74
# The sources scripts/setup installs; the other themes and fonts are the corpus's alone.
INSTALLED = {("icon", "Adwaita"), ("phrase", "DejaVu Sans"), ("phrase", "DejaVu Serif"),
             ("phrase", "DejaVu Sans Mono"), ("phrase", "Dancing Script"), ("phrase", "DkgHandwriting")}
SECONDS = 20  # the sample keeps to cases the table records as judged within this many CPU seconds


class KnownFault(Exception):
    """The case fails exactly the checks its row records as failing."""


def sample():
    if not R.TABLE.exists():
        return []
    rows = [r for r in R.read_table() if (r["kind"], r["source"]) in INSTALLED and r["seconds"]
            and float(r["seconds"]) <= SECONDS]
    picked = sorted(random.Random(SEED).sample(rows, min(SAMPLE, len(rows))), key=lambda r: r["id"])
    out = []
    for row in picked:
        known = J.failures(row)
        marks = [pytest.mark.xfail(strict=True, raises=KnownFault, reason="; ".join(
            f"{c}: {t}" for c, t in known.items()))] if known else []
        out.append(pytest.param(row, marks=marks, id=row["id"]))
    return out


@functools.lru_cache(maxsize=None)
def _readers():
    try:
        import svgelements  # noqa: F401
        import matplotlib  # noqa: F401
    except ImportError:
        return False
    return True


@pytest.mark.skipif(not rs274.installed(), reason="LinuxCNC's rs274 is not installed")
@pytest.mark.parametrize("row", sample())
def test_a_sampled_drawing_is_milled_without_plunge_gouge_or_stock_left_unsaid(row):
    if not _readers():
        pytest.skip("svgelements or matplotlib is not installed")
    from ..acceptance import drawings as A

    drawing = A.drawing_of((row["kind"], row["source"], row["name"], int(row["size"])))
    if drawing is None:
        pytest.skip(f"the machine lacks {row['source']}")
    assert drawing.id == row["id"]
    case = A.Case(drawing, float(row["tool_r"]), float(row["step_over"]), bool(int(row["finishing"])))
    got = J.failures(J.judge(case))
    new = {c: t for c, t in got.items() if c not in J.failures(row)}
    assert not new, new
    if got:
        raise KnownFault("; ".join(f"{c}: {t}" for c, t in got.items()))


def _helix(cx, cy, radius, turns, pitch=1.0, z0=0.0):
    """A clockwise helix from (cx + radius, cy) down `turns` turns of `pitch` from z0, one G2 a turn."""
    return "".join(f"G2 X{cx + radius:.4f} Y{cy:.4f} Z{z0 - pitch * (k + 1):.4f} I{-radius:.4f} J0\n"
                   for k in range(turns))


def _program(body, x=20.0, y=20.0, radius=0.5):
    return (f"G21 G90 G17\nG0 Z10\nM3 S12000\nF1200\nG0 X{x + radius:.4f} Y{y:.4f} Z2\nG1 Z0\n{body}"
            "G0 Z10\nM5\nM2\n")


WARNED = [("face '' left stock uncut: adaptive_clearing: 1500.000 mm2 of stock within reach of the tool-centre "
           "area at x 0.00 to 40.00, y 0.00 to 40.00 left uncut: no entry reaches it")]


@pytest.mark.skipif(not rs274.installed(), reason="LinuxCNC's rs274 is not installed")
@pytest.mark.parametrize("body, radius, said, failing", [
    (_helix(20, 20, 0.5, 3), 0.5, WARNED, set()),  # a helix of r/3 at its pitch
    ("G1 X20 Z-3\n", 0.5, WARNED, {"descent"}),  # a plunge at feed
    (_helix(20, 20, 0.02, 3), 0.02, WARNED, {"descent"}),  # the same plunge written as a helix 0.04 mm across
    (_helix(20, 20, 0.3, 3), 0.3, WARNED, {"descent"}),  # a helix under r/4 at its pitch: too steep
    (_helix(20, 20, 0.5, 3) + "G1 X38.7\n", 0.5, WARNED, {"gouge"}),  # 0.2 mm into the wall at x 40
    (_helix(20, 20, 0.5, 3) + "G0 X30\n", 0.5, WARNED, {"rapids"}),  # a rapid at depth through stock
    (_helix(20, 20, 0.5, 3), 0.5, [], {"cleared"}),  # the square left without a word
    (_helix(20, 20, 0.5, 3) + "".join(f"G1 X{20.5 + 0.01 * k:.2f}\n" for k in range(1, 31)), 0.5, WARNED,
     {"short"}),
])
def test_the_judge_sees_plunges_gouges_rapids_stock_left_and_short_moves(body, radius, said, failing):
    from shapely.geometry import box

    row = J.judge_program(_program(body, radius=radius), box(0, 0, 40, 40), 1.5, False, -3.0, 1.0, said)
    assert set(J.failures(row)) == failing, J.failures(row)

"""Drawings of kinds users bring (rings, channels, corridors), planned and run end
to end and judged move by move by the shapely oracle of tests/cnc."""
import pathlib
import sys

import pytest

pytest.importorskip("shapely")
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[3] / "cnc"))
import pocket_oracle as O  # noqa: E402


def annulus(outer=40.0, inner=15.0, page=100.0):
    """Two <circle>s of one centre read with the y flip: the ring between them is the pocket."""
    c = page / 2
    svg = (f'<svg xmlns="http://www.w3.org/2000/svg" width="{page:g}mm" height="{page:g}mm" '
           f'viewBox="0 0 {page:g} {page:g}"><circle cx="{c:g}" cy="{c:g}" r="{outer:g}"/>'
           f'<circle cx="{c:g}" cy="{c:g}" r="{inner:g}"/></svg>')
    return O.Pocket(f"annulus{outer:g}-{inner:g}", O.ccw(O.circle(c, -c, outer, 256)),
                    (O.cw(O.circle(c, -c, inner, 256)),), svg)


# The resume search walked only the ring beside the tool: with the tool stopped at the inner wall, the stock
# left along the outer wall was never found ("all resume strategies failed").
@pytest.mark.parametrize("case", [
    O.Case(annulus(), 4.0, 1.2),
    O.Case(annulus(), 5.0, 2.0),
    O.Case(annulus(), 6.0, 1.2, True),
    O.Case(annulus(), 7.0, 2.0),
], ids=lambda c: c.id)
def test_ring_is_cut(case):
    rep = O.check(O.run_case(case))
    assert rep.failures() == {}, rep.summary()

"""The README's milling road on one case, judged from LinuxCNC's replay of its program alone.

The road: the SVG text mapped to millimetres with y up by `svg_page_mapping`, `Part.from_geometry_multi_face`,
`plan_clearing` per face (a face the tool cannot enter refuses with `ValueError`, which the host catches), each
plan run with `create_intent` / `run_intent` into one job, spindle and feed set first, encoded by `to_gcode`, and
the program replayed by `rs274`. Every check reads the replayed moves (arcs sampled to 0.005 mm) and the area the
drawing means (built by tests/acceptance/drawings.py from the path data, never by tolvik):

- descent: the depth gained into uncut stock over any stretch of the path of horizontal length pi r / 2 (one turn
  of a helix of radius r / 4), against the plunge pitch: a helix of at least r / 4 at its pitch, or a ramp no
  steeper, passes; a plunge, straight or written as a helix of 0.02 mm, gains its whole depth within the stretch.
  A descending feed below the stock top is into uncut stock when its tool disk at its end meets pocket area that
  no earlier move cut at that depth. The radius reported is half the extent of the worst stretch.
- gouge: how far the tool disk along every feed move below the stock top reaches into material the drawing keeps
  (the tool centre's distance to the walls, arcs sampled); more than 0.05 mm fails.
- rapids: a rapid below the stock top whose sweep crosses stock no earlier move cut (mm2), and the first cut after
  arriving at depth against a full slot (at most 0.95 of it, with 0.05 of slack).
- cleared: each connected piece of what the tool reaches (the pocket opened by the tool radius, 0.01 mm less for
  the reading's flattened curves) cleared at the
  target depth to 0.98 with finishing, 0.95 without, unless a `RuntimeWarning` names it (its box or a point of it);
  the figure is the least share of a piece no warning names.
- short: cutting moves shorter than 0.05 mm (the path tolerance); more than 1% of the cutting moves, and more
  than 20, fails.
- run: the road itself: `run_intent` or `to_gcode` raising, or `rs274` not replaying the program to its end.
"""

from __future__ import annotations

import dataclasses
import math
import re
import time
import warnings

import numpy as np
import shapely
from shapely.geometry import Point, box

from ..cnc import drawing_oracle as D
from ..cnc import gcode_judge as G
from ..cnc import pocket_oracle as O

CHECKS = ("run", "descent", "gouge", "rapids", "cleared", "short")
GOUGE_TOL = 0.05  # mm into material the drawing keeps
SHORT_LEN = 0.05  # mm: the path tolerance
SHORT_SHARE, SHORT_FLOOR = 0.01, 20
CLEARED = {True: 0.98, False: 0.95}
DESCENT_SLACK = 1.05  # on the pitch, for the sampled arcs and the written thousandths
UNCUT_SHARE = 1e-3  # of the tool disk: less uncut stock under a descent is polygon noise
Z_EPS = O.Z_EPS
READ_TOL = 0.01  # mm: the chords of svg_string_to_geometry's default flattening


@dataclasses.dataclass
class Road:
    program: str | None
    faces: int
    refused: dict  # face id -> ValueError text
    errors: list  # what the road raised
    warnings: list  # RuntimeWarning texts


def road(case):
    from tolvik.cnc.execution.intent import create_intent, run_intent
    from tolvik.cnc.plan.clearing import plan_clearing
    from tolvik.geo import Matrix
    from tolvik.ops.convert import GcodeDialectSpec
    from tolvik.ops.part import Part
    from tolvik.svg import svg_page_mapping, svg_string_to_geometry

    svg = case.drawing.svg
    sx, sy, offset, size = svg_page_mapping(svg)
    geometry = svg_string_to_geometry(svg, scale_x=sx, scale_y=sy)
    geometry.transform(Matrix.translation(*offset))
    part = Part.from_geometry_multi_face(geometry, size_mm=size)
    job = D.new_job()
    refused, errors = {}, []
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        for fid in part.face_ids:
            try:
                plan = plan_clearing(part, fid, tool_radius=case.tool_radius, step_over=case.step_over,
                                     target_z=case.target_z, safe_z=case.safe_z, plunge_pitch=case.plunge_pitch,
                                     finishing=case.finishing)
            except ValueError as e:
                refused[fid] = str(e)
                continue
            try:
                job.extend(run_intent(create_intent(plan, part, 1)))
            except RuntimeError as e:
                errors.append(f"face {fid!r}: {e}")
        job.job_end()
        try:
            program = job.to_gcode(GcodeDialectSpec(**D.MILL), {})["text"]
        except ValueError as e:
            program = None
            errors.append(f"to_gcode: {e}")
    said = [str(w.message) for w in caught if issubclass(w.category, RuntimeWarning)]
    return Road(program, len(part.face_ids), refused, errors, said)


# --- the replayed moves --------------------------------------------------------------------------


def replayed(program):
    """The program's moves as rs274 replays them: gcode_judge's moves and the same as straight elements."""
    mv = G.moves(program)
    p0, p1, cmd, feed = [], [], [], []
    for i, m in enumerate(mv):
        for a, b in zip(m.pts, m.pts[1:]):
            p0.append(a)
            p1.append(b)
            cmd.append(i)
            feed.append(not m.rapid)
    return mv, O.Moves(np.array(p0, float).reshape(-1, 3), np.array(p1, float).reshape(-1, 3),
                       np.array(cmd, int), np.array(feed, bool))


@dataclasses.dataclass
class _Case:  # what pocket_oracle's checks read of a case
    tool_radius: float
    finishing: bool


def _descent(mv, below, chains, pocket, r, pitch):
    """(worst depth gained into uncut stock over a stretch of pi r / 2, half the stretch's extent, where)."""
    window = math.pi * r / 2
    z0, z1 = np.minimum(mv.p0[:, 2], 0.0), np.minimum(mv.p1[:, 2], 0.0)
    h = np.hypot(*(mv.p1[:, :2] - mv.p0[:, :2]).T)
    drop = np.maximum(0.0, z0 - z1)
    run_of = {}
    for ci, ks in enumerate(chains.runs):
        for k in ks:
            run_of[k] = ci
    shapely.prepare(pocket)
    into = np.zeros(len(h), bool)
    for k in np.nonzero(mv.feed & below & (drop > Z_EPS))[0]:
        level = float(z1[k])
        disk = Point(mv.p1[k, 0], mv.p1[k, 1]).buffer(r - O.STOCK_TOL, quad_segs=O.QUAD_SEGS)
        stock = disk.intersection(pocket)
        if stock.area <= O.AREA_EPS:
            continue
        ks = chains.runs[run_of[k]]
        earlier = [j for j in ks if j < k and max(mv.p0[j, 2], mv.p1[j, 2]) <= level + Z_EPS]
        if earlier:  # this run's own cuts at this depth before the descent
            stock = stock.difference(chains._buffer([(mv.p0[j], mv.p1[j]) for j in earlier]))
        into[k] = chains.uncut(stock, k, level) > max(O.AREA_EPS, UNCUT_SHARE * disk.area)
    worst, where, extent = 0.0, None, 0.0
    for ks in chains.runs:
        ks = np.array(ks)
        if not into[ks].any():
            continue
        hc = np.concatenate([[0.0], np.cumsum(h[ks])])
        dc = np.concatenate([[0.0], np.cumsum(np.where(into[ks], drop[ks], 0.0))])
        i = 0
        for j in range(1, len(hc)):
            while hc[j] - hc[i] > window + 1e-12:
                i += 1
            if i == j:  # one element longer than the stretch: its drop over the stretch's share of it
                i = j - 1
                got = (dc[j] - dc[i]) * window / (hc[j] - hc[i])
            else:
                got = dc[j] - dc[i]
            if got > worst:
                worst = got
                pts = np.vstack([mv.p0[ks[i:j], :2], mv.p1[ks[i:j], :2]])
                extent = float(max(np.ptp(pts[:, 0]), np.ptp(pts[:, 1])) / 2)
                where = tuple(mv.p1[ks[j - 1], :2])
    return worst, extent, where


_BOX = re.compile(r"x (-?[\d.]+) to (-?[\d.]+), y (-?[\d.]+) to (-?[\d.]+)")
_POINT = re.compile(r"\((-?[\d.]+), (-?[\d.]+)\)")


def _named(text):
    """The boxes and points a warning names, as shapely geometries."""
    out = [box(float(a), float(c), float(b), float(d)) for a, b, c, d in _BOX.findall(text)]
    return out + [Point(float(x), float(y)) for x, y in _POINT.findall(text)]


def _pieces(pocket, r):
    """The connected pieces of what the tool reaches: the pocket opened by the tool radius, less the tolerance
    of the road's reading of curves (a tool that fits only by that much may be refused)."""
    reach = r + READ_TOL
    centre = D._centre_pieces(pocket, reach)
    if not centre:
        return []
    opened = shapely.union_all([p.buffer(reach, quad_segs=O.QUAD_SEGS) for p in centre]).intersection(pocket)
    return [g for g in D._parts(opened) if g.area > 1e-6]


def _pt(p):
    return "" if p is None else f"({p[0]:.2f}, {p[1]:.2f})"


def judge(case):
    """The table row of a case: its figures and the pass of each check."""
    t0 = time.process_time()
    kind, source, name, size = case.drawing.recipe
    row = dict(id=case.id, kind=kind, source=source, name=name, size=size, tool_r=case.tool_radius,
               step_over=case.step_over, finishing=int(case.finishing))
    rd = road(case)
    row.update(faces=rd.faces, refused=len(rd.refused), warnings=len(rd.warnings))
    row.update(judge_program(rd.program, case.drawing.area, case.tool_radius, case.finishing, case.target_z,
                             case.plunge_pitch, list(rd.warnings) + list(rd.refused.values()), rd.errors))
    row["seconds"] = round(time.process_time() - t0, 1)
    return row


def judge_program(program, pocket, r, finishing, target_z, pitch, said=(), errors=()):
    """The figures and passes of a milling program against the area it means to cut (shapely, mm, y up): `said`
    the RuntimeWarnings and refusals of its run (a region they name counts as warned), `errors` what the road
    raised."""
    row = {}
    run_error = "; ".join(errors)
    moves = None
    if program is not None:
        try:
            gm, moves = replayed(program)
        except AssertionError as e:
            run_error = (run_error + "; " if run_error else "") + str(e)
    row.update(run_error=run_error[:300], run_pass=int(not run_error))
    if moves is None:
        for c in CHECKS[1:]:
            row[f"{c}_pass"] = 0
        row["passed"] = 0
        return row
    mv = moves
    below = np.minimum(mv.p0[:, 2], mv.p1[:, 2]) < -Z_EPS
    rep = O.Report(_Case(r, finishing), True)
    # (b) gouge
    O._gouge(rep, mv, below, pocket, r)
    row.update(gouge_mm=round(rep.gouge, 4), gouge_at=_pt(rep.gouge_at), gouge_moves=rep.gouge_moves,
               gouge_pass=int(rep.gouge <= GOUGE_TOL))
    chains = O._Chains(mv, below, r)
    # (a) descent into uncut stock
    depth, extent, where = _descent(mv, below, chains, pocket, r, pitch)
    row.update(descent_mm=round(depth, 4), descent_radius=round(extent, 4), descent_at=_pt(where),
               descent_pass=int(depth <= pitch * DESCENT_SLACK + 0.01))
    # (c) rapids over uncut stock and the first cut at depth
    O._travel(rep, mv, below, chains)
    O._engagement(rep, mv, below, chains)
    row.update(rapid_mm2=round(rep.travel_uncut, 3), rapids=rep.travel_moves, first_cut=round(rep.first_ratio, 3),
               rapids_at=_pt(rep.travel_at if rep.travel_uncut > O.AREA_EPS else rep.first_at),
               rapids_pass=int(rep.travel_uncut <= O.AREA_EPS and rep.first_ratio <= O.FIRST_LIMIT + O.SLOT_TOL))
    # (d) every reachable piece cleared, or warned of
    O._cleared(rep, mv, pocket, r, target_z)
    swept = rep.swept if rep.swept is not None else shapely.Polygon()
    named = [g for w in said for g in _named(w)]
    need = CLEARED[bool(finishing)]
    worst, worst_uncut, worst_at, failing, pieces = 1.0, 0.0, None, 0, _pieces(pocket, r)
    for piece in pieces:
        done = piece.intersection(swept).area / piece.area
        if any(g.buffer(0.5).intersects(piece) for g in named):
            continue
        failing += done < need
        if done < worst:
            worst, worst_uncut = done, piece.area * (1 - done)
            worst_at = piece.representative_point().coords[0]
    row.update(pieces=len(pieces), cleared=round(worst, 4), uncut_mm2=round(worst_uncut, 2),
               cleared_at=_pt(worst_at), pieces_failing=failing, cleared_pass=int(failing == 0))
    # (e) cutting moves under the path tolerance
    cutting = [m for m in gm if not m.rapid and min(p[2] for p in m.pts) < -Z_EPS]
    short = sum(1 for m in cutting if sum(math.dist(a, b) for a, b in zip(m.pts, m.pts[1:])) < SHORT_LEN)
    row.update(cutting_moves=len(cutting), short_moves=short,
               short_pass=int(short <= max(SHORT_FLOOR, SHORT_SHARE * len(cutting))))
    row["passed"] = int(all(row[f"{c}_pass"] for c in CHECKS))
    return row


def _ok(row, check):
    return bool(int(row.get(f"{check}_pass") or 0))


def failures(row):
    """{check: its figure as text} for every check the row fails."""
    out = {}
    if not _ok(row, "run"):
        out["run"] = row["run_error"]
    if not _ok(row, "descent") and row.get("descent_mm") not in (None, ""):
        out["descent"] = f"{row['descent_mm']} mm per pi r/2 into stock, radius {row['descent_radius']} at {row['descent_at']}"
    if not _ok(row, "gouge") and row.get("gouge_mm") not in (None, ""):
        out["gouge"] = f"{row['gouge_mm']} mm at {row['gouge_at']}"
    if not _ok(row, "rapids") and row.get("rapid_mm2") not in (None, ""):
        out["rapids"] = f"{row['rapid_mm2']} mm2 crossed, first cut {row['first_cut']} x slot at {row['rapids_at']}"
    if not _ok(row, "cleared") and row.get("cleared") not in (None, ""):
        out["cleared"] = (f"{row['pieces_failing']} of {row['pieces']} pieces unwarned, worst {row['cleared']} "
                          f"({row['uncut_mm2']} mm2 left) at {row['cleared_at']}")
    if not _ok(row, "short") and row.get("short_moves") not in (None, ""):
        out["short"] = f"{row['short_moves']} of {row['cutting_moves']} cutting moves under {SHORT_LEN} mm"
    return out

"""Acceptance corpus: generated pockets planned, run and judged move by move by shapely.

Runs the corpus of tests/cnc/pocket_oracle.py (the cases of `pytest -m corpus`)
and prints, per case, the worst value of each check: gouge (mm the tool disk
passes a wall or island), travel (mm2 of uncut stock crossed by one travel at
depth), first cut (fresh area of the first cut after arriving at depth, as a
share of a full slot), cleared (share of the reachable area cleared, with
finishing), the toolpath error if any, and which checks fail. The headline cases
come first.

    python bench/bench_acceptance.py [--drawings] [--jobs N] [--preview DIR] [--json FILE] [-k TEXT] [--strict]

--drawings runs the drawing corpus of tests/cnc/drawing_oracle.py instead (SVG pages with
several shapes, every face in one job, the program replayed by rs274 where it is
installed), with its further checks: faces (a face's cuts leave its shape),
endpoints (a move ends outside the drawing) and program.

--preview writes a picture of every flagged case to DIR; --strict exits with 1
when a case fails (the report alone exits 0: faults are listed, not fatal).
"""

import argparse
import json
import multiprocessing
import pathlib
import sys
import time

# The oracles are modules of the tests package.
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent))

from tests.cnc import drawing_oracle as D  # noqa: E402
from tests.cnc import pocket_oracle as O  # noqa: E402


def _judged(args, run_case, check, extra):
    case, preview = args
    t0 = time.process_time()
    run = run_case(case)
    t1 = time.process_time()
    rep = check(run)
    t2 = time.process_time()
    picture = O.write_preview(run, rep, preview) if preview and rep.failures() else None
    return {
        "case": case.id, "fits": rep.fits, "gouge_mm": round(rep.gouge, 3),
        "travel_uncut_mm2": round(rep.travel_uncut, 2), "travels_flagged": rep.travel_moves,
        "plunge_mm2": round(rep.plunge_uncut, 2),
        "first_cut_ratio": round(rep.first_ratio, 2), "cleared": None if rep.cleared is None else round(rep.cleared, 4),
        "error": rep.error, "warnings": len(run.warnings), "failures": rep.failures(),
        "run_s": round(t1 - t0, 2), "check_s": round(t2 - t1, 2), "preview": str(picture) if picture else None,
        **extra(run, rep),
    }


def judge(args):
    return _judged(args, O.run_case, O.check, lambda run, rep: {"steps": run.kinds})


def judge_drawing(args):
    return _judged(args, D.run_case, lambda run: D.check(run, replay_rs274=True),
                   lambda run, rep: {"faces": run.faces, "faces_mm": round(rep.faces_out, 2),
                                     "endpoint_mm": round(rep.endpoint_out, 2), "left": len(rep.left),
                                     "short_moves": D.short_moves(rep, run.case.target_z)})


def line(r):
    cl = "-" if r["cleared"] is None else f"{r['cleared']:.4f}"
    fails = ",".join(r["failures"]) or "ok"
    return (f"{r['case']:<36} {r['gouge_mm']:>7.3f} {r['travel_uncut_mm2']:>8.2f} {r['travels_flagged']:>5} "
            f"{r['first_cut_ratio']:>7.2f} {cl:>7} {r['warnings']:>4} {r['run_s']:>6.1f} {r['check_s']:>6.1f}  {fails}")


HEADER = (f"{'case':<36} {'gouge':>7} {'travel':>8} {'n':>5} {'first':>7} {'cleared':>7} {'warn':>4} "
          f"{'run s':>6} {'chk s':>6}  failing checks")


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--jobs", type=int, default=2, help="cases judged in parallel (processes)")
    ap.add_argument("--preview", help="directory for pictures of the flagged cases")
    ap.add_argument("--json", help="write every case's numbers to this file")
    ap.add_argument("-k", dest="filter", default="", help="only cases whose id contains this text")
    ap.add_argument("--strict", action="store_true", help="exit 1 when a case fails")
    ap.add_argument("--drawings", action="store_true", help="the drawing corpus instead of the pockets")
    args = ap.parse_args()
    oracle = D if args.drawings else O
    cases = [c for c in oracle.corpus() if args.filter in c.id]
    headline = set() if args.drawings else {c.id for c in O.headline()}
    work = [(c, args.preview) for c in cases]
    t0 = time.perf_counter()
    print(HEADER)
    results = []
    # Fresh worker processes: the module's thread pool must not be forked.
    with multiprocessing.get_context("spawn").Pool(max(1, args.jobs)) as pool:
        for r in pool.imap(judge_drawing if args.drawings else judge, work):
            results.append(r)
            print(line(r), flush=True)
    print(f"\n{len(results)} cases in {time.perf_counter() - t0:.0f} s")
    print("\nheadline:")
    print(HEADER)
    for r in results:
        if r["case"] in headline:
            print(line(r))
    print("\nfailing cases by check (worst value):")
    for check in oracle.CHECKS:
        bad = [r for r in results if check in r["failures"]]
        if bad:
            key = {"gouge": "gouge_mm", "travel": "travel_uncut_mm2", "plunge": "plunge_mm2",
                   "engagement": "first_cut_ratio", "cleared": "cleared", "toolpath": "case", "faces": "faces_mm",
                   "endpoints": "endpoint_mm", "program": "case", "uncut": "left"}[check]
            worst = (min if check == "cleared" else max)(bad, key=lambda r: r[key] if key != "case" else 0)
            print(f"  {check}: {len(bad)} of {len(results)}; worst {worst['case']}: {worst['failures'][check]}")
        else:
            print(f"  {check}: none")
    errors = sorted({r["error"] for r in results if r["error"]})
    for e in errors:
        print(f"  error: {e}")
    if args.json:
        pathlib.Path(args.json).write_text(json.dumps(results, indent=1))
    if args.strict and any(r["failures"] for r in results):
        sys.exit(1)


if __name__ == "__main__":
    main()

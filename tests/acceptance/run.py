"""Runs the milling corpus of real drawings and keeps its table (`make acceptance`).

    python -m tests.acceptance.run [-j 3] [-k TEXT] [--table FILE] [--timeout S]
    python -m tests.acceptance.run --show ID     # the case's SVG text, tool and step-over

Each case runs in a child process of its own (at most -j at once; --pin binds each to a core), so that a case
that hangs or crashes is a failed row, not a lost run; rows are kept as they come in build/acceptance, and
--resume judges only the cases missing there. The table (one row per case: the drawing, the tool, the step-over,
finishing, and each check's figure and pass) is written as CSV; the summary prints the pass count, the worst figure
of each check and the failing cases grouped by check. Exits 0: faults are listed, not fatal (--strict exits 1 when a
case fails).
"""

from __future__ import annotations

import argparse
import concurrent.futures
import csv
import json
import os
import pathlib
import queue
import re
import subprocess
import sys
import tempfile
import threading

import shapely

ROOT = pathlib.Path(__file__).resolve().parents[2]
TABLE = ROOT / "tests" / "data" / "acceptance" / "milling_corpus.csv"
ROWS = ROOT / "build" / "acceptance" / "rows.jsonl"  # each row as it comes, for --resume
COLUMNS = ("id", "kind", "source", "name", "size", "tool_r", "step_over", "finishing", "faces", "refused",
           "warnings", "passed", "run_pass", "descent_pass", "descent_mm", "descent_radius", "descent_at",
           "gouge_pass", "gouge_mm", "gouge_at", "gouge_moves", "rapids_pass", "rapid_mm2", "rapids", "first_cut",
           "rapids_at", "cleared_pass", "cleared", "uncut_mm2", "pieces", "pieces_failing", "cleared_at",
           "short_pass", "short_moves", "cutting_moves", "run_error", "seconds")
# How a check's figure is read: its column and whether a larger value is worse.
FIGURES = {"descent": ("descent_mm", True), "gouge": ("gouge_mm", True), "rapids": ("rapid_mm2", True),
           "cleared": ("cleared", False), "short": ("short_moves", True), "run": ("run_error", True)}


def case_record(case):
    d = case.drawing
    return dict(drawing=dict(id=d.id, kind=d.kind, source=d.source, svg=d.svg, area_wkt=d.area_wkt,
                             recipe=list(d.recipe)),
                tool_radius=case.tool_radius, step_over=case.step_over, finishing=case.finishing)


def case_from_record(rec):
    from . import drawings as A

    d = dict(rec["drawing"])
    d["recipe"] = tuple(d["recipe"])
    return A.Case(A.Drawing(**d), rec["tool_radius"], rec["step_over"], rec["finishing"])


def case_from_row(row):
    """The case of a table row, its drawing rebuilt from the machine's icon themes and fonts (None without)."""
    from . import drawings as A

    d = A.drawing_of((row["kind"], row["source"], row["name"], int(row["size"])))
    return None if d is None else A.Case(d, float(row["tool_r"]), float(row["step_over"]), bool(int(row["finishing"])))


def _child(path):
    from . import judge as J

    row = J.judge(case_from_record(json.loads(pathlib.Path(path).read_text())))
    print("ROW " + json.dumps(row), flush=True)


def _run_one(rec, tmp, slots, timeout, log):
    row = _judged(rec, tmp, slots, timeout)
    with log[1]:
        with open(log[0], "a") as f:
            f.write(json.dumps(row) + "\n")
    return row


def _judged(rec, tmp, slots, timeout):
    cpu = slots.get()
    try:
        path = pathlib.Path(tmp) / (rec["drawing"]["id"].replace("/", "_") + ".json")
        path.write_text(json.dumps(rec))
        try:
            res = subprocess.run([sys.executable, "-m", "tests.acceptance.run", "--case", str(path)], cwd=ROOT,
                                 capture_output=True, text=True, timeout=timeout,
                                 preexec_fn=(lambda: os.sched_setaffinity(0, {cpu})) if cpu is not None else None)
            rows = [ln[4:] for ln in res.stdout.splitlines() if ln.startswith("ROW ")]
            if rows:
                return json.loads(rows[-1])
            error = f"the judge stopped (exit status {res.returncode}): " + (res.stderr.strip().splitlines()
                                                                              or ["no message"])[-1]
        except subprocess.TimeoutExpired:
            error = f"no verdict within {timeout} s"
        d, rec_ = rec["drawing"], rec
        kind, source, name, size = d["recipe"]
        return dict(id=d["id"], kind=kind, source=source, name=name, size=size, tool_r=rec_["tool_radius"],
                    step_over=rec_["step_over"], finishing=int(rec_["finishing"]), run_pass=0, passed=0,
                    run_error=error[:300])
    finally:
        slots.put(cpu)


def read_table(path=TABLE):
    with open(path, newline="") as f:
        return list(csv.DictReader(f))


def write_table(rows, path):
    path = pathlib.Path(path)
    path.parent.mkdir(parents=True, exist_ok=True)
    with open(path, "w", newline="") as f:
        w = csv.DictWriter(f, COLUMNS, extrasaction="ignore", lineterminator="\n")
        w.writeheader()
        for r in rows:
            w.writerow({c: r.get(c, "") for c in COLUMNS})


def summary(rows):
    from . import judge as J

    lines = [f"{sum(int(r['passed'] or 0) for r in rows)} of {len(rows)} cases pass"]
    for check in J.CHECKS:
        col, larger = FIGURES[check]
        judged = [r for r in rows if r.get(col) not in (None, "")]
        bad = [r for r in rows if check in J.failures(r)]
        if check == "run":
            lines.append(f"  run: {len(bad)} fail")
        elif check == "rapids" and judged:
            a = max(judged, key=lambda r: float(r["rapid_mm2"]))
            b = max(judged, key=lambda r: float(r["first_cut"]))
            lines.append(f"  rapids: {len(bad)} fail; worst rapid {a['rapid_mm2']} mm2 ({a['id']}), worst first cut "
                         f"{b['first_cut']} x a full slot ({b['id']}, r {b['tool_r']}, step {b['step_over']})")
        elif judged:
            key = (lambda r: float(r[col])) if check != "short" else (lambda r: int(r[col]))
            worst = (max if larger else min)(judged, key=key)
            lines.append(f"  {check}: {len(bad)} fail; worst {worst[col]} ({worst['id']}, r {worst['tool_r']}, "
                         f"step {worst['step_over']}, finishing {worst['finishing']})")
    lines.append("\nfailing cases by check:")
    for check in J.CHECKS:
        bad = [r for r in rows if check in J.failures(r)]
        if not bad:
            continue
        lines.append(f"  {check} ({len(bad)}):")
        for r in bad:
            lines.append(f"    {r['id']} r {r['tool_r']} step {r['step_over']} fin {r['finishing']}: "
                         f"{J.failures(r).get(check, '')}")
    return "\n".join(lines)


def _at(text):
    m = re.match(r"\((-?[\d.]+), (-?[\d.]+)\)", text or "")
    return (float(m.group(1)), float(m.group(2))) if m else None


def reductions(case, row, check):
    """Smaller drawings that may show the same fault: each path of an icon alone, each letter of a phrase alone,
    and the drawing cut to a window round where the check found the fault."""
    from . import drawings as A

    d = case.drawing
    kind, source, name, size = d.recipe
    if kind == "phrase":
        style = dict((f, s) for f, s, _ in A.FONTS)[source]
        for ch in sorted(set(name) - {" "}):
            yield A.phrase(ch, source, style, size)
    else:
        paths = re.findall(r"<path [^>]*/>", d.svg)
        head = d.svg[:d.svg.index(">") + 1]
        for k, p in enumerate(paths if len(paths) > 1 else []):
            svg = head + p + "</svg>"
            yield A.Drawing(f"{d.id}-path{k}", d.kind, d.source, svg,
                            shapely.to_wkt(A.page_area(svg), rounding_precision=-1), d.recipe)
    at = _at(row.get({"descent": "descent_at", "gouge": "gouge_at", "rapids": "rapids_at",
                      "cleared": "cleared_at"}.get(check, ""), ""))
    if at is not None:
        for half in (3 * case.tool_radius + 3, 6 * case.tool_radius + 6):
            c = A.cropped(d, at, half)
            if c is not None:
                yield c


def reduce(case, row, check):
    """The smallest drawing among the reductions on which the same tool fails the same check, with its row."""
    from . import drawings as A
    from . import judge as J

    best = (case.drawing, row)
    for d in reductions(case, row, check):
        if d is None or d.area.is_empty or d.r_max() <= case.tool_radius:
            continue
        r = J.judge(A.Case(d, case.tool_radius, case.step_over, case.finishing))
        if check in J.failures(r) and len(d.svg) < len(best[0].svg):
            best = (d, r)
    return best


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("-j", "--jobs", type=int, default=3, help="cases judged side by side (one core each)")
    ap.add_argument("-k", dest="filter", default="", help="only cases whose id contains this text")
    ap.add_argument("--table", default=str(TABLE), help="the CSV table to write")
    ap.add_argument("--timeout", type=float, default=1200, help="seconds a case may take")
    ap.add_argument("--strict", action="store_true", help="exit 1 when a case fails")
    ap.add_argument("--pin", action="store_true", help="bind each case's process to a core of its own")
    ap.add_argument("--resume", action="store_true",
                    help=f"keep the rows of an earlier run that {ROWS.relative_to(ROOT)} holds")
    ap.add_argument("--show", help="print the SVG text, tool and step-over of the case with this id")
    ap.add_argument("--reduce", help="the smallest drawing that shows the failing checks of the case with this id")
    ap.add_argument("--case", help=argparse.SUPPRESS)
    args = ap.parse_args()
    if args.case:
        return _child(args.case)
    if args.reduce or args.show:
        from . import judge as J

        want = args.reduce or args.show
        rows = read_table(args.table) if pathlib.Path(args.table).exists() else []
        rows += [json.loads(ln) for ln in ROWS.read_text().splitlines()] if ROWS.exists() else []
        row = next(r for r in rows if r["id"] == want)
        c = case_from_row(row)
        if args.show:
            print(c.drawing.svg)
        for check, text in (J.failures(J.judge(c)) if args.reduce else {}).items():
            d, r = reduce(c, row, check)
            print(f"== {check}: {J.failures(r).get(check, text)}")
            print(d.svg)
        print(f"tool_radius={c.tool_radius} step_over={c.step_over} finishing={c.finishing} "
              f"target_z={c.target_z} safe_z={c.safe_z}")
        return None
    from . import drawings as A

    every = A.corpus()
    cases = [c for c in every if args.filter in c.id]
    cpus = sorted(os.sched_getaffinity(0))
    slots = queue.Queue()
    for k in range(max(1, args.jobs)):
        slots.put(cpus[-1 - k % len(cpus)] if args.pin and len(cpus) > 1 else None)
    rows = {}
    ROWS.parent.mkdir(parents=True, exist_ok=True)
    if args.resume and ROWS.exists():
        ids = {c.id for c in cases}
        rows = {r["id"]: r for r in map(json.loads, ROWS.read_text().splitlines()) if r["id"] in ids}
    else:
        ROWS.write_text("")
    todo = [c for c in cases if c.id not in rows]
    print(f"{len(todo)} cases on {args.jobs} cores ({len(rows)} kept)", flush=True)
    log = (ROWS, threading.Lock())
    with tempfile.TemporaryDirectory() as tmp, concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        futures = {pool.submit(_run_one, case_record(c), tmp, slots, args.timeout, log): c.id for c in todo}
        for n, fut in enumerate(concurrent.futures.as_completed(futures), 1):
            r = fut.result()
            rows[r["id"]] = r
            print(f"[{n}/{len(todo)}] {r['id']}: {'pass' if int(r['passed']) else 'FAIL'} "
                  f"({r.get('seconds', '-')} s)", flush=True)
    kept = {r["id"]: r for r in read_table(args.table)} if args.filter and pathlib.Path(args.table).exists() else {}
    kept.update(rows)  # a run of some cases rewrites their rows only
    ordered = [kept[c.id] for c in every if c.id in kept]
    write_table(ordered, args.table)
    print(summary([rows[c.id] for c in cases]))
    if args.strict and not all(int(r["passed"]) for r in rows.values()):
        sys.exit(1)
    return None


if __name__ == "__main__":
    main()

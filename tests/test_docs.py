"""The documentation of the functions and classes on the README's roads.

Each one's stub docstring has a ``:param name:`` line for every parameter of its
signature (and none for a parameter it lacks) and a doctest example, which runs here.
"""
import ast
import doctest
import pathlib
import re

import pytest

STUBS = pathlib.Path(__file__).resolve().parents[1] / "stubs"

# The milling road: SVG to G-code through plan_clearing and run_intent.
MILLING = [
    "tolvik.cnc.plan.clearing:plan_clearing",
    "tolvik.cnc.execution.intent:create_intent",
    "tolvik.cnc.execution.intent:run_intent",
    "tolvik.cnc.execution.intent:run_intents",
    "tolvik.cnc.plan:Plan",
    "tolvik.cnc.plan:Plan.extend",
    "tolvik.cnc.plan:PlanStep",
    "tolvik.ops.part:Part",
    "tolvik.ops.part:Part.from_geometry_multi_face",
    "tolvik.ops.part:Part.from_polygons",
    "tolvik.ops.part:Part.face",
    "tolvik.ops.part:Part.add_face",
    "tolvik.ops:Ops.job_start",
    "tolvik.ops:Ops.job_end",
    "tolvik.ops:Ops.set_spindle_rpm",
    "tolvik.ops:Ops.set_feed_rate",
    "tolvik.ops:Ops.extend",
]

# The SVG readers, the engraving road and the G-code encoder both roads share.
SHARED = [
    "tolvik.svg:svg_string_to_geometry",
    "tolvik.svg:svg_string_to_geometries",
    "tolvik.svg:svg_string_to_geometry_by_layer",
    "tolvik.svg:svg_string_to_geometries_by_layer",
    "tolvik.svg:svg_string_to_geometry_by_color",
    "tolvik.svg:svg_string_to_geometries_by_color",
    "tolvik.svg.metadata:extract_svg_metadata",
    "tolvik.ops.assembly.raster:raster",
    "tolvik.ops.assembly.raster:RasterSpec",
    "tolvik.ops:Ops.to_gcode",
    "tolvik.ops.convert:GcodeDialectSpec",
    "tolvik.svg:svg_page_mapping",
]

# The laser cutting road: contour with a kerf, tabs, leads, passes, travel order.
LASER = [
    "tolvik.geo.algo.nest2d.placement:place_parts",
    "tolvik.ops.assembly.contour:contour",
    "tolvik.ops.assembly.contour:ContourSpec",
    "tolvik.ops.transform.tabs:TabsSpec",
    "tolvik.ops.transform.lead_in_out:LeadInOutSpec",
    "tolvik.ops.transform.optimize:optimize_travel",
    "tolvik.ops:Ops.apply_tab_gaps",
    "tolvik.ops:Ops.apply_lead_in_out",
    "tolvik.ops:Ops.apply_multipass",
    "tolvik.ops.transform.multipass:MultiPassSpec",
    "tolvik.ops:Ops.optimize_travel",
]

# The laser road and the readers and encoder both roads share, documented in
# changes that are merged separately.
PENDING = [
]

ENTRIES = [pytest.param(e, id=e) for e in MILLING + SHARED + LASER] + [
    pytest.param(e, id=e, marks=pytest.mark.skip(reason="documented by its own road's change; checked once merged"))
    for e in PENDING
]

FLAGS = doctest.ELLIPSIS | doctest.NORMALIZE_WHITESPACE


def stub_tree(module):
    path = STUBS.joinpath(*module.split("."))
    for f in (path.with_suffix(".pyi"), path / "__init__.pyi"):
        if f.exists():
            return f, ast.parse(f.read_text())
    raise AssertionError(f"{module}: no stub")


def find(body, dotted):
    node = None
    for name in dotted.split("."):
        found = [n for n in body if isinstance(n, (ast.FunctionDef, ast.ClassDef)) and n.name == name]
        assert found, f"{dotted}: not in the stub"
        node = found[-1]
        body = node.body
    return node


def parameters(fn):
    a = fn.args
    names = [p.arg for p in a.posonlyargs + a.args + a.kwonlyargs]
    names += [p.arg for p in (a.vararg, a.kwarg) if p is not None]
    return [n for n in names if n not in ("self", "cls")]


@pytest.mark.parametrize("entry", ENTRIES)
def test_every_parameter_is_documented_and_the_example_runs(entry):
    module, dotted = entry.split(":")
    path, tree = stub_tree(module)
    node = find(tree.body, dotted)
    # A class is documented by its own docstring and its constructor's.
    documented = [node]
    fn = node
    if isinstance(node, ast.ClassDef):
        init = [n for n in node.body if isinstance(n, ast.FunctionDef) and n.name == "__init__"]
        fn = init[0] if init else None
        documented += init
    texts = [(n, ast.get_docstring(n) or "") for n in documented]
    whole = "\n".join(t for _, t in texts)

    params = parameters(fn) if fn is not None else []
    missing = [p for p in params if not re.search(rf"^\s*:param {re.escape(p)}:", whole, re.M)]
    assert not missing, f"{entry}: no ':param' line for {missing}"
    stale = set(re.findall(r"^\s*:param (\w+):", whole, re.M)) - set(params)
    assert not stale, f"{entry}: ':param' lines for parameters it does not have: {sorted(stale)}"

    assert ">>>" in whole, f"{entry}: no example"
    runner = doctest.DocTestRunner(optionflags=FLAGS)
    for n, text in texts:
        if ">>>" in text:
            test = doctest.DocTestParser().get_doctest(text, {}, f"{entry} ({n.name})", str(path), n.lineno)
            runner.run(test)
    assert runner.summarize(verbose=False).failed == 0, f"{entry}: the example fails (see the output above)"


def test_the_readme_examples_run_outside_a_checkout(tmp_path):
    import os
    import subprocess
    import sys

    readme = (STUBS.parent / "README.md").read_text()
    blocks = re.findall(r"```python\n(.*?)```", readme, re.S)
    assert len(blocks) >= 5  # a block per road
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    for block in blocks:
        out = subprocess.run([sys.executable, "-c", block], cwd=tmp_path, env=env, capture_output=True, text=True,
                             timeout=300)
        assert out.returncode == 0, out.stderr
        assert out.stdout.strip()

"""The stub tree (stubs/tolvik) against the live module tree: every registered
name has a stub, no stub names what the module lacks, the stub signatures are
the run-time text signatures, and the documentation written in both places
agrees. To add or refresh a module's stub skeleton:
`python scripts/gen_stubs.py tolvik.some.module`."""
import ast
import functools
import importlib.util
import json
import os
import re
import runpy
import subprocess
import sys
import types
from pathlib import Path

import pytest

import tolvik

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "scripts"))
import stubtree  # noqa: E402

TREE = stubtree.walk(tolvik)
# Names only the stubs declare (the module does not define them at run time).
STUB_ONLY = {"tolvik.geo.types": {"TransformMatrix", "PointsLike"}}
# Docstrings that differ on purpose: the package's stub documents what tolvik
# is, while the extension module's own docstring names its entry point.
DOC_DIFFERS = {"tolvik"}


def rel(path):
    return path.relative_to(stubtree.ROOT).as_posix()


def signature_problems(where, runtime_func, stub_defs):
    runtime = [stubtree.params_of_text(s) for s in stubtree.text_signatures(runtime_func)]
    if not runtime:
        return []
    # help() shows the text signature: a default there is its value, not '...'.
    elided = sorted({name for r in runtime for _, name, default in r if default == "..."})
    if elided:
        return [f"{where}: the text signature shows the default of {', '.join(elided)} as '...'; write its value"]
    real = [d for d in stub_defs if not any(getattr(x, "attr", None) == "setter" for x in d.decorator_list)]
    stub = [stubtree.params_of_def(d) for d in real]
    # Overloads may come in any order; each run-time overload needs its stub.
    missing = [r for r in runtime if r not in stub]
    extra = [s for s in stub if s not in runtime]
    if not missing and not extra:
        return []
    return [f"{where}: stub signature {' | '.join(stubtree.show(s) for s in stub)} differs from the run-time "
            f"text signature {' | '.join(stubtree.show(r) for r in runtime)}"]


def class_problems(where, cls, node, path):
    scope = stubtree.StubScope(node.body)
    out = []
    members = stubtree.class_members(cls)
    for name, value in members.items():
        if name not in scope.names():
            out.append(f"{where}: member '{name}' is registered but the class stub in {path} does not declare it")
            continue
        if stubtree.is_function(value) and name in scope.functions:
            out += signature_problems(f"{where}.{name}", stubtree.unwrap(value), scope.functions[name])
    for name in sorted(scope.names()):
        if not hasattr(cls, name):
            out.append(f"{where}: the class stub in {path} declares '{name}', which the class does not have")
    return out


def module_problems(dotted, mod):
    path = stubtree.stub_path(dotted, mod)
    if not path.is_file():
        return [f"{dotted}: no stub; expected {rel(path)} (python scripts/gen_stubs.py {dotted})"]
    scope = stubtree.read_stub(path)
    where = rel(path)
    out = []
    registered = stubtree.public_names(mod)
    for name in registered:
        value = getattr(mod, name)
        if name not in scope.names():
            hint = f" (add: from . import {name} as {name})" if isinstance(value, types.ModuleType) else ""
            out.append(f"{dotted}: '{name}' is registered but {where} does not declare it{hint}")
        elif isinstance(value, type) and name in scope.classes:
            out += class_problems(f"{dotted}.{name}", value, scope.classes[name], where)
        elif stubtree.is_function(value) and name in scope.functions:
            out += signature_problems(f"{dotted}.{name}", value, scope.functions[name])
    allowed = set(registered) | STUB_ONLY.get(dotted, set())
    for name in sorted(scope.names() - allowed):
        if not name.startswith("_"):
            out.append(f"{dotted}: {where} declares '{name}', which the module does not register")
    return out


def doc_problem(where, value, stub_node, path):
    runtime, stub = stubtree.runtime_doc(value), stubtree.stub_doc(stub_node)
    if stub and re.fullmatch(r"\(.*\)\s*->\s*\S+", stub):
        return [f"{where}: the docstring in {path} is a text signature, not documentation: {stub!r}"]
    if where in DOC_DIFFERS:
        return []
    if isinstance(value, types.ModuleType):
        # A module's own text is set where it is made: the stub's or part of it.
        if runtime is None or stub is not None and stubtree.doc_agrees(runtime, stub):
            return []
        if stub is None:
            return [f"{where}: documented at run time but not in {path}\n  run time: {runtime!r}"]
        return [f"{where}: the run-time docstring is not made of the stub's text\n  run time: {runtime!r}\n"
                f"  stub ({path}): {stub!r}"]
    if stub is None:
        return [] if runtime is None else [f"{where}: documented at run time but not in {path}\n  run time: {runtime!r}"]
    if runtime is None:
        return [f"{where}: documented in {path} but not at run time (the build compiles the stubs' docstrings "
                f"into the module: scripts/gen_stub_docs.py)"]
    if runtime == stub:
        return []
    return [f"{where}: the run-time docstring is not the stub's\n  run time: {runtime!r}\n  stub ({path}): {stub!r}"]


def class_doc_problems(where, cls, node, path):
    out = doc_problem(where, cls, node, path)
    scope = stubtree.StubScope(node.body)
    for name, value in stubtree.class_members(cls).items():
        if isinstance(value, type) and name in scope.classes:
            out += class_doc_problems(f"{where}.{name}", value, scope.classes[name], path)
        elif name in scope.functions:
            out += doc_problem(f"{where}.{name}", value, scope.functions[name], path)
    return out


def module_doc_problems(dotted, mod):
    path = stubtree.stub_path(dotted, mod)
    if not path.is_file():
        return []
    tree = ast.parse(path.read_text(), filename=str(path))
    scope, where = stubtree.StubScope(tree.body), rel(path)
    out = doc_problem(dotted, mod, tree, where)
    for name in stubtree.public_names(mod):
        value = getattr(mod, name)
        if isinstance(value, type) and name in scope.classes:
            out += class_doc_problems(f"{dotted}.{name}", value, scope.classes[name], where)
        elif stubtree.is_function(value) and name in scope.functions:
            out += doc_problem(f"{dotted}.{name}", value, scope.functions[name], where)
    return out


@pytest.mark.parametrize("dotted,mod", TREE, ids=[d for d, _ in TREE])
def test_module_docstrings_agree(dotted, mod):
    """Every class, function, method or property documented in its stub
    carries the stub's whole text at run time (its `__doc__` after the text
    signature; what help() shows): the build compiles the stub tree's
    docstrings into the module, so the stubs are their one source. A missing,
    changed or cut text fails; so does run-time documentation with none in the
    stub, and a stub docstring that is only a text signature. A module's
    run-time text is made of its stub's: the whole text, or its summary
    followed by any of its paragraphs and field lines, in the stub's order."""
    problems = module_doc_problems(dotted, mod)
    assert not problems, "\n".join(problems)


def test_doc_comparison_catches_drift_and_truncation():
    agree = stubtree.doc_agrees
    stub = "Cut a gap.\n\nIt wraps over\nthe seam.\n\n:param x: X.\n:returns: True when\n    cut.\n:complexity: O(n)"
    assert agree(stub, stub)
    assert agree("Cut a gap.", stub)
    assert agree("Cut a gap.\n\n:returns: True when cut.\n:complexity: O(n)", stub)
    assert agree("Cut a gap.\n\nIt wraps over the\n   seam.", stub)
    assert not agree("Cut a hole.", stub)
    assert not agree("Cut a gap.\n\n:returns: True when", stub)
    assert not agree("Cut a gap.\n\n:complexity: O(n)\n:param x: X.", stub)
    assert not agree("Cut a gap.\n\n:param y: Y.", stub)
    assert not agree(":param x: X.", stub)


def number(text):
    try:
        return float(text)
    except (TypeError, ValueError):
        return None


def documented_param_problems(where, defs):
    params = {name: default for d in defs for _, name, default in stubtree.params_of_def(d)}
    doc = stubtree.stub_doc(defs) or ""
    out = []
    for m in re.finditer(r"^:param ([\w, *]+):(.*(?:\n[ \t]+.*)*)", doc, re.M):
        text = " ".join(m.group(2).split())
        for name in (n.strip().lstrip("*") for n in m.group(1).split(",")):
            if name not in params:
                out.append(f"{where}: documents parameter '{name}', which the signature does not have")
            elif params[name] is None and re.search(r"\(default\b|\bdefaults? (to|is)\b|;\s*default\b", text):
                out.append(f"{where}: documents a default for '{name}', which has none: {text!r}")
            elif (m2 := re.search(r"\(default (-?[\d.]+(?:e-?\d+)?)[,)]", text)) and number(params[name]) is not None \
                    and float(m2.group(1)) != number(params[name]):
                out.append(f"{where}: documents the default of '{name}' as {m2.group(1)}, the signature has "
                           f"{params[name]}")
    return out


def stub_param_problems(body, where):
    scope = stubtree.StubScope(body)
    out = []
    for name, defs in scope.functions.items():
        out += documented_param_problems(f"{where}.{name}", defs)
    for name, node in scope.classes.items():
        out += stub_param_problems(node.body, f"{where}.{name}")
    return out


def test_documented_parameter_damage_is_found():
    body = ast.parse(
        'def f(tol, dpi=96.0, mode=None):\n'
        '    """Solve.\n\n    :param tol: Tolerance (default 1e-10).\n    :param dpi: Resolution (default 72).\n'
        '    :param mode: The mode (default LINEAR).\n    :param x0: First estimate.\n    """\n').body
    assert stub_param_problems(body, "m") == [
        "m.f: documents a default for 'tol', which has none: 'Tolerance (default 1e-10).'",
        "m.f: documents the default of 'dpi' as 72, the signature has 96.0",
        "m.f: documents parameter 'x0', which the signature does not have"]


def test_stub_docs_document_real_parameters_and_defaults():
    # Copy damage between functions: a ":param" line naming a parameter the
    # signature lacks, or giving a default to a parameter that has none.
    out = []
    for path in sorted((stubtree.STUBS / "tolvik").rglob("*.pyi")):
        out += stub_param_problems(ast.parse(path.read_text(), filename=str(path)).body, rel(path))
    assert not out, "\n".join(out)


@pytest.mark.parametrize("dotted,mod", TREE, ids=[d for d, _ in TREE])
def test_module_stub_matches_runtime(dotted, mod):
    problems = module_problems(dotted, mod)
    assert not problems, "\n".join(problems)


def test_every_stub_file_has_a_module():
    known = {stubtree.stub_path(d, m) for d, m in TREE}
    stray = sorted(rel(p) for p in (stubtree.STUBS / "tolvik").rglob("*.pyi") if p not in known)
    assert not stray, "stub files with no module of that path in the live tree: " + ", ".join(stray)


def test_checker_reports_each_kind_of_mismatch(tmp_path, monkeypatch):
    # The comparison itself: a stub with a missing name, a stray name and a
    # wrong signature is reported for each.
    mod = types.ModuleType("fake")
    mod.__all__ = ["scale_polygon", "Cls"]
    mod.scale_polygon = tolvik.geo.shape.polygon.scale_polygon
    mod.Cls = tolvik.geo.Matrix
    stub = tmp_path / "stubs" / "tolvik" / "fake.pyi"
    stub.parent.mkdir(parents=True)
    stub.write_text("def scale_polygon(polygon, scale): ...\nclass Cls:\n    def nope(self): ...\nstray: int\n")
    monkeypatch.setattr(stubtree, "STUBS", tmp_path / "stubs")
    monkeypatch.setattr(stubtree, "ROOT", tmp_path)
    text = "\n".join(module_problems("tolvik.fake", mod))
    assert ("tolvik.fake.scale_polygon: stub signature (polygon, scale) differs from the run-time text signature "
            "(polygon, scale, scale_y=None)") in text
    assert "tolvik.fake: stubs/tolvik/fake.pyi declares 'stray', which the module does not register" in text
    assert "tolvik.fake.Cls: member 'invert' is registered but the class stub" in text
    assert "declares 'nope', which the class does not have" in text


def annotation_gaps(body, where, in_class=False):
    """Unannotated parameters and returns of the public functions, methods and
    properties in a stub body, as "where.name: parameter 'x'" or
    "where.name: return"."""
    out = []
    for node in body:
        if isinstance(node, ast.ClassDef) and not node.name.startswith("_"):
            out += annotation_gaps(node.body, f"{where}.{node.name}", True)
        if not isinstance(node, (ast.FunctionDef, ast.AsyncFunctionDef)):
            continue
        if node.name.startswith("_") and not (node.name.startswith("__") and node.name.endswith("__")):
            continue
        name, a = f"{where}.{node.name}", node.args
        params = a.posonlyargs + a.args
        if in_class and params and not stubtree._is_static(node):
            params = params[1:]  # self or cls
        for arg in params + a.kwonlyargs:
            if arg.annotation is None:
                out.append(f"{name}: parameter '{arg.arg}'")
        for star, arg in (("*", a.vararg), ("**", a.kwarg)):
            if arg is not None and arg.annotation is None:
                out.append(f"{name}: parameter '{star}{arg.arg}'")
        setter = any(isinstance(d, ast.Attribute) and d.attr in ("setter", "deleter") for d in node.decorator_list)
        if node.returns is None and not setter:
            out.append(f"{name}: return")
    return out


def stub_annotation_gaps():
    out = []
    for path in sorted((stubtree.STUBS / "tolvik").rglob("*.pyi")):
        dotted = ".".join(path.relative_to(stubtree.STUBS).with_suffix("").parts).removesuffix(".__init__")
        out += annotation_gaps(ast.parse(path.read_text(), filename=str(path)).body, dotted)
    return out


def test_annotation_gaps_are_found():
    body = ast.parse(
        "def f(a: int, b, *args, c, **kw) -> None: ...\n"
        "def g(a: int): ...\n"
        "def _private(a): ...\n"
        "class C:\n"
        "    def m(self, x: int) -> int: ...\n"
        "    @staticmethod\n"
        "    def s(x) -> int: ...\n"
        "    @property\n"
        "    def p(self): ...\n"
        "    @p.setter\n"
        "    def p(self, value: int): ...\n"
        "    def __eq__(self, other: object) -> bool: ...\n").body
    assert annotation_gaps(body, "m") == [
        "m.f: parameter 'b'", "m.f: parameter 'c'", "m.f: parameter '*args'", "m.f: parameter '**kw'",
        "m.g: return", "m.C.s: parameter 'x'", "m.C.p: return"]


def test_every_public_stub_name_is_annotated():
    # Parameters, returns and properties of every public function, method and
    # class in the stub tree carry annotations, so that a strict type checker
    # sees no untyped call.
    gaps = stub_annotation_gaps()
    assert not gaps, f"{len(gaps)} unannotated in stubs/tolvik:\n" + "\n".join(gaps)


TYPING = Path(__file__).resolve().parent / "data" / "typing"
MISUSE = TYPING / "misuses_api.py"
GOOD = sorted(p for p in TYPING.glob("*.py") if p != MISUSE)
# What a strict checker says about an unannotated stub rather than about the
# caller's mistake: on a misuse line it does not count as catching it.
UNTYPED = {"mypy": {"no-untyped-call", "no-untyped-def", "no-any-return"}, "pyright": set()}


def untyped_report(checker, code):
    return code in UNTYPED[checker] or checker == "pyright" and (code or "").startswith("reportUnknown")


@functools.lru_cache(maxsize=None)
def check(checker, strict):
    """{resolved path: [(line, code, message)]} of the errors one checker
    reports on the stub tree and every script in tests/data/typing."""
    root = stubtree.ROOT
    scripts = [str(p) for p in GOOD + [MISUSE]]
    # Each test worker and mode has its own cache and configuration: parallel runs must not share them.
    mode = ("strict" if strict else "plain") + os.environ.get("PYTEST_XDIST_WORKER", "")
    if checker == "mypy":
        env = dict(os.environ, MYPYPATH=str(root / "stubs"))
        cmd = [sys.executable, "-m", "mypy", "--cache-dir", str(root / "build" / "mypy_cache" / mode),
               "--no-error-summary", "--hide-error-context", "--show-error-codes", "--no-pretty"]
        out = subprocess.run(cmd + (["--strict"] if strict else []) + [str(root / "stubs" / "tolvik")] + scripts,
                             capture_output=True, text=True, env=env, cwd=root)
        if out.returncode not in (0, 1):
            pytest.fail(f"mypy did not run:\n{out.stdout}{out.stderr}")
        found = {}
        for line in out.stdout.splitlines():
            if m := re.match(r"(.+?):(\d+): error: (.*?)(?:  \[([\w-]+)\])?$", line):
                found.setdefault((root / m.group(1)).resolve(), []).append((int(m.group(2)), m.group(4), m.group(3)))
        return found
    if importlib.util.find_spec("pyright") is None:
        pytest.skip("pyright is not installed (scripts/setup installs pyright[nodejs] from PyPI)")
    config = root / "build" / "pyright" / mode / "pyrightconfig.json"
    config.parent.mkdir(parents=True, exist_ok=True)
    config.write_text(json.dumps({"typeCheckingMode": "strict" if strict else "standard",
                                  "stubPath": str(root / "stubs"), "pythonVersion": "3.12"}))
    # The bundled pyright and Node run offline; JSON output skips the version check.
    env = {k: v for k, v in os.environ.items() if not k.startswith("PYRIGHT_PYTHON")}
    out = subprocess.run([sys.executable, "-m", "pyright", "-p", str(config), "--pythonpath", sys.executable,
                          "--outputjson"] + scripts, capture_output=True, text=True, env=env, cwd=root)
    try:
        report = json.loads(out.stdout)
    except ValueError:
        pytest.skip(f"pyright cannot run here: {(out.stderr or out.stdout).strip()[:500]}")
    found = {}
    for d in report["generalDiagnostics"]:
        if d["severity"] == "error":
            found.setdefault(Path(d["file"]).resolve(), []).append(
                (d["range"]["start"]["line"] + 1, d.get("rule"), " ".join(d["message"].split())))
    return found


def show(found, paths=None):
    return "\n".join(f"{rel(p) if p.is_relative_to(stubtree.ROOT) else p}:{line}: {msg} [{code}]"
                     for p, errs in sorted(found.items()) if paths is None or p in paths
                     for line, code, msg in errs)


def marked_lines(path):
    return {i for i, line in enumerate(path.read_text().splitlines(), 1) if line.rstrip().endswith("# error")}


def misuse_problems(checker, found):
    errors = found.get(MISUSE.resolve(), [])
    expected = marked_lines(MISUSE)
    caught = {line for line, code, _ in errors if not untyped_report(checker, code)}
    stray = sorted({line for line, _, _ in errors} - expected)
    out = [f"{MISUSE.name}:{n}: marked '# error' but not reported as a type error" for n in sorted(expected - caught)]
    out += [f"{MISUSE.name}:{n}: reported but not marked: " + "; ".join(m for l, _, m in errors if l == n)
            for n in stray]
    return out


def test_mypy_accepts_the_stubs_and_good_scripts_and_no_unmarked_misuse():
    # Plain mypy over the stub tree and every script: the stubs and the good
    # scripts are clean, and the misuse script is reported only on marked lines.
    found = check("mypy", False)
    others = {p: e for p, e in found.items() if p != MISUSE.resolve()}
    assert not others, show(others)
    stray = [p for p in misuse_problems("mypy", found) if "not marked" in p]
    assert not stray, "\n".join(stray)


@pytest.mark.parametrize("checker", ["mypy", "pyright"])
def test_strict_checker_accepts_the_good_scripts(checker):
    # Every script of tests/data/typing but the misuse one, and (for mypy) the
    # stub tree itself, pass the checker in strict mode.
    found = check(checker, True)
    others = {p: e for p, e in found.items() if p != MISUSE.resolve()}
    assert not others, f"{checker} --strict:\n" + show(others)


@pytest.mark.parametrize("script", GOOD, ids=[p.name for p in GOOD])
def test_good_scripts_run(script):
    # What the checkers accept also runs: a stub that promises a form the run
    # time refuses (a ring as an array, a numpy scalar) fails here.
    runpy.run_path(str(script), run_name="__main__")


@pytest.mark.parametrize("checker", ["mypy", "pyright"])
def test_strict_checker_reports_each_misuse_and_nothing_else(checker):
    # Each line of the misuse script marked "# error" is reported as a type
    # error (a complaint about an untyped stub does not count), and no other
    # line of it is reported at all.
    problems = misuse_problems(checker, check(checker, True))
    assert not problems, f"{checker} --strict:\n" + "\n".join(problems)

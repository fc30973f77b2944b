"""The stub tree (stubs/tolvik) against the live module tree: every registered
name has a stub, no stub names what the module lacks, the stub signatures are
the run-time text signatures, and the documentation written in both places
agrees. To add or refresh a module's stub skeleton:
`python scripts/gen_stubs.py tolvik.some.module`."""
import ast
import re
import sys
import types
from pathlib import Path

import pytest

import tolvik

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "scripts"))
import stubtree  # noqa: E402

TREE = stubtree.walk(tolvik)
# Names only the stubs declare (the module does not define them at run time).
STUB_ONLY = {"tolvik.geo.types": {"TransformMatrix"}}
# Docstrings that differ on purpose: the package's stub documents what tolvik
# is, while the extension module's own docstring names its entry point.
DOC_DIFFERS = {"tolvik"}


def rel(path):
    return path.relative_to(stubtree.ROOT).as_posix()


def signature_problems(where, runtime_func, stub_defs):
    runtime = [stubtree.params_of_text(s) for s in stubtree.text_signatures(runtime_func)]
    if not runtime:
        return []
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
    if runtime is None or where in DOC_DIFFERS:
        return []
    if stub is None:
        return [f"{where}: documented at run time but not in {path}\n  run time: {runtime!r}"]
    if stubtree.doc_agrees(runtime, stub):
        return []
    return [f"{where}: the run-time docstring is not made of the stub's text\n  run time: {runtime!r}\n"
            f"  stub ({path}): {stub!r}"]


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
    """Where a module, class, function, method or property is documented both
    at run time (its `__doc__` after the text signature) and in its stub, the
    run-time text is made of the stub's: the whole text, or its summary
    followed by any of its paragraphs and field lines, whole and in the stub's
    order (white space inside a paragraph or field is free). A changed word,
    a cut inside a sentence or a line the stub lacks fails; so does run-time
    documentation with none in the stub, and a stub docstring that is only a
    text signature."""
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
    return out


def stub_param_problems(body, where):
    scope = stubtree.StubScope(body)
    out = []
    for name, defs in scope.functions.items():
        out += documented_param_problems(f"{where}.{name}", defs)
    for name, node in scope.classes.items():
        out += stub_param_problems(node.body, f"{where}.{name}")
    return out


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


@pytest.mark.xfail(strict=False, reason="stubs being annotated")
def test_every_public_stub_name_is_annotated():
    # Parameters, returns and properties of every public function, method and
    # class in the stub tree carry annotations, so that a strict type checker
    # sees no untyped call.
    gaps = stub_annotation_gaps()
    assert not gaps, f"{len(gaps)} unannotated in stubs/tolvik:\n" + "\n".join(gaps)


def test_type_checker_accepts_the_stubs_and_good_use_and_reports_misuse():
    # One mypy run over the stub tree and two user scripts: the stubs and the
    # correct script are clean, and every line of the misusing script marked
    # "# error" (and no other) is reported.
    import os
    import re
    import subprocess

    root = stubtree.ROOT
    data = Path(__file__).resolve().parent / "data" / "typing"
    good, bad = data / "uses_api.py", data / "misuses_api.py"
    env = dict(os.environ, MYPYPATH=str(root / "stubs"))
    out = subprocess.run(
        [sys.executable, "-m", "mypy", "--cache-dir", str(root / "build" / "mypy_cache"), "--no-error-summary",
         "--hide-error-context", str(root / "stubs" / "tolvik"), str(good), str(bad)],
        capture_output=True, text=True, env=env, cwd=root)
    errors = [l for l in out.stdout.splitlines() if ": error:" in l]
    reported = {int(m.group(1)) for l in errors if (m := re.match(rf".*{bad.name}:(\d+): error", l))}
    others = [l for l in errors if bad.name not in l]
    expected = {i for i, l in enumerate(bad.read_text().splitlines(), 1) if l.rstrip().endswith("# error")}
    assert not others, "\n".join(others)
    assert reported == expected, f"misuse lines reported {sorted(reported)}, expected {sorted(expected)}\n{out.stdout}"

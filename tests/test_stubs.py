"""The stub tree (stubs/tolvik) against the live module tree: every registered
name has a stub, no stub names what the module lacks, and the stub signatures
are the run-time text signatures. To add or refresh a module's stub skeleton:
`python scripts/gen_stubs.py tolvik.some.module`."""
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

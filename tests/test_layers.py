"""The layering of src/ as the code sees it: a file of one layer includes only
its own layer and the layers its CMake target links (directly or through them),
and no core layer includes the binding layer, nanobind or Python. Every target
exposes src/ to all, so the compiler alone would not catch an upward include."""
import re
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parent.parent
SRC = ROOT / "src"
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
FORBIDDEN_IN_CORE = ("nanobind/", "Python.h", "python/")


def layer_graph(cmake_text):
    """Layer directory -> the directories its target may include, from CMakeLists.txt."""
    target_dir = dict(re.findall(r"tolvik_layer\((\w+)\s+(\w+)\)", cmake_text))
    links = {t: set() for t in target_dir}
    for target, args in re.findall(r"target_link_libraries\((\w+)\s+([^)]*)\)", cmake_text):
        if target in links:
            links[target] |= {a for a in args.split() if a in target_dir}

    def closure(t, seen):
        for d in links[t]:
            if d not in seen:
                seen.add(d)
                closure(d, seen)
        return seen

    return {target_dir[t]: {target_dir[d] for d in closure(t, {t})} for t in target_dir}


def layer_problems(src, allowed):
    out = []
    for path in sorted(src.rglob("*.[ch]pp")):
        layer = path.relative_to(src).parts[0]
        if layer == "python":
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            kind, name = m.groups()
            where = f"{path.relative_to(src.parent).as_posix()}:{number}"
            if any(name.startswith(f) or name == f for f in FORBIDDEN_IN_CORE):
                out.append(f"{where}: the core layer '{layer}' includes {name}")
            elif kind == '"' and "/" in name:
                target = name.split("/", 1)[0]
                if target in allowed and target not in allowed.get(layer, {layer}):
                    out.append(f"{where}: layer '{layer}' includes {name} of layer '{target}', "
                               f"which its target does not link")
    return out


def test_no_layer_includes_a_layer_it_does_not_link():
    allowed = layer_graph((ROOT / "CMakeLists.txt").read_text())
    assert {"lib", "geo", "ops", "cnc", "pipeline"} <= set(allowed)
    assert "ops" not in allowed["geo"] and "cnc" not in allowed["ops"] and "ops" not in allowed["pipeline"]
    problems = layer_problems(SRC, allowed)
    assert not problems, "\n".join(problems)


@pytest.mark.parametrize("layer,include,reported", [
    ("geo", '#include "ops/ops.hpp"', "layer 'geo' includes ops/ops.hpp of layer 'ops'"),
    ("pipeline", '#include "cnc/plan/plan.hpp"', "layer 'pipeline' includes cnc/plan/plan.hpp of layer 'cnc'"),
    ("lib", "#include <nanobind/nanobind.h>", "the core layer 'lib' includes nanobind/nanobind.h"),
    ("ops", '#include "geo/geometry.hpp"', None),
    ("python", '#include "cnc/plan/plan.hpp"', None),
])
def test_checker_reports_an_upward_include(tmp_path, layer, include, reported):
    allowed = layer_graph((ROOT / "CMakeLists.txt").read_text())
    f = tmp_path / layer / "x.cpp"
    f.parent.mkdir()
    f.write_text(f"// a file\n{include}\n")
    problems = layer_problems(tmp_path, allowed)
    if reported is None:
        assert problems == []
    else:
        assert problems == [f"{tmp_path.name}/{layer}/x.cpp:2: {reported}" + (
            ", which its target does not link" if "of layer" in reported else "")]


def folder_cycles(src):
    """Include cycles between the sub-folders of one core layer (geo <-> geo/shape), one line per
    include edge inside a cycle with an example include. The binding layer is left out: its folders
    mirror the module tree around one shared toolkit rather than stacking on each other."""
    edges = {}
    for path in sorted(src.rglob("*.[ch]pp")):
        rel = path.relative_to(src)
        here = rel.parent.as_posix()
        if rel.parts[0] == "python":
            continue
        for line in path.read_text(encoding="utf-8").splitlines():
            m = INCLUDE.match(line)
            if not m or m.group(1) != '"' or not (src / m.group(2)).is_file():
                continue
            there = Path(m.group(2)).parent.as_posix()
            if there != here and there.split("/")[0] == rel.parts[0]:
                edges.setdefault(here, {}).setdefault(there, f"{rel.as_posix()} includes {m.group(2)}")

    def reached_from(folder):
        seen, todo = set(), [folder]
        while todo:
            for nxt in edges.get(todo.pop(), {}):
                if nxt not in seen:
                    seen.add(nxt)
                    todo.append(nxt)
        return seen

    reach = {f: reached_from(f) for f in edges}
    return [f"{a} -> {b}: {example}" for a in sorted(edges) for b, example in sorted(edges[a].items())
            if a in reach.get(b, ())]


def test_no_include_cycle_between_sub_folders_of_a_layer():
    cycles = folder_cycles(SRC)
    assert not cycles, "\n".join(cycles)


@pytest.mark.parametrize("files,reported", [
    ({"geo/a.cpp": "geo/shape/b.hpp", "geo/shape/b.hpp": "geo/c.hpp"},
     ["geo -> geo/shape: geo/a.cpp includes geo/shape/b.hpp",
      "geo/shape -> geo: geo/shape/b.hpp includes geo/c.hpp"]),
    # Through a third folder: no pair includes each other directly.
    ({"ops/a.hpp": "ops/x/b.hpp", "ops/x/b.hpp": "ops/y/c.hpp", "ops/y/c.hpp": "ops/a.hpp"},
     ["ops -> ops/x: ops/a.hpp includes ops/x/b.hpp", "ops/x -> ops/y: ops/x/b.hpp includes ops/y/c.hpp",
      "ops/y -> ops: ops/y/c.hpp includes ops/a.hpp"]),
    ({"geo/shape/b.hpp": "geo/c.hpp", "geo/algo/d.cpp": "geo/shape/b.hpp"}, []),
    ({"python/a.cpp": "python/bind/b.hpp", "python/bind/b.hpp": "python/a.hpp"}, []),
])
def test_checker_reports_a_folder_cycle(tmp_path, files, reported):
    every = set(files) | set(files.values()) | {"geo/c.hpp", "python/a.hpp"}
    for name in every:
        f = tmp_path / name
        f.parent.mkdir(parents=True, exist_ok=True)
        f.write_text(f'#include "{files[name]}"\n' if name in files else "")
    assert folder_cycles(tmp_path) == reported


def test_every_test_folder_is_a_package():
    # Test and helper modules import under their dotted path (tests.cnc.conftest), so the helpers of two
    # folders never clash by name when pytest is given both.
    tests = ROOT / "tests"
    folders = {p.parent for p in tests.rglob("*.py") if p.relative_to(tests).parts[0] != "data"}
    assert sorted(str(d.relative_to(ROOT)) for d in folders if not (d / "__init__.py").exists()) == []

import os
import subprocess
import sys
import typing

import pytest

import tolvik

TOP = ["compressed_array", "cnc", "fstring", "geo", "image", "mesh", "ops", "svg", "trace", "pipeline"]


def test_top_module():
    assert tolvik.__all__ == TOP
    assert tolvik.__doc__ == "Python extension module entry-point."
    assert set(n for n in dir(tolvik) if not n.startswith("__")) == set(TOP)


@pytest.mark.parametrize(
    "dotted",
    ["tolvik.mesh", "tolvik.ops", "tolvik.geo", "tolvik.geo.shape", "tolvik.geo.algo", "tolvik.geo.types",
     "tolvik.geo.shape.polygon", "tolvik.geo.algo.nest2d.genetic", "tolvik.ops.assembly.adaptive",
     "tolvik.pipeline.execute", "tolvik.mesh.solid", "tolvik.image.dither", "tolvik.cnc.plan"],
)
def test_sys_modules_entries_are_the_tree(dotted):
    obj = tolvik
    for part in dotted.split(".")[1:]:
        obj = getattr(obj, part)
    assert sys.modules[dotted] is obj
    assert obj.__name__ == dotted.rsplit(".", 1)[-1]


def test_every_submodule_has_its_leaf_name():
    seen = 0
    for key, mod in list(sys.modules.items()):
        if key.startswith("tolvik."):
            assert mod.__name__ == key.rsplit(".", 1)[-1]
            seen += 1
    assert seen > 100


def test_geo_is_importable_by_name():
    import tolvik.geo
    from tolvik.geo import types

    assert tolvik.geo is tolvik.geo
    assert types is tolvik.geo.types


def test_geo_all_keeps_explicit_names_and_their_duplicates():
    classes = ["Geometry", "Matrix", "Move", "Line", "Arc", "Bezier"]
    assert tolvik.geo.__all__ == classes + ["types"] + classes + ["shape", "algo", "types"]


def test_ops_all_order():
    assert tolvik.ops.__all__[:10] == [
        "types", "axis", "state", "cut", "part", "transform", "assembly", "material", "convert", "feature"]


def test_shape_and_algo_children_order():
    assert tolvik.geo.shape.__all__ == [
        "arc", "bezier", "circle", "line", "point", "polygon", "polygon3d", "polyline", "rect", "text"]
    algo = tolvik.geo.algo.__all__
    assert algo[:5] == ["analysis", "astar", "clipping", "cylindrical", "engagement"]
    assert algo.index("interp") == algo.index("medial_axis") + 1
    assert len(algo) == 27 and algo[-1] == "trochoid"
    assert tolvik.geo.algo.nest2d.__all__ == ["nfp", "ifp", "placement", "gravity", "genetic", "collision"]
    assert tolvik.mesh.__all__ == ["build", "gradient", "laplace", "pde", "remesh", "solid", "types"]


def test_docstrings():
    assert tolvik.mesh.__doc__ == "Mesh construction, PDE solving, and spiral tracing."
    assert tolvik.geo.__doc__.splitlines()[0] == "Geometry types and operations for 2D/3D path data."
    assert tolvik.geo.shape.__doc__.splitlines()[0] == (
        "Primitive shape operations — arc, bezier, circle, line, point, polygon, rect.")
    assert tolvik.geo.algo.__doc__.splitlines()[0] == "Geometric algorithms for path processing."
    assert tolvik.ops.__doc__.splitlines()[0] == "Command sequence (Ops) manipulation for CNC motion control."
    assert tolvik.geo.types.__doc__.splitlines()[0] == "Type aliases used throughout the tolvik API."


def test_type_aliases():
    t = tolvik.geo.types
    P, P3 = typing.Tuple[float, float], typing.Tuple[float, float, float]
    assert t.Point == P
    assert t.Point3D == P3
    assert t.Rect == typing.Tuple[float, float, float, float]
    assert t.Polygon == typing.List[P]
    assert t.Polygon3D == typing.List[P3]
    assert t.Edge == typing.Tuple[P, P]
    assert t.CubicBezier == typing.Tuple[P, P, P, P]
    assert t.Point2DOr3D == typing.Union[P, P3]
    assert typing.get_args(t.Rect3D) == (float,) * 6
    assert t.__all__ == ["Point", "Point3D", "Rect", "Polygon", "Polygon3D", "Edge", "CubicBezier",
                         "Point2DOr3D", "Rect3D"]
    assert not hasattr(t, "TransformMatrix")


@pytest.mark.parametrize(
    "module, name",
    [("tolvik.ops.assembly.adaptive", "RoutingError"),
     ("tolvik.ops.assembly.adaptive", "ResumePointNotFoundError"),
     ("tolvik.pipeline.execute", "PipelineCancelled")],
)
def test_own_exception_classes(module, name):
    cls = getattr(sys.modules[module], name)
    assert cls.__module__ == module
    assert cls.__name__ == name
    assert cls.__bases__ == (RuntimeError,)
    assert cls.__doc__  # its stub's text (tests/test_stubs.py compares them)
    assert getattr(sys.modules[module], name) is cls
    with pytest.raises(RuntimeError):
        raise cls("x")


def test_import_in_fresh_interpreter_with_threads():
    # The allocator is configured on the first allocation; concurrent first use
    # from several threads must be safe.
    code = (
        "import threading, tolvik\n"
        "import tolvik.geo.shape.polygon as p\n"
        "ts=[threading.Thread(target=lambda: [dir(tolvik.geo) for _ in range(200)]) for _ in range(8)]\n"
        "[t.start() for t in ts]; [t.join() for t in ts]\n"
        "print('ok')\n"
    )
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60)
    assert out.returncode == 0, out.stderr
    assert out.stdout.strip() == "ok"


def test_version_is_the_package_version():
    import pathlib
    import re

    pyproject = pathlib.Path(__file__).resolve().parents[1] / "pyproject.toml"
    if not pyproject.exists():
        pytest.skip("not run from a checkout")
    version = re.search(r'^version = "([^"]+)"', pyproject.read_text(), re.M).group(1)
    assert tolvik.__version__ == version
    assert "__version__" not in tolvik.__all__


def test_import_without_mimalloc_falls_back_to_the_system_allocator(tmp_path):
    # A copy of the module that looks for a library of another name behaves as
    # the module does on a machine without libmimalloc.
    data = open(tolvik.__file__, "rb").read()
    assert data.count(b"libmimalloc.so") >= 1
    (tmp_path / "tolvik.abi3.so").write_bytes(data.replace(b"libmimalloc.so", b"libnomalloc.so"))
    code = (
        "import tolvik\n"
        "from tolvik.geo.shape import polygon\n"
        "rings = [polygon.offset_polygon([(0, 0), (40, 0), (40, 30), (0, 30)], -float(d)) for d in range(1, 10)]\n"
        "print(sum(polygon.get_polygon_signed_area(r[0]) for r in rings))\n"
        "print(any('libmimalloc' in line for line in open('/proc/self/maps')))\n"
    )
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    env["PYTHONPATH"] = str(tmp_path)
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=120, env=env)
    assert out.returncode == 0, out.stderr
    area, mapped = out.stdout.split()
    assert float(area) == pytest.approx(sum((40 - 2 * d) * (30 - 2 * d) for d in range(1, 10)))
    assert mapped == "False"


def test_the_python_floor_is_the_pinned_nanobinds():
    import importlib.metadata
    import pathlib
    import re

    root = pathlib.Path(__file__).resolve().parents[1]
    if not (root / "pyproject.toml").exists():
        pytest.skip("not run from a checkout")
    pyproject = (root / "pyproject.toml").read_text()
    pinned = re.search(r'"nanobind==([^"]+)"', pyproject).group(1)
    try:
        meta = importlib.metadata.metadata("nanobind")
    except importlib.metadata.PackageNotFoundError:
        pytest.skip("nanobind is not installed")
    if meta["Version"] != pinned:
        pytest.skip(f"nanobind {meta['Version']} installed, {pinned} pinned")
    floor = re.search(r'^requires-python = "([^"]+)"', pyproject, re.M).group(1)
    assert floor == meta["Requires-Python"]
    assert f"({floor[2:]} or newer" in (root / "README.md").read_text()

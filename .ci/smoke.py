"""Import smoke test of an installed tolvik, run outside the repository.

usage: python smoke.py [--vendored]

--vendored: the wheel was repaired by auditwheel, so mimalloc must be loaded
from the wheel's own library directory.
"""
import ctypes
import sys
import sysconfig
from pathlib import Path

import tolvik
from tolvik.geo import Geometry, Matrix
from tolvik.geo.shape import polygon

assert "site-packages" in (tolvik.__spec__.origin or ""), tolvik.__spec__.origin
square = [(0.0, 0.0), (10.0, 0.0), (10.0, 10.0), (0.0, 10.0)]
(inset,) = polygon.offset_polygon(square, -1.0)
assert abs(polygon.get_polygon_area(inset) - 64.0) < 1e-9
path = Geometry().move_to(0, 0).line_to(10, 0)
path.transform(Matrix.scale(2, 2))
assert abs(path.distance() - 20.0) < 1e-9

site = {Path(sysconfig.get_paths()[k]) for k in ("purelib", "platlib")}
assert any((s / "tolvik-stubs" / "geo" / "shape" / "polygon.pyi").is_file() for s in site), "stubs not installed"

# mimalloc serves the module's own allocations only: the process's malloc is
# still the C library's after the import.
libc = ctypes.CDLL("libc.so.6")
here = ctypes.CDLL(None)
assert ctypes.cast(here.malloc, ctypes.c_void_p).value == ctypes.cast(libc.malloc, ctypes.c_void_p).value, \
    "the import replaced the process's malloc"
maps = Path("/proc/self/maps").read_text()
loaded = sorted({l.split()[-1] for l in maps.splitlines() if "mimalloc" in l})
assert loaded, "mimalloc is not loaded"
if "--vendored" in sys.argv:
    assert all("tolvik.libs" in p for p in loaded), f"mimalloc not taken from the wheel: {loaded}"
print(f"smoke ok: Python {sys.version.split()[0]}, mimalloc from {loaded[0]}")

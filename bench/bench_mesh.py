"""Triangle meshes beside their peers: the Laplace solve against scipy's CG,
prism meshes against trimesh's extrusion, and scaling series of the pocket
triangulation and the spiral trace. The peers are installed here only."""

import math
import os
import subprocess
import sys
import time

PEERS = ["scipy", "trimesh", "shapely", "mapbox_earcut", "triangle"]


def ensure_peers():
    missing = []
    for name in PEERS:
        try:
            __import__(name)
        except ImportError:
            missing.append(name)
    if missing:
        subprocess.run([sys.executable, "-m", "pip", "install", "-q", "--only-binary", ":all:", *missing], check=True)


# Our solve is single-threaded; so is the peer's BLAS here (threads also make it erratic on a shared machine).
# Set before the first import of numpy, which ensure_peers makes: a loaded BLAS has fixed its thread count.
for var in ("OPENBLAS_NUM_THREADS", "OMP_NUM_THREADS", "MKL_NUM_THREADS"):
    os.environ.setdefault(var, "1")
ensure_peers()

import numpy as np  # noqa: E402
import scipy.sparse  # noqa: E402
import scipy.sparse.linalg  # noqa: E402
import shapely.geometry  # noqa: E402
import triangle  # noqa: E402
import trimesh  # noqa: E402

from tolvik.mesh.build import build_prism_mesh, build_triangle_mesh  # noqa: E402
from tolvik.mesh.laplace import solve_laplace_with_history  # noqa: E402
from tolvik.mesh.pde import trace_spiral  # noqa: E402
from tolvik.mesh.remesh import remesh  # noqa: E402


def best(fn, repeat=3):
    times = []
    for _ in range(repeat):
        t = time.perf_counter()
        out = fn()
        times.append(time.perf_counter() - t)
    return min(times), out


def wavy_disc(n, r=100.0, cx=0.0, cy=0.0, amp=0.04, waves=7):
    return [
        (cx + r * (1 + amp * math.sin(waves * a)) * math.cos(a), cy + r * (1 + amp * math.sin(waves * a)) * math.sin(a))
        for a in (2 * math.pi * i / n for i in range(n))
    ]


def pocket(n_outer=2000, islands=10, island_vertices=40):
    outer = wavy_disc(n_outer)
    holes = []
    for k in range(islands):
        a = 2 * math.pi * k / islands
        holes.append(wavy_disc(island_vertices, 8.0, 55 * math.cos(a), 55 * math.sin(a), 0.0)[::-1])
    return outer, holes


def reduced_system(mesh):
    """The same reduced system as solve_laplace, assembled with numpy."""
    v = np.array(mesh.vertices)
    t = np.array(mesh.triangles, dtype=np.int64)
    tags = np.array(mesh.boundary_tags)
    n = len(v)
    p0, p1, p2 = v[t[:, 0]], v[t[:, 1]], v[t[:, 2]]
    b = np.stack([p1[:, 1] - p2[:, 1], p2[:, 1] - p0[:, 1], p0[:, 1] - p1[:, 1]], 1)
    c = np.stack([p2[:, 0] - p1[:, 0], p0[:, 0] - p2[:, 0], p1[:, 0] - p0[:, 0]], 1)
    d = np.abs((p0[:, 0] - p2[:, 0]) * (p1[:, 1] - p2[:, 1]) - (p2[:, 0] - p1[:, 0]) * (p2[:, 1] - p0[:, 1]))
    keep = d >= 1e-30
    t, b, c, d = t[keep], b[keep], c[keep], d[keep]
    k = (b[:, :, None] * b[:, None, :] + c[:, :, None] * c[:, None, :]) * (1.0 / d)[:, None, None] * 0.5
    rows = np.repeat(t, 3, axis=1).ravel()
    cols = np.tile(t, (1, 3)).ravel()
    vals = k.reshape(len(t), 9).ravel()
    fixed = tags != "free"
    value = (tags == "outer").astype(float)
    rhs = np.where(fixed, value, 0.0)
    free_r, free_c = ~fixed[rows], ~fixed[cols]
    # Free-fixed couplings move to the right-hand side; fixed rows become identity rows.
    np.subtract.at(rhs, rows[free_r & ~free_c], vals[free_r & ~free_c] * value[cols[free_r & ~free_c]])
    both = free_r & free_c
    idx = np.flatnonzero(fixed)
    r = np.concatenate([rows[both], idx])
    c = np.concatenate([cols[both], idx])
    x = np.concatenate([vals[both], np.ones(len(idx))])
    a = scipy.sparse.csr_matrix((x, (r, c)), shape=(n, n))
    return a, rhs


def bench_laplace():
    outer, holes = pocket()
    mesh = build_triangle_mesh(outer, holes, min_angle=5.0)
    for limit in (2.5, 1.4, 1.32):  # about 40,000 unknowns
        mesh = remesh(mesh, outer, limit)
    free = mesh.boundary_tags.count("free")
    t_ours, (u, hist) = best(lambda: solve_laplace_with_history(mesh, max_iter=5000))
    a, rhs = reduced_system(mesh)
    iters = [0]

    def count(_):
        iters[0] += 1

    def run_scipy():
        iters[0] = 0
        return scipy.sparse.linalg.cg(a, rhs, rtol=0.0, atol=1e-8, maxiter=5000, callback=count)[0]

    t_scipy, x = best(run_scipy)
    ours_iter = len(hist) - 1
    print(f"solve_laplace: {len(mesh.vertices)} vertices ({free} unknowns): tolvik {t_ours * 1e3:.1f} ms, "
          f"{ours_iter} iterations; scipy cg {t_scipy * 1e3:.1f} ms, {iters[0]} iterations; "
          f"ratio {t_ours / t_scipy:.2f}x; max |u - x| {np.max(np.abs(np.array(u) - x)):.2e}")


def bench_prism():
    outer, holes = pocket()
    t_ours, prism = best(lambda: build_prism_mesh(outer, holes), repeat=5)
    poly = shapely.geometry.Polygon(outer, holes)
    t_peer, _ = best(lambda: trimesh.creation.extrude_polygon(poly, 18.0, engine="earcut"), repeat=5)
    tm = trimesh.Trimesh(prism.positions.astype(np.float64), prism.indices.reshape(-1, 3), process=True)
    print(f"build_prism_mesh: {len(outer)} + {sum(map(len, holes))} ring vertices: tolvik {t_ours * 1e3:.2f} ms, "
          f"trimesh extrude_polygon {t_peer * 1e3:.2f} ms, ratio {t_ours / t_peer:.2f}x; "
          f"watertight {tm.is_watertight}, winding consistent {tm.is_winding_consistent}, "
          f"volume {tm.volume:.1f} (expected {poly.area * 18.0:.1f})")


def bench_scaling():
    prev = None
    for n in (200, 2000, 20000):
        outer = wavy_disc(n)
        holes = [wavy_disc(max(n // 20, 8), 20.0, 0.0, 0.0, 0.0)]
        t_build, mesh = best(lambda: build_triangle_mesh(outer, holes, min_angle=5.0), repeat=3)
        print(f"build_triangle_mesh: {len(mesh.vertices)} vertices {t_build * 1e3:.1f} ms"
              + (f" (x{t_build / prev:.1f})" if prev else ""))
        prev = t_build
    prev = None
    outer = wavy_disc(400)
    holes = [wavy_disc(40, 20.0, 0.0, 0.0, 0.0)]
    mesh = build_triangle_mesh(outer, holes, min_angle=5.0)
    for passes in range(3):
        if passes:
            mesh = remesh(mesh, outer, 0.0)
        u, _ = solve_laplace_with_history(mesh)
        t_trace, path = best(lambda: trace_spiral(mesh, u, 0.5), repeat=3)
        print(f"trace_spiral: {len(mesh.triangles)} triangles, {len(path)} points {t_trace * 1e3:.1f} ms"
              + (f" (x{t_trace / prev:.1f})" if prev else ""))
        prev = t_trace


def cpu_best(fn, repeat=3):
    times = []
    for _ in range(repeat):
        t = time.process_time()
        out = fn()
        times.append(time.process_time() - t)
    return min(times), out


def mesh_quality(vertices, triangles, segments):
    """Smallest angle in degrees and whether every constrained edge is an edge of the mesh."""
    v, t = np.asarray(vertices, float), np.asarray(triangles, np.int64)
    p = v[t]
    small = 180.0
    for k in range(3):
        a, b, c = p[:, k], p[:, (k + 1) % 3], p[:, (k + 2) % 3]
        u, w = b - a, c - a
        cos = (u * w).sum(1) / np.maximum(np.linalg.norm(u, axis=1) * np.linalg.norm(w, axis=1), 1e-300)
        small = min(small, float(np.degrees(np.arccos(np.clip(cos, -1, 1))).min()))
    edges = {(min(a, b), max(a, b))
             for tri in t.tolist() for a, b in ((tri[0], tri[1]), (tri[1], tri[2]), (tri[2], tri[0]))}
    kept = all((min(a, b), max(a, b)) in edges for a, b in segments)
    return small, kept


def bench_triangle(sizes=(20000, 80000, 200000)):
    """build_triangle_mesh beside Triangle's 'p' on the same points and boundary segments, process CPU."""
    for n in sizes:
        outer = wavy_disc(n - 10 * 400)
        holes = [wavy_disc(400, 8.0, 55 * math.cos(a), 55 * math.sin(a), 0.0)[::-1]
                 for a in (2 * math.pi * k / 10 for k in range(10))]
        t_ours, mesh = cpu_best(lambda: build_triangle_mesh(outer, holes))
        rings, start, segments = [outer] + holes, 0, []
        for r in rings:
            segments += [(start + i, start + (i + 1) % len(r)) for i in range(len(r))]
            start += len(r)
        assert [tuple(p) for p in mesh.vertices[:start]] == [tuple(p) for r in rings for p in r]
        centres = [(55 * math.cos(a), 55 * math.sin(a)) for a in (2 * math.pi * k / 10 for k in range(10))]
        pslg = {"vertices": np.array(mesh.vertices), "segments": np.array(segments), "holes": np.array(centres)}
        t_peer, tri = cpu_best(lambda: triangle.triangulate(pslg, "p"))
        ours_q = mesh_quality(mesh.vertices, mesh.triangles, segments)
        peer_q = mesh_quality(tri["vertices"], tri["triangles"], segments)
        print(f"build_triangle_mesh: {len(mesh.vertices)} vertices: tolvik {t_ours * 1e3:.1f} ms, "
              f"{len(mesh.triangles)} triangles, min angle {ours_q[0]:.2f}, constraints kept {ours_q[1]}; "
              f"Triangle 'p' {t_peer * 1e3:.1f} ms, {len(tri['triangles'])} triangles, min angle {peer_q[0]:.2f}, "
              f"constraints kept {peer_q[1]}; ratio {t_ours / t_peer:.2f}x")


if __name__ == "__main__":
    bench_triangle()
    bench_laplace()
    bench_prism()
    bench_scaling()

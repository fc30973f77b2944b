# A pocket with an island meshed, the Laplace field solved on it and a spiral traced along it
# into an Ops; the same outline extruded into a prism mesh for display. Must pass mypy --strict
# and run.
import math

import numpy as np
import numpy.typing as npt

from tolvik.mesh.build import build_prism_mesh, build_triangle_mesh
from tolvik.mesh.gradient import compute_gradient_field
from tolvik.mesh.laplace import solve_laplace_with_history
from tolvik.mesh.pde import trace_spiral
from tolvik.mesh.solid import SolidMesh
from tolvik.mesh.types import PrismMesh, TriangleMesh
from tolvik.ops import Ops

outer = [(0.0, 0.0), (40.0, 0.0), (40.0, 30.0), (0.0, 30.0)]
island = [(15.0, 10.0), (25.0, 10.0), (25.0, 20.0), (15.0, 20.0)]
mesh: TriangleMesh = build_triangle_mesh(outer, [island], tool_radius=2.0)
u, history = solve_laplace_with_history(mesh, max_iter=500)
gradient = compute_gradient_field(mesh, u)
spiral = trace_spiral(mesh, u, 2.0)
length = sum(math.dist(a[:2], b[:2]) for a, b in zip(spiral, spiral[1:]))

path = Ops.from_polyline([(x, y, -1.0) for x, y, _ in spiral])
path.set_feed_rate(900)
assert len(gradient) == len(mesh.triangles) and len(u) == len(mesh.vertices)

prism: PrismMesh = build_prism_mesh(outer, [island], thickness=6.0)
positions: npt.NDArray[np.float32] = prism.positions
indices: npt.NDArray[np.uint32] = prism.indices
triangles = indices.reshape(-1, 3)
solid = SolidMesh([(float(x), float(y), float(z)) for x, y, z in positions.tolist()],
                  [(int(a), int(b), int(c)) for a, b, c in triangles.tolist()])
print(f"{len(mesh.vertices)} vertices, {len(mesh.triangles)} triangles, {len(history) - 1} CG iterations; "
      f"spiral of {len(spiral)} points, {length:.0f} mm, {len(path)} commands; prism solid of {len(solid)} triangles")

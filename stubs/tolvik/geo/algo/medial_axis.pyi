"""Medial Axis Transform (MAT) computation.

The MAT of a 2D domain is its skeleton: the set of points equidistant to
two or more boundary features. It is computed from the circumcentres of a
constrained Delaunay triangulation of the domain boundary.

- ``MedialAxis.compute``: build the MAT of an outer boundary with holes.
- ``MedialAxis.path_between``: a path between two points along the skeleton.
- ``MedialAxis.trim_to_polygons``: keep only the skeleton inside given polygons.
"""

from typing import List, Optional, Sequence, Tuple

from tolvik.geo.types import Point
from tolvik.geo.types import PointsLike
from typing import SupportsFloat

class MedialAxis:
    """Medial Axis Transform of a planar domain.

    The MAT is the set of points equidistant to two or more boundary
    features; it forms the skeleton of the free space.

    Example::

        ma = MedialAxis.compute([(0, 0), (20, 0), (20, 10), (0, 10)],
                                min_clearance=0.5, sampling_spacing=1.0)
        path = ma.path_between((2, 5), (18, 5))
        trimmed = ma.trim_to_polygons([[(0, 0), (10, 0), (10, 10), (0, 10)]])
        ma.nodes, ma.clearances, ma.edges, ma.root, ma.branches
    """
    @staticmethod
    def compute(outer: PointsLike, holes: Optional[Sequence[PointsLike]] = None, min_clearance: SupportsFloat = 1.0, sampling_spacing: SupportsFloat = 1.0) -> MedialAxis:
        """Compute the Medial Axis Transform of a planar domain.

        Rings that cross themselves or one another (an outline that folds over at a
        corner, a hole across the outline) are taken apart into rings that do not cross
        before the triangulation, so that the holes always take part in it.

        :param outer: Outer boundary polygon as a list of (x, y) vertices.
        :param holes: List of hole polygons, each a list of (x, y) vertices.
        :param min_clearance: Minimum clearance distance in mm.
        :param sampling_spacing: Spacing between sampling points in mm.
        :returns: A MedialAxis object.
        :raises ValueError: When outer has fewer than 3 vertices or sampling_spacing is not
            positive and finite.
        :raises RuntimeError: When the domain yields no medial axis.
        """
    @property
    def nodes(self) -> List[Point]:
        ...
    @property
    def clearances(self) -> List[float]:
        ...
    @property
    def edges(self) -> List[Tuple[int, int]]:
        ...
    @property
    def root(self) -> int:
        ...
    @property
    def branches(self) -> List[List[int]]:
        ...
    def path_between(self, from_pt: Point, to_pt: Point) -> Optional[List[Point]]:
        """Find a path between two points along the medial axis skeleton.

        :param from_pt: Start point (x, y).
        :param to_pt: End point (x, y).
        :returns: A list of (x, y) waypoints along the medial axis, or None when no path exists.
        """
    def trim_to_polygons(self, polygons: Sequence[PointsLike]) -> MedialAxis:
        """Return a new MedialAxis containing only nodes whose positions fall inside at least one of the given polygons.

        :param polygons: List of polygons to trim against.
        :returns: The trimmed MedialAxis.
        """

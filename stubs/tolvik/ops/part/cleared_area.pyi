from typing import Optional, Sequence, Tuple

from tolvik.ops.part import StockRegion
from tolvik.geo.types import PointsLike
from typing import SupportsFloat, SupportsIndex
from tolvik.geo.types import PointsLike

__all__ = ["ClearedArea"]

_Point = Tuple[float, float]

class ClearedArea:
    """ClearedArea(initial=None)"""

    def __init__(self, initial: Optional[Sequence[PointsLike]] = None) -> None:
        """Create a cleared area, empty or from initial fragment rings.

        :param initial: Polygon list of already cleared rings; rings of fewer than 3 points are dropped.
        """
    def __len__(self) -> int: ...
    def __repr__(self) -> str: ...
    def is_empty(self) -> bool:
        """Whether no fragment is stored.

        :returns: True when empty.
        """
    def fragments(self) -> list[list[Tuple[float, float]]]:
        """Copies of the stored fragment rings in stored order (no union is computed).

        :returns: Polygon list.
        :complexity: O(points)
        """
    def total_area(self) -> float:
        """Sum of the signed fragment areas (holes subtract), at least 0.

        :returns: Area in mm^2.
        :complexity: O(points), recomputed on every call
        """
    def cut(self, polygons: Sequence[PointsLike]) -> None:
        """Unite the polygons with every fragment (full union).

        :param polygons: Polygon list.
        """
    def cut_fast(self, polygons: Sequence[PointsLike]) -> list[list[Tuple[float, float]]]:
        """Add the polygons, merging only with nearby fragments.

        :param polygons: Polygon list.
        :returns: The part of the polygons that was not cleared before.
        """
    def expand(self, path: PointsLike, radius: SupportsFloat) -> None:
        """Add the region a disk sweeps along the path (full union).

        :param path: Polyline of (x, y) tuples; fewer than 2 points change nothing.
        :param radius: Disk radius in mm; below 1e-12 nothing changes.
        """
    def expand_step(self, prev: _Point, next: _Point, radius: SupportsFloat) -> None:
        """Add the region a disk sweeps along one segment (full union, no batch).

        :param prev: Start (x, y).
        :param next: End (x, y).
        :param radius: Disk radius in mm.
        """
    def begin_batch(self) -> None:
        """Open a batch of tool moves; with a batch already open nothing changes."""
    def expand_batched(self, prev: _Point, next: _Point, radius: SupportsFloat) -> None:
        """Queue one segment of a continuous path; invisible to queries until the commit.

        The batch is swept with the radius of its first accepted segment; radii below
        1e-12 are ignored. Without begin_batch the call raises the panic exception
        (a BaseException, not an Exception).

        :param prev: Segment start (x, y), used only for the first accepted segment.
        :param next: Segment end (x, y).
        :param radius: Disk radius in mm.
        """
    def commit_batch(self) -> None:
        """Sweep the queued batch into the fragments (full union) and close it."""
    def commit_batch_local(self) -> None:
        """Sweep the queued batch into the fragments, merging only with nearby ones, and close it."""
    def query_window(self, bbox: Tuple[float, float, float, float]) -> list[list[Tuple[float, float]]]:
        """Fragments sharing a grid cell with the box (no exact box test).

        :param bbox: (x_min, y_min, x_max, y_max).
        :returns: Copies of the fragments, each once.
        """
    def cut_area(self, c1: _Point, c2: _Point, radius: SupportsFloat) -> float:
        """Fresh area the tool disk removes moving from c1 to c2.

        Only fragments near c1 (grid cells of the square of half-side radius around c1)
        are considered; answers are memoised for exact repeats.

        :param c1: Previous tool centre (x, y).
        :param c2: Next tool centre (x, y).
        :param radius: Tool radius in mm.
        :returns: Area in mm^2.
        """
    def frontier(self, region: StockRegion, simplify_tol: SupportsFloat) -> list[list[Tuple[float, float]]]:
        """The union of the fragments clipped to the stock and simplified.

        :param region: StockRegion; a boundary of fewer than 3 points leaves the union unclipped.
        :param simplify_tol: Simplification tolerance in mm.
        :returns: Polygon list; rings below 0.01 mm^2 dropped.
        """
    def envelope(self, region: StockRegion, tool_radius: SupportsFloat) -> list[list[Tuple[float, float]]]:
        """Where the tool centre may go: the boundary inset by tool_radius minus the grown islands.

        An envelope stored by the clearing is returned instead for any region and radius.

        :param region: StockRegion.
        :param tool_radius: Tool radius in mm.
        :returns: Polygon list.
        """
    def bites(self, region: StockRegion, step_over: SupportsFloat, tool_radius: SupportsFloat, simplify_tol: SupportsFloat) -> list[list[Tuple[float, float]]]:
        """Uncut material the next ring of cuts can reach: the frontier grown by step_over,
        minus the cleared area, inside the envelope.

        :param region: StockRegion.
        :param step_over: Growth in mm.
        :param tool_radius: Tool radius in mm.
        :param simplify_tol: Frontier tolerance in mm.
        :returns: Polygon list; empty when nothing is cleared.
        """
    def remaining(self, region: StockRegion) -> list[list[Tuple[float, float]]]:
        """The stock minus the fragments.

        :param region: StockRegion.
        :returns: Polygon list; without fragments the stock unchanged, otherwise rings below 0.01 mm^2 dropped.
        """
    def remaining_area(self, region: StockRegion) -> float:
        """Uncut area of the stock.

        The answer is cached without the region as key: until the fragments change,
        every call returns the value computed for the first region asked.

        :param region: StockRegion.
        :returns: Area in mm^2, at least 0.
        """
    def actionable_remaining(self, region: StockRegion, inset_distance: SupportsFloat) -> float:
        """Uncut area inside the boundary inset by inset_distance minus the grown islands.

        A stored envelope replaces that zone whatever inset_distance is.

        :param region: StockRegion.
        :param inset_distance: Inset in mm.
        :returns: Area in mm^2, at least 0.
        """
    def compact_if_needed(self, region: StockRegion, tol: SupportsFloat) -> None:
        """compact_if_needed_threshold with a threshold of 75 points.

        :param region: StockRegion.
        :param tol: Simplification tolerance in mm.
        """
    def compact_if_needed_threshold(self, region: StockRegion, tol: SupportsFloat, threshold: SupportsIndex) -> None:
        """Replace the fragments by the frontier when they hold at least threshold points.

        Compaction also drops cleared material outside the stock and rings that
        simplify away.

        :param region: StockRegion.
        :param tol: Simplification tolerance in mm.
        :param threshold: Non-negative point count; 0 always compacts.
        """
    def get_point_engagement(self, center: _Point, radius: SupportsFloat) -> Tuple[float, float, float]:
        """Engagement of a tool at center against a straight boundary at its signed distance.

        :param center: Tool centre (x, y).
        :param radius: Tool radius in mm.
        :returns: (angle, area, chord_depth).
        """
    def path_engagement(self, path: PointsLike, radius: SupportsFloat) -> list[Tuple[float, float, float]]:
        """get_point_engagement for every point of the path.

        :param path: Polyline of (x, y) tuples.
        :param radius: Tool radius in mm.
        :returns: List of (angle, area, chord_depth).
        """
    def get_angular_engagement(self, center: _Point, radius: SupportsFloat) -> float:
        """Uncut part of the tool disk as an angle.

        :param center: Tool centre (x, y).
        :param radius: Tool radius in mm.
        :returns: Radians in [0, 2 pi]; 2 pi when no fragment is near.
        """
    def signed_boundary_distance(self, x: SupportsFloat, y: SupportsFloat) -> float:
        """Distance to the nearest fragment edge, negative inside cleared material.

        :param x: X in mm.
        :param y: Y in mm.
        :returns: Distance in mm; the largest finite float without fragments.
        """

"""Placement search for nesting algorithms.

Provides candidate generation strategies (bottom-left, grid, perimeter),
position search, and high-level nesting orchestration.
"""

from collections.abc import Sequence
from typing import TypedDict

import numpy as np
import numpy.typing as npt

from tolvik.geo.algo.spatial_grid2d import SpatialGrid
from tolvik.geo.types import PointsLike
from typing import SupportsFloat, SupportsIndex

__all__ = [
    "generate_bottom_left_candidates",
    "generate_grid_candidates",
    "generate_perimeter_candidates",
    "filter_candidates_multi_resolution",
    "find_valid_position",
    "find_valid_position_scored",
    "find_valid_position_nfp",
    "place_parts",
    "calculate_fitness",
]

_Box = tuple[float, float, float, float]

class _Placement(TypedDict):
    """One placed part of a layout (coordinates in the units of the input, mm for a shop).

    ``part_index``: index into ``part_polys``; ``rotation_index``: always 0;
    ``position``: world (x, y) of the turned part's lower-left bounding-box corner;
    ``polygons`` and ``hulls``: the part's rings as placed, in world coordinates.
    """

    part_index: int
    rotation_index: int
    position: tuple[float, float]
    polygons: list[list[tuple[float, float]]]
    hulls: list[list[tuple[float, float]]]

class _SheetPlacements(TypedDict):
    """The layout of one sheet.

    ``placements``: the parts on this sheet, in placement order; ``sheet_index``: index into
    ``sheet_polys``; ``unused_part_indices``: the parts placed on no sheet, ascending (the same
    list for every sheet); ``fitness``: the layout's score, lower is better, infinity when empty.
    """

    placements: list[_Placement]
    sheet_index: int
    unused_part_indices: list[int]
    fitness: float

def generate_bottom_left_candidates(ifp_bounds: _Box, part_bounds: _Box, spacing: SupportsFloat) -> list[tuple[float, float]]:
    """Generate candidate positions scanning from bottom-left.

    :param ifp_bounds: Inner-fit box (min_x, min_y, max_x, max_y).
    :param part_bounds: Part box (min_x, min_y, max_x, max_y).
    :param spacing: Step added to the part size between candidates; positive and finite.
    :returns: Candidate positions, rows bottom to top, each left to right.
    :raises ValueError: spacing is not positive and finite, a box is not finite, or the
        candidate count exceeds the limit of 4000000.
    :complexity: O(n) where n = number of grid cells scanned.
    """

def generate_grid_candidates(ifp_bounds: _Box, part_bounds: _Box, spacing: SupportsFloat) -> list[tuple[float, float]]:
    """Generate candidate positions in a grid pattern.

    :param ifp_bounds: Inner-fit box (min_x, min_y, max_x, max_y).
    :param part_bounds: Part box (min_x, min_y, max_x, max_y); not read.
    :param spacing: Grid step; below 1 (or NaN) it is 1.
    :returns: Candidate positions, rows bottom to top, each left to right.
    :raises ValueError: ifp_bounds is not finite, or the candidate count exceeds the limit of 4000000.
    :complexity: O(n) where n = number of grid cells.
    """

def generate_perimeter_candidates(
    placed_groups: Sequence[Sequence[PointsLike]], part_bounds: _Box, spacing: SupportsFloat
) -> list[tuple[float, float]]:
    """Generate edge-aligned candidates around placed parts.

    :param placed_groups: List of placed parts, each a list of polygons.
    :param part_bounds: Part box (min_x, min_y, max_x, max_y).
    :param spacing: Gap between the part and each placed part.
    :returns: Eight candidates per placed part that has a polygon.
    :complexity: O(n) where n = number of placed parts.
    """

def filter_candidates_multi_resolution(
    candidates: PointsLike, ifp_bounds: _Box, min_dist: SupportsFloat
) -> list[tuple[float, float]]:
    """Remove candidates that are too close together.

    :param candidates: Candidate positions.
    :param ifp_bounds: Inner-fit box (min_x, min_y, max_x, max_y); not read.
    :param min_dist: Minimum allowed distance between candidates.
    :returns: The kept candidates in input order.
    :complexity: O(n log n) for spatial distance filtering.
    """

def find_valid_position(
    ifp_polygons: Sequence[PointsLike],
    part_polygons: Sequence[PointsLike],
    part_hulls: Sequence[PointsLike],
    placed_polys_list: Sequence[Sequence[PointsLike]],
    placed_hulls_list: Sequence[Sequence[PointsLike]],
    grid: SpatialGrid,
    sheet_world_offset: tuple[float, float],
    spacing: SupportsFloat = 1.0,
    min_area: SupportsFloat = 1.0,
    curve_tolerance: SupportsFloat = 0.5,
) -> tuple[float, float] | None:
    """Find a valid position: heuristic search first, NFP fallback second.

    :param ifp_polygons: Inner-fit region in sheet-local coordinates.
    :param part_polygons: The part to place.
    :param part_hulls: Its convex hulls; may be empty.
    :param placed_polys_list: Polygons of each placed part, world coordinates.
    :param placed_hulls_list: Hulls of each placed part; empty or as long as placed_polys_list.
    :param grid: SpatialGrid of the placed parts' bounding boxes.
    :param sheet_world_offset: World position of the sheet's origin.
    :param spacing: Gap the candidates keep between parts.
    :param min_area: Carried along; not read.
    :param curve_tolerance: Tolerance of the candidate distance filter.
    :returns: The world position of lowest y * 100 + x, or None.
    :complexity: O(n * m) for candidate search with overlap checks.
    """

def find_valid_position_scored(
    ifp_polygons: Sequence[PointsLike],
    part_polygons: Sequence[PointsLike],
    part_hulls: Sequence[PointsLike],
    placed_polys_list: Sequence[Sequence[PointsLike]],
    placed_hulls_list: Sequence[Sequence[PointsLike]],
    grid: SpatialGrid,
    sheet_world_offset: tuple[float, float],
    spacing: SupportsFloat = 1.0,
    min_area: SupportsFloat = 1.0,
    curve_tolerance: SupportsFloat = 0.5,
) -> tuple[float, float] | None:
    """Find a valid position using heuristic candidate search.

    :param ifp_polygons: Inner-fit region in sheet-local coordinates.
    :param part_polygons: The part to place.
    :param part_hulls: Its convex hulls; may be empty.
    :param placed_polys_list: Polygons of each placed part, world coordinates.
    :param placed_hulls_list: Hulls of each placed part; empty or as long as placed_polys_list.
    :param grid: SpatialGrid of the placed parts' bounding boxes.
    :param sheet_world_offset: World position of the sheet's origin.
    :param spacing: Gap the candidates keep between parts.
    :param min_area: Carried along; not read.
    :param curve_tolerance: Tolerance of the candidate distance filter.
    :returns: The world position of lowest y * 100 + x, or None.
    :complexity: O(n * m) for scored candidate search.
    """

def find_valid_position_nfp(
    ifp_polygons: Sequence[PointsLike],
    part_polygons: Sequence[PointsLike],
    part_hulls: Sequence[PointsLike],
    placed_polys_list: Sequence[Sequence[PointsLike]],
    placed_hulls_list: Sequence[Sequence[PointsLike]],
    grid: SpatialGrid,
    sheet_world_offset: tuple[float, float],
    spacing: SupportsFloat = 1.0,
    min_area: SupportsFloat = 1.0,
    curve_tolerance: SupportsFloat = 0.5,
) -> tuple[float, float] | None:
    """Find a valid position using NFP-based region subtraction.

    :param ifp_polygons: Inner-fit region in sheet-local coordinates.
    :param part_polygons: The part to place.
    :param part_hulls: Its convex hulls; may be empty.
    :param placed_polys_list: Polygons of each placed part, world coordinates.
    :param placed_hulls_list: Hulls of each placed part; empty or as long as placed_polys_list.
    :param grid: SpatialGrid of the placed parts' bounding boxes.
    :param sheet_world_offset: World position of the sheet's origin.
    :param spacing: Gap the clip rings keep between parts.
    :param min_area: Carried along; not read.
    :param curve_tolerance: Tolerance of the candidate distance filter.
    :returns: The world position of lowest y * 100 + x, or None.
    :complexity: O(n * m) for NFP construction per nearby placed part.
    """

def place_parts(
    part_polys: Sequence[Sequence[PointsLike]],
    part_hulls: Sequence[Sequence[PointsLike]],
    sheet_polys: Sequence[PointsLike],
    sheet_offsets: PointsLike,
    rotations: Sequence[float],
    flips_h: Sequence[bool],
    flips_v: Sequence[bool],
    spacing: SupportsFloat = 1.0,
    min_area: SupportsFloat = 1.0,
    curve_tolerance: SupportsFloat = 0.5,
    order: Sequence[int] | None = None,
) -> list[_SheetPlacements]:
    """Place as many parts as possible onto sheets.

    Parts are taken largest first (or in the given ``order``); each goes to the lowest position
    (y * 100 + x, relative to its sheet) over all sheets at which it lies inside the sheet and keeps
    ``spacing`` to every other part and to the sheet's edges; each sheet's layout is then compacted
    downward and leftward, and its top parts are tried again lower down (compacted again if one
    moves). A part that fits nowhere is listed in ``unused_part_indices``, as is a part with a ring
    of fewer than 3 points or whose rings enclose no area; sheets are never added. Every ring of a
    part counts as filled, its hole rings too: no part is placed inside another's hole. The layout
    is the same whatever the units of the coordinates and wherever the sheet lies (its outline or its
    offset moved moves the layout with it).

    :param part_polys: Polygons of each part: a list of rings per part, each ring a sequence of
        (x, y) points (or an (N, 2) array) in the part's own coordinates; finite.
    :param part_hulls: Convex hulls of each part, one (possibly empty) group per part, in the same
        coordinates as part_polys; finite.
    :param sheet_polys: Sheet outlines in sheet-local coordinates, one ring per sheet; finite. Every lobe
        of an outline is filled, also where the spacing to its edges parts it from the others.
    :param sheet_offsets: World position (x, y) of each sheet's origin, one tuple per sheet; finite.
    :param rotations: Rotation of each part in degrees, counter-clockwise, any finite value; a part
        beyond the list is not turned.
    :param flips_h: Per part: mirror in x about its bounding-box centre before the rotation; a part
        beyond the list is not mirrored.
    :param flips_v: Per part: mirror in y about its bounding-box centre before the rotation; a part
        beyond the list is not mirrored.
    :param spacing: Gap kept between parts and to every edge of the sheet, in the units of
        the coordinates (mm for a shop, e.g. the kerf); finite and 0 or more. A spacing that leaves
        no sheet room for a part leaves every part unused.
    :param min_area: Carried along; not read.
    :param curve_tolerance: Tolerance of the candidate distance filter of the position functions;
        place_parts filters its candidates at a 64th of the part's smaller side instead, so it is
        carried along here; any number.
    :param order: Placement order: indices into part_polys (0 to len(part_polys) - 1, each at most
        once), placed first and in this order; the parts it leaves out follow, largest first. None
        (or an empty list): largest first. A host searching for a denser layout varies it together
        with the rotations.
    :returns: One dict per sheet: "placements" (dicts of "part_index", "rotation_index",
        "position", "polygons", "hulls"), "sheet_index", "unused_part_indices", "fitness".
    :raises ValueError: When part_hulls does not hold one group per part, or sheet_offsets one offset
        per sheet; when a coordinate, offset or rotation is not finite; when spacing is negative
        or not finite; when order lists an index out of range or twice; when a sheet reaches farther from
        the origin than 1e9 times the parts' median size (doubles there are too coarse to keep a gap).
    :raises KeyboardInterrupt: On Ctrl-C during the search.
    :complexity: O(p * s * n * m) where p = parts, s = sheets.

    Example:

    >>> from tolvik.geo.algo.nest2d.placement import place_parts
    >>> square = [(0, 0), (100, 0), (100, 100), (0, 100)]
    >>> sheet = [(0, 0), (1220, 0), (1220, 2440), (0, 2440)]
    >>> [layout] = place_parts([[square], [square]], [[], []], [sheet], [(0.0, 0.0)], [0.0, 90.0], [], [],
    ...                        spacing=3.0)
    >>> [p["position"] for p in layout["placements"]]
    [(3.0, 3.0), (106.0, 3.0)]
    >>> layout["unused_part_indices"]
    []
    >>> [layout] = place_parts([[square], [square]], [[], []], [sheet], [(0.0, 0.0)], [], [], [],
    ...                        spacing=3.0, order=[1, 0])
    >>> [p["part_index"] for p in layout["placements"]]
    [1, 0]
    """

def calculate_fitness(
    polygon_groups: Sequence[Sequence[npt.NDArray[np.float64]]],
    rotations: Sequence[float],
    sheet_indices: Sequence[int],
    num_parts: SupportsIndex = 0,
) -> float:
    """Calculate fitness score for a set of placements.

    :param polygon_groups: Polygons of each placement as (N, 2) float64 arrays.
    :param rotations: Rotation of each placement in degrees.
    :param sheet_indices: 0-based sheet index for each placement.
    :param num_parts: Total number of parts (some may be unplaced).
    :returns: The score; lower is better, infinity for no placement.
    :complexity: O(n) where n = number of placements.
    """

from tolvik.ops.part import StockRegion
from tolvik.ops.part.cleared_area import ClearedArea
from typing import SupportsFloat

__all__ = ["ToolPose", "search_frontier_engagement"]

class ToolPose:
    """A tool position (x, y, z) with its heading, as the cut search and the assembly results give it."""

    def __init__(self, pos: tuple[float, float, float], heading: SupportsFloat) -> None: ...
    @property
    def pos(self) -> tuple[float, float, float]:
        """The tool centre (x, y, z) in mm."""
    @property
    def heading(self) -> float:
        """Direction of travel in radians, counter-clockwise from +x."""
    def __repr__(self) -> str: ...

def search_frontier_engagement(
    cleared: ClearedArea,
    region: StockRegion,
    start: ToolPose,
    radius: SupportsFloat,
    step_length: SupportsFloat,
    advance: SupportsFloat,
    min_cut_area: SupportsFloat,
    max_cut_area: SupportsFloat,
) -> ToolPose | None:
    """Find a pose where a tool can start cutting with controlled engagement.

    Walks the cleared frontier nearest the seed, skipping its closest vertex, and
    returns the first vertex, moved inward by radius - advance, whose probe area lies
    in [min_cut_area, max_cut_area]; otherwise samples the tool-centre envelope.

    :param cleared: The cleared area.
    :param region: The stock region.
    :param start: The seed pose.
    :param radius: Tool radius in mm.
    :param step_length: Probe step length in mm.
    :param advance: Engagement depth in mm.
    :param min_cut_area: Smallest accepted probe area in mm².
    :param max_cut_area: Largest accepted probe area in mm² (for example float('inf')).
    :returns: A ToolPose, or None.
    :raises ValueError: step_length is not positive and finite, or the envelope
        sampling would need more samples on one edge than its cap.
    """

from tolvik.ops.assembly import AssemblyResult
from tolvik.ops.part import Part
from typing import SupportsFloat

__all__ = ["contour", "ContourSpec"]

def contour(part: Part, offset_mm: SupportsFloat = 0.0, cut_side: str = "centerline", overcut: SupportsFloat = 0.0,
            cut_order: str = "inside_outside", remove_inner: bool = False, arc_tolerance: SupportsFloat = 0.0,
            allow_arcs: bool = True, supports_curves: bool = False) -> AssemblyResult:
    """Trace contours from the part geometry.

    Computes the total offset from ``offset_mm`` and ``cut_side``; applies it with
    winding-order normalisation (outer contours counter-clockwise, holes clockwise)
    and an offset fallback (an inside offset that consumes an outline leaves it
    unoffset); orders inner and outer contours; applies the overcut; optionally
    fits arcs and curves; returns an AssemblyResult with the contour path. A part
    without geometry gives an empty path, not an error.

    :param part: The part; its default face (id "") is cut.
    :param offset_mm: Distance between the outline and the tool path in mm, signed.
    :param cut_side: "outside", "inside" or anything else ("centerline": on the line), ASCII case-insensitive.
    :param overcut: Length in mm by which each closed contour continues past its start; used when above 0.
    :param cut_order: "inside_outside" cuts holes first; anything else ("outside_inside") outer contours first.
    :param remove_inner: Drop holes and open paths, cutting only external contours.
    :param arc_tolerance: Fitting tolerance in mm; above 0 the path is refitted or flattened.
    :param allow_arcs: With a tolerance above 0, fit circular arcs.
    :param supports_curves: With a tolerance above 0, fit cubic Bézier curves.
    :returns: An AssemblyResult with the contour Ops in one vector-outline section named "contour",
        zero start and end poses and no trace.
    :raises TypeError: ``part`` is not a Part, or an argument has the wrong type (the message names it).
    :raises ValueError: "no default face" when the part has no face with the empty id.
    :complexity: O(n log n) for n path vertices (offsetting and containment).
    """

class ContourSpec:
    """Parameters of the contour assembler.

    Wrap it in an Assembler to run it through the assembler interface.
    """
    def __init__(self, offset_mm: SupportsFloat = 0.0, cut_side: str = "centerline", overcut: SupportsFloat = 0.0,
                 cut_order: str = "inside_outside", remove_inner: bool = False, arc_tolerance: SupportsFloat = 0.0,
                 allow_arcs: bool = True, supports_curves: bool = False) -> None:
        """The parameters of ``contour``, stored unvalidated.

        :raises TypeError: An argument of the wrong type (the message names it).
        """
    @property
    def offset_mm(self) -> float:
        """Total path offset in mm."""
    @property
    def cut_side(self) -> str:
        """One of "outside", "inside" or "centerline"."""
    @property
    def overcut(self) -> float:
        """Overcut distance past the start point in mm."""
    @property
    def cut_order(self) -> str:
        """One of "inside_outside" or "outside_inside"."""
    @property
    def remove_inner(self) -> bool:
        """Remove inner (hole) contours."""
    @property
    def arc_tolerance(self) -> float:
        """Fitting tolerance in mm; arcs and Béziers are fitted when above 0."""
    @property
    def allow_arcs(self) -> bool:
        """Fit arcs when the tolerance is above 0."""
    @property
    def supports_curves(self) -> bool:
        """Keep Bézier curves when the tolerance is above 0."""
    def __eq__(self, arg: object, /) -> bool: ...
    def __ne__(self, arg: object, /) -> bool: ...

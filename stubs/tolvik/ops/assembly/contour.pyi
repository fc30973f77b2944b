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
    and an offset fallback (an offset that consumes a contour leaves it unoffset:
    a hole narrower than the kerf is cut on its line, not dropped); orders inner
    and outer contours; applies the overcut; optionally fits arcs and curves;
    returns an AssemblyResult with the contour path. A part without geometry gives
    an empty path, not an error.

    Every face of the part is cut, in face-id order, so a part made by
    ``Part.from_geometry_multi_face`` cuts every shape of its drawing. Which
    contours are holes comes from how they nest, whatever they are drawn with
    (lines, arcs, Béziers). The contours are cut deepest first with
    "inside_outside" (a part nested in a hole before that hole, every hole before
    the outline around it) and shallowest first otherwise.

    :param part: The part (a ``tolvik.ops.part.Part``); every face is cut, the default
        face (id "") must exist.
    :param offset_mm: Distance in mm between the outline and the path, signed (half the
        kerf for a laser, the tool radius for a knife or router); used only with
        "outside" or "inside".
    :param cut_side: "outside" (the path runs off the material, outlines grown and holes
        shrunk), "inside" (the mirror: the drawn shape falls out), or anything else
        ("centerline": on the line, with a UserWarning naming the three), ASCII case-insensitive. Every closed path runs with
        the waste on its right, so an inside cut's outlines run clockwise and its holes
        counter-clockwise; lead-ins and lead-outs read the waste side from that.
    :param overcut: Length in mm by which each closed contour continues past its start;
        used when above 0.
    :param cut_order: "inside_outside" cuts enclosed contours first; anything else
        ("outside_inside") outer contours first, with a UserWarning when it is neither.
    :param remove_inner: Drop holes and open paths, cutting only external contours (True or
        False).
    :param arc_tolerance: Fitting tolerance in mm; above 0 the path is refitted or flattened
        at it, 0 or below keeps the path's own lines, arcs and curves.
    :param allow_arcs: With a tolerance above 0, fit circular arcs (True or False).
    :param supports_curves: With a tolerance above 0, fit cubic Bézier curves (True or False).
    :returns: An AssemblyResult with the contour Ops in one vector-outline section named "contour",
        zero start and end poses and no trace.
    :raises TypeError: ``part`` is not a Part, or an argument has the wrong type (the message names it).
    :raises ValueError: "no default face" when the part has no face with the empty id.
    :complexity: O(n log n) for n path vertices (offsetting and containment).

    Example:

    >>> from tolvik.geo import Geometry
    >>> from tolvik.ops.part import Part
    >>> from tolvik.ops.assembly.contour import contour
    >>> plate = Geometry().move_to(0, 0).line_to(20, 0).line_to(20, 10).line_to(0, 10).line_to(0, 0)
    >>> cut = contour(Part(plate), offset_mm=0.1, cut_side="outside").ops
    >>> cut.rect()
    (-0.1, -0.1, 20.1, 10.1)
    """

class ContourSpec:
    """Parameters of the contour assembler.

    Wrap it in an Assembler to run it through the assembler interface; the fields
    mean what the parameters of ``contour`` mean, on the face the pipeline gives it.

    :param offset_mm: Distance in mm between the outline and the path, signed; used only
        with "outside" or "inside".
    :param cut_side: "outside", "inside" or anything else ("centerline": on the line, with a
        UserWarning naming the three), ASCII case-insensitive.
    :param overcut: Length in mm by which each closed contour continues past its start;
        used when above 0.
    :param cut_order: "inside_outside" cuts enclosed contours first; anything else
        ("outside_inside") outer contours first, with a UserWarning when it is neither.
    :param remove_inner: Drop holes and open paths (True or False).
    :param arc_tolerance: Fitting tolerance in mm; above 0 the path is refitted or flattened.
    :param allow_arcs: With a tolerance above 0, fit circular arcs (True or False).
    :param supports_curves: With a tolerance above 0, fit cubic Bézier curves (True or False).

    Example:

    >>> from tolvik.ops.assembly.contour import ContourSpec
    >>> spec = ContourSpec(offset_mm=0.1, cut_side="outside")
    >>> spec.offset_mm, spec.cut_side, spec.cut_order
    (0.1, 'outside', 'inside_outside')
    """
    def __init__(self, offset_mm: SupportsFloat = 0.0, cut_side: str = "centerline", overcut: SupportsFloat = 0.0,
                 cut_order: str = "inside_outside", remove_inner: bool = False, arc_tolerance: SupportsFloat = 0.0,
                 allow_arcs: bool = True, supports_curves: bool = False) -> None:
        """The parameters of ``contour``, stored unvalidated.

        :param offset_mm: Distance in mm between the outline and the path, signed.
        :param cut_side: "outside", "inside" or "centerline".
        :param overcut: Overcut in mm past each closed contour's start; used when above 0.
        :param cut_order: "inside_outside" or "outside_inside".
        :param remove_inner: Drop holes and open paths.
        :param arc_tolerance: Fitting tolerance in mm; above 0 the path is refitted.
        :param allow_arcs: With a tolerance above 0, fit arcs.
        :param supports_curves: With a tolerance above 0, fit cubic Béziers.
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

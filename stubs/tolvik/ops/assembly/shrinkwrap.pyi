from tolvik.ops.assembly import AssemblyResult
from tolvik.ops.part import Part
from typing import SupportsFloat

__all__ = ["shrinkwrap", "ShrinkwrapSpec"]

def shrinkwrap(part: Part, gravity: SupportsFloat = 0.1, offset_mm: SupportsFloat = 0.0, cut_side: str = "centerline",
               arc_tolerance: SupportsFloat = 0.0, allow_arcs: bool = True, supports_curves: bool = False) -> AssemblyResult:
    """Generate a shrink-wrapped (concave hull) contour around image content.

    Reads the pixel image from ``part.image`` (a 2-D uint8 numpy array; every
    non-zero pixel is content); computes a concave hull by relaxing a band around
    the content under gravity; transforms pixel coordinates to millimetres through
    the part's size and the image dimensions (pixel row 0 at the top, y up in mm);
    computes and applies the total offset from ``offset_mm`` and ``cut_side``;
    optionally fits arcs and curves when the tolerance is above 0; returns an
    AssemblyResult. An image without any non-zero pixel gives an empty path, not
    an error.

    :param part: The part; its image source and size are used, its faces ignored.
    :param gravity: The shrink-wrap factor from 0.0 to 1.0 (0 = convex hull).
    :param offset_mm: Offset distance in mm, signed.
    :param cut_side: "outside", "inside" or anything else ("centerline", with a UserWarning
        naming the three), ASCII case-insensitive.
    :param arc_tolerance: Fitting tolerance in mm; above 0 the outline is refitted or flattened.
    :param allow_arcs: With a tolerance above 0, fit circular arcs.
    :param supports_curves: With a tolerance above 0, fit cubic Bézier curves.
    :returns: An AssemblyResult with the outline Ops in one vector-outline section named
        "shrinkwrap", zero poses and no trace.
    :raises TypeError: ``part`` is not a Part, or an argument has the wrong type (the message names it).
    :raises ValueError: "Part has no image — set part.image before calling shrinkwrap"; "contour error: "
        followed by the reason for a part of invalid or zero size, a source that cannot materialise a
        full buffer, or no hull.
    :complexity: O(w * h) for the image mask, plus the hull computation.
    """

class ShrinkwrapSpec:
    """Parameters of the shrinkwrap assembler.

    Wrap it in an Assembler to run it through the assembler interface.
    """
    def __init__(self, gravity: SupportsFloat = 0.1, offset_mm: SupportsFloat = 0.0, cut_side: str = "centerline",
                 arc_tolerance: SupportsFloat = 0.0, allow_arcs: bool = True, supports_curves: bool = False) -> None:
        """The parameters of ``shrinkwrap``, stored unvalidated.

        :raises TypeError: An argument of the wrong type (the message names it).
        """
    @property
    def gravity(self) -> float: ...
    @property
    def offset_mm(self) -> float: ...
    @property
    def cut_side(self) -> str: ...
    @property
    def arc_tolerance(self) -> float: ...
    @property
    def allow_arcs(self) -> bool: ...
    @property
    def supports_curves(self) -> bool: ...
    def __eq__(self, arg: object, /) -> bool: ...
    def __ne__(self, arg: object, /) -> bool: ...

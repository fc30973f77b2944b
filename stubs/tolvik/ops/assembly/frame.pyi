from tolvik.ops.assembly import AssemblyResult
from tolvik.ops.part import Part
from typing import SupportsFloat

__all__ = ["frame", "FrameSpec"]

def frame(part: Part, offset_mm: SupportsFloat = 0.0, cut_side: str = "centerline") -> AssemblyResult:
    """Generate a rectangular frame around the part boundary.

    Creates a rectangle matching ``part.size_mm`` from (0, 0), counter-clockwise;
    computes the total offset from ``offset_mm`` and ``cut_side`` and applies it;
    returns the frame as an AssemblyResult. The part's geometry and image are not read.

    :param part: The part; only its size is used.
    :param offset_mm: Offset distance in mm, signed.
    :param cut_side: "outside", "inside" or anything else ("centerline", with a UserWarning
        naming the three), ASCII case-insensitive.
    :returns: An AssemblyResult with the frame Ops in one vector-outline section named "frame"
        (no commands at all when an inside offset consumes the rectangle), zero poses and no trace.
    :raises TypeError: ``part`` is not a Part, or an argument has the wrong type (the message names it).
    :raises ValueError: "contour error: Part has invalid or zero size" when the part has no valid size.
    :complexity: O(1)
    """

class FrameSpec:
    """Parameters of the frame assembler.

    Wrap it in an Assembler to run it through the assembler interface.
    """
    def __init__(self, offset_mm: SupportsFloat = 0.0, cut_side: str = "centerline") -> None:
        """The parameters of ``frame``, stored unvalidated.

        :raises TypeError: An argument of the wrong type (the message names it).
        """
    @property
    def offset_mm(self) -> float:
        """Total path offset in mm."""
    @property
    def cut_side(self) -> str:
        """One of "outside", "inside" or "centerline"."""
    def __eq__(self, arg: object, /) -> bool: ...
    def __ne__(self, arg: object, /) -> bool: ...

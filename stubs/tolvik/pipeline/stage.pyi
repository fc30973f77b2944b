"""Stage specification types."""

from typing import Any

__all__ = ["StageSpec"]

class StageSpec:
    """Stage specification for one node of the intent tree.

    ``Compute`` — a leaf node that produces Ops from geometry via an
    assembler. ``Aggregate`` — an interior node that concatenates and
    transforms Ops from one or more upstream nodes.
    """

    class Compute(StageSpec):
        """A compute leaf node."""
        __match_args__ = ("part", "params", "face_id")
        def __init__(self, part: Any, params: Any, face_id: str = ...) -> None: ...
        @property
        def part(self) -> Any:
            """The part to process."""
        @property
        def params(self) -> Any:
            """Compute parameters (assembler, etc.)."""
        @property
        def face_id(self) -> str:
            """Face identifier for multi-face parts."""

    class Aggregate(StageSpec):
        """An aggregate interior node."""
        __match_args__ = ("spec",)
        def __init__(self, spec: Any) -> None: ...
        @property
        def spec(self) -> Any:
            """Aggregate specification (groups, markers, placement)."""

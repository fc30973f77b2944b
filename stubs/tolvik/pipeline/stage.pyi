"""Stage specification types."""

from tolvik.cnc.execution.specs import AggregateSpec, ComputePayload
from tolvik.ops.part import Part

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
        def __init__(self, part: Part, params: ComputePayload, face_id: str = '') -> None: ...
        @property
        def part(self) -> Part:
            """The part to process."""
        @property
        def params(self) -> ComputePayload:
            """Compute parameters (assembler, etc.)."""
        @property
        def face_id(self) -> str:
            """Face identifier for multi-face parts."""

    class Aggregate(StageSpec):
        """An aggregate interior node."""
        __match_args__ = ("spec",)
        def __init__(self, spec: AggregateSpec) -> None: ...
        @property
        def spec(self) -> AggregateSpec:
            """Aggregate specification (groups, markers, placement)."""

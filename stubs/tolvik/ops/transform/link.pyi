from typing import ClassVar

from .. import Ops
from typing import SupportsFloat

__all__ = ["link_passes", "find_pass_entry", "find_pass_exit", "LinkStrategy"]

def link_passes(passes: list[Ops], safe_z: SupportsFloat, strategy: str | LinkStrategy) -> Ops:
    """Join ordered machining passes into a single Ops sequence.

    Between consecutive passes come travel moves (``MoveTo``): with
    ``"retract"`` up to ``safe_z`` above the exit of the sequence so far, across
    at ``safe_z`` when the entry lies elsewhere in XY, and down to the entry when
    it is not at ``safe_z``; with ``"stay_down"`` one move straight to the entry.
    A pass that cannot be linked (the sequence so far has no exit point, or the
    pass has no entry point) is appended without link moves.

    :param passes: The passes in order, a list of Ops; they are only read.
    :param safe_z: Retract height in mm (used by ``"retract"`` only).
    :param strategy: ``"retract"``/``"Retract"`` or ``"stay_down"``/``"StayDown"``.
    :returns: A new Ops; empty for an empty list.
    :raises TypeError: When passes is not a list, safe_z not a number, strategy not a
        str, or a list item not an Ops.
    :raises ValueError: For any other strategy text.
    :raises RuntimeError: When a pass is in use by a running call.
    :complexity: O(total commands)
    """

def find_pass_entry(ops: Ops) -> tuple[float, float, float] | None:
    """Find the entry point of an Ops sequence.

    :param ops: The Ops to read.
    :returns: The end point of its first ``MoveTo``, else of its first moving
        command; None when it has no moving command.
    :raises TypeError: When ops is not an Ops.
    :raises RuntimeError: When ops is in exclusive use by a running call.
    :complexity: O(n)
    """

def find_pass_exit(ops: Ops) -> tuple[float, float, float] | None:
    """Find the exit point of an Ops sequence.

    :param ops: The Ops to read.
    :returns: The end point of its last moving command; None when it has none.
    :raises TypeError: When ops is not an Ops.
    :raises RuntimeError: When ops is in exclusive use by a running call.
    :complexity: O(n)
    """

class LinkStrategy:
    """The ways to join one pass to the next, as texts: RETRACT and STAY_DOWN."""

    RETRACT: ClassVar[str]
    STAY_DOWN: ClassVar[str]

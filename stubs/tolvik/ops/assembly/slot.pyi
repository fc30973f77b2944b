from typing import List, Optional, Sequence, Tuple

from tolvik.ops.state import State
from tolvik.ops.assembly import AssemblyResult
from tolvik.ops.part import Part
from typing import SupportsFloat
from tolvik.geo.types import PointsLike

_Point = Tuple[float, float]

def generate_slot(part: Part, carrier: PointsLike, tool_radius: SupportsFloat, target_z: SupportsFloat,
                  state: Optional[State] = None) -> AssemblyResult:
    """Generate a back-and-forth slot clearing path along a carrier.

    Runs on the part's default face with the carrier unchanged: applies ``state``, one travel
    move to the first carrier point, the forward and the backward pass at ``target_z``, and
    records the square-ended band of width 2 * tool_radius around the first-to-last chord.
    A carrier of fewer than two points writes nothing, not even the state.

    :param part: The Part; its default face is worked.
    :param carrier: The slot axis, a sequence of (x, y) tuples, mm.
    :param tool_radius: Tool radius, mm.
    :param target_z: Cutting Z of both passes, mm.
    :param state: Machine State applied before the motion, or None.
    :returns: The AssemblyResult with the Ops, the start and end poses and the trace.
    :raises TypeError: An argument of the wrong type, naming the parameter.
    :complexity: O(n) in the carrier length.
    """

class SlotSpec:
    """Parameters of the slot assembler (back-and-forth pass along a carrier).

    As a step the slot starts from a point of cleared ground near the carrier's start when there is one;
    where its start holds no cleared ground it goes down by a ramp to and fro along the carrier, from the
    stock top (z 0), instead of straight down into the stock: along at least a quarter of the tool radius of
    carrier and no steeper than a 1 mm pitch helix of that radius (45 degrees at the most); a slot the
    clearing planner makes takes these from its ``min_entry_radius`` and ``plunge_pitch``. Its moves
    shorter than 0.05 mm are merged where the chord stays within 0.01 mm of the points it passes.
    """

    def __init__(self, carrier: PointsLike, tool_radius: SupportsFloat, target_z: SupportsFloat) -> None:
        """Values are stored unchanged."""
    @property
    def carrier(self) -> List[_Point]:
        """The carrier waypoints."""
    @property
    def tool_radius(self) -> float:
        """Tool radius, mm."""
    @property
    def target_z(self) -> float:
        """Cutting Z of both passes, mm."""
    def __eq__(self, arg: object, /) -> bool: ...
    def __ne__(self, arg: object, /) -> bool: ...

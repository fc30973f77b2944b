"""Core enumerations for the Ops command system.

CommandType — identifies each command in a sequence (MoveTo, LineTo,
ArcTo, BezierTo, SetPower, SetFeedRate, JobStart, etc.).

CommandCategory — classifies commands as MOVING (changes tool position),
STATE (changes machine parameters), or MARKER (structural job boundaries).

SectionType — distinguishes between VECTOR_OUTLINE and RASTER_FILL sections
when an Ops sequence is split into logical portions.

RasterMode — identifies the power-application strategy for raster sections:
VARIABLE_POWER (per-pixel 8-bit), CONSTANT_POWER (uniform),
DEPTH_MAP (stepped Z levels), or DITHER (binary dithered mask).
"""

from . import Ops


class CommandType:
    """Enumeration of all command types in an Ops sequence.

    Each constant represents a specific operation command such as
    ``MOVE_TO``, ``LINE_TO``, ``ARC_TO``, ``SET_POWER``, etc.
    """
    @property
    def value(self) -> int:
        """The raw integer value of this command type.

        :complexity: O(1)
        """
    @property
    def name(self) -> str:
        """The uppercase name of this command type (e.g. ``"MOVE_TO"``, ``"LINE_TO"``).

        :complexity: O(1)
        """
    def __repr__(self) -> str:
        """String representation like ``CommandType.MOVE_TO``.

        :complexity: O(1)
        """
    def __eq__(self, arg: object, /) -> bool: ...
    def __ne__(self, arg: object, /) -> bool: ...
    __hash__: None  # type: ignore[assignment]
    MOVE_TO: CommandType
    LINE_TO: CommandType
    ARC_TO: CommandType
    SCAN_LINE: CommandType
    DWELL: CommandType
    BEZIER_TO: CommandType
    QUADRATIC_BEZIER_TO: CommandType
    SET_POWER: CommandType
    SET_FEED_RATE: CommandType
    SET_RAPID_RATE: CommandType
    SET_HEAD: CommandType
    SET_FREQUENCY: CommandType
    SET_PULSE_WIDTH: CommandType
    SET_SPINDLE_RPM: CommandType
    SET_COOLANT: CommandType
    SET_AIR_ASSIST: CommandType
    SET_HEAD_COOLANT: CommandType
    SET_POWER_MODE: CommandType
    JOB_START: CommandType
    JOB_END: CommandType
    LAYER_START: CommandType
    LAYER_END: CommandType
    WORKPIECE_START: CommandType
    WORKPIECE_END: CommandType
    OPS_SECTION_START: CommandType
    OPS_SECTION_END: CommandType
    STATE_BLOCK_START: CommandType
    STATE_BLOCK_END: CommandType

class CommandCategory:
    """Represents the category of a command: ``MOVING``, ``STATE``, or ``MARKER``.

    - **MOVING**: Commands that change the tool position (MoveTo, LineTo, ArcTo, etc.)
    - **STATE**: Commands that change machine state (SetPower, SetCutSpeed, etc.)
    - **MARKER**: Structural markers (JobStart/End, LayerStart/End, etc.)
    """
    @property
    def value(self) -> int:
        """The raw integer value of this category.

        :complexity: O(1)
        """
    @property
    def name(self) -> str:
        """The uppercase name of this category (``"MOVING"``, ``"STATE"``, or ``"MARKER"``).

        :complexity: O(1)
        """
    def __repr__(self) -> str:
        """String representation like ``CommandCategory.MOVING``.

        :complexity: O(1)
        """
    def __eq__(self, arg: object, /) -> bool: ...
    def __ne__(self, arg: object, /) -> bool: ...
    __hash__: None  # type: ignore[assignment]
    MOVING: CommandCategory
    STATE: CommandCategory
    MARKER: CommandCategory

class SectionType:
    """The type of an operations section: ``VECTOR_OUTLINE`` or ``RASTER_FILL``.

    Sections divide an Ops sequence into vector and raster portions.
    """
    @property
    def value(self) -> int:
        """The raw integer value of this section type.

        :complexity: O(1)
        """
    @property
    def name(self) -> str:
        """The uppercase name (``"VECTOR_OUTLINE"`` or ``"RASTER_FILL"``).

        :complexity: O(1)
        """
    def __repr__(self) -> str:
        """String representation like ``SectionType.VECTOR_OUTLINE``.

        :complexity: O(1)
        """
    def __eq__(self, arg: object, /) -> bool: ...
    def __ne__(self, arg: object, /) -> bool: ...
    __hash__: None  # type: ignore[assignment]
    VECTOR_OUTLINE: SectionType
    RASTER_FILL: SectionType

class RasterMode:
    """Raster engrave mode: how power is applied during raster scanning.

    - ``VARIABLE_POWER``: per-pixel 8-bit power (from power-modulated image)
    - ``CONSTANT_POWER``: uniform power (from mask scans)
    - ``DEPTH_MAP``: stepped Z levels (from multi-pass image)
    - ``DITHER``: binary dithered mask scan at constant power
    """
    @property
    def value(self) -> int:
        """The raw integer value of this raster mode."""
    @property
    def name(self) -> str:
        """The uppercase name (e.g. ``"VARIABLE_POWER"``, ``"DITHER"``)."""
    def __repr__(self) -> str:
        """String representation like ``RasterMode.VARIABLE_POWER``."""
    def __eq__(self, arg: object, /) -> bool: ...
    def __ne__(self, arg: object, /) -> bool: ...
    __hash__: None  # type: ignore[assignment]
    VARIABLE_POWER: RasterMode
    CONSTANT_POWER: RasterMode
    DEPTH_MAP: RasterMode
    DITHER: RasterMode

class StateBlock:
    """A state block within an Ops section — delimits parameter-regime changes.

    Produced by ``OpsSection.state_blocks``.
    """
    @property
    def name(self) -> str | None:
        """Optional block name."""
    @property
    def marker_indices(self) -> list[int]:
        """Indices of the marker commands (start/end) for this block."""
    @property
    def content_indices(self) -> list[int]:
        """Indices of the content commands belonging to this block."""
    def content(self, ops: Ops) -> Ops:
        """Extract the content commands of this block as a new Ops.

        :param ops: The source ``Ops``.
        :returns: A new ``Ops``.
        :complexity: O(n) time, O(n) space
        """
    def __repr__(self) -> str: ...

def category(ct: CommandType) -> CommandCategory:
    """Get the category of a command type.

    :param ct: ``CommandType`` variant.
    :returns: ``CommandCategory`` for the given type.
    :complexity: O(1)
    """

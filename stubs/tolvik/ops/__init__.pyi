"""Command sequence (Ops) manipulation for CNC motion control.

The Ops container, its command model and machine state, and the
assemblers, transforms and encoders that build and consume it.
"""

from collections.abc import Mapping, Sequence
from typing import Any, Callable, TypedDict

from typing_extensions import NotRequired

import numpy as np
import numpy.typing as npt

from tolvik.compressed_array import CompressedArray

from ..geo import Geometry
from ..geo.types import Point, Point3D, Rect, TransformMatrix
from ..image.scan import ScanMode
from .axis import Axis
from .convert import GcodeDialectSpec
from .transform import _TransformerSpec
from .state import AirAssistMode, CoolantMode, HeadCoolantMode, PowerMode, State
from .types import CommandCategory, CommandType, RasterMode, SectionType, StateBlock
from . import types as types
from . import axis as axis
from . import state as state
from . import cut as cut
from . import part as part
from . import transform as transform
from . import assembly as assembly
from . import material as material
from . import convert as convert
from . import feature as feature
from tolvik.geo.types import PointsLike
from typing import SupportsFloat, SupportsIndex

# Extra-axis values keyed by Axis or by axis letter ("A", "B", ...).
_ExtraAxes = dict[Axis, float] | dict[str, float] | dict[Axis | str, float]

class _OpsArrays(TypedDict):
    types: npt.NDArray[np.int32]
    endpoints: npt.NDArray[np.float32]
    arc_data: npt.NDArray[np.float32]
    arc_map: npt.NDArray[np.int32]
    bezier_data: npt.NDArray[np.float32]
    bezier_map: npt.NDArray[np.int32]
    scanline_data: npt.NDArray[np.uint8]
    scanline_indices: npt.NDArray[np.int32]
    scanline_map: npt.NDArray[np.int32]
    state_marker_json_bytes: npt.NDArray[np.uint8]
    extra_axes_json: NotRequired[npt.NDArray[np.uint8]]

class _GcodeText(TypedDict):
    text: str
    op_to_machine_code: bytearray
    machine_code_to_op: bytearray

class _LayerConfig(TypedDict, total=False):
    rotary_enabled: bool
    rotary_diameter: float
    axis_position: float
    reverse: bool

class Ops:
    """A sequence of machining operations (commands).

    Holds the ordered commands of a complete machining job: moves, cuts,
    state changes and structural markers. It supports building,
    transforming, clipping and serialising them.

    Build one with the builder methods (``move_to``, ``line_to``,
    ``arc_to`` and the rest), or load it from geometry, a dict or numpy arrays.
    """
    def __init__(self) -> None: ...
    def __len__(self) -> int:
        """Return the number of commands."""
    def is_empty(self) -> bool:
        """Check if the ops sequence is empty.

        :returns: True when there are no commands.
        :complexity: O(1)
        """
    def heap_size(self) -> int:
        """Estimate the heap bytes held for the commands.

        The estimate covers the command buffer and the scan-line power data.

        :returns: Estimated size in bytes.
        :complexity: O(n)
        """
    def copy(self) -> Ops:
        """Return a deep copy of this Ops sequence.

        :returns: A new Ops sharing the commands until either changes.
        :complexity: O(1)
        """
    def __copy__(self) -> Ops: ...
    def __deepcopy__(self, _memo: dict[int, object]) -> Ops: ...
    def __getstate__(self) -> bytes:
        """The pickle state: every command with its attached state and extra axes, and
        last_move_to, so that ``pickle.loads(pickle.dumps(ops))`` is the same sequence."""
    def __setstate__(self, state: bytes) -> None:
        """Rebuild from ``__getstate__``'s bytes.

        :param state: Bytes of ``__getstate__``; anything else raises ValueError.
        """
    @property
    def last_move_to(self) -> Point3D:
        """The last move-to point (x, y, z), used by ``close_path``."""
    @last_move_to.setter
    def last_move_to(self, value: Point3D) -> None: ...
    def rect(self, include_travel: bool = False) -> Rect:
        """Compute the bounding rectangle of all commands.

        :param include_travel: Count travel moves too.
        :returns: (x_min, y_min, x_max, y_max); all zero when nothing counts.
        :complexity: O(n)
        """
    def __add__(self, arg: Ops, /) -> Ops: ...
    def __mul__(self, arg: SupportsIndex, /) -> Ops: ...
    def move_to(self, x: SupportsFloat, y: SupportsFloat, z: SupportsFloat = 0.0, extra: _ExtraAxes | None = None) -> None:
        """Add a rapid (non-cutting) move to the given coordinates.

        :param x: Target x.
        :param y: Target y.
        :param z: Target z.
        :param extra: Optional extra-axis values keyed by ``Axis`` or axis letter.
        :complexity: O(1) amortised
        """
    def line_to(self, x: SupportsFloat, y: SupportsFloat, z: SupportsFloat = 0.0, extra: _ExtraAxes | None = None) -> None:
        """Add a cutting line to the given coordinates.

        :param x: Target x.
        :param y: Target y.
        :param z: Target z.
        :param extra: Optional extra-axis values keyed by ``Axis`` or axis letter.
        :complexity: O(1) amortised
        """
    def arc_to(self, x: SupportsFloat, y: SupportsFloat, i: SupportsFloat, j: SupportsFloat, clockwise: bool = True, z: SupportsFloat = 0.0, extra: _ExtraAxes | None = None) -> None:
        """Add a circular arc to the given coordinates.

        :param x: End x.
        :param y: End y.
        :param i: Centre x offset from the current point.
        :param j: Centre y offset from the current point.
        :param clockwise: Direction of the arc.
        :param z: End z.
        :param extra: Optional extra-axis values.
        :complexity: O(1) amortised
        """
    def bezier_to(self, control1: Point3D, control2: Point3D, end: Point3D, extra: _ExtraAxes | None = None) -> None:
        """Add a cubic bezier curve to the given endpoint.

        :param control1: First control point (x, y, z).
        :param control2: Second control point (x, y, z).
        :param end: End point (x, y, z).
        :param extra: Optional extra-axis values.
        :complexity: O(1) amortised
        """
    def quadratic_bezier_to(self, control: Point3D, end: Point3D, extra: _ExtraAxes | None = None) -> None:
        """Add a quadratic bezier curve to the given endpoint.

        :param control: Control point (x, y, z).
        :param end: End point (x, y, z).
        :param extra: Optional extra-axis values.
        :complexity: O(1) amortised
        """
    def scan_to(self, x: SupportsFloat, y: SupportsFloat, z: SupportsFloat = 0.0, power_values: bytes | bytearray | Sequence[int] | None = None, extra: _ExtraAxes | None = None) -> None:
        """Add a scan-line move with per-pixel power values.

        :param x: End x.
        :param y: End y.
        :param z: End z.
        :param power_values: Power bytes 0-255, one per pixel; None gives a single 255.
        :param extra: Optional extra-axis values.
        :complexity: O(k) for k power values
        """
    def close_path(self) -> None:
        """Close the current sub-path by adding a line back to the start.

        :complexity: O(1) amortised
        """
    def set_power(self, power: SupportsFloat) -> None:
        """Set the cutting power for subsequent commands.

        The G-code encoder writes it as power times the active laser head's ``max_power`` (the
        S value): 0.8 on a head of ``max_power`` 1000 gives S800. It encodes only a finite power
        from 0 to 1; 80 meant as a percent is refused there with the command's index.

        :param power: Power as a fraction 0-1 of the head's maximum (0 is off); stored as given,
            not clamped.
        :complexity: O(1)

        Example:

        >>> from tolvik.ops import Ops
        >>> ops = Ops()
        >>> ops.set_power(0.8)
        >>> ops.power(0)
        0.8
        """
    def set_feed_rate(self, feed_rate: SupportsFloat) -> None:
        """Set the feed rate for subsequent commands.

        The feed of every cutting move after it until the next ``set_feed_rate``; the G-code
        encoder writes it as ``F``. The steps of a plan carry none: set it before them.

        :param feed_rate: Feed rate in mm/min, finite (a cut needs a positive one); truncated toward
            zero and saturated to the signed 32-bit range.
        :raises ValueError: "feed_rate must be a finite number of mm/min, got nan" for NaN or an
            infinity.
        :complexity: O(1)

        Example:

        >>> from tolvik.ops import Ops
        >>> job = Ops()
        >>> job.set_feed_rate(1200.7)
        >>> job.to_dict()["commands"]
        [{'type': 'SET_FEED_RATE', 'speed': 1200}]
        """
    def set_rapid_rate(self, rapid_rate: SupportsFloat) -> None:
        """Set the rapid (traverse) rate for subsequent commands.

        :param rapid_rate: Rate in mm/min, truncated and saturated to 32 bits.
        :complexity: O(1)
        """
    def dwell(self, duration_ms: SupportsFloat) -> None:
        """Pause execution for a given duration.

        :param duration_ms: Duration in milliseconds, finite and 0 or more (the G-code encoder refuses
            anything else with the command's index); the default dialect writes it in seconds.
        :complexity: O(1)

        Example:

        >>> from tolvik.ops import Ops
        >>> from tolvik.ops.convert import GcodeDialectSpec
        >>> ops = Ops()
        >>> ops.dwell(250)
        >>> print(ops.to_gcode(GcodeDialectSpec(), {})["text"], end="")
        G4 P0.250
        """
    def set_head(self, head_uid: str) -> None:
        """Switch to a specific head by UID.

        :param head_uid: Head UID.
        :complexity: O(1)
        """
    def set_frequency(self, frequency: SupportsIndex) -> None:
        """Set the laser pulse frequency.

        :param frequency: Frequency in Hz.
        :complexity: O(1)
        """
    def set_pulse_width(self, pulse_width: SupportsFloat) -> None:
        """Set the laser pulse width.

        :param pulse_width: Width in microseconds.
        :complexity: O(1)
        """
    def set_spindle_rpm(self, rpm: SupportsIndex) -> None:
        """Set the spindle RPM for subsequent commands.

        The G-code encoder writes it with the dialect's spindle word (``M3 S{rpm}`` by
        default) and stops the spindle (``M5``) at the job's end.

        :param rpm: Spindle speed in revolutions per minute, an int from 0 to 2**32 - 1.
        :raises OverflowError: "argument 'rpm': value out of range for u32" outside 0 to 2**32 - 1.
        :complexity: O(1)

        Example:

        >>> from tolvik.ops import Ops
        >>> job = Ops()
        >>> job.set_spindle_rpm(12000)
        >>> job.to_dict()["commands"]
        [{'type': 'SET_SPINDLE_RPM', 'spindle_speed': 12000}]
        """
    def set_coolant(self, mode: CoolantMode) -> None:
        """Set the coolant mode for subsequent commands.

        :param mode: ``CoolantMode``.
        :complexity: O(1)
        """
    def set_air_assist(self, mode: AirAssistMode) -> None:
        """Set the air assist mode for subsequent commands.

        :param mode: ``AirAssistMode``.
        :complexity: O(1)
        """
    def set_head_coolant(self, mode: HeadCoolantMode) -> None:
        """Set the head coolant mode for subsequent commands.

        :param mode: ``HeadCoolantMode``.
        :complexity: O(1)
        """
    def set_power_mode(self, mode: PowerMode) -> None:
        """Set the laser power mode for subsequent commands.

        :param mode: ``PowerMode``.
        :complexity: O(1)
        """
    def apply_state(self, state: State) -> None:
        """Emit the state commands needed to reach *state*.

        :param state: Target ``State``: power always, every other set field but the dwell.
        :complexity: O(1)
        """
    def job_start(self) -> None:
        """Mark the start of a job.

        The G-code encoder writes the dialect's preamble here; without the marker a
        program has none.

        Example:

        >>> from tolvik.ops import Ops
        >>> from tolvik.ops.convert import GcodeDialectSpec
        >>> job = Ops()
        >>> job.job_start()
        >>> job.move_to(0, 0)
        >>> job.job_end()
        >>> print(job.to_gcode(GcodeDialectSpec(preamble=["G21", "G90"], postscript=["M2"]), {})["text"])
        G21
        G90
        G0 X0 Y0 Z0
        M2
        """
    def job_end(self) -> None:
        """Mark the end of a job.

        The G-code encoder stops what runs (the spindle's ``M5``, the laser) and writes the
        dialect's postscript here.

        Example:

        >>> from tolvik.ops import Ops
        >>> job = Ops()
        >>> job.job_start()
        >>> job.job_end()
        >>> [c["type"] for c in job.to_dict()["commands"]]
        ['JOB_START', 'JOB_END']
        """
    def layer_start(self, layer_uid: str) -> None:
        """Mark the start of a layer.

        :param layer_uid: Layer UID.
        """
    def layer_end(self, layer_uid: str) -> None:
        """Mark the end of a layer.

        :param layer_uid: Layer UID.
        """
    def workpiece_start(self, workpiece_uid: str) -> None:
        """Mark the start of a workpiece.

        :param workpiece_uid: Workpiece UID.
        """
    def workpiece_end(self, workpiece_uid: str) -> None:
        """Mark the end of a workpiece.

        :param workpiece_uid: Workpiece UID.
        """
    def ops_section_start(self, section_type: SectionType, workpiece_uid: str, *, raster_mode: RasterMode | None = None) -> None:
        """Mark the start of an ops section.

        :param section_type: ``SectionType`` of the section.
        :param workpiece_uid: Workpiece UID.
        :param raster_mode: ``RasterMode``; required for a raster fill, refused for a vector outline.
        :raises ValueError: When the raster mode does not fit the section type.
        """
    def ops_section_end(self, section_type: SectionType, *, raster_mode: RasterMode | None = None) -> None:
        """Mark the end of an ops section.

        :param section_type: ``SectionType`` of the section.
        :param raster_mode: ``RasterMode``; required for a raster fill, refused for a vector outline.
        :raises ValueError: When the raster mode does not fit the section type.
        """
    def state_block_start(self, name: str | None) -> None:
        """Mark the start of a state block.

        :param name: Block name or None.
        """
    def state_block_end(self) -> None:
        """Mark the end of a state block."""
    def extend(self, other: Ops | None) -> None:
        """Extend this Ops sequence with commands from another.

        Appends a copy of every command of ``other`` (as ``run_intent`` returns them) after
        this sequence's; ``other`` is unchanged.

        :param other: ``Ops`` to append, or None to append nothing.
        :complexity: O(m)

        Example:

        >>> from tolvik.ops import Ops
        >>> job, path = Ops(), Ops()
        >>> path.move_to(0, 0)
        >>> path.line_to(5, 0)
        >>> job.set_feed_rate(600)
        >>> job.extend(path)
        >>> job.extend(None)
        >>> [c["type"] for c in job.to_dict()["commands"]]
        ['SET_FEED_RATE', 'MOVE_TO', 'LINE_TO']
        """
    def clear(self) -> None:
        """Remove all commands from this Ops sequence.

        :complexity: O(n)
        """
    def replace_all(self, source: Ops) -> None:
        """Replace all commands in this sequence with those from another.

        :param source: ``Ops`` to copy.
        :complexity: O(m)
        """
    def replace_with(self, source: Ops) -> None:
        """Replace the internal buffer of this sequence with a copy from another.

        :param source: ``Ops`` to copy, last move-to point included.
        :complexity: O(m)
        """
    def copy_command_from(self, source: Ops, idx: SupportsIndex) -> None:
        """Copy a single command from another Ops sequence into this one.

        :param source: ``Ops`` to copy from.
        :param idx: Command index in *source*.
        :raises IndexError: When *idx* is out of range.
        :complexity: O(1)
        """
    def transfer_command_from(self, source: Ops, idx: SupportsIndex) -> None:
        """Transfer (move) a single command from another Ops sequence into this one.

        The source keeps its command.

        :param source: ``Ops`` to copy from.
        :param idx: Command index in *source*.
        :raises IndexError: When *idx* is out of range.
        :complexity: O(1)
        """
    def extract_range(self, start: SupportsIndex, end: SupportsIndex) -> Ops:
        """Extract the commands from *start* up to but not including *end* into a new Ops.

        :param start: First index.
        :param end: Index after the last; beyond the length gives an empty Ops.
        :returns: A new ``Ops``.
        :complexity: O(end - start)
        """
    def without_state(self) -> Ops:
        """Return a copy with all state commands removed.

        :returns: A new ``Ops``.
        :complexity: O(n)
        """
    def preload_state(self) -> None:
        """Pre-compute and store the accumulated state at each moving command.

        :complexity: O(n)
        """
    def set_state_on_moving(self, state: State) -> None:
        """Apply a state to all moving commands without an explicit state.

        The attached state is what the moves are cut with: the G-code encoder takes its power and
        feed rate wherever no state command has set them, transforms that refresh the attached
        states keep the fields no state command sets, and the moves a transform splits, extends
        or rebuilds carry the state of the move they came from.

        :param state: ``State`` to attach (power as a fraction 0-1, feed rate in mm/min); a copy is
            attached to every move, replacing any state attached before.
        :complexity: O(n)

        Example:

        >>> from tolvik.ops import Ops
        >>> from tolvik.ops.state import State
        >>> ops = Ops()
        >>> ops.move_to(0, 0)
        >>> ops.line_to(10, 0)
        >>> ops.set_state_on_moving(State(power=0.5, feed_rate=600))
        >>> ops.state(1).power, ops.state(1).feed_rate
        (0.5, 600)
        """
    def set_state_at(self, idx: SupportsIndex, state: State) -> None:
        """Overwrite the state at a specific command index.

        :param idx: Command index.
        :param state: ``State`` to attach.
        :raises IndexError: When *idx* is out of range.
        :complexity: O(1)
        """
    def command_type(self, idx: SupportsIndex) -> CommandType:
        """Get the command type at an index (negative counts from the end).

        :param idx: Command index.
        :returns: ``CommandType``.
        :raises IndexError: When out of range.
        :complexity: O(1)
        """
    def category(self, idx: SupportsIndex) -> CommandCategory:
        """Get the command category at an index (negative counts from the end).

        :param idx: Command index.
        :returns: ``CommandCategory``.
        :raises IndexError: When out of range.
        :complexity: O(1)
        """
    def endpoint(self, idx: SupportsIndex) -> Point3D:
        """Get the end point of a moving command ((0, 0, 0) for any other).

        :param idx: Command index.
        :returns: (x, y, z).
        :raises IndexError: When out of range.
        :complexity: O(1)
        """
    def is_travel(self, idx: SupportsIndex) -> bool:
        """True for a travel move (MoveTo).

        :param idx: Command index.
        :complexity: O(1)
        """
    def is_cutting(self, idx: SupportsIndex) -> bool:
        """True for a cutting move (every moving command but MoveTo).

        :param idx: Command index.
        :complexity: O(1)
        """
    def is_state(self, idx: SupportsIndex) -> bool:
        """True for a state command.

        :param idx: Command index.
        :complexity: O(1)
        """
    def is_marker(self, idx: SupportsIndex) -> bool:
        """True for a marker.

        :param idx: Command index.
        :complexity: O(1)
        """
    def is_scanline(self, idx: SupportsIndex) -> bool:
        """True for a scan line.

        :param idx: Command index.
        :complexity: O(1)
        """
    def arc_params(self, idx: SupportsIndex) -> tuple[float, float, bool]:
        """Get (i, j, clockwise) of an arc.

        :param idx: Command index.
        :raises TypeError: When not an arc.
        :complexity: O(1)
        """
    def bezier_params(self, idx: SupportsIndex) -> tuple[Point3D, Point3D]:
        """Get the two control points of a cubic bezier.

        :param idx: Command index.
        :raises TypeError: When not a cubic bezier.
        :complexity: O(1)
        """
    def quadratic_bezier_params(self, idx: SupportsIndex) -> Point3D:
        """Get the control point of a quadratic bezier.

        :param idx: Command index.
        :raises TypeError: When not a quadratic bezier.
        :complexity: O(1)
        """
    def scanline_data(self, idx: SupportsIndex) -> bytes:
        """Get a copy of the power bytes of a scan line.

        :param idx: Command index.
        :raises TypeError: When not a scan line.
        :complexity: O(k)
        """
    def extra_axes(self, idx: SupportsIndex) -> dict[Axis, float] | None:
        """Get the extra-axis values of a command.

        :param idx: Command index.
        :returns: A dict {Axis: float} or None.
        :complexity: O(k)
        """
    def power(self, idx: SupportsIndex) -> float:
        """Get the power of a SetPower command.

        :param idx: Command index.
        :complexity: O(1)
        """
    def rate(self, idx: SupportsIndex) -> int:
        """Get the rate of a SetFeedRate or SetRapidRate command in mm/min.

        :param idx: Command index.
        :complexity: O(1)
        """
    def frequency(self, idx: SupportsIndex) -> int:
        """Get the frequency (Hz) of a SetFrequency command.

        :param idx: Command index.
        :complexity: O(1)
        """
    def pulse_width(self, idx: SupportsIndex) -> float:
        """Get the pulse width (microseconds) of a SetPulseWidth command.

        :param idx: Command index.
        :complexity: O(1)
        """
    def spindle_rpm(self, idx: SupportsIndex) -> int:
        """Get the RPM of a SetSpindleRpm command.

        :param idx: Command index.
        :complexity: O(1)
        """
    def dwell_duration(self, idx: SupportsIndex) -> float:
        """Get the duration (milliseconds) of a Dwell command.

        :param idx: Command index.
        :complexity: O(1)
        """
    def coolant(self, idx: SupportsIndex) -> CoolantMode:
        """Get the mode of a SetCoolant command.

        :param idx: Command index.
        :complexity: O(1)
        """
    def air_assist(self, idx: SupportsIndex) -> AirAssistMode:
        """Get the mode of a SetAirAssist command.

        :param idx: Command index.
        :complexity: O(1)
        """
    def head_coolant(self, idx: SupportsIndex) -> HeadCoolantMode:
        """Get the mode of a SetHeadCoolant command.

        :param idx: Command index.
        :complexity: O(1)
        """
    def power_mode(self, idx: SupportsIndex) -> PowerMode:
        """Get the mode of a SetPowerMode command.

        :param idx: Command index.
        :complexity: O(1)
        """
    def head_uid(self, idx: SupportsIndex) -> str:
        """Get the head UID of a SetHead command.

        :param idx: Command index.
        :complexity: O(1)
        """
    def layer_uid(self, idx: SupportsIndex) -> str:
        """Get the UID of a layer marker.

        :param idx: Command index.
        :complexity: O(1)
        """
    def workpiece_uid(self, idx: SupportsIndex) -> str:
        """Get the UID of a workpiece marker.

        :param idx: Command index.
        :complexity: O(1)
        """
    def state(self, idx: SupportsIndex) -> State | None:
        """Get the state snapshot attached to a command.

        :param idx: Command index.
        :returns: A new ``State`` or None.
        :complexity: O(1)
        """
    def state_at(self, idx: SupportsIndex) -> State:
        """Get the state accumulated from the start through the command at *idx*.

        :param idx: Command index.
        :returns: A new ``State``.
        :complexity: O(idx)
        """
    def count_travel(self) -> int:
        """Count the travel moves (MoveTo).

        :complexity: O(n)
        """
    def count_cutting(self) -> int:
        """Count the cutting moves.

        :complexity: O(n)
        """
    def count_scanline(self) -> int:
        """Count the scan lines.

        :complexity: O(n)
        """
    @property
    def scanline_count(self) -> int:
        """Number of scan lines."""
    def indices_of(self, ct: CommandType) -> list[int]:
        """Get the indices of every command of a type.

        :param ct: ``CommandType``.
        :returns: Ascending list of indices.
        :complexity: O(n)
        """
    def distance(self) -> float:
        """XY path length over all moving commands (curves count their chord).

        :complexity: O(n)
        """
    def cut_distance(self) -> float:
        """XY path length of the cutting commands only.

        :complexity: O(n)
        """
    def distance_at(self, idx: SupportsIndex, last_point: Point3D | None = None) -> float:
        """XY distance from *last_point* to the end point of the command at *idx*.

        :param idx: Command index.
        :param last_point: (x, y, z) or None.
        :returns: The distance; 0.0 without *last_point* or for a non-moving command.
        :complexity: O(1)
        """
    def inspect(self, idx: SupportsIndex) -> CommandInfo:
        """Get every parameter of the command at *idx*.

        :param idx: Command index.
        :returns: ``CommandInfo``.
        :complexity: O(1) (O(k) for a scan line)
        """
    def sections(self) -> list[OpsSection]:
        """Return the logical sections of the ops.

        :returns: List of ``OpsSection``.
        :complexity: O(n) time, O(n) space
        """
    def section_ranges(self) -> list[OpsSectionRange]:
        """Return the logical sections as ``OpsSectionRange`` records, the counterpart of ``sections``.

        :returns: List of ``OpsSectionRange``.
        :complexity: O(n) time, O(n) space
        """
    def sections_by_type(self, section_type: SectionType) -> list[OpsSection]:
        """Return sections matching a given section type.

        :param section_type: ``SectionType``.
        :returns: List of ``OpsSection``.
        :complexity: O(n) time, O(n) space
        """
    def sections_by_mode(self, raster_mode: RasterMode) -> list[OpsSection]:
        """Return sections matching a given raster mode.

        :param raster_mode: ``RasterMode``.
        :returns: List of ``OpsSection``.
        :complexity: O(n) time, O(n) space
        """
    def section_content(self, section: OpsSection) -> Ops:
        """Extract the commands belonging to a section.

        :param section: ``OpsSection``.
        :returns: A new ``Ops``.
        :complexity: O(n) time, O(n) space
        """
    def section_params(self, idx: SupportsIndex) -> tuple[SectionType, str | None, RasterMode | None]:
        """Get the section type, optional workpiece UID, and optional raster mode from an OpsSection command.

        :param idx: Command index.
        :returns: (SectionType, str or None, RasterMode or None).
        :raises IndexError: When out of range.
        :raises TypeError: When not a section marker.
        :complexity: O(1)
        """
    def state_blocks(self) -> list[StateBlock]:
        """Return all state blocks across all sections.

        :returns: List of ``StateBlock``.
        :raises RuntimeError: On bad block nesting.
        :complexity: O(n) time, O(n) space
        """
    def segment_indices(self) -> list[list[int]]:
        """Return index ranges for each contiguous cutting segment.

        :complexity: O(n) time, O(n) space
        """
    def subpath_indices(self) -> list[list[int]]:
        """Return index ranges for each subpath.

        :complexity: O(n) time, O(n) space
        """
    def estimate_time(self, default_feed_rate: SupportsFloat = 1000.0, default_rapid_rate: SupportsFloat = 3000.0, acceleration: SupportsFloat = 1000.0) -> float:
        """Estimate the total processing time for this sequence.

        :param default_feed_rate: feed rate (mm/min) until a SetFeedRate
        :param default_rapid_rate: rapid rate (mm/min) until a SetRapidRate
        :param acceleration: mm/s²; 0 or less for constant speed
        :returns: seconds
        :complexity: O(n)
        """
    def estimate_command_times(self, default_feed_rate: SupportsFloat = 1000.0, default_rapid_rate: SupportsFloat = 3000.0, acceleration: SupportsFloat = 1000.0) -> list[float]:
        """Estimate the time of each individual command in the sequence.

        :returns: list of seconds, one per command
        :complexity: O(n)
        """
    def build_cumulative_time_index(self, default_feed_rate: SupportsFloat = 1000.0, default_rapid_rate: SupportsFloat = 3000.0, acceleration: SupportsFloat = 1000.0) -> list[float]:
        """Cumulative execution time in seconds of every command.

        :returns: list of seconds, one per command
        :complexity: O(n) to build, O(n) to copy
        """
    def get_cumulative_time_at(self, idx: SupportsIndex, default_feed_rate: SupportsFloat = 1000.0, default_rapid_rate: SupportsFloat = 3000.0, acceleration: SupportsFloat = 1000.0) -> float:
        """Cumulative simulated time (seconds) up to and including command *idx*.

        :param idx: command index; past the end gives the total
        :returns: seconds
        :complexity: O(1) once the index is built
        """
    def find_index_at_time(self, t: SupportsFloat, default_feed_rate: SupportsFloat = 1000.0, default_rapid_rate: SupportsFloat = 3000.0, acceleration: SupportsFloat = 1000.0) -> int:
        """Find the command index in effect at simulated time *t* (seconds).

        :param t: seconds
        :returns: command index
        :complexity: O(log n) once the index is built
        """
    def to_geometry(self) -> Geometry:
        """Convert this Ops sequence back into a Geometry.

        Moves, lines, arcs and cubic Beziers are kept; quadratic Beziers, scan lines,
        state commands and markers are dropped, as are extra-axis values and states.

        :returns: A new Geometry.
        :complexity: O(n) in the number of commands.
        """
    @classmethod
    def from_geometry(cls, geometry: Geometry) -> Ops:
        """Create an Ops sequence from a Geometry.

        :param geometry: The Geometry to convert.
        :returns: A new Ops holding the geometry's moves, lines, arcs and Beziers.
        :raises TypeError: If geometry is not a Geometry.
        :complexity: O(n) in the number of commands.
        """
    @staticmethod
    def from_polyline(points: Sequence[Point3D], move_first: bool = True, state: State | None = None) -> Ops:
        """Build an Ops sequence from a 3-D polyline.

        With move_first true the first point becomes a MoveTo and the later ones
        LineTo; with it false every point becomes a LineTo, for appending a polyline
        to a cut in progress. A given state's commands are applied before the points.

        :param points: A sequence of (x, y, z) tuples.
        :param move_first: Whether the first point is a MoveTo.
        :param state: A State whose commands come first, or None.
        :returns: A new Ops.
        :raises TypeError: If an argument has the wrong type.
        :complexity: O(n) in the number of points.
        """
    @staticmethod
    def from_mask_scan(mask: npt.ArrayLike, pixels_per_mm: tuple[float, float], offset_x_mm: SupportsFloat, offset_y_mm: SupportsFloat, line_interval_mm: SupportsFloat, step_power: SupportsFloat = 1.0, angle: SupportsFloat = 0.0, scan_mode: ScanMode = ScanMode.SEGMENTED, dot_width_correction_mm: SupportsFloat = 0.0) -> Ops:
        """Rasterise a two-valued mask into scan commands.

        Scan lines are laid over the mask's bounding box and the mask is sampled along
        each line; every non-zero stretch (SEGMENTED) or every whole line (FULL_SWEEP)
        becomes a move and a scan.

        :param mask: 2-D array, non-zero = engrave.
        :param pixels_per_mm: (x, y) pixel density.
        :param offset_x_mm: Global x offset of the image (line-grid alignment).
        :param offset_y_mm: Global y offset of the image.
        :param line_interval_mm: Distance between scan lines.
        :param step_power: Power (0-1) of exposed pixels.
        :param angle: Scan direction in degrees.
        :param scan_mode: A ScanMode (default ScanMode.SEGMENTED).
        :param dot_width_correction_mm: Shortens firing by this distance at each end of every
            engraved run to compensate for the laser spot's width; the geometry is unchanged.
        :returns: A new Ops.
        :complexity: O(h * w + n * p) for an h x w image, n lines and p pixels per line.
        """
    @staticmethod
    def from_mask_lines(mask: npt.ArrayLike, pixels_per_mm: tuple[float, float], offset_x_mm: SupportsFloat, offset_y_mm: SupportsFloat, line_interval_mm: SupportsFloat, z: SupportsFloat = 0.0, angle: SupportsFloat = 0.0, scan_mode: ScanMode = ScanMode.SEGMENTED) -> Ops:
        """Rasterise a two-valued mask into line cuts at height z.

        As from_mask_scan, with a move and a line cut per non-zero stretch in SEGMENTED
        mode, and one 0/255 scan per line at height z in FULL_SWEEP mode.

        :param mask: 2-D array, non-zero = engrave.
        :param pixels_per_mm: (x, y) pixel density.
        :param offset_x_mm: Global x offset of the image (line-grid alignment).
        :param offset_y_mm: Global y offset of the image.
        :param line_interval_mm: Distance between scan lines.
        :param z: Height of every command.
        :param angle: Scan direction in degrees.
        :param scan_mode: A ScanMode (default ScanMode.SEGMENTED).
        :returns: A new Ops.
        :complexity: O(h * w + n * p) for an h x w image, n lines and p pixels per line.
        """
    @staticmethod
    def from_multi_pass_image(gray_image: npt.ArrayLike, pixels_per_mm: tuple[float, float], offset_x_mm: SupportsFloat, offset_y_mm: SupportsFloat, line_interval_mm: SupportsFloat, num_depth_levels: SupportsIndex, z_step_down: SupportsFloat, angle: SupportsFloat = 0.0, angle_increment: SupportsFloat = 0.0, scan_mode: ScanMode = ScanMode.SEGMENTED) -> Ops:
        """Rasterise a grayscale image as depth passes.

        The image is decomposed into num_depth_levels layers by depth (black deepest);
        each layer is rasterised as mask lines, every further pass z_step_down lower
        and angle_increment degrees turned.

        :param gray_image: 2-D array, 0 = black, 255 = white.
        :param pixels_per_mm: (x, y) pixel density.
        :param offset_x_mm: Global x offset of the image (line-grid alignment).
        :param offset_y_mm: Global y offset of the image.
        :param line_interval_mm: Distance between scan lines.
        :param num_depth_levels: Number of depth layers (at most 1024).
        :param z_step_down: Z decrement per level.
        :param angle: Scan direction of the first pass in degrees.
        :param angle_increment: Degrees added per level.
        :param scan_mode: A ScanMode (default ScanMode.SEGMENTED).
        :returns: A new Ops.
        :raises ValueError: If num_depth_levels exceeds 1024.
        :complexity: O(d * (h * w + n * p)) for d levels.
        """
    @staticmethod
    def from_power_modulated_image(gray_image: npt.ArrayLike, alpha: npt.ArrayLike, pixels_per_mm: tuple[float, float], offset_x_mm: SupportsFloat, offset_y_mm: SupportsFloat, line_interval_mm: SupportsFloat, sample_interval_mm: SupportsFloat, min_power: SupportsFloat = 0.0, max_power: SupportsFloat = 1.0, step_power: SupportsFloat = 1.0, num_power_levels: SupportsIndex = 256, angle: SupportsFloat = 0.0, scan_mode: ScanMode = ScanMode.SEGMENTED, dot_width_correction_mm: SupportsFloat = 0.0) -> Ops:
        """Rasterise a grayscale image with power modulated by its gray value.

        The image is sampled along scan lines, per-pixel power computed from gray and
        alpha, and moves and scans with the modulated power emitted.

        :param gray_image: 2-D array, 0 = black, 255 = white.
        :param alpha: 2-D array, 0 = transparent (no emission); read row-major as if it
            had the gray image's shape.
        :param pixels_per_mm: (x, y) pixel density.
        :param offset_x_mm: Global x offset of the image (line-grid alignment).
        :param offset_y_mm: Global y offset of the image.
        :param line_interval_mm: Distance between scan lines.
        :param sample_interval_mm: Output sample spacing along a line.
        :param min_power: Power fraction for white.
        :param max_power: Power fraction for black.
        :param step_power: Global power multiplier.
        :param num_power_levels: Number of quantised power levels.
        :param angle: Scan direction in degrees.
        :param scan_mode: A ScanMode (default ScanMode.SEGMENTED).
        :param dot_width_correction_mm: Shortens firing by this distance at each end of every run.
        :returns: A new Ops.
        :raises ValueError: If alpha holds fewer bytes than the gray image has pixels.
        :complexity: O(h * w + n * p) for an h x w image, n lines and p pixels per line.
        """
    def scanline_bbox(self) -> tuple[float, float, float, float] | None:
        """Compute the 2D bounding box of all ScanLine commands.

        Coordinates are visual: a rotary extra-axis value (A, B, C, U, then Y) replaces
        the Y of a command. A scan line spans from the previous MoveTo or ScanLine.

        :returns: None when there is no ScanLine, else (min_x, min_y, width, height).
        :complexity: O(n) in the number of commands.
        """
    def bake_visual_positions(self) -> Ops:
        """Bake visual positions into a new Ops.

        Every moving command whose extra axes hold a rotary value (A, B, C, U, then Y)
        gets that value as its Y; extra axes and states are kept.

        :returns: A new Ops; this one is unchanged.
        :complexity: O(n) in the number of commands.
        """
    def to_dict(self) -> dict[str, Any]:
        """Convert this Ops sequence into a JSON-ready dict.

        :returns: A dict with "commands" (one dict per command) and "last_move_to".
        :complexity: O(n) in the number of commands.
        """
    @classmethod
    def from_dict(cls, data: Mapping[str, Any]) -> Ops:
        """Create an Ops sequence from its dict form.

        :param data: A dict as written by to_dict.
        :returns: A new Ops.
        :raises KeyError: If a required key is missing.
        :raises ValueError: If a value names no known type, mode or axis.
        :raises TypeError: If a value has the wrong type.
        :complexity: O(n) in the number of commands.
        """
    def to_numpy_arrays(self) -> _OpsArrays:
        """Convert this Ops sequence into a dict of numpy arrays.

        Motion rows are stored in single precision; state commands and markers travel
        as JSON bytes.

        :returns: A dict of numpy arrays.
        :complexity: O(n) in the number of commands.
        """
    @classmethod
    def from_numpy_arrays(cls, arrays: _OpsArrays | dict[str, Any]) -> Ops:
        """Create an Ops sequence from its numpy-array form.

        :param arrays: A dict as written by to_numpy_arrays.
        :returns: A new Ops.
        :raises KeyError: If a required array is missing.
        :raises ValueError: If a type code names no command type.
        :complexity: O(n) in the number of commands.
        """
    def apply_multipass(self, passes: SupportsIndex, z_step_down: SupportsFloat) -> None:
        """Repeat the sequence in deeper passes.

        Pass i (from 0) is a copy of the whole sequence, markers and state commands
        included, moved down by i x |z_step_down|; a laser cutting through in several
        passes gives 0. The job's start and end markers are not repeated: the later
        passes go before the last job end (what follows it is not repeated), so the
        program the encoder writes ends once, after the last pass.

        :param passes: Total number of passes, the sequence itself being the first; an
            integer 0 to 2**32 - 1, where 0 and 1 leave the sequence unchanged.
        :param z_step_down: Depth in mm added per further pass, any finite value; its sign
            is ignored (always downward), 0 repeats the passes at the same depth.
        :raises ValueError: When the result would exceed the command limit.
        :complexity: O(n * passes)

        Example:

        >>> from tolvik.ops import Ops
        >>> o = Ops()
        >>> o.move_to(0, 0); o.line_to(10, 0)
        >>> o.apply_multipass(3, 0.5)
        >>> [o.endpoint(i)[2] for i in range(len(o))]
        [0.0, 0.0, -0.5, -0.5, -1.0, -1.0]
        """
    def apply_tab_gaps(self, clips: Sequence[tuple[float, float, float]]) -> None:
        """Cut a holding-tab gap at each clip of the vector-outline sections.

        Each clip goes to the outline subpath passing nearest to it (within twice
        its width); the cut is removed over ``width`` of path centred on the
        nearest point, wrapping over the seam of a closed subpath, and the path
        continues with a travel past the gap. An Ops without any section (as
        ``Ops.from_geometry`` makes) is one outline.

        :param clips: (x, y, width) triples in mm in the coordinates of the Ops: a point at
            or near the path and the length of path the tab keeps uncut. A width of 0 cuts
            nothing away; a negative or non-finite value leaves no tab.
        :raises TypeError: When clips is not a sequence of 3-tuples of numbers.
        :complexity: O(clips * n)

        Example:

        >>> from tolvik.ops import Ops
        >>> o = Ops()
        >>> o.set_power(0.8)
        >>> o.move_to(0, 0)
        >>> for x, y in [(40, 0), (40, 30), (0, 30), (0, 0)]:
        ...     o.line_to(x, y)
        >>> o.apply_tab_gaps([(20.0, 0.0, 2.0)])
        >>> o.cut_distance()
        138.0
        """
    def apply_tab_power(self, clips: Sequence[tuple[float, float, float]], tab_power: SupportsFloat, original_power: SupportsFloat) -> None:
        """Cut each clip's stretch of outline at a lowered power instead of a gap.

        The clips are taken as by ``apply_tab_gaps``; the path is not interrupted, a
        SetPower with the tab power starts each tab and one with the original power
        ends it.

        :param clips: (x, y, width) triples in mm in the coordinates of the Ops: a point at
            or near the path and the length of path cut at the tab power; a negative or
            non-finite value leaves no tab.
        :param tab_power: Absolute power inside a tab, a fraction 0.0 to 1.0 of full power.
        :param original_power: Power restored when a tab ends, a fraction 0.0 to 1.0.
        :raises TypeError: When an argument has the wrong type.
        :complexity: O(clips * n)

        Example:

        >>> from tolvik.ops import Ops
        >>> o = Ops()
        >>> o.set_power(0.8)
        >>> o.move_to(0, 0); o.line_to(40, 0)
        >>> o.apply_tab_power([(20.0, 0.0, 2.0)], 0.2, 0.8)
        >>> [o.power(i) for i in range(len(o)) if o.command_type(i).name == "SET_POWER"]
        [0.8, 0.2, 0.8]
        """
    def apply_transformers(self, transformers: Sequence[_TransformerSpec], progress_cb: Callable[[float, str], object] | None = None) -> None:
        """Apply transformer specs in phase order.

        :param transformers: Spec objects; equal phases keep their order.
        :param progress_cb: Called as progress_cb(fraction, name) before each transformer; its
            ``is_cancelled()`` is asked first. None for no reports.
        :raises TypeError: For an object that is no transformer spec.
        :raises RuntimeError: When cancelled; transformers already applied stay applied.
        :complexity: The sum of the transformers' costs.
        """
    def clip_at(self, x: SupportsFloat, y: SupportsFloat, width: SupportsFloat) -> bool:
        """Cut one gap of length width into the path nearest to (x, y).

        :param x: X of the point near which to cut.
        :param y: Y of the point near which to cut.
        :param width: Length of the gap along the path.
        :returns: True when a gap was cut, False when nothing changed (width of at
            most 1e-6 or not finite, a point farther than twice the width, no line to cut).
        :complexity: O(n)
        """
    def clip_ops_to_regions(self, regions: Sequence[PointsLike], tolerance: SupportsFloat = 0.3) -> None:
        """Keep the parts inside the regions, as the crop transform does.

        Arcs and Beziers wholly inside stay unchanged; the chains left by cutting
        are refitted by lines and arcs within tolerance.

        :param regions: Rings of (x, y) tuples; rings of fewer than three points are ignored.
        :param tolerance: Largest deviation of refitted curves.
        :complexity: O(n * edges)
        """
    def clip_rect(self, rect: tuple[float, float, float, float]) -> Ops:
        """Return the parts inside a rectangle as a new Ops.

        :param rect: (x_min, y_min, x_max, y_max).
        :returns: A new Ops; the receiver is unchanged.
        :complexity: O(n)
        """
    def clip_to_regions(self, regions: Sequence[PointsLike], tolerance: SupportsFloat = 0.3) -> None:
        """Keep only the parts of the moving commands inside the regions.

        :param regions: Rings of (x, y) tuples; rings of fewer than three points are ignored.
        :param tolerance: Has no effect.
        :complexity: O(n * edges)
        """
    def dump(self) -> None:
        """Print a human-readable dump of all commands.

        :complexity: O(n) time, O(n) space
        """
    def apply_lead_in_out(self, lead_in_mm: SupportsFloat, lead_out_mm: SupportsFloat) -> None:
        """Add zero-power lead-ins and lead-outs to the contours of vector sections.

        Each contour (a MoveTo and what follows it) gets a straight approach at power 0
        ending at its start and a straight run-out at power 0 from its end, along the
        path's tangent there, so that the cut proper runs at full speed. On a closed
        contour a lead that would start (or end) in the material, as the tangent of a
        hole does, comes in square to the contour from the scrap side instead: from
        outside an outline, from inside a hole (told apart by how the contours nest),
        clear of a part nested in that hole, slanting in where the square lead does not
        fit (a sharp corner), shortened to stay inside a small hole; a contour with no
        room for a lead on its scrap side (a hole narrower than the lead) gets none. A
        section of the contour assembler cut "inside" (every ring running against how
        it nests: outlines clockwise, holes counter-clockwise) has its scrap the other
        way round, inside the outlines and outside the holes. The pieces of a contour
        broken by tabs are one ring, and no lead runs where the path in a tab's gap
        may lie. An Ops without any section (as ``Ops.from_geometry`` makes) is one
        vector outline.

        :param lead_in_mm: Approach length in mm before each contour; 0, negative or NaN for none.
        :param lead_out_mm: Run-out length in mm after each contour; 0, negative or NaN for none.
        :complexity: O(n log n)

        Example:

        >>> from tolvik.ops import Ops
        >>> o = Ops()
        >>> o.set_power(0.8)
        >>> o.move_to(0, 0); o.line_to(10, 0)
        >>> o.apply_lead_in_out(2.0, 3.0)
        >>> [o.endpoint(i)[:2] for i in range(len(o)) if o.is_travel(i) or o.is_cutting(i)]
        [(-2.0, 0.0), (0.0, 0.0), (10.0, 0.0), (13.0, 0.0)]
        """
    def apply_overscan(self, distance_mm: SupportsFloat) -> None:
        """Lengthen every raster line of raster sections at both ends without burning.

        :param distance_mm: Length added at each end; <= 0 for none.
        :raises ValueError: When distance_mm is not finite.
        :complexity: O(n + bytes)
        """
    def apply_bidir_scan_offset(self, offset_mm: SupportsFloat) -> None:
        """Shift every right-to-left raster pass along X.

        :param offset_mm: X shift of the right-to-left passes; may be negative.
        :complexity: O(n)
        """
    def apply_drag_knife(self, offset_mm: SupportsFloat, swivel_angle_deg: SupportsFloat) -> None:
        """Rewrite the contours of vector sections into the pivot path of a drag knife.

        Each contour gets an arc-in that swings the blade round its start into the cut: half
        a circle for the first, and from the heading the last cut left (a lifted blade keeps
        it through the travel) for every later one; each
        cut shifted forward along its tangent by the offset, a swivel arc around each
        corner (the blade lifted by SetPower 0 around corners sharper than the swivel
        angle) and a half-circle arc-out. A Bézier (a quadratic one as its cubic) is shifted
        piece by piece, so that the pivot stays within 0.005 mm of its path; a cut without XY
        motion adds no corner; state commands between the moves stay in their places. An Ops
        without any section (as ``Ops.from_geometry`` makes) is one vector outline.

        :param offset_mm: Distance in mm from the blade tip to the pivot, typically 0.25 to 1;
            0, negative, NaN or infinite leaves the Ops unchanged.
        :param swivel_angle_deg: Largest direction change in degrees (0 to 180) swivelled with
            the blade down; sharper corners are swivelled lifted.
        :complexity: O(n)

        Example:

        >>> from tolvik.ops import Ops
        >>> o = Ops()
        >>> o.set_power(0.5)
        >>> o.move_to(0, 0); o.line_to(10, 0)
        >>> o.apply_drag_knife(1.0, 30.0)
        >>> [(o.command_type(i).name, o.endpoint(i)[:2]) for i in range(len(o)) if o.is_travel(i) or o.is_cutting(i)]
        [('MOVE_TO', (-1.0, 0.0)), ('ARC_TO', (1.0, 0.0)), ('LINE_TO', (11.0, 0.0)), ('ARC_TO', (9.0, 0.0))]
        """
    def apply_tangential_knife(self, angle_tolerance_deg: SupportsFloat, radius_tolerance_mm: SupportsFloat, safe_z: SupportsFloat) -> None:
        """Give the contours of vector sections the blade heading as an A axis.

        A accumulates the turns (a full circle turns it once round). A Bézier (a quadratic
        one as its cubic) along which the heading does not turn evenly is cut into pieces,
        each carrying the heading at its end, as a controller turns the axis evenly along a
        move; a cut without XY motion keeps the blade's heading; state commands between the
        moves stay in their places.

        :param angle_tolerance_deg: Largest heading change turned with the knife down.
        :param radius_tolerance_mm: Arcs of smaller radius are followed lifted.
        :param safe_z: Height the knife lifts to; when not finite, every turn is made in place.
        :complexity: O(n)
        """
    def smooth(self, amount: SupportsIndex, corner_angle_threshold: SupportsFloat) -> None:
        """Smooth the polyline subpaths with a Gaussian kernel, keeping sharp corners.

        :param amount: Smoothing strength (kernel size); 0 leaves the sequence unchanged.
        :param corner_angle_threshold: Corners with a smaller internal angle (degrees) stay sharp.
        :raises ValueError: When amount exceeds the smoother's limit.
        :complexity: O(points * amount)
        """
    def merge_overlapping_lines(self, tolerance: SupportsFloat) -> None:
        """Turn the stretches of straight lines that another collinear line already cuts into travel.

        :param tolerance: Largest distance at which two lines count as collinear, in mm.
        :raises ValueError: For a non-finite tolerance or coordinate, or when the search grid
            would exceed its cell limit.
        :complexity: O(n + cells + candidate pairs)
        """
    def optimize_travel(
        self,
        allow_flip: bool = True,
        preserve_first: bool = False,
        preserve_order: Sequence[str] | None = None,
        progress_cb: Callable[[float, str], object] | None = None,
    ) -> None:
        """Reorder the toolpath to shorten travel.

        Whole workpieces are reordered (and reversed when allowed) when the sequence
        holds two or more; otherwise subpaths within each run of equal auxiliary state.
        Every reordering keeps each contour after the contours it encloses (a hole, a
        part nested in a hole), so a part is never cut loose before its holes; a
        workpiece whose own contours nest is never reversed. Stopped through
        ``progress_cb`` or Ctrl-C before the ordering is done, the sequence keeps its order.

        :param allow_flip: Whether paths may be run backwards (True or False); one that comes
            back to its start (a closed or overcut ring) keeps its direction.
        :param preserve_first: Keep the first workpiece first (True or False); no effect
            without workpieces.
        :param preserve_order: Uids of workpieces that keep their positions, or None for none.
        :param progress_cb: Called as progress_cb(fraction, message) with a fraction 0.0 to 1.0;
            its ``is_cancelled()``, when it has one, is asked as the work goes on (every few
            thousand commands or items, and within each refinement pass). None for no reports.
        :complexity: O(n log n) ordering plus at most 10 quadratic refinement passes.

        Example:

        >>> from tolvik.ops import Ops
        >>> o = Ops()
        >>> for a, b in [((0, 0), (10, 0)), ((50, 0), (60, 0)), ((11, 0), (20, 0))]:
        ...     o.move_to(*a); o.line_to(*b)
        >>> o.optimize_travel()
        >>> [o.endpoint(i)[0] for i in range(len(o)) if o.command_type(i).name == "MOVE_TO"]
        [0.0, 11.0, 50.0]
        """
    def flip_ops(self) -> Ops:
        """Reverse the order of subpaths."""
    def get_frame(self, power: SupportsFloat | None = None, feed_rate: SupportsFloat | None = None) -> Ops:
        """Build the rectangle that frames the cutting moves.

        :param power: SetPower value in front of the frame, or None.
        :param feed_rate: SetFeedRate value in front of the frame, or None.
        :returns: A new Ops, empty when nothing cuts.
        :complexity: O(n)
        """
    def group_by_auxiliary_state(self) -> list[Ops]:
        """Group contiguous commands with the same auxiliary state into separate Ops sequences."""
    def linearize(self, idx: SupportsIndex, start_point: tuple[float, float, float]) -> Ops:
        """Expand one command into straight moves.

        :param idx: Command index.
        :param start_point: (x, y, z) where the command starts.
        :returns: A new Ops.
        :raises TypeError: For a state command or marker.
        :raises IndexError: When idx is out of range.
        :complexity: O(segments)
        """
    def linearize_all(self) -> None:
        """Replace every arc, Bezier and scan line by straight moves.

        :complexity: O(n + segments)
        """
    def linearize_arcs(self) -> None:
        """Replace every arc by straight moves.

        :complexity: O(n + segments)
        """
    def linearize_curves(self) -> None:
        """Replace every cubic and quadratic Bezier by straight moves.

        :complexity: O(n + segments)
        """
    def rotate(self, angle_deg: SupportsFloat, cx: SupportsFloat, cy: SupportsFloat) -> None:
        """Rotate about the Z axis through (cx, cy), counter-clockwise for positive angles.

        :param angle_deg: Angle in degrees.
        :param cx: Pivot x.
        :param cy: Pivot y.
        :complexity: O(n)
        """
    def scale(self, sx: SupportsFloat, sy: SupportsFloat, sz: SupportsFloat = 1.0) -> None:
        """Scale every command about the origin.

        :param sx: Factor in x.
        :param sy: Factor in y.
        :param sz: Factor in z.
        :complexity: O(n)
        """
    def split_at(self, command_type: types.CommandType) -> list[Ops]:
        """Split at paired start and end markers of one kind.

        :param command_type: LAYER_START, WORKPIECE_START, OPS_SECTION_START or JOB_START.
        :returns: A list of new Ops that concatenate to this one.
        :raises ValueError: For any other command type.
        :complexity: O(n)
        """
    def split_into_subpaths(self) -> list[Ops]:
        """Split into one Ops per subpath.

        :returns: A list of new Ops.
        :complexity: O(n)
        """
    def subtract_regions(self, regions: Sequence[PointsLike]) -> None:
        """Remove the parts of the moving commands inside the regions.

        :param regions: Rings of (x, y) tuples.
        :complexity: O(n * edges)
        """
    def sub_ops(self, indices: Sequence[int]) -> Ops:
        """Copy the commands at the given indices, in that order.

        :param indices: Command indices; repeats allowed.
        :returns: A new Ops.
        :raises IndexError: When an index is out of range.
        :complexity: O(k)
        """
    def transform(self, matrix: TransformMatrix) -> None:
        """Apply an affine matrix to every command.

        :param matrix: A Matrix or a 4x4 list of lists (column-vector convention).
        :raises TypeError: When matrix is neither.
        :raises ValueError: When the list is not 4x4.
        :complexity: O(n)
        """
    def translate(self, dx: SupportsFloat, dy: SupportsFloat, dz: SupportsFloat = 0.0) -> None:
        """Move every command by (dx, dy, dz).

        :complexity: O(n)
        """
    def transform_moving(
        self,
        on_endpoint: Callable[[list[float], dict[axis.Axis, float]], object],
        on_aux_point: Callable[[list[float]], object] | None = None,
    ) -> None:
        """Edit every moving command through Python callbacks.

        For each ``MoveTo``, ``LineTo``, ``ArcTo``, ``BezierTo``,
        ``QuadraticBezierTo`` and ``ScanLine``, in order, ``on_endpoint`` is called
        with the end point as a new list [x, y, z] and the extra-axis values as a
        new dict {Axis: float}; whatever it leaves in them is written back (the
        first three numbers of the list; an emptied dict removes the extra axes).
        ``on_aux_point`` then gets each Bezier control point as [x, y, z] and an
        arc's centre offset as [i, j], and its edits are written back. Arc
        directions and the last move-to point are left as they are.

        :param on_endpoint: Called as on_endpoint(endpoint, extra_axes); result ignored.
        :param on_aux_point: Called as on_aux_point(point), or None.
        :raises TypeError: When a list holds a non-number after the call.
        :raises ValueError: When a callback leaves too few numbers in a list.
        :raises RuntimeError: When a callback uses this Ops.
        :complexity: O(n) callback calls
        """
    def transform_layers(self, callback: Callable[[str, Ops], object]) -> None:
        """Edit each layer through a Python callback.

        For each layer (from a ``LayerStart`` to its ``LayerEnd``, or to the end
        of the sequence), ``callback`` is called with the layer's uid and a new
        Ops holding a copy of the layer; the layer is then replaced by what that
        Ops holds after the call. Layer markers inside a layer belong to it.

        :param callback: Called as callback(layer_uid, layer_ops); result ignored.
        :raises RuntimeError: When the callback uses this Ops.
        :complexity: O(n) plus the callbacks' work
        """
    def translate_layers(
        self, default_offset: tuple[float, float, float], layer_offsets: dict[str, tuple[float, float, float]] | None = None
    ) -> None:
        """Subtract a per-layer offset from the moving commands of each layer.

        :param default_offset: (x, y, z) outside layers and for layers not listed.
        :param layer_offsets: Dict from layer uid to (x, y, z), or None.
        :complexity: O(n)
        """
    def to_gcode(self, dialect: GcodeDialectSpec, context_dict: dict[str, Any]) -> _GcodeText:
        """Encode this Ops sequence into G-code text.

        The encode context says what the job and the machine are. Every key is optional:

        - ``heads``: list of laser heads, each ``{"uid": str, "tool_number": int, "max_power": float}``;
          ``max_power`` is the S value of full power (power 0.5 on a 1000 head writes S500).
        - ``default_head_uid``: the head in force until a SetHead; without a listed head every S
          word and ``{power}`` is 0 (and a warning says so).
        - ``unit_scale``: factor on coordinates, offsets and F words, a positive finite number
          (default 1 writes mm; 1/25.4 writes inches); S, extra axes and dwells are not scaled.
        - ``gcode_precision``: decimals, 0-255 (default 3; the larger of this and the dialect's).
        - ``max_travel_speed``: upper limit of rapid rates in mm/min (default 0, which clamps every
          rapid rate to 0; it shows only with the dialect's ``can_g0_with_speed``).
        - ``has_z_axis``: False writes no Z word (default True).
        - ``active_wcs``, ``layer_wcs`` (layer uid to line): work-coordinate lines written with the
          dialect's ``inject_wcs_after_preamble``.
        - ``macros``: ``{"layer_start", "layer_end", "workpiece_start", "workpiece_end": {"name": str,
          "code": [str], "enabled": bool} or None, "all_macros": {name: macro}}``.
        - ``path_vars``, ``layer_path_vars``, ``workpiece_path_vars``: texts for path placeholders
          such as ``{machine.name}`` in preamble, postscript and macro lines. They are data (a layer
          name read from a drawing): written with control characters as blanks, and inside a
          parenthesised comment with ``(`` and ``)`` as ``[`` and ``]``, so that none ends its line
          or comment. A host's own line holding line feeds counts as that many lines in the maps.

        An arc whose radius as written is under 0.002 mm, or a short arc whose ends round to one
        point (a controller would read a full circle), is written as the line to its end.

        A job the program would not run as asked warns (``UserWarning``, through ``warnings``):
        a positive power with no head to scale it, an empty ``laser_on`` or ``spindle_on_cw``
        template while the job switches the laser or spindle on, and a cutting move with no
        positive feed rate in force. Each warning says what to add.

        :param dialect: The GcodeDialectSpec whose templates spell the lines.
        :param context_dict: The encode context as a dict with the keys above; it is turned into
            JSON with json.dumps and read as the encode context.
        :returns: A dict with "text" (str), "op_to_machine_code" (bytearray, 8 bytes per command:
            start and count as 32-bit little-endian integers) and "machine_code_to_op" (bytearray,
            4 bytes per line: the command index as a signed 32-bit little-endian integer, -1 for none).
        :raises ValueError: When the context cannot be read as an encode context; when ``unit_scale``
            is not a positive finite number (naming the key); when a command has a coordinate that
            is NaN or infinite, a power outside 0-1 or not finite, a negative feed rate, or a dwell
            that is negative or not finite (the message names the command's index); when a head's
            ``max_power`` is negative, or, with ``can_g0_with_speed``, a rapid rate or
            ``max_travel_speed`` is negative; when one macro expands to more than a million lines.

        Example:

        >>> from tolvik.ops import Ops
        >>> from tolvik.ops.convert import GcodeDialectSpec
        >>> ops = Ops()
        >>> ops.set_power(0.5)
        >>> ops.set_feed_rate(1000)
        >>> ops.move_to(0, 0)
        >>> ops.line_to(10, 5)
        >>> laser = {"heads": [{"uid": "laser", "tool_number": 0, "max_power": 1000}],
        ...          "default_head_uid": "laser", "has_z_axis": False}
        >>> print(ops.to_gcode(GcodeDialectSpec(), laser)["text"], end="")
        G0 X0 Y0
        M4 S500
        G1 F1000
        G1 X10 Y5 F1000 S500
        """
    def compile_scene_3d(
        self, world_to_visual: Sequence[Sequence[float]], layer_configs: dict[str, _LayerConfig]
    ) -> CompiledScene3D:
        """Compile this Ops into GPU-ready 3D scene data.

        :param world_to_visual: 4x4 transform matrix as a list of lists.
        :param layer_configs: dict mapping layer UID to a dict with the keys "rotary_enabled",
            "rotary_diameter", "axis_position" and "reverse".
        :returns: A CompiledScene3D.
        :raises TypeError: When ``layer_configs`` is no dict, or a key no str or a value no dict.
        :raises ValueError: When a rotary layer holds a non-finite coordinate or would be subdivided
            beyond the output vertex cap.
        :complexity: O(n) in the commands and drawn segments.
        """

class CommandInfo:
    """Detailed information about a single command in an Ops sequence.

    Returned by ``Ops.inspect``; every field that the command's kind does not
    set is None.
    """
    @property
    def type_(self) -> CommandType:
        """The command type."""
    @property
    def end(self) -> Point3D | None:
        """End point (x, y, z) of a moving command."""
    @property
    def extra_axes(self) -> dict[Axis, float] | None:
        """Extra-axis values {Axis: float}."""
    @property
    def state(self) -> State | None:
        """Attached ``State`` of a moving command."""
    @property
    def center_offset(self) -> tuple[float, float] | None:
        """Arc centre offset (i, j) from the start point."""
    @property
    def clockwise(self) -> bool | None:
        """Arc direction."""
    @property
    def control1(self) -> Point3D | None:
        """First control point of a cubic bezier."""
    @property
    def control2(self) -> Point3D | None:
        """Second control point of a cubic bezier."""
    @property
    def control(self) -> Point3D | None:
        """Control point of a quadratic bezier."""
    @property
    def power_values(self) -> bytes | None:
        """Scan-line power bytes."""
    @property
    def power(self) -> float | None:
        """SetPower value."""
    @property
    def feed_rate(self) -> int | None:
        """SetFeedRate value in mm/min."""
    @property
    def rapid_rate(self) -> int | None:
        """SetRapidRate value in mm/min."""
    @property
    def frequency(self) -> int | None:
        """SetFrequency value in Hz."""
    @property
    def pulse_width(self) -> float | None:
        """SetPulseWidth value in microseconds."""
    @property
    def head_uid(self) -> str | None:
        """SetHead UID."""
    @property
    def spindle_rpm(self) -> int | None:
        """SetSpindleRpm value."""
    @property
    def coolant(self) -> CoolantMode | None:
        """SetCoolant mode."""
    @property
    def air_assist(self) -> AirAssistMode | None:
        """SetAirAssist mode."""
    @property
    def head_coolant(self) -> HeadCoolantMode | None:
        """SetHeadCoolant mode."""
    @property
    def power_mode(self) -> PowerMode | None:
        """SetPowerMode mode."""
    @property
    def duration_ms(self) -> float | None:
        """Dwell duration in milliseconds."""
    @property
    def layer_uid(self) -> str | None:
        """Layer marker UID."""
    @property
    def workpiece_uid(self) -> str | None:
        """Workpiece (or section start) UID."""
    @property
    def section_type(self) -> SectionType | None:
        """Section marker type."""
    def __eq__(self, arg: object, /) -> bool: ...
    def __ne__(self, arg: object, /) -> bool: ...
    __hash__: None  # type: ignore[assignment]

class OpsSection:
    """A section of operations parsed into marker and content index groups.

    Produced by ``Ops.sections``.
    """
    @property
    def section_type(self) -> SectionType | None:
        """The type of this section (VectorOutline or RasterFill), if any."""
    @property
    def raster_mode(self) -> RasterMode | None:
        """The raster mode of this section, if any."""
    @property
    def marker_indices(self) -> list[int]:
        """Indices of the section-marker commands (start/end) for this section."""
    @property
    def content_indices(self) -> list[int]:
        """Indices of the content commands belonging to this section."""
    def content(self, ops: Ops) -> Ops:
        """Extract the content commands of this section as a new Ops.

        :param ops: The ``Ops`` the section came from.
        :returns: A new ``Ops``.
        :complexity: O(n) time, O(n) space
        """
    def state_blocks(self, ops: Ops) -> list[StateBlock]:
        """Return the state blocks of this section.

        :param ops: The ``Ops`` the section came from.
        :returns: List of ``StateBlock``.
        :raises RuntimeError: On bad block nesting.
        :complexity: O(n) time, O(n) space
        """
    def state_block_content(self, ops: Ops, block: StateBlock) -> Ops:
        """Extract the content commands of a state block as a new Ops.

        :param ops: The source ``Ops``.
        :param block: The ``StateBlock``.
        :returns: A new ``Ops``.
        :complexity: O(n) time, O(n) space
        """
    def state_blocks_by_name(self, ops: Ops, pattern: str) -> list[StateBlock]:
        """Return the state blocks of this section whose name matches.

        :param ops: The source ``Ops``.
        :param pattern: Exact name, or a prefix followed by ``*``.
        :returns: List of ``StateBlock``.
        :raises RuntimeError: On bad block nesting.
        :complexity: O(n) time, O(n) space
        """
    def __repr__(self) -> str: ...

class OpsSectionRange:
    """A section of operations as complete marker and content index lists.

    Produced by ``Ops.section_ranges``.
    """
    @property
    def section_type(self) -> SectionType | None:
        """The type of this section (VectorOutline or RasterFill), if any."""
    @property
    def raster_mode(self) -> RasterMode | None:
        """The raster mode of this section, if any."""
    @property
    def marker_indices(self) -> list[int]:
        """Indices of the section-marker commands (start/end) for this section."""
    @property
    def content_indices(self) -> list[int]:
        """Indices of the content commands belonging to this section."""
    def content(self, ops: Ops) -> Ops:
        """Extract the content commands of this section as a new Ops.

        :param ops: The ``Ops`` the section came from.
        :returns: A new ``Ops``.
        :complexity: O(n) time, O(n) space
        """
    def __repr__(self) -> str: ...

class VertexGroup:
    """One rendering group, flat or rotary, with all vertex and overlay buffers.

    Vertex and attribute arrays are held as CompressedArray to save memory between
    compilation and GPU upload; command offsets stay plain numpy arrays because
    they are small and read often during playback.
    """
    @property
    def is_rotary(self) -> bool:
        """The group holds rotary layers (cylinder coordinates)."""
    @property
    def powered_verts(self) -> CompressedArray:
        """Segments cut with power > 0: float32, 3 values per vertex."""
    @property
    def powered_attrib(self) -> CompressedArray:
        """Per powered vertex: power, laser index, 0.0, 1.0 (float32, 4 values per vertex)."""
    @property
    def travel_verts(self) -> CompressedArray:
        """Travel segments: float32, 3 values per vertex."""
    @property
    def zero_power_verts(self) -> CompressedArray:
        """Cuts at power 0 or less and the zero-power runs of scan lines: float32, 3 values per vertex."""
    @property
    def powered_cmd_offsets(self) -> npt.NDArray[np.int32]:
        """Entry i + 1: the powered vertices emitted by commands 0..i (commands + 1 entries)."""
    @property
    def travel_cmd_offsets(self) -> npt.NDArray[np.int32]:
        """The same for travel vertices."""
    @property
    def overlay_positions(self) -> CompressedArray:
        """The non-zero runs of scan lines: float32, 3 values per vertex."""
    @property
    def overlay_attrib(self) -> CompressedArray:
        """Per overlay vertex: power byte / 255, laser index, 0.0, 1.0 (float32, 4 values per vertex)."""
    @property
    def overlay_cmd_offsets(self) -> npt.NDArray[np.int32]:
        """The same for overlay vertices."""

class LayerInfo:
    """One layer's metadata from compilation."""
    @property
    def scanline_laser(self) -> str:
        """The head uid current at the layer's first scan line; empty when none."""
    @property
    def cmd_start(self) -> int:
        """Index of the command after the layer's LayerStart."""
    @property
    def cmd_end(self) -> int:
        """Index of the layer's LayerEnd."""
    @property
    def diameter(self) -> float:
        """The configured rotary diameter (0 without config)."""
    @property
    def activation_cmd_idx(self) -> int:
        """Index of the layer's LayerEnd (the same value as ``cmd_end``)."""
    @property
    def axis_position(self) -> float: ...
    @property
    def is_rotary(self) -> bool: ...
    @property
    def has_scanlines(self) -> bool: ...
    @property
    def reverse(self) -> bool: ...

class CompiledScene3D:
    """Top-level output of :meth:`Ops.compile_scene_3d`."""
    @property
    def groups(self) -> list[VertexGroup]:
        """At most two groups: the flat one first, then the rotary one."""
    @property
    def layer_infos(self) -> list[LayerInfo]:
        """One per LayerStart..LayerEnd pair, in the order of the LayerEnd commands."""
    @property
    def laser_uid_order(self) -> list[str]:
        """The distinct head uids of SetHead commands, in order of first appearance."""

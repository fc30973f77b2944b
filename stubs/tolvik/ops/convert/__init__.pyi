from collections.abc import Callable, Sequence

from typing_extensions import TypeAlias

from tolvik.ops import Ops

from . import view as view
from typing import SupportsFloat, SupportsIndex

__all__ = [
    "EncodeOutput",
    "GcodeDialectSpec",
    "Encoder",
    "GcodeSpec",
    "VertexSpec",
    "SceneSpec",
    "LayerConfig",
    "TextureSpec",
    "ViewSpec",
    "PythonEncoder",
    "view",
]

class EncodeOutput:
    """Non-Ops artifact produced by an Encode stage."""

    @staticmethod
    def MachineCode(
        text: str,
        op_to_machine_code: bytearray | Sequence[tuple[int, int]],
        machine_code_to_op: bytearray | Sequence[int],
    ) -> EncodeOutput:
        """A MachineCode output from the text and its two line maps.

        :param text: The machine code.
        :param op_to_machine_code: 8 bytes per command (start, count: u32 little-endian), or (start, count) pairs.
        :param machine_code_to_op: 4 bytes per line (i32 little-endian), or integers; negatives mean no command.
        :returns: A new MachineCode output.
        :raises TypeError: When ``text`` is not a str.
        :raises ValueError: "op_to_machine_code bytearray length must be a multiple of 8" or
            "machine_code_to_op bytearray length must be a multiple of 4".
        """
    @property
    def variant(self) -> str:
        """"MachineCode", "VertexArrays", "Texture", "View" or "Scene"."""
    @property
    def text(self) -> str | None:
        """The machine code of a MachineCode output."""
    @property
    def op_to_machine_code(self) -> bytearray | None:
        """8 bytes per command: start and count, 32-bit little-endian."""
    @property
    def machine_code_to_op(self) -> bytearray | None:
        """4 bytes per line: the command index, signed 32-bit little-endian, -1 for none."""
    @property
    def repr(self) -> str | None:
        """The summary of a VertexArrays or Scene output."""
    @property
    def power_texture(self) -> bytes | None:
        """The row-major power bytes of a Texture output."""
    @property
    def width_px(self) -> int | None: ...
    @property
    def height_px(self) -> int | None: ...
    def __repr__(self) -> str: ...

class GcodeDialectSpec:
    """Typed wrapper of the G-code dialect record: built with keyword arguments and handed to the
    encoder directly, without being serialised first.

    Templates are rendered with named placeholders, ``{name}`` or ``{name:.Nf}`` (N decimals) or
    ``{name:d}`` (an integer); a placeholder the encoder does not set is written as it stands. The
    placeholders each template may use:

    - move lines (``travel_move``, ``linear_move``, ``arc_cw``, ``arc_ccw``, ``bezier_cubic``):
      ``{x}``, ``{y}``, ``{z}`` (scaled numbers), ``{x_cmd}``, ``{y_cmd}``, ``{z_cmd}`` (" X10" or
      empty when unchanged), ``{extra_cmd}`` (" A90" words of extra axes), ``{f_command}``
      (" F1000" or empty), ``{s_command}`` (" S500" or empty), on cuts ``{power}`` (the S value);
      arcs add ``{i}``, ``{j}`` (centre offset from the start); cubic curves add ``{i}``, ``{j}``
      (first control point minus the start) and ``{p}``, ``{q}`` (second control point minus the end);
    - ``laser_on``, ``focus_laser_on``: ``{power}``, the power fraction times the head's max_power;
    - ``set_speed``: ``{speed}`` in mm/min times the unit scale;
    - ``tool_change``: ``{tool_number}`` of the head;
    - ``spindle_on_cw``: ``{rpm}``;
    - ``dwell``: ``{seconds}`` and ``{milliseconds}``;
    - ``preamble``, ``postscript`` and macro lines: only path placeholders such as
      ``{machine.name}`` from the encode context's path variables.

    ``laser_off``, ``spindle_off``, ``coolant_*`` and ``air_assist_*`` are copied verbatim.

    Example:

    >>> from tolvik.ops import Ops
    >>> from tolvik.ops.convert import GcodeDialectSpec
    >>> grbl = GcodeDialectSpec(laser_on="M4 S{power:.0f}", preamble=["G21", "G90"], postscript=["M2"],
    ...                         modal_feedrate=True)
    >>> ops = Ops()
    >>> ops.job_start()
    >>> ops.set_power(0.25)
    >>> ops.set_feed_rate(600)
    >>> ops.line_to(5, 0)
    >>> ops.line_to(5, 5)
    >>> ops.job_end()
    >>> context = {"heads": [{"uid": "l", "tool_number": 0, "max_power": 1000}], "default_head_uid": "l",
    ...            "has_z_axis": False}
    >>> print(ops.to_gcode(grbl, context)["text"], end="")
    G21
    G90
    M4 S250
    G1 F600
    G1 X5 Y0 F600 S250
    G1 Y5 S250
    M5
    M2
    """

    def __init__(
        self,
        laser_on: str = 'M4 S{power:.0f}',
        laser_off: str = 'M5',
        tool_change: str = 'T{tool_number}',
        set_speed: str = 'G1 F{speed:.0f}',
        travel_move: str = 'G0{x_cmd}{y_cmd}{z_cmd}{extra_cmd}{f_command}{s_command}',
        linear_move: str = 'G1{x_cmd}{y_cmd}{z_cmd}{extra_cmd}{f_command}{s_command}',
        arc_cw: str = 'G2{x_cmd}{y_cmd}{z_cmd} I{i} J{j}{extra_cmd}{f_command}{s_command}',
        arc_ccw: str = 'G3{x_cmd}{y_cmd}{z_cmd} I{i} J{j}{extra_cmd}{f_command}{s_command}',
        air_assist_on: str = 'M8',
        air_assist_off: str = 'M9',
        bezier_cubic: str = '',
        spindle_on_cw: str = 'M3 S{rpm}',
        spindle_on_ccw: str = 'M4 S{rpm}',
        spindle_off: str = 'M5',
        coolant_flood: str = 'M8',
        coolant_mist: str = 'M7',
        coolant_off: str = 'M9',
        dwell: str = 'G4 P{seconds:.3f}',
        preamble: Sequence[str] = ['G90'],
        postscript: Sequence[str] = ['M30'],
        inject_wcs_after_preamble: bool = False,
        can_g0_with_speed: bool = False,
        omit_unchanged_coords: bool = True,
        continuous_laser_mode: bool = False,
        modal_feedrate: bool = False,
        gcode_precision: int = 3,
        focus_laser_on: str = '',
    ) -> None:
        """Build a dialect; every parameter is optional and takes the default shown.

        :param laser_on: Template written when the laser switches on or changes power while on;
            placeholder ``{power}`` (the S value). Empty writes no laser-on line (and warns).
        :param laser_off: Line copied verbatim when the laser switches off (travel, power 0, job end);
            never in continuous laser mode.
        :param tool_change: Template written when a listed head becomes active; ``{tool_number}``.
        :param set_speed: Template written before a cut whose feed differs from the last one written;
            ``{speed}`` in mm/min (times the unit scale). Empty writes no speed lines.
        :param travel_move: Template of every travel; the move placeholders (class docstring).
        :param linear_move: Template of every straight cut, also of linearised curves and scan lines.
        :param arc_cw: Template of clockwise arcs; the move placeholders with ``{i}``, ``{j}``.
        :param arc_ccw: Template of counter-clockwise arcs; the move placeholders with ``{i}``, ``{j}``.
        :param air_assist_on: Line copied verbatim when air assist switches on.
        :param air_assist_off: Line copied verbatim when air assist switches off, and at job end.
        :param bezier_cubic: Template of cubic curves with ``{i}``, ``{j}``, ``{p}``, ``{q}``; empty
            (the default) writes curves as ``linear_move`` lines, their extra axes (a tangential
            knife's A) stepped along the curve from the value before it.
        :param spindle_on_cw: Template written when the spindle speed is set non-zero; ``{rpm}``.
            Empty writes no spindle-on line (and warns).
        :param spindle_on_ccw: Carried, never written by the encoder.
        :param spindle_off: Line copied verbatim when the spindle stops or changes speed, and at job end.
        :param coolant_flood: Line copied verbatim when the coolant changes to flood.
        :param coolant_mist: Line copied verbatim when the coolant changes to mist.
        :param coolant_off: Line copied verbatim when the coolant changes to off, and at job end.
        :param dwell: Template of every dwell; ``{seconds}`` and ``{milliseconds}``. Empty writes none.
        :param preamble: Lines written at the job-start marker, path placeholders resolved; a
            sequence of str (a single str is refused).
        :param postscript: Lines written at the job-end marker, likewise.
        :param inject_wcs_after_preamble: True writes the context's ``active_wcs`` after the
            preamble and a layer's ``layer_wcs`` line at its start.
        :param can_g0_with_speed: True gives travel lines the rapid rate in ``{f_command}``.
        :param omit_unchanged_coords: True leaves out coordinate words that did not change.
        :param continuous_laser_mode: True switches the laser on at the first cut even without a
            power and keeps it on across travel (travel lines carry S0, no ``laser_off``).
        :param modal_feedrate: True writes the F word only when the feed changes.
        :param gcode_precision: Decimals of coordinates, offsets, F and S words, 0-255; the larger
            of this and the encode context's applies.
        :param focus_laser_on: Template used instead of ``laser_on`` while the power mode is
            CONSTANT, when not empty; ``{power}``.
        :raises TypeError: For a parameter of the wrong type (a flag given as 1, a str preamble).
        :raises OverflowError: "out of range integral type conversion attempted" for a precision outside 0-255.
        """
    def __repr__(self) -> str: ...

class Encoder:
    """Python-visible wrapper around an encoder spec.

    Any object is stored; it is checked when a pipeline stage is built from it.
    """

    def __init__(self, spec: _EncoderSpec) -> None: ...
    @property
    def spec(self) -> _EncoderSpec: ...
    def __repr__(self) -> str: ...

class GcodeSpec:
    """Parameters for the G-code encoder."""

    def __init__(self, dialect: GcodeDialectSpec, context_json: str) -> None:
        """:raises TypeError: When ``dialect`` is no GcodeDialectSpec or ``context_json`` no str."""
    @property
    def dialect(self) -> GcodeDialectSpec: ...
    @property
    def context_json(self) -> str: ...

_Colour = Sequence[int]

class VertexSpec:
    """Parameters for the vertex-array encoder."""

    def __init__(self) -> None: ...
    @property
    def _tag(self) -> bool:
        """Always True."""
    def __eq__(self, arg: object, /) -> bool: ...
    def __ne__(self, arg: object, /) -> bool: ...

class SceneSpec:
    """Parameters for the 3D scene encoder."""

    def __init__(
        self, world_to_visual: Sequence[Sequence[float]], layer_configs: dict[str, LayerConfig]
    ) -> None:
        """:param world_to_visual: 4x4 matrix, row by row; extra rows and columns are ignored,
            missing entries are 0.
        :param layer_configs: dict from layer uid to LayerConfig; each value is copied.
        :raises TypeError: When ``world_to_visual`` is no sequence of sequences of numbers,
            ``layer_configs`` no dict, a key no str or a value no LayerConfig.
        """
    @property
    def world_to_visual(self) -> list[list[float]]: ...
    @property
    def layer_configs(self) -> list[tuple[str, LayerConfig]]:
        """The (uid, LayerConfig) pairs in the order of the dict given."""
    def __eq__(self, arg: object, /) -> bool: ...
    def __ne__(self, arg: object, /) -> bool: ...

class LayerConfig:
    """Per-layer rendering configuration for the scene encoder."""

    def __init__(
        self,
        rotary_enabled: bool = False,
        rotary_diameter: SupportsFloat = 0.0,
        axis_position: SupportsFloat = 0.0,
        reverse: bool = False,
    ) -> None: ...
    @property
    def rotary_enabled(self) -> bool: ...
    @property
    def rotary_diameter(self) -> float: ...
    @property
    def axis_position(self) -> float: ...
    @property
    def reverse(self) -> bool: ...
    def __eq__(self, arg: object, /) -> bool: ...
    def __ne__(self, arg: object, /) -> bool: ...

class TextureSpec:
    """Parameters for the texture encoder."""

    def __init__(
        self, width_px: SupportsIndex, height_px: SupportsIndex, px_per_mm: tuple[float, float], origin_mm: tuple[float, float]
    ) -> None:
        """:param width_px: Texture width (unsigned 32-bit).
        :param height_px: Texture height (unsigned 32-bit).
        :param px_per_mm: (x, y) texels per millimetre.
        :param origin_mm: (x, y) millimetre position of the texture's bottom-left corner.
        :raises TypeError: For a value of the wrong type, naming the parameter.
        """
    @property
    def width_px(self) -> int: ...
    @property
    def height_px(self) -> int: ...
    @property
    def px_per_mm(self) -> tuple[float, float]: ...
    @property
    def origin_mm(self) -> tuple[float, float]: ...
    def __eq__(self, arg: object, /) -> bool: ...
    def __ne__(self, arg: object, /) -> bool: ...

class ViewSpec:
    """Parameters for the view encoder."""

    def __init__(
        self,
        pixels_per_mm: tuple[float, float],
        render_bbox: tuple[float, float, float, float],
        cut_color: _Colour,
        travel_color: _Colour,
        zero_power_color: _Colour,
        cut_lut: Sequence[_Colour],
        engrave_lut: Sequence[_Colour],
        show_travel_moves: bool = True,
        max_dimension_px: SupportsIndex = 8192,
        max_total_pixels: SupportsIndex = 67108864,
    ) -> None:
        """Colours are 4 bytes (blue, green, red, alpha), premultiplied.

        :param pixels_per_mm: (x, y) resolution requested by render_ops.
        :param render_bbox: (min_x, min_y, max_x, max_y) in mm drawn by render_ops.
        :param cut_lut: 256 colours of cut strokes by power level.
        :param engrave_lut: 256 colours of scan-line texels by power byte.
        :param max_total_pixels: Cap on width x height; 67108864 (8192 x 8192) by default.
        :raises TypeError: "argument '{}': {}" for a value of the wrong type.
        :raises ValueError: "expected a sequence of length 4 (got {})" for a colour of another length,
            "cut_lut must have exactly 256 entries" or "engrave_lut must have exactly 256 entries".
        """
    @property
    def pixels_per_mm(self) -> tuple[float, float]: ...
    @property
    def render_bbox(self) -> tuple[float, float, float, float]: ...
    @property
    def cut_color(self) -> bytes: ...
    @property
    def travel_color(self) -> bytes: ...
    @property
    def zero_power_color(self) -> bytes: ...
    @property
    def cut_lut(self) -> list[bytes]: ...
    @property
    def engrave_lut(self) -> list[bytes]: ...
    @property
    def show_travel_moves(self) -> bool: ...
    @property
    def max_dimension_px(self) -> int: ...
    @property
    def max_total_pixels(self) -> int: ...
    def __repr__(self) -> str: ...

class PythonEncoder:
    """Wraps a Python callable taking an Ops and returning an EncodeOutput, so that encoders written
    in Python run through the same encoder stage as the built-in ones; the callable runs with the
    interpreter lock held on a worker thread.
    """

    def __init__(self, callable: Callable[[Ops], EncodeOutput], name: str) -> None:
        """:raises TypeError: When ``name`` is not a str."""
    @property
    def callable(self) -> Callable[[Ops], EncodeOutput]: ...
    @property
    def name(self) -> str: ...
    def __repr__(self) -> str: ...

# The spec objects an Encoder wraps.
_EncoderSpec: TypeAlias = GcodeSpec | VertexSpec | SceneSpec | TextureSpec | ViewSpec | PythonEncoder

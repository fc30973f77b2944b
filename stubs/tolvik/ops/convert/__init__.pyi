from collections.abc import Callable, Sequence
from typing import Any

from tolvik.ops import Ops

from . import view as view

__all__ = ["EncodeOutput", "GcodeDialectSpec", "Encoder", "GcodeSpec", "PythonEncoder"]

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
    """

    def __init__(
        self,
        laser_on: str = ...,
        laser_off: str = ...,
        tool_change: str = ...,
        set_speed: str = ...,
        travel_move: str = ...,
        linear_move: str = ...,
        arc_cw: str = ...,
        arc_ccw: str = ...,
        air_assist_on: str = ...,
        air_assist_off: str = ...,
        bezier_cubic: str = ...,
        spindle_on_cw: str = ...,
        spindle_on_ccw: str = ...,
        spindle_off: str = ...,
        coolant_flood: str = ...,
        coolant_mist: str = ...,
        coolant_off: str = ...,
        dwell: str = ...,
        preamble: Sequence[str] = ...,
        postscript: Sequence[str] = ...,
        inject_wcs_after_preamble: bool = False,
        can_g0_with_speed: bool = False,
        omit_unchanged_coords: bool = True,
        continuous_laser_mode: bool = False,
        modal_feedrate: bool = False,
        gcode_precision: int = 3,
        focus_laser_on: str = ...,
    ) -> None:
        """:raises TypeError: For a parameter of the wrong type (a flag given as 1, a str preamble).
        :raises OverflowError: "out of range integral type conversion attempted" for a precision outside 0-255.
        """
    def __repr__(self) -> str: ...

class Encoder:
    """Python-visible wrapper around an encoder spec.

    Any object is stored; it is checked when a pipeline stage is built from it.
    """

    def __init__(self, spec: object) -> None: ...
    @property
    def spec(self) -> object: ...
    def __repr__(self) -> str: ...

class GcodeSpec:
    """Parameters for the G-code encoder."""

    def __init__(self, dialect: GcodeDialectSpec, context_json: str) -> None:
        """:raises TypeError: When ``dialect`` is no GcodeDialectSpec or ``context_json`` no str."""
    @property
    def dialect(self) -> GcodeDialectSpec: ...
    @property
    def context_json(self) -> str: ...

class PythonEncoder:
    """Wraps a Python callable taking an Ops and returning an EncodeOutput, so that encoders written
    in Python run through the same encoder stage as the built-in ones; the callable runs with the
    interpreter lock held on a worker thread.
    """

    def __init__(self, callable: Callable[[Ops], EncodeOutput] | Any, name: str) -> None:
        """:raises TypeError: When ``name`` is not a str."""
    @property
    def callable(self) -> Any: ...
    @property
    def name(self) -> str: ...
    def __repr__(self) -> str: ...

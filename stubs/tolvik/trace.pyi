"""Binary trace-file reader and the shared move-type classification.

MoveKind: standard move-type classification shared by all operations.
TraceFile: reads a trace file with span and event access.
Span: one span record from a trace file.
Event: one event record from a trace file.
ToolSnapshot: a tool position and heading snapshot.
ProgressSnapshot: a step progress snapshot.
"""

from typing import Any
from typing import SupportsIndex

class Event:
    """One trace event (init / move / resume / exit)."""
    @property
    def kind(self) -> str:
        """The event kind name."""
    @property
    def seq(self) -> int:
        """Sequence number of the event in the file."""
    @property
    def span(self) -> int:
        """Id of the span the event belongs to."""
    @property
    def source(self) -> str:
        """Component that emitted the event."""
    @property
    def move_kind(self) -> str | None:
        """Move-kind name, or None."""
    @property
    def tool(self) -> ToolSnapshot | None:
        """Tool snapshot, or None."""
    @property
    def progress(self) -> ProgressSnapshot | None:
        """Progress snapshot, or None."""
    @property
    def meta(self) -> dict[str, Any]:
        """Free-form event data."""

class MoveKind:
    """Standard move-type classification shared by all operations.

    Every toolpath point is tagged with one of these so that renderers can
    colour and categorise moves generically.
    """
    @property
    def name(self) -> str:
        """The upper-case name of the move kind."""
    @property
    def value(self) -> int:
        """The move-kind code, 0 to 7."""
    def __repr__(self) -> str: ...
    def __eq__(self, arg: object, /) -> bool: ...
    def __ne__(self, arg: object, /) -> bool: ...
    __hash__: None  # type: ignore[assignment]
    CUT: MoveKind
    TRAVEL: MoveKind
    PLUNGE: MoveKind
    LEAD_IN: MoveKind
    LEAD_OUT: MoveKind
    LINK: MoveKind
    RESUME: MoveKind
    ROUTE: MoveKind

class ProgressSnapshot:
    """Snapshot of step progress during trace execution."""
    @property
    def step_idx(self) -> int:
        """An unsigned counter copied from the record."""
    @property
    def ops_len(self) -> int:
        """An unsigned counter copied from the record."""
    @property
    def status(self) -> int:
        """An unsigned counter copied from the record."""

class Span:
    """One span record from a trace file."""
    @property
    def id(self) -> int:
        """The span id."""
    @property
    def parent(self) -> int:
        """Id of the enclosing span; 0 for none."""
    @property
    def source(self) -> str:
        """Component that owns the span."""
    @property
    def label(self) -> str:
        """Human-readable label of the span."""
    @property
    def attrs(self) -> dict[str, Any]:
        """Span attributes."""
    @property
    def children(self) -> list[Span]:
        """Child spans, in file order."""
    @property
    def events(self) -> list[Event]:
        """Events of this span, in file order."""
    def __repr__(self) -> str: ...

class ToolSnapshot:
    """Snapshot of tool position and heading at a trace event."""
    @property
    def pos_x(self) -> float:
        """A coordinate (mm) or heading (radians) copied from the record."""
    @property
    def pos_y(self) -> float:
        """A coordinate (mm) or heading (radians) copied from the record."""
    @property
    def pos_z(self) -> float:
        """A coordinate (mm) or heading (radians) copied from the record."""
    @property
    def heading(self) -> float:
        """A coordinate (mm) or heading (radians) copied from the record."""
    @property
    def prev_x(self) -> float:
        """A coordinate (mm) or heading (radians) copied from the record."""
    @property
    def prev_y(self) -> float:
        """A coordinate (mm) or heading (radians) copied from the record."""
    @property
    def prev_z(self) -> float:
        """A coordinate (mm) or heading (radians) copied from the record."""

class TraceFile:
    """A binary trace file with span and event access.

    Example::

        tf = TraceFile("trace.bin")
        tf.ver        # 3 for files of the current writer
        tf.root       # Span(id=1, parent=0, source="workplan", label="Workplan")
        len(tf)       # number of events
    """
    def __init__(self, path: str) -> None:
        """Reads the whole trace file at `path`.

        :param path: Path of the trace file, a str.
        :raises OSError: The file cannot be read, is too short or has a bad magic.
        :raises ValueError: A record cannot be decoded.
        :raises TypeError: `path` is not a str.
        """
    @property
    def ver(self) -> int:
        """The header's format version."""
    @property
    def root(self) -> Span | None:
        """The root span (first span with parent == 0), or None."""
    @property
    def spans(self) -> list[Span]:
        """All spans, in file order."""
    @property
    def events(self) -> list[Event]:
        """All events, in file order."""
    @property
    def sources(self) -> set[str]:
        """Distinct source strings across all spans and events."""
    def __len__(self) -> int: ...
    def __getitem__(self, idx: SupportsIndex) -> Event: ...
    def __repr__(self) -> str: ...
    def toolpath(self, span: int | Span | None = None) -> list[tuple[float, float, str]]:
        """Toolpath points from move events as (x, y, move_kind) tuples.

        When span is given (a span id or a Span), only events belonging to that span.
        """

def get_route_detail_name(detail: SupportsIndex) -> str:
    """Map a routing-strategy detail code to a human-readable label.

    :param detail: The detail code, 0 to 255.
    :returns: The label, "unknown" for codes without one.
    :raises OverflowError: `detail` is outside 0 to 255.
    """

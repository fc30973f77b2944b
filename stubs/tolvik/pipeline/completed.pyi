"""Completion record types."""

from tolvik.cnc.execution.specs import AggregateOutput
from tolvik.ops.assembly import AssemblyOutput
from tolvik.ops.convert import EncodeOutput
from tolvik.ops.material.state import MaterialState

__all__ = ["ErrorKind", "CompletedNode"]

class ErrorKind:
    """Machine-readable error category for a failed pipeline node."""
    def __int__(self) -> int: ...
    def __str__(self) -> str: ...
    def __repr__(self) -> str: ...
    CANCELLED: ErrorKind
    """Node was cancelled (normal during rapid rebuilds)."""
    UPSTREAM_FAILED: ErrorKind
    """A dependency of this node failed."""
    CACHE_BUDGET_EXCEEDED: ErrorKind
    """The cache budget does not allow storing this node's output."""
    CACHE_LOCK_POISONED: ErrorKind
    """The pipeline cache mutex is poisoned."""
    OTHER: ErrorKind
    """Any other execution failure."""
    @property
    def value(self) -> str:
        """The member's text value."""

class CompletedNode:
    """The completion record of one node: an output, an error, or neither when it was skipped."""
    @property
    def key(self) -> str:
        """The node's key."""
    @property
    def generation_id(self) -> int:
        """The generation id of the request this completion answers."""
    @property
    def output(self) -> AssemblyOutput | AggregateOutput | EncodeOutput | MaterialState | None:
        """The node's output, or None."""
    @property
    def error(self) -> str | None:
        """The error text, or None."""
    @property
    def error_kind(self) -> ErrorKind | None:
        """The error category, or None."""

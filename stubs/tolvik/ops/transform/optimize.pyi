from collections.abc import Callable, Sequence

from tolvik.ops import Ops

__all__ = ["optimize_travel", "OptimizeSpec"]

def optimize_travel(
    ops: Ops,
    allow_flip: bool = True,
    preserve_first: bool = False,
    preserve_order: Sequence[str] | None = None,
    progress_cb: Callable[[float, str], object] | None = None,
) -> None:
    """Reorder the toolpath of an Ops to shorten travel, in place.

    Whole workpieces are reordered (and reversed when allowed) when the sequence
    holds two or more; otherwise subpaths within each run of equal auxiliary state.

    :param ops: The Ops to reorder.
    :param allow_flip: Whether paths may be run backwards.
    :param preserve_first: Keep the first workpiece first.
    :param preserve_order: Uids of workpieces that keep their positions.
    :param progress_cb: Called as progress_cb(fraction, message); its ``is_cancelled()``
        is asked before each refinement pass. None for no reports.
    :complexity: O(n log n) ordering plus at most 10 quadratic refinement passes.
    """

class OptimizeSpec:
    """Holds the parameters of the Optimize (travel optimization) transformer.
    """

    def __init__(self, allow_flip: bool, preserve_first: bool, preserve_order: Sequence[str]) -> None: ...
    @property
    def allow_flip(self) -> bool:
        """Whether subpaths may be traversed in reverse."""
    @property
    def preserve_first(self) -> bool:
        """Whether the first workpiece stays in place."""
    @property
    def preserve_order(self) -> list[str]:
        """Workpiece uids whose relative order must not change."""
    def __eq__(self, arg: object, /) -> bool: ...
    def __ne__(self, arg: object, /) -> bool: ...
    __hash__: None  # type: ignore[assignment]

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
    Every reordering keeps each contour after the contours it encloses (a hole, a
    part nested in a hole), so a part is never cut loose before its holes.

    :param ops: The Ops to reorder (a ``tolvik.ops.Ops``).
    :param allow_flip: Whether paths may be run backwards (True or False); one that comes
        back to its start (a closed or overcut ring) keeps its direction.
    :param preserve_first: Keep the first workpiece first (True or False).
    :param preserve_order: Uids of workpieces that keep their positions, or None for none.
    :param progress_cb: Called as progress_cb(fraction, message) with a fraction 0.0 to 1.0;
        its ``is_cancelled()``, when it has one, is asked as the work goes on. None for no
        reports.
    :complexity: O(n log n) ordering plus at most 10 quadratic refinement passes.

    Example:

    >>> from tolvik.ops import Ops
    >>> from tolvik.ops.transform.optimize import optimize_travel
    >>> o = Ops()
    >>> for a, b in [((0, 0), (10, 0)), ((50, 0), (60, 0)), ((11, 0), (20, 0))]:
    ...     o.move_to(*a); o.line_to(*b)
    >>> optimize_travel(o, allow_flip=False)
    >>> [o.endpoint(i)[0] for i in range(len(o)) if o.command_type(i).name == "MOVE_TO"]
    [0.0, 11.0, 50.0]
    """

class OptimizeSpec:
    """Holds the parameters of the Optimize (travel optimization) transformer.

    Run through ``Ops.apply_transformers`` (phase 0), it does what
    ``optimize_travel`` does.

    :param allow_flip: Whether paths may be run backwards (True or False); one that comes
        back to its start (a closed or overcut ring) keeps its direction.
    :param preserve_first: Keep the first workpiece first (True or False).
    :param preserve_order: Uids of workpieces that keep their positions (a list of str).

    Example:

    >>> from tolvik.ops.transform.optimize import OptimizeSpec
    >>> OptimizeSpec(True, False, ["w1"]).preserve_order
    ['w1']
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

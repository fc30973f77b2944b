"""Pipeline execution entry point."""

from typing import Callable, Sequence

from .completed import CompletedNode
from .request import NodeRequest

__all__ = ["PipelineCancelled", "execute_stages", "clear_cache", "Pipeline"]

class PipelineCancelled(RuntimeError):
    """Raised when pipeline execution was cancelled (normal during rapid rebuilds)."""

def execute_stages(
    nodes: Sequence[NodeRequest],
    on_completed: Callable[[CompletedNode], None],
    on_batch_progress: Callable[[float, str], None] | None = None,
) -> None:
    """Run all nodes in a single scope of the worker pool.

    ``on_completed`` fires for every node, whether it succeeded, failed or was
    cancelled, with a ``CompletedNode`` carrying the node's key, generation id
    and either output or error. ``on_batch_progress``, when given, fires with the
    aggregate fraction and a status message on every per-node progress report and
    every completion. Nothing is cached between two calls.

    :param nodes: The nodes to run.
    :param on_completed: Receives one ``CompletedNode`` per node.
    :param on_batch_progress: Receives (fraction, message).
    :raises PipelineCancelled: A node was cancelled ("pipeline was cancelled"), raised after
        every completion was delivered.
    :raises TypeError: A node could not be converted (its stage, part, payload or specs).
    :raises RuntimeError: No execute hook is installed.
    """

def clear_cache() -> None:
    """Clear the default pipeline's cache.

    :raises RuntimeError: "cache lock poisoned".
    """

class Pipeline:
    """A handle on a byte-budgeted result cache, reused across runs."""
    def __init__(self, budget_bytes: int = 2147483648) -> None:
        """Construct a pipeline with the given cache byte budget
        (default 2 GiB).
        """
    def execute(
        self,
        nodes: Sequence[NodeRequest],
        on_completed: Callable[[CompletedNode], None],
        on_batch_progress: Callable[[float, str], None] | None,
    ) -> None:
        """Run all nodes in a single scope of the worker pool, caching outputs across calls.

        :param nodes: A list of ``NodeRequest`` instances.
        :param on_completed: A callable taking one ``CompletedNode`` and returning None, fired for
            every node.
        :param on_batch_progress: An optional callable taking a float fraction and a str message and
            returning None.
        :raises PipelineCancelled: A node was cancelled.
        """
    def clear_cache(self) -> None:
        """Clear the entire cache.

        :raises RuntimeError: "cache lock poisoned".
        """
    def clear_cache_prefix(self, prefix: str) -> None:
        """Clear all entries whose tag starts with ``prefix``.

        :raises RuntimeError: "cache lock poisoned".
        """
    @property
    def cache_used_bytes(self) -> int:
        """Current bytes in use by the cache.

        :raises RuntimeError: "cache lock poisoned".
        """
    @property
    def cache_budget_bytes(self) -> int:
        """Configured byte budget.

        :raises RuntimeError: "cache lock poisoned".
        """
    def set_cache_budget_bytes(self, budget: int) -> None:
        """Override the cache byte budget at runtime.

        If the new budget is smaller than current usage, entries are
        evicted (oldest first) until usage fits within the new limit.

        :raises RuntimeError: "cache lock poisoned".
        """

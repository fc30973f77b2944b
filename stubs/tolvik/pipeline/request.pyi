"""Node request types."""

from typing import Callable

from tolvik.cnc.execution.specs import EncodeSpec, MachineTransformSpec
from tolvik.ops.material.spec import MaterialFoldSpec

from .stage import StageSpec
from typing import SupportsIndex

__all__ = ["NodeRequest"]

class NodeRequest:
    """One node of an intent tree.

    :param key: The node's key; results, dependencies and cache entries are found by it.
    :param generation_id: Caller's generation number, copied into the node's ``CompletedNode``.
    :param stage: A ``StageSpec`` or one of the CNC stage specs (tested when the node is converted).
    :param version_token: Version of the node's inputs, compared with the key's fingerprint for
        nodes that are not cacheable.
    :param on_progress: Called with a fraction and a message for the node's progress reports.
    :param on_cancelled: Called with no arguments; only ``True`` stops the node.
    :param on_chunk: Called with (first, second, text) for each chunk the stage streams.
    :param cacheable: Whether the node's output may be looked up in and stored into the cache.
    :raises TypeError: ``key`` is no str or ``cacheable`` no bool.
    :raises OverflowError: ``generation_id`` or ``version_token`` is negative or above 64 bits.
    """
    def __init__(
        self,
        key: str,
        generation_id: SupportsIndex,
        stage: StageSpec | MachineTransformSpec | EncodeSpec | MaterialFoldSpec,
        version_token: SupportsIndex = 0,
        on_progress: Callable[[float, str], object] | None = None,
        on_cancelled: Callable[[], object] | None = None,
        on_chunk: Callable[[int, int, str], object] | None = None,
        cacheable: bool = True,
    ) -> None: ...
    @property
    def key(self) -> str:
        """The node's key."""
    @property
    def generation_id(self) -> int:
        """Caller's generation number, copied into the completion."""
    @property
    def stage(self) -> StageSpec | MachineTransformSpec | EncodeSpec | MaterialFoldSpec:
        """The node's stage description."""
    @property
    def version_token(self) -> int:
        """Version of the node's inputs."""
    @property
    def on_progress(self) -> Callable[[float, str], object] | None:
        """Progress callable (fraction, message) or None."""
    @property
    def on_cancelled(self) -> Callable[[], object] | None:
        """Cancellation query callable or None."""
    @property
    def on_chunk(self) -> Callable[[int, int, str], object] | None:
        """Chunk callable or None."""
    @property
    def cacheable(self) -> bool:
        """Whether the node's output may be cached."""

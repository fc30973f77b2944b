"""Cache key type used by the pipeline cache."""

__all__ = ["CacheKey"]

class CacheKey:
    """A cache key."""
    def __init__(self, tag: str) -> None: ...
    @property
    def tag(self) -> str:
        """The key text."""
    def __repr__(self) -> str: ...

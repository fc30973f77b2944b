class RoutingError(RuntimeError):
    """Raised when all route strategies fail to find a path."""

class ResumePointNotFoundError(RuntimeError):
    """Raised when all resume strategies fail to find an engagement point."""

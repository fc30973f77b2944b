class PipelineCancelled(RuntimeError):
    """Raised when pipeline execution was cancelled (normal during rapid rebuilds)."""

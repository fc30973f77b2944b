class ToolPose:
    def __init__(self, pos: tuple[float, float, float], heading: float) -> None: ...
    @property
    def pos(self) -> tuple[float, float, float]:
        """The tool centre (x, y, z) in mm."""
    @property
    def heading(self) -> float:
        """Direction of travel in radians, counter-clockwise from +x."""
    def __repr__(self) -> str: ...

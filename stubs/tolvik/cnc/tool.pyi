"""CNC tool model.

Provides ToolModel (a parametric geometry parameter bag), the
ToolCategory enum (type-safe tool classification for compatibility
checks), the ToolMaterial enum, and the Tool composite. All types are
native and are the ones the CNC layer's signatures take.
"""

from typing import ClassVar
from typing import SupportsFloat

__all__ = ["ToolCategory", "ToolMaterial", "ToolModel", "Tool"]

class ToolCategory:
    """Type-safe classification of a tool, for operation-compatibility
    checks (e.g. chamfering requires ``Chamfer``/``Vbit``, slotting
    rejects ``Probe``)."""

    END_MILL: ClassVar[ToolCategory]
    BALL_NOSE: ClassVar[ToolCategory]
    BULL_NOSE: ClassVar[ToolCategory]
    CHAMFER: ClassVar[ToolCategory]
    DRILL: ClassVar[ToolCategory]
    PROBE: ClassVar[ToolCategory]
    VBIT: ClassVar[ToolCategory]
    SLITTING_SAW: ClassVar[ToolCategory]
    REAMER: ClassVar[ToolCategory]
    TAP: ClassVar[ToolCategory]
    THREAD_MILL: ClassVar[ToolCategory]
    DOVETAIL: ClassVar[ToolCategory]
    def __int__(self) -> int: ...
    def __str__(self) -> str: ...
    def __repr__(self) -> str: ...

class ToolMaterial:
    """Tool substrate material."""

    CARBIDE: ClassVar[ToolMaterial]
    HSS: ClassVar[ToolMaterial]
    HSSE: ClassVar[ToolMaterial]
    DIAMOND: ClassVar[ToolMaterial]
    CBN: ClassVar[ToolMaterial]
    CERAMIC: ClassVar[ToolMaterial]
    def __int__(self) -> int: ...
    def __str__(self) -> str: ...
    def __repr__(self) -> str: ...

class ToolModel:
    """Parametric model describing a tool's geometry.

    A single, hierarchy-free bag of named parameters built from keyword
    arguments, for example::

        ToolModel(diameter=6.0, corner_radius=0.5, cutting_edge_height=15.0,
                  shank_diameter=6.0, flute_count=3, overall_length=50.0)

    The classification lives on ``Tool`` as the ``ToolCategory`` enum; a
    ``ToolModel`` only carries measurements.
    """

    def __init__(self, **kwargs: float) -> None: ...
    def get_parameter(self, name: str) -> float | None:
        """Read a named parameter, or ``None`` if absent."""
    def get_parameters(self) -> dict[str, float]:
        """All parameters as a ``{name: value}`` dict."""
    @property
    def diameter(self) -> float:
        """Cutting diameter (mm); ``0.0`` if unspecified."""
    @property
    def corner_radius(self) -> float:
        """Corner radius (mm); ``0.0`` if unspecified."""
    @property
    def cutting_edge_height(self) -> float:
        """Cutting-edge height (mm); ``0.0`` if unspecified."""
    def __eq__(self, arg: object, /) -> bool: ...
    def __ne__(self, arg: object, /) -> bool: ...
    def __repr__(self) -> str: ...

class Tool:
    """A physical cutting tool.

    Combines a parametric ``ToolModel`` (measurements), a ``ToolCategory``
    (type-safe classification), a ``ToolMaterial`` and setup parameters::

        Tool("6mm EM", ToolCategory.END_MILL, ToolModel(diameter=6.0),
             ToolMaterial.CARBIDE, stickout=25.0)
    """

    def __init__(
        self,
        label: str,
        category: ToolCategory,
        model: ToolModel,
        material: ToolMaterial,
        stickout: SupportsFloat,
        coating: str | None = None,
    ) -> None: ...
    @property
    def label(self) -> str: ...
    @property
    def stickout(self) -> float: ...
    @property
    def coating(self) -> str | None: ...
    @property
    def category(self) -> ToolCategory: ...
    @property
    def material(self) -> ToolMaterial: ...
    @property
    def model(self) -> ToolModel:
        """The tool's parametric geometry model."""
    @property
    def diameter(self) -> float:
        """Cutting diameter (mm)."""
    @property
    def default_stickout(self) -> float:
        """Default stickout = cutting edge height + 3 mm safety."""
    def __repr__(self) -> str: ...

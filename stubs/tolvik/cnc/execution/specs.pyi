"""CNC execution spec types."""

from typing import Sequence

from tolvik.ops import Ops
from tolvik.ops.assembly import Assembler
from tolvik.ops.convert import Encoder
from tolvik.ops.transform import _TransformerSpec
from tolvik.ops.state import AirAssistMode, PowerMode
from typing import SupportsFloat, SupportsIndex

_Matrix = Sequence[Sequence[float]]
_Point3 = Sequence[float]

class AggregateOutput:
    """The result of the Aggregate stage: the concatenated and transformed Ops and
    an optional time estimate. Made only by the pipeline.
    """
    @property
    def ops(self) -> Ops:
        """The concatenated Ops from all inputs in the aggregate."""
    @property
    def time_estimate(self) -> float | None:
        """Estimated machining time in seconds, or None."""
    @property
    def ops_len(self) -> int:
        """Number of commands in the aggregated Ops."""
    def __repr__(self) -> str: ...

class ComputePayload:
    """The opaque parameter bundle of a Compute stage node.

    The pipeline's compute stage spec stores it as an opaque value; the CNC
    converter unpacks it during traversal.

    :param assembler: The assembler that drives the node (an ``Assembler`` wrapping a spec
        such as ``ContourSpec`` or ``AdaptiveClearingSpec``).
    :param transformers: Optional list of transformer specs applied post-assembly.
    :param state_source_keys: Source keys for cleared-area state threading (CNC only).
    :raises TypeError: An argument of the wrong type (``None`` for ``transformers``,
        ``state_source_keys`` or ``spot_size_mm`` included).
    :raises OverflowError: ``cut_speed`` outside i32.
    """
    def __init__(
        self,
        assembler: Assembler,
        transformers: Sequence[_TransformerSpec] = [],
        state_source_keys: Sequence[str] = [],
        power: SupportsFloat = 0.0,
        cut_speed: int = 0,
        head_uid: str | None = None,
        air_assist: AirAssistMode | None = None,
        profile: bool = False,
        wavelength_nm: SupportsFloat = 0.0,
        max_power_watts: SupportsFloat = 0.0,
        spot_size_mm: tuple[float, float] = (0.1, 0.1),
        scan_speed_mm_per_s: SupportsFloat = 100.0,
        power_mode: PowerMode | None = None,
    ) -> None: ...
    @property
    def assembler(self) -> Assembler:
        """The assembler that drives the node."""
    @property
    def transformers(self) -> list[_TransformerSpec]:
        """Optional list of transformer specs applied post-assembly."""
    @transformers.setter
    def transformers(self, value: Sequence[_TransformerSpec]) -> None: ...
    @property
    def state_source_keys(self) -> list[str]:
        """Source keys for cleared-area state threading (CNC only)."""
    @state_source_keys.setter
    def state_source_keys(self, value: Sequence[str]) -> None: ...
    @property
    def power(self) -> float:
        """Laser power fraction (0.0 to 1.0), injected as SetPower."""
    @power.setter
    def power(self, value: SupportsFloat) -> None: ...
    @property
    def cut_speed(self) -> int:
        """Cut speed (mm/min), injected as SetFeedRate."""
    @cut_speed.setter
    def cut_speed(self, value: SupportsIndex) -> None: ...
    @property
    def head_uid(self) -> str | None:
        """Active head or laser uid, injected as SetHead."""
    @head_uid.setter
    def head_uid(self, value: str | None) -> None: ...
    @property
    def air_assist(self) -> AirAssistMode | None:
        """Air assist mode, injected as SetAirAssist."""
    @air_assist.setter
    def air_assist(self, value: AirAssistMode | None) -> None: ...
    @property
    def profile(self) -> bool:
        """Print a profiling report to stdout after this node's faces have
        been assembled (default False).
        """
    @profile.setter
    def profile(self, value: bool) -> None: ...
    @property
    def wavelength_nm(self) -> float:
        """Laser emission wavelength in nm for the burn fluence model
        (default 0 → renderer falls back to full absorption).
        """
    @wavelength_nm.setter
    def wavelength_nm(self, value: SupportsFloat) -> None: ...
    @property
    def max_power_watts(self) -> float:
        """Optical output power in watts at full power for the burn
        fluence model (default 0 → neutral fallback).
        """
    @max_power_watts.setter
    def max_power_watts(self, value: SupportsFloat) -> None: ...
    @property
    def spot_size_mm(self) -> tuple[float, float]:
        """Beam spot size (x, y) in mm for the burn fluence model."""
    @spot_size_mm.setter
    def spot_size_mm(self, value: tuple[float, float]) -> None: ...
    @property
    def scan_speed_mm_per_s(self) -> float:
        """Scan speed in mm/s for the burn fluence model (default 100)."""
    @scan_speed_mm_per_s.setter
    def scan_speed_mm_per_s(self, value: SupportsFloat) -> None: ...
    @property
    def power_mode(self) -> PowerMode | None:
        """Laser power mode, injected as SetPowerMode."""
    @power_mode.setter
    def power_mode(self, value: PowerMode | None) -> None: ...

class Marker:
    """Declarative markers for aggregate groups.

    ``_tag`` exists only for the type-stub generator: it is always true; pass it
    as a keyword, for example ``Marker.JobStart(_tag=True)``,
    ``Marker.LayerStart(uid="my-layer", _tag=True)`` or
    ``Marker.WorkpieceEnd(uid="my-wp", _tag=True)``.
    """
    @property
    def _tag(self) -> bool:
        """Always true."""

    class JobStart(Marker):
        """Marks the beginning of a job."""
        __match_args__ = ("_tag",)
        def __init__(self, _tag: bool) -> None: ...

    class JobEnd(Marker):
        """Marks the end of a job."""
        __match_args__ = ("_tag",)
        def __init__(self, _tag: bool) -> None: ...

    class LayerStart(Marker):
        """Marks the start of a layer with the given UID."""
        __match_args__ = ("uid", "_tag")
        def __init__(self, uid: str, _tag: bool) -> None: ...
        @property
        def uid(self) -> str:
            """The marker's uid."""

    class LayerEnd(Marker):
        """Marks the end of a layer with the given UID."""
        __match_args__ = ("uid", "_tag")
        def __init__(self, uid: str, _tag: bool) -> None: ...
        @property
        def uid(self) -> str:
            """The marker's uid."""

    class WorkpieceStart(Marker):
        """Marks the start of a workpiece with the given UID."""
        __match_args__ = ("uid", "_tag")
        def __init__(self, uid: str, _tag: bool) -> None: ...
        @property
        def uid(self) -> str:
            """The marker's uid."""

    class WorkpieceEnd(Marker):
        """Marks the end of a workpiece with the given UID."""
        __match_args__ = ("uid", "_tag")
        def __init__(self, uid: str, _tag: bool) -> None: ...
        @property
        def uid(self) -> str:
            """The marker's uid."""

class MachineParams:
    """Machine parameters for time estimation.

    The rates are used for time estimation; the default of 0.0 for all three
    disables the estimate, which is then ``None``.
    """
    def __init__(self, default_feed_rate: SupportsFloat = 0.0, default_rapid_rate: SupportsFloat = 0.0, acceleration: SupportsFloat = 0.0) -> None: ...
    @property
    def default_feed_rate(self) -> float:
        """Default feed rate (mm/min) for cutting moves."""
    @property
    def default_rapid_rate(self) -> float:
        """Default rapid rate (mm/min) for travel moves."""
    @property
    def acceleration(self) -> float:
        """Acceleration (mm/s²) for time estimation."""

class AggregateSpec:
    """Configuration of the Aggregate stage.

    Concatenates Ops from several upstream nodes, wraps them in job, layer and
    workpiece start and end markers, applies per-input placement and scaling,
    optionally links consecutive inputs with travel moves, and applies batch
    transformers.

    :raises TypeError: An argument of the wrong type; the node converter raises
        "Unknown transformer spec type: {}" for an object in ``transformers`` that is no
        transformer spec.
    """
    def __init__(
        self,
        wrap_start: Sequence[Marker],
        groups: Sequence[AggregateGroup],
        wrap_end: Sequence[Marker],
        machine: MachineParams,
        transformers: Sequence[_TransformerSpec] = [],
    ) -> None: ...
    @property
    def wrap_start(self) -> list[Marker]:
        """Markers emitted before all groups."""
    @property
    def groups(self) -> list[AggregateGroup]:
        """Groups of inputs, each processed in order."""
    @property
    def wrap_end(self) -> list[Marker]:
        """Markers emitted after all groups."""
    @property
    def machine(self) -> MachineParams:
        """Machine parameters for time estimation."""
    @property
    def transformers(self) -> list[_TransformerSpec]:
        """Batch transformers applied to the aggregated Ops."""
    @transformers.setter
    def transformers(self, value: Sequence[_TransformerSpec]) -> None: ...

class LinkMode:
    """Controls inter-input linking in an AggregateGroup.

    Create via class methods:
      LinkMode.none()
      LinkMode.sequential(safe_z=2.0)
    """
    @property
    def tag(self) -> str:
        """"none" or "sequential"."""
    @property
    def safe_z(self) -> float:
        """Safe Z height (mm)."""
    @classmethod
    def none(cls) -> LinkMode:
        """Create a link mode without linking."""
    @classmethod
    def sequential(cls, safe_z: SupportsFloat) -> LinkMode:
        """Create a link mode that emits retract, XY travel and plunge moves between consecutive
        inputs.

        :param safe_z: Z height for retract and final lift.
        """

class AggregateGroup:
    """A group of inputs that emits its own start and end markers, processes its
    inputs in order (linking consecutive inputs when the link mode is
    Sequential) and supports per-input placement and scaling.
    """
    def __init__(
        self,
        start_markers: Sequence[Marker],
        inputs: Sequence[AggregateInput],
        end_markers: Sequence[Marker],
        link_mode: LinkMode | None = None,
    ) -> None: ...
    @property
    def start_markers(self) -> list[Marker]:
        """Markers emitted before this group's inputs."""
    @property
    def inputs(self) -> list[AggregateInput]:
        """Upstream inputs to concatenate (in order)."""
    @property
    def end_markers(self) -> list[Marker]:
        """Markers emitted after this group's inputs."""
    @property
    def link_mode(self) -> LinkMode:
        """Linking between consecutive inputs."""

class AggregateInput:
    """Identifies an upstream node by key and optionally applies a placement matrix
    and uniform scaling.
    """
    def __init__(
        self, source_key: str, placement_matrix: _Matrix, uid: str = "", target_dimensions: tuple[float, float] = (0.0, 0.0)
    ) -> None: ...
    @property
    def source_key(self) -> str:
        """Key of the upstream node whose Ops to consume."""
    @property
    def placement_matrix(self) -> list[tuple[float, float, float, float]]:
        """4×4 placement matrix (row-major) applied to all points in
        the source Ops.
        """
    @property
    def uid(self) -> str:
        """Optional UID carried through for marker correlation (not
        used by the pipeline core).
        """
    @property
    def target_dimensions(self) -> tuple[float, float]:
        """Target size (width, height) in mm for uniform scaling; (0, 0) means no scaling."""

class EncodeSpec:
    """An encode-only compute stage: the pipeline's generic stage spec has no Encode
    variant, since encoding is a CNC concern.

    :raises TypeError: ``encoder`` is no ``Encoder`` (a bare ``GcodeSpec`` is refused).
    """
    def __init__(self, source_key: str, encoder: Encoder) -> None: ...
    @property
    def source_key(self) -> str:
        """Key of the upstream node whose Ops to encode."""
    @property
    def encoder(self) -> Encoder:
        """The encoder (an ``Encoder`` wrapping e.g. a ``GcodeSpec`` or ``VertexSpec``)."""

class MachineTransformSpec:
    """Configuration for the machine-transform pipeline stage.

    Converts world-space Ops into machine-space Ops by applying
    curve linearization, per-layer rotary axis mapping, world→machine
    coordinate transforms, WCS offsets, Z-flip, and AXIS_REPLACEMENT
    downstream conversion.
    """
    def __init__(
        self,
        source_key: str,
        linearize_curves: bool,
        world_to_machine: _Matrix,
        default_wcs_offset: _Point3,
        layer_wcs_offsets: Sequence[tuple[str, _Point3]],
        reverse_z: bool,
        rotary_mappings: Sequence[RotaryMappingSpec],
    ) -> None: ...
    @property
    def source_key(self) -> str:
        """Key of the upstream node whose Ops to transform."""
    @property
    def linearize_curves(self) -> bool:
        """When true, linearize Bezier curves before other transforms."""
    @property
    def world_to_machine(self) -> list[tuple[float, float, float, float]]:
        """4×4 world→machine matrix (row-major)."""
    @property
    def default_wcs_offset(self) -> tuple[float, float, float]:
        """Default per-layer WCS command offset (x, y, z)."""
    @property
    def layer_wcs_offsets(self) -> list[tuple[str, tuple[float, float, float]]]:
        """Per-layer WCS offsets, keyed by layer UID."""
    @property
    def reverse_z(self) -> bool:
        """When true, negate Z after transforms."""
    @property
    def rotary_mappings(self) -> list[RotaryMappingSpec]:
        """Per-layer rotary mapping configs."""

class RotaryMappingSpec:
    """Per-layer rotary axis mapping configuration.

    :raises ValueError: ``replaced_axis`` is neither None nor "X", "Y" or "Z".
    """
    def __init__(
        self,
        layer_uid: str,
        diameter: SupportsFloat,
        gear_ratio: SupportsFloat,
        reverse: bool,
        axis_position_3d: _Point3,
        cylinder_dir: _Point3,
        rotary_axis: str,
        replaced_axis: str | None,
        mm_per_rotation: SupportsFloat,
    ) -> None: ...
    @property
    def layer_uid(self) -> str:
        """UID of the layer this rotary config applies to."""
    @property
    def diameter(self) -> float:
        """Rotary workpiece diameter (mm)."""
    @property
    def gear_ratio(self) -> float:
        """Gear ratio."""
    @property
    def reverse(self) -> bool:
        """When true, negate computed degree values."""
    @property
    def axis_position_3d(self) -> tuple[float, float, float]:
        """Axis mount position (x, y, z)."""
    @property
    def cylinder_dir(self) -> tuple[float, float, float]:
        """Cylinder direction vector (x, y, z)."""
    @property
    def rotary_axis(self) -> str:
        """Rotary axis name (e.g. A, B, C)."""
    @property
    def replaced_axis(self) -> str | None:
        """Replaced world axis name or None for TRUE_4TH_AXIS."""
    @property
    def mm_per_rotation(self) -> float:
        """Millimetres per full rotation (0 = no conversion)."""

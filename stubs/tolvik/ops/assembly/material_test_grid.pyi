import numpy as np
import numpy.typing as npt

from tolvik.ops.assembly import AssemblyResult
from typing import SupportsFloat, SupportsIndex

def generate_material_test_grid(size_mm: tuple[float, float], cols: SupportsIndex = 5, rows: SupportsIndex = 5, min_speed: SupportsFloat = 100.0, max_speed: SupportsFloat = 500.0,
    min_power: SupportsFloat = 10.0, max_power: SupportsFloat = 100.0, min_passes: SupportsIndex = 1, max_passes: SupportsIndex = 5,
    fixed_speed: SupportsFloat = 1000.0, fixed_power: SupportsFloat = 50.0, shape_size: SupportsFloat = 10.0, spacing: SupportsFloat = 2.0,
    line_interval_mm: SupportsFloat = 0.1, mode: str = "engrave", grid_mode: str = "Power vs Speed",
    include_labels: bool = True, label_power_percent: SupportsFloat = 10.0, label_speed: SupportsFloat = 1000.0,
    min_offset: SupportsFloat = -0.5, max_offset: SupportsFloat = 0.5, speed_unit_label: str = "mm/min",
    speed_label_factor: SupportsFloat = 1.0, speed_label_precision: SupportsIndex = 0) -> AssemblyResult:
    """Generate a material test grid with varying speed and power.

    Creates cells in a rows x cols arrangement, each with its own power, speed and
    pass count. When include_labels is true, column headers, row labels and axis
    titles are generated with the built-in text-to-geometry; a label that would
    reach outside size_mm, or a column value wider than its column, is shrunk
    about its anchor until it fits.

    :param size_mm: (width_mm, height_mm) of the area the grid and its label margin are fitted into.
    :param cols: Number of columns.
    :param rows: Number of rows.
    :param min_speed: Lowest speed in mm/min (default 100.0).
    :param max_speed: Highest speed in mm/min (default 500.0).
    :param min_power: Lowest power in percent (default 10.0).
    :param max_power: Highest power in percent (default 100.0).
    :param min_passes: Fewest passes (default 1).
    :param max_passes: Most passes (default 5).
    :param fixed_speed: Speed of every cell in "Power vs Passes", mm/min (default 1000.0).
    :param fixed_power: Power of every cell in "Speed vs Passes" and reference power in
        "Speed vs Offset", percent (default 50.0).
    :param shape_size: Edge length of a cell in mm before fitting (default 10.0).
    :param spacing: Gap between neighbouring cells in mm before fitting (default 2.0).
    :param line_interval_mm: Distance between the fill lines of a cell in engrave mode (default 0.1).
    :param mode: "engrave" fills cells with lines; any other text ("cut") traces their outlines.
    :param grid_mode: "Power vs Speed", "Power vs Passes", "Speed vs Passes" or "Speed vs Offset".
    :param include_labels: Whether labels are generated (default True).
    :param label_power_percent: Laser power of the labels in percent (default 10.0).
    :param label_speed: Feed rate of the labels in mm/min (default 1000.0).
    :param min_offset: Lowest bidirectional scan offset in mm for "Speed vs Offset" (default -0.5).
    :param max_offset: Highest bidirectional scan offset in mm (default 0.5).
    :param speed_unit_label: Unit text printed in speed titles (default "mm/min").
    :param speed_label_factor: mm/min per display unit; printed speeds are speed / factor (default 1.0).
    :param speed_label_precision: Decimal places of printed speeds; 0 prints a rounded integer
        (at most 20 when a speed is printed).
    :returns: An AssemblyResult with the grid cell paths and labels.
    :raises ValueError: If rows or cols exceed 10000, a cell's passes exceed 10000, a cell pass's
        fill lines exceed 1000000, the grid's commands exceed 50000000, or a printed speed asks for
        more than 20 decimals.
    :raises TypeError: If an argument has the wrong type.
    :raises OverflowError: If an integer is outside the u32 range.
    """

def generate_material_test_grid_preview(size_mm: tuple[float, float], dpi: SupportsFloat = 96.0, cols: SupportsIndex = 5, rows: SupportsIndex = 5, min_speed: SupportsFloat = 100.0, max_speed: SupportsFloat = 500.0,
    min_power: SupportsFloat = 10.0, max_power: SupportsFloat = 100.0, min_passes: SupportsIndex = 1, max_passes: SupportsIndex = 5,
    fixed_speed: SupportsFloat = 1000.0, fixed_power: SupportsFloat = 50.0, shape_size: SupportsFloat = 10.0, spacing: SupportsFloat = 2.0,
    line_interval_mm: SupportsFloat = 0.1, mode: str = "engrave", grid_mode: str = "Power vs Speed",
    include_labels: bool = True, label_power_percent: SupportsFloat = 10.0, label_speed: SupportsFloat = 1000.0,
    min_offset: SupportsFloat = -0.5, max_offset: SupportsFloat = 0.5, speed_unit_label: str = "mm/min",
    speed_label_factor: SupportsFloat = 1.0, speed_label_precision: SupportsIndex = 0) -> npt.NDArray[np.uint8]:
    """Generate a raster preview of the material test grid.

    Creates the same grid as generate_material_test_grid but renders it to an RGBA
    numpy array instead of returning Ops.

    :param size_mm: (width_mm, height_mm) of the area the grid and its label margin are fitted into.
    :param cols: Number of columns.
    :param rows: Number of rows.
    :param min_speed: Lowest speed in mm/min (default 100.0).
    :param max_speed: Highest speed in mm/min (default 500.0).
    :param min_power: Lowest power in percent (default 10.0).
    :param max_power: Highest power in percent (default 100.0).
    :param min_passes: Fewest passes (default 1).
    :param max_passes: Most passes (default 5).
    :param fixed_speed: Speed of every cell in "Power vs Passes", mm/min (default 1000.0).
    :param fixed_power: Power of every cell in "Speed vs Passes" and reference power in
        "Speed vs Offset", percent (default 50.0).
    :param shape_size: Edge length of a cell in mm before fitting (default 10.0).
    :param spacing: Gap between neighbouring cells in mm before fitting (default 2.0).
    :param line_interval_mm: Distance between the fill lines of a cell in engrave mode (default 0.1).
    :param mode: "engrave" fills cells with lines; any other text ("cut") traces their outlines.
    :param grid_mode: "Power vs Speed", "Power vs Passes", "Speed vs Passes" or "Speed vs Offset".
    :param include_labels: Whether labels are generated (default True).
    :param label_power_percent: Laser power of the labels in percent (default 10.0).
    :param label_speed: Feed rate of the labels in mm/min (default 1000.0).
    :param min_offset: Lowest bidirectional scan offset in mm for "Speed vs Offset" (default -0.5).
    :param max_offset: Highest bidirectional scan offset in mm (default 0.5).
    :param speed_unit_label: Unit text printed in speed titles (default "mm/min").
    :param speed_label_factor: mm/min per display unit; printed speeds are speed / factor (default 1.0).
    :param speed_label_precision: Decimal places of printed speeds; 0 prints a rounded integer
        (at most 20 when a speed is printed).
    :param dpi: Output resolution in dots per inch (default 96.0).
    :returns: A (H, W, 4) RGBA uint8 numpy array (read-only).
    :raises ValueError: If rows or cols exceed 10000, a cell's passes exceed 10000, a cell pass's
        fill lines exceed 1000000, the grid's commands exceed 50000000, or a printed speed asks for
        more than 20 decimals.
    :raises TypeError: If an argument has the wrong type.
    :raises OverflowError: If an integer is outside the u32 range.
    """

class MaterialTestGridSpec:
    """Parameters for the material-test-grid assembler."""
    def __init__(self, size_mm: tuple[float, float], cols: SupportsIndex = 5, rows: SupportsIndex = 5, min_speed: SupportsFloat = 100.0, max_speed: SupportsFloat = 500.0,
    min_power: SupportsFloat = 10.0, max_power: SupportsFloat = 100.0, min_passes: SupportsIndex = 1, max_passes: SupportsIndex = 5,
    fixed_speed: SupportsFloat = 1000.0, fixed_power: SupportsFloat = 50.0, shape_size: SupportsFloat = 10.0, spacing: SupportsFloat = 2.0,
    line_interval_mm: SupportsFloat = 0.1, mode: str = "engrave", grid_mode: str = "Power vs Speed",
    include_labels: bool = True, label_power_percent: SupportsFloat = 10.0, label_speed: SupportsFloat = 1000.0,
    min_offset: SupportsFloat = -0.5, max_offset: SupportsFloat = 0.5, speed_unit_label: str = "mm/min",
    speed_label_factor: SupportsFloat = 1.0, speed_label_precision: SupportsIndex = 0) -> None: ...
    @property
    def size_mm(self) -> tuple[float, float]:
        """The (width_mm, height_mm) of the workpiece area to fill."""
    @property
    def cols(self) -> int: ...
    @property
    def rows(self) -> int: ...
    @property
    def min_speed(self) -> float: ...
    @property
    def max_speed(self) -> float: ...
    @property
    def min_power(self) -> float: ...
    @property
    def max_power(self) -> float: ...
    @property
    def min_passes(self) -> int: ...
    @property
    def max_passes(self) -> int: ...
    @property
    def fixed_speed(self) -> float: ...
    @property
    def fixed_power(self) -> float: ...
    @property
    def shape_size(self) -> float: ...
    @property
    def spacing(self) -> float: ...
    @property
    def line_interval_mm(self) -> float: ...
    @property
    def mode(self) -> str:
        """"engrave" or "cut"."""
    @property
    def grid_mode(self) -> str:
        """"Power vs Speed", "Power vs Passes", "Speed vs Passes" or "Speed vs Offset"."""
    @property
    def include_labels(self) -> bool: ...
    @property
    def label_power_percent(self) -> float:
        """Power for label engraving in percent (0-100)."""
    @property
    def label_speed(self) -> float:
        """Feed rate for label engraving in mm/min."""
    @property
    def min_offset(self) -> float: ...
    @property
    def max_offset(self) -> float: ...
    @property
    def speed_unit_label(self) -> str:
        """Display-unit label engraved into speed labels, for example mm/min."""
    @property
    def speed_label_factor(self) -> float:
        """Number of mm/min per display unit for engraved speed labels (1.0 = mm/min,
        60.0 = mm/s, 25.4 = in/min, 1524.0 = in/s)."""
    @property
    def speed_label_precision(self) -> int:
        """Decimal places for engraved speed label values (0 = integer)."""
    def __eq__(self, arg: object, /) -> bool: ...
    def __ne__(self, arg: object, /) -> bool: ...

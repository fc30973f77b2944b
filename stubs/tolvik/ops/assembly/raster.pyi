import numpy.typing as npt

from tolvik.ops.assembly import AssemblyResult
from tolvik.ops.part import Part
from typing import SupportsFloat, SupportsIndex

def raster(part: Part, alpha: npt.ArrayLike | None = None, mode: str = "power_modulated", line_interval_mm: SupportsFloat = 0.1,
           sample_interval_mm: SupportsFloat = 0.05, min_power: SupportsFloat = 0.0, max_power: SupportsFloat = 1.0, step_power: SupportsFloat = 0.1,
           num_power_levels: SupportsIndex = 10, angle: SupportsFloat = 0.0, offset_x_mm: SupportsFloat = 0.0, offset_y_mm: SupportsFloat = 0.0,
           scan_mode: str = "segmented", cross_hatch: bool = False, num_depth_levels: SupportsIndex = 5,
           z_step_down: SupportsFloat = 0.0, angle_increment: SupportsFloat = 0.0,
           dot_width_correction_mm: SupportsFloat = 0.0) -> AssemblyResult:
    """Rasterise a part image into scan paths, reading the image from the part.

    "power_modulated" (the default) uses the grayscale and alpha channels to produce
    power-modulated scan lines. "mask_scan" treats the image as a two-valued mask and
    produces scan-line segments at constant power; it serves for "dither" too, the
    caller having dithered the image and stored it on the part as a two-valued mask.
    "multi_pass" decomposes the grayscale image into num_depth_levels layers
    rasterised at progressive Z offsets. With cross_hatch the scan runs twice, at
    angle and at angle + 90 degrees, and the results are concatenated. The alpha is
    needed for "power_modulated" when the image is not pre-masked; without it, black
    pixels (0) count as transparent.

    :param part: The Part whose image is engraved (read, not changed); it needs an image
        (``part.image``, gray 0 black to 255 white, or a mask) and ``pixels_per_mm``.
    :param alpha: None, or an array of the image's (height, width) cast to uint8; 0 is transparent
        (never engraved), any other value opaque.
    :param mode: "power_modulated", "mask_scan", "dither" or "multi_pass".
    :param line_interval_mm: Spacing of scan lines in mm, finite and non-zero (0.1 at 10 px/mm
        gives one line per pixel row).
    :param sample_interval_mm: Power sample spacing along a line in mm (power modulation); up to
        1.5 pixel spacings keeps one sample per pixel.
    :param min_power: Power fraction 0-1 for white (power modulation).
    :param max_power: Power fraction 0-1 for black (power modulation).
    :param step_power: Power multiplier, and the constant power fraction 0-1 of mask scans; the
        scan lines carry their own power, so a job's ``set_power`` does not change it.
    :param num_power_levels: Quantisation levels of power, 2-256 (0 and 1 mean 2; power modulation).
    :param angle: Scan direction in degrees (0 along +x, 90 down the image's rows).
    :param offset_x_mm: Global x offset of the image in mm (aligns the line grid; the output does
        not move).
    :param offset_y_mm: Global y offset of the image in mm; each line reads the pixel row it lies in.
    :param scan_mode: "segmented" (only the fired stretches) or "full_sweep" (whole lines, zeros
        included); also "Segmented" and "FullSweep".
    :param cross_hatch: Also scan at angle + 90 degrees.
    :param num_depth_levels: Depth levels (multi_pass only, at most 1024).
    :param z_step_down: Z decrement per depth level in mm (multi_pass only).
    :param angle_increment: Angle added per depth level in degrees (multi_pass only).
    :param dot_width_correction_mm: Laser-on delay and laser-off advance in mm at each end of
        every engraved run (0 for none).
    :returns: An AssemblyResult with the raster-fill sections and zero poses.
    :raises TypeError: If part is not a Part, or another argument has the wrong type.
    :raises ValueError: If the mode is unknown, required data is missing or the part has no image.
    :raises MemoryError: "out of memory building ..." naming the image buffer or the scan lines and
        their size.

    Example:

    >>> import numpy as np
    >>> from tolvik.ops.assembly.raster import raster
    >>> from tolvik.ops.part import Part
    >>> mask = np.zeros((4, 6), np.uint8)
    >>> mask[1, 1:5] = 1
    >>> part = Part(size_mm=(0.6, 0.4), pixels_per_mm=(10.0, 10.0))
    >>> part.image = mask
    >>> res = raster(part, mode="dither", step_power=1.0)
    >>> for c in res.ops.to_dict()["commands"]:
    ...     if "end" in c:
    ...         print(c["type"], [round(v, 6) for v in c["end"][:2]], list(c.get("power_values", [])))
    MOVE_TO [0.5, 0.3] []
    SCAN_LINE [0.1, 0.3] [255, 255, 255, 255]
    """

class RasterSpec:
    """The parameters of the raster assembler.

    Construct it with the fields in order (keywords allowed); the optional alpha
    buffer is given by the ``alpha`` keyword. Wrap the spec in an ``Assembler`` to
    drive the assembler interface.

    Example:

    >>> from tolvik.ops.assembly.raster import RasterSpec
    >>> spec = RasterSpec("dither", line_interval_mm=0.1, scan_mode="full_sweep")
    >>> spec.mode, spec.line_interval_mm, spec.scan_mode
    ('dither', 0.1, 'full_sweep')
    """
    def __init__(self, mode: str = "power_modulated", line_interval_mm: SupportsFloat = 0.1, sample_interval_mm: SupportsFloat = 0.05,
                 min_power: SupportsFloat = 0.0, max_power: SupportsFloat = 1.0, step_power: SupportsFloat = 0.1, num_power_levels: SupportsIndex = 10,
                 angle: SupportsFloat = 0.0, offset_x_mm: SupportsFloat = 0.0, offset_y_mm: SupportsFloat = 0.0, scan_mode: str = "segmented",
                 cross_hatch: bool = False, num_depth_levels: SupportsIndex = 5, z_step_down: SupportsFloat = 0.0,
                 angle_increment: SupportsFloat = 0.0, dot_width_correction_mm: SupportsFloat = 0.0, alpha: npt.ArrayLike | None = None) -> None:
        """Nothing is validated beyond the types: unknown modes are refused when assembled.

        :param mode: "power_modulated", "mask_scan", "dither" or "multi_pass".
        :param line_interval_mm: Spacing of scan lines in mm, finite and non-zero (0.1 at 10 px/mm
            gives one line per pixel row).
        :param sample_interval_mm: Power sample spacing along a line in mm (power modulation); up to
            1.5 pixel spacings keeps one sample per pixel.
        :param min_power: Power fraction 0-1 for white (power modulation).
        :param max_power: Power fraction 0-1 for black (power modulation).
        :param step_power: Power multiplier, and the constant power fraction 0-1 of mask scans; the
            scan lines carry their own power, so a job's ``set_power`` does not change it.
        :param num_power_levels: Quantisation levels of power, 2-256 (0 and 1 mean 2; power modulation).
        :param angle: Scan direction in degrees (0 along +x, 90 down the image's rows).
        :param offset_x_mm: Global x offset of the image in mm (aligns the line grid; the output does
            not move).
        :param offset_y_mm: Global y offset of the image in mm; each line reads the pixel row it lies in.
        :param scan_mode: "segmented" (only the fired stretches) or "full_sweep" (whole lines, zeros
            included); also "Segmented" and "FullSweep".
        :param cross_hatch: Also scan at angle + 90 degrees.
        :param num_depth_levels: Depth levels (multi_pass only, at most 1024).
        :param z_step_down: Z decrement per depth level in mm (multi_pass only).
        :param angle_increment: Angle added per depth level in degrees (multi_pass only).
        :param dot_width_correction_mm: Laser-on delay and laser-off advance in mm at each end of
            every engraved run (0 for none).
        :param alpha: None, or a flat sequence of integers 0-255 (a list, bytes, a 1-D
            array), row-major, one byte per pixel of the part image.
        """
    @property
    def mode(self) -> str:
        """Recipe: "power_modulated", "mask_scan", "dither" or "multi_pass"."""
    @property
    def line_interval_mm(self) -> float:
        """Spacing of scan lines in mm."""
    @property
    def sample_interval_mm(self) -> float:
        """Power sample spacing along a line in mm (power modulation)."""
    @property
    def min_power(self) -> float:
        """Power fraction for white (power modulation)."""
    @property
    def max_power(self) -> float:
        """Power fraction for black (power modulation)."""
    @property
    def step_power(self) -> float:
        """Power multiplier, and the constant power of mask scans."""
    @property
    def num_power_levels(self) -> int:
        """Quantisation levels of power (power modulation)."""
    @property
    def angle(self) -> float:
        """Scan direction in degrees."""
    @property
    def offset_x_mm(self) -> float:
        """Global x offset of the image (line-grid alignment)."""
    @property
    def offset_y_mm(self) -> float:
        """Global y offset of the image."""
    @property
    def scan_mode(self) -> str:
        """"segmented" or "full_sweep"."""
    @property
    def cross_hatch(self) -> bool:
        """Whether the image is also scanned at angle + 90 degrees."""
    @property
    def num_depth_levels(self) -> int:
        """Depth levels (multi_pass only)."""
    @property
    def z_step_down(self) -> float:
        """Z decrement per depth level (multi_pass only)."""
    @property
    def angle_increment(self) -> float:
        """Angle added per depth level in degrees (multi_pass only)."""
    @property
    def dot_width_correction_mm(self) -> float:
        """Compensates for the physical width of the laser spot by delaying laser-on and
        advancing laser-off by this distance at each end of every continuous engraved run."""
    def __eq__(self, arg: object, /) -> bool: ...
    def __ne__(self, arg: object, /) -> bool: ...

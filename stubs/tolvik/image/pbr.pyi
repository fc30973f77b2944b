"""PBR BRDF integration for IBL."""

import numpy as np
import numpy.typing as npt
from typing import SupportsIndex

__all__ = ["generate_brdf_lut"]

def generate_brdf_lut(size: SupportsIndex = 32, sample_count: SupportsIndex = 1024) -> npt.NDArray[np.float32]:
    """Integrate the Cook-Torrance BRDF into a split-sum LUT.

    For each (NdotV, roughness) texel the GGX distribution is importance-sampled with the
    Hammersley sequence and the Smith geometry term integrated, giving the Fresnel scale and bias
    pair such that the specular image-based response is F0 * scale + bias. Deterministic.

    :param size: Texels per side, at most 4096.
    :param sample_count: Samples per texel.
    :returns: float32 array of shape (size, size, 2), indexed lut[roughness, NdotV] = (scale, bias).
    :raises ValueError: "size must be positive", "sample_count must be positive", a size above the limit,
        or a sample set above its limit of 268435456 bytes (16777216 samples).
    :raises OverflowError: A negative size or sample_count.
    :complexity: O(size^2 * sample_count)
    """

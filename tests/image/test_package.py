import importlib
import sys

import tolvik
from tolvik import image

CHILDREN = ["composite", "convert", "srgb", "grayscale", "dither", "pbr", "preprocess", "render", "scan",
            "transparency"]


def test_package_surface():
    assert image.__all__ == ["composite", "convert", "dither", "grayscale", "pbr", "preprocess",
                             "rasterize_scanlines", "render", "scan", "srgb", "transparency"]
    assert image.__doc__.startswith("Image processing functions for CNC engraving applications.")
    assert sys.modules["tolvik.image"] is tolvik.image
    for name in CHILDREN:
        assert sys.modules["tolvik.image." + name] is getattr(image, name)
        assert importlib.import_module("tolvik.image." + name) is getattr(image, name)


def test_module_docs_and_signatures():
    assert image.pbr.__doc__ == "PBR BRDF integration for IBL."
    for name in ["srgb", "convert", "grayscale", "dither", "preprocess", "transparency", "scan", "render",
                 "composite"]:
        assert getattr(image, name).__doc__ is None
    assert image.dither.apply_bayer_dither.__doc__.splitlines()[0] == "apply_bayer_dither(grayscale, bayer_matrix, invert, cell_size=1)"
    assert image.scan.__all__ == ["ScanMode", "ScanLine", "find_mask_bounding_box", "find_segments", "line_pixels",
                                  "generate_scan_lines", "generate_horizontal_scan_positions", "resample_rows",
                                  "downsample_power_values", "extract_zero_power_segments"]

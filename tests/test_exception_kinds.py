"""Each wrong argument raises the natural Python exception, naming the argument,
never a C++ cast failure, a missing-attribute error or an internal error."""
import math

import numpy as np
import pytest

from tolvik import fstring, svg
from tolvik.geo import Geometry, Matrix
from tolvik.image import scan
from tolvik.image.composite import composite_views_into
from tolvik.mesh.build import build_triangle_mesh, build_uniform_mesh
from tolvik.ops import Ops
from tolvik.ops.assembly import adaptive, toroid
from tolvik.ops.assembly.adaptive.tool import Tool
from tolvik.ops.convert import EncodeOutput
from tolvik.ops.cut.interp import Interpolation
from tolvik.ops.material.spec import FoldEntry
from tolvik.ops.part import Part
from tolvik.ops.part.cleared_area import ClearedArea
from tolvik.ops.part.image_source import VipsChunkSource

LONE = "a\udc80b"
SQUARE = [(0.0, 0.0), (50.0, 0.0), (50.0, 50.0), (0.0, 50.0)]
BOW_TIE = [(0.0, 0.0), (10.0, 10.0), (10.0, 0.0), (0.0, 10.0)]


def blank_geometry():
    return Geometry.__new__(Geometry)


CASES = [
    # A lone surrogate cannot become UTF-8.
    ("render_named template", lambda: fstring.render_named(LONE, {}), UnicodeEncodeError, "surrogates not allowed"),
    ("render_named value", lambda: fstring.render_named("{x}", {"x": LONE}), UnicodeEncodeError, "surrogates"),
    ("render_named key", lambda: fstring.render_named("{x}", {LONE: "y"}), UnicodeEncodeError, "surrogates"),
    ("resolve_path_vars", lambda: fstring.resolve_path_vars(LONE, {}), UnicodeEncodeError, "surrogates"),
    ("parse_include_directive", lambda: fstring.parse_include_directive(LONE), UnicodeEncodeError, "surrogates"),
    ("FoldEntry key", lambda: FoldEntry(LONE, Matrix(), []), UnicodeEncodeError, "surrogates"),
    ("state_block_start", lambda: Ops().state_block_start(LONE), UnicodeEncodeError, "surrogates"),
    # An object made by __new__ without __init__.
    ("from_geometry_multi_face", lambda: Part.from_geometry_multi_face(blank_geometry()), TypeError,
     "^argument 'geometry': 'Geometry' object is not initialized$"),
    ("Part", lambda: Part(blank_geometry()), TypeError, "^argument 'geometry': 'Geometry' object is not initialized$"),
    ("geometry_to_svg_path", lambda: svg.geometry_to_svg_path(blank_geometry(), 14, 62), TypeError,
     "^argument 'geometry': 'Geometry' object is not initialized$"),
    ("MachineCode float32 line map", lambda: EncodeOutput.MachineCode("G0", [], np.zeros(3, np.float32)), TypeError,
     "^argument 'machine_code_to_op': 'float32' object is not an instance of 'int'$"),
    ("MachineCode float32 op map", lambda: EncodeOutput.MachineCode("G0", np.zeros(4, np.float32), []), TypeError,
     "^argument 'op_to_machine_code': "),
    # An object without the attribute the conversion reads.
    ("find_segments", lambda: scan.find_segments(1.5), TypeError,
     "^argument 'values': 'float' object has no attribute 'tolist'$"),
    ("downsample_power_values", lambda: scan.downsample_power_values(1.5, (0, 0), (1, 1), 0.1), TypeError,
     "^argument 'power_values': 'float' object has no attribute 'tolist'$"),
    ("resample_rows", lambda: scan.resample_rows(np.zeros((3, 3), np.uint8), 1.5), TypeError,
     "^argument 'y_coords_px': 'float' object has no attribute 'tolist'$"),
    ("extract_zero_power_segments", lambda: scan.extract_zero_power_segments((0, 0, 0), (1, 1, 1), 1.5), TypeError,
     "^argument 'power_values': 'float' object has no attribute 'tolist'$"),
    ("split_at", lambda: Ops().split_at(102), TypeError,
     "^argument 'command_type': 'int' object has no attribute 'value'$"),
    ("VipsChunkSource", lambda: VipsChunkSource(1.5), TypeError,
     "^argument 'vips_image': 'float' object has no attribute 'bands'$"),
    # A caller's number that the core takes as a precondition.
    ("predicted_angle negative", lambda: Tool((0, 0), 0.0, 3.0).predicted_angle(-48.0), ValueError,
     r"^max_deflection must be non-negative, got -48\.0$"),
    ("predicted_angle NaN", lambda: Tool((0, 0), 0.0, 3.0).predicted_angle(math.nan), ValueError,
     "^max_deflection must be non-negative, got NaN$"),
    ("clamp_angle negative", lambda: Interpolation().clamp_angle(0.1, -1.0), ValueError,
     r"^max_deflection must be non-negative, got -1\.0$"),
    ("clamp_angle NaN", lambda: Interpolation().clamp_angle(0.1, math.nan), ValueError, "^max_deflection must be"),
    ("target_area_per_distance NaN radius", lambda: adaptive.target_area_per_distance(math.nan, 1.5, 0.6),
     ValueError, "^radius must not be NaN$"),
    ("generate_toroidal_clear NaN carrier",
     lambda: toroid.generate_toroidal_clear(Part.from_polygons(SQUARE), [(10, 10), (math.nan, 20), (30, 30)],
                                            (10, 10, 0), -1, 1, 0.5),
     ValueError, r"^carrier vertices must be finite, got \(NaN, 20\.0\)$"),
    # The triangulation library's source location never reaches a user.
    ("build_triangle_mesh bow tie", lambda: build_triangle_mesh(BOW_TIE), RuntimeError,
     r"^triangulation failed: boundary edges cross \(a self-crossing outline or crossing rings\)$"),
    ("build_uniform_mesh bow tie", lambda: build_uniform_mesh(BOW_TIE), RuntimeError,
     "^triangulation failed: boundary edges cross"),
    # Stated texts.
    ("composite source", lambda: composite_views_into(np.zeros((4, 4, 4), np.uint8),
                                                      [(np.zeros((4, 4, 4), np.float32), 0.0, 0.0, 1.0, 1.0)]),
     TypeError, r"^source must be a numpy\.uint8 3-D array$"),
    ("clip_rect short", lambda: Ops().clip_rect((0.0, 0.0, 1.0)), ValueError,
     "^expected tuple of length 4, but got tuple of length 3$"),
]


@pytest.mark.parametrize("call, kind, match", [c[1:] for c in CASES], ids=[c[0] for c in CASES])
def test_wrong_arguments_raise_the_natural_exception(call, kind, match):
    with pytest.raises(kind, match=match) as e:
        call()
    assert type(e.value) is kind


@pytest.mark.parametrize("call, match", [
    (lambda: Part().add_face("", None), "^face  already exists$"),
    (lambda: ClearedArea().expand_batched((0, 0), (1, 1), 1.0), "^expand_batched called without begin_batch$"),
])
def test_broken_preconditions_raise_the_panic_exception(call, match):
    with pytest.raises(BaseException, match=match) as e:
        call()
    assert type(e.value).__name__ == "PanicException" and not isinstance(e.value, Exception)


def test_comparing_with_an_uninitialised_object_is_not_an_error():
    assert (Matrix() == Matrix.__new__(Matrix)) is False

import sys

import pytest

import tolvik.ops.feature as feature

SUBMODULES = [
    ("narrow", "Narrow-passage classification for machining analysis.", "analyze_pocket",
     "analyze_pocket(polygon, holes=None, tool_radius=3.0, tolerance=0.5, min_slot_width=None)"),
    ("near", "Plunge-point finder for adaptive clearing entry.", "find_plunge_point",
     "find_plunge_point(near, cleared_polygons, boundary, islands=None, tool_radius=3.0, search_radius=10.0)"),
    ("ramp", "Ramp carrier finder for adaptive clearing entry.", "find_ramp_carrier",
     "find_ramp_carrier(boundary, islands=None, tool_radius=3.0, max_ramp_angle_deg=45.0)"),
    ("region", "Wide-region detection for adaptive clearing.", "find_regions",
     "find_regions(boundary, islands=None, tool_radius=3.0, tolerance=0.5)"),
    ("slot_path", "Slot carrier finder for adaptive clearing.", "find_slot_path",
     "find_slot_path(slot_polygon, entry_edges, entry_point, tool_radius=3.0)"),
]


def test_package_lists_its_submodules_in_order():
    assert feature.__doc__ == "Feature detection for machining analysis."
    assert feature.__all__ == [name for name, *_ in SUBMODULES]
    assert sys.modules["tolvik.ops.feature"] is feature


@pytest.mark.parametrize("name, doc, function, signature", SUBMODULES)
def test_submodule_surface(name, doc, function, signature):
    module = getattr(feature, name)
    assert sys.modules[f"tolvik.ops.feature.{name}"] is module
    assert module.__doc__ == doc
    assert module.__all__ == [function]
    assert getattr(module, function).__doc__.splitlines()[0] == signature

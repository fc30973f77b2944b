import math

import pytest

from tolvik.cnc.tool import Tool, ToolCategory, ToolMaterial, ToolModel


def end_mill(**params):
    return Tool("6mm EM", ToolCategory.END_MILL, ToolModel(**params), ToolMaterial.CARBIDE, 25.0)


def test_empty_model():
    m = ToolModel()
    assert (m.diameter, m.corner_radius, m.cutting_edge_height) == (0.0, 0.0, 0.0)
    assert m.get_parameters() == {}
    assert m.get_parameter("diameter") is None
    assert repr(m) == "ToolModel()"


def test_model_parameters_sorted_and_plain_in_repr():
    m = ToolModel(diameter=6, corner_radius=0.5, flute_count=3)
    assert repr(m) == "ToolModel(corner_radius=0.5, diameter=6, flute_count=3)"
    assert list(m.get_parameters()) == ["corner_radius", "diameter", "flute_count"]
    assert m.get_parameter("flute_count") == 3.0 and isinstance(m.get_parameter("flute_count"), float)
    assert (m.diameter, m.corner_radius) == (6.0, 0.5)


def test_model_equality():
    assert ToolModel(diameter=6, corner_radius=0.5) == ToolModel(corner_radius=0.5, diameter=6.0)
    assert ToolModel(diameter=6) != ToolModel(diameter=6, corner_radius=0.5)
    assert ToolModel(diameter=math.nan) != ToolModel(diameter=math.nan)
    assert ToolModel() != {}
    with pytest.raises(TypeError):
        ToolModel() < ToolModel()


@pytest.mark.parametrize("call", [lambda: ToolModel(diameter="6"), lambda: ToolModel().get_parameter(3)])
def test_model_type_errors(call):
    with pytest.raises(TypeError):
        call()


def test_tool_properties_and_repr():
    t = end_mill(diameter=6.0)
    assert repr(t) == 'Tool(label="6mm EM", category=END_MILL, diameter=6)'
    assert t.category is ToolCategory.END_MILL and t.material is ToolMaterial.CARBIDE
    assert (t.label, t.stickout, t.coating, t.diameter) == ("6mm EM", 25.0, None, 6.0)
    assert t.default_stickout == 3.0
    assert end_mill(cutting_edge_height=15.0).default_stickout == 18.0
    a, b = t.model, t.model
    assert a is not b and a == b == ToolModel(diameter=6.0)
    assert repr(end_mill()) == 'Tool(label="6mm EM", category=END_MILL, diameter=0)'
    coated = Tool('a"b', ToolCategory.VBIT, ToolModel(), ToolMaterial.HSSE, 1, coating="TiAlN")
    assert coated.coating == "TiAlN" and repr(coated).startswith('Tool(label="a\\"b", category=VBIT')


def test_tool_copies_the_model():
    m = ToolModel(diameter=3.0)
    t = Tool("x", ToolCategory.DRILL, m, ToolMaterial.HSS, 10.0)
    del m
    assert t.diameter == 3.0


@pytest.mark.parametrize(
    "args,name",
    [
        ((1, ToolCategory.END_MILL, ToolModel(), ToolMaterial.HSS, 1.0), "label"),
        (("t", 0, ToolModel(), ToolMaterial.HSS, 1.0), "category"),
        (("t", ToolCategory.END_MILL, {}, ToolMaterial.HSS, 1.0), "model"),
        (("t", ToolCategory.END_MILL, ToolModel(), ToolCategory.TAP, 1.0), "material"),
        (("t", ToolCategory.END_MILL, ToolModel(), ToolMaterial.HSS, "1"), "stickout"),
        (("t", ToolCategory.END_MILL, ToolModel(), ToolMaterial.HSS, 1.0, 5), "coating"),
    ],
)
def test_tool_argument_errors_name_the_argument(args, name):
    with pytest.raises(TypeError, match=name):
        Tool(*args)


def test_enums():
    assert [int(getattr(ToolCategory, n)) for n in ("END_MILL", "PROBE", "SLITTING_SAW", "DOVETAIL")] == [0, 5, 7, 11]
    assert int(ToolMaterial.CERAMIC) == 5
    assert repr(ToolCategory.SLITTING_SAW) == "ToolCategory.SLITTING_SAW"
    assert repr(ToolMaterial.HSSE) == "ToolMaterial.HSSE"
    assert ToolCategory.END_MILL != 0 and not (ToolCategory.END_MILL == 0)
    assert ToolCategory.TAP == ToolCategory.TAP and ToolCategory.TAP != ToolCategory.REAMER
    with pytest.raises(TypeError):
        ToolCategory()

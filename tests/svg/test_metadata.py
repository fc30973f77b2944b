import pytest

from tolvik.svg.metadata import SvgMetadata, extract_svg_metadata

A4 = '<svg xmlns="http://www.w3.org/2000/svg" width="210mm" height="297mm" viewBox="0 0 210 297"/>'


def test_a4():
    m = extract_svg_metadata(A4)
    assert (m.width, m.height, m.width_unit, m.height_unit) == (210.0, 297.0, "mm", "mm")
    assert m.viewbox == (0.0, 0.0, 210.0, 297.0) and all(type(v) is float for v in m.viewbox)
    assert m.width_px(96) == (96 * 210) / 25.4 and m.width_mm() == 210.0 and m.height_mm(dpi=300) == 297.0
    assert repr(m) == ('SvgMetadata(width=Some(210.0), height=Some(297.0), width_unit="mm", height_unit="mm", '
                       'viewbox=Some((0.0, 0.0, 210.0, 297.0)))')


def test_absent_values_and_repr():
    m = extract_svg_metadata('<svg width="100mm"/>')
    assert repr(m) == 'SvgMetadata(width=Some(100.0), height=None, width_unit="mm", height_unit="px", viewbox=None)'
    assert m.height is None and m.height_unit == "px" and m.height_mm() is None and m.height_px() is None
    odd = extract_svg_metadata('<svg width="0.00001" height="25000000000000000" viewBox="0 0.5 nan 1"/>')
    assert repr(odd) == ('SvgMetadata(width=Some(1e-5), height=Some(2.5e16), width_unit="px", height_unit="px", '
                         'viewbox=Some((0.0, 0.5, NaN, 1.0)))')


@pytest.mark.parametrize("viewbox, expected", [
    ("0,0,210,297", None), ("0 0 210 297 5", None), ("0 0 x 210 297", (0, 0, 210, 297)),
    ("\t-1e1  2 3\n4 ", (-10, 2, 3, 4)),
])
def test_viewbox(viewbox, expected):
    assert extract_svg_metadata(f'<svg viewBox="{viewbox}"/>').viewbox == expected


@pytest.mark.parametrize("text, message", [
    ('<svg width="abc"/>', "failed to parse SVG: invalid SVG length: abc"),
    ("<html/>", "failed to parse SVG: root element is not <svg>"),
])
def test_errors(text, message):
    with pytest.raises(ValueError) as e:
        extract_svg_metadata(text)
    assert str(e.value) == message
    # A document type declaration is read like any drawing program's header.
    assert extract_svg_metadata('<!DOCTYPE svg><svg width="1in"/>').width_mm() == 25.4


def test_namespaced_root_equality_and_class():
    a = extract_svg_metadata('<x:svg xmlns:x="urn:other" width="1in"/>')
    assert a == extract_svg_metadata('<x:svg xmlns:x="urn:other" width="1in"/>') and not a != a
    assert a != extract_svg_metadata("<svg/>") and (a == 1) is False
    assert a.width_mm() == 25.4
    nan = extract_svg_metadata('<svg viewBox="nan 0 1 1"/>')
    assert nan != nan
    with pytest.raises(TypeError):
        a < a
    with pytest.raises(TypeError):
        hash(a)
    with pytest.raises(TypeError):
        SvgMetadata()

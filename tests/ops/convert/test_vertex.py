import pytest

from tolvik.ops.convert import Encoder, VertexSpec


def test_vertex_spec_has_no_parameters_and_all_are_equal():
    a, b = VertexSpec(), VertexSpec()
    assert a._tag is True
    assert (a == b, a != b) == (True, False)
    assert (a == 1, a != 1) == (False, True)
    with pytest.raises(TypeError):
        a < b
    with pytest.raises(TypeError):
        VertexSpec(1)
    assert repr(Encoder(a)) == "Encoder(VertexSpec)"

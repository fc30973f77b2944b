import pytest

from ..pipeline.nodes import Recorder


@pytest.fixture
def rec():
    return Recorder()

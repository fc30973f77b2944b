import pytest

from .nodes import Recorder


@pytest.fixture
def rec():
    return Recorder()

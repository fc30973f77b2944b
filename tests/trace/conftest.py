import pytest

from .trace_records import records_file


@pytest.fixture
def make_trace(tmp_path):
    counter = iter(range(10**6))

    def make(bodies, **kw):
        return records_file(tmp_path / f"t{next(counter)}.bin", bodies, **kw)

    return make

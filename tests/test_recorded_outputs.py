"""The cutting loops against their recorded outputs, compared bit for bit (see tests/data/recorded/cases.py)."""

import importlib.util
import json
from pathlib import Path

import pytest

_spec = importlib.util.spec_from_file_location("recorded_cases", Path(__file__).parent / "data/recorded/cases.py")
cases = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(cases)


def stored(function):
    return json.loads(cases.path_of(function).read_text())


@pytest.mark.parametrize("function", list(cases.FUNCTIONS))
def test_the_file_holds_every_case(function):
    # A case added to or changed in cases.py needs its output recorded.
    make = cases.FUNCTIONS[function][0]
    assert [(e["name"], e["input"]) for e in stored(function)] == [(c["name"], c["input"]) for c in make()]


@pytest.mark.parametrize(
    "function, entry",
    [pytest.param(f, e, id=f"{f}: {e['name']}") for f in cases.FUNCTIONS for e in stored(f)],
)
def test_output_is_the_recorded_one(function, entry):
    _, run, upstream = cases.FUNCTIONS[function]
    if upstream:
        assert upstream(entry["input"]) == entry["upstream"], "the input itself changed: re-record after checking"
    out = cases.plain(run(entry["input"]))
    if "output" in entry:
        assert cases.canonical(out) == cases.canonical(entry["output"])
    else:
        assert cases.summary(out) == entry["summary"]
        assert cases.digest(out) == entry["digest"]

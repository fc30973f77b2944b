"""The node helpers of tests/pipeline, shared with the CNC stage tests."""
import importlib.util
import pathlib

_path = pathlib.Path(__file__).resolve().parent.parent / "pipeline" / "conftest.py"
_spec = importlib.util.spec_from_file_location("pipeline_node_helpers", _path)
_helpers = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(_helpers)

IDENTITY = _helpers.IDENTITY
Recorder = _helpers.Recorder
aggregate = _helpers.aggregate
node = _helpers.node
rec = _helpers.rec

"""Aggregate nodes and a completion recorder for the pipeline and CNC stage tests."""
import threading

from tolvik.cnc.execution.specs import AggregateGroup, AggregateInput, AggregateSpec, MachineParams, Marker
from tolvik.pipeline.request import NodeRequest
from tolvik.pipeline.stage import StageSpec

IDENTITY = [[1, 0, 0, 0], [0, 1, 0, 0], [0, 0, 1, 0], [0, 0, 0, 1]]


def aggregate(*sources, rapid=0.0):
    """An aggregate node stage: a job start and end around one group of `sources`."""
    group = AggregateGroup([], [AggregateInput(s, IDENTITY) for s in sources], [])
    groups = [group] if sources else []
    spec = AggregateSpec([Marker.JobStart(_tag=True)], groups, [Marker.JobEnd(_tag=True)],
                         MachineParams(default_rapid_rate=rapid))
    return StageSpec.Aggregate(spec)


def node(key, *sources, gen=0, rapid=0.0, **kw):
    return NodeRequest(key, gen, aggregate(*sources, rapid=rapid), **kw)


class Recorder:
    """Completions and batch reports of one run, safe to fill from workers."""

    def __init__(self):
        self.lock = threading.Lock()
        self.done = []
        self.batches = []

    def completed(self, c):
        with self.lock:
            self.done.append(c)

    def batch(self, fraction, label):
        with self.lock:
            self.batches.append((fraction, label))

    def by_key(self):
        return {c.key: c for c in self.done}

"""CNC domain layer: operation orchestration.

Sequences machining operations (entry, clearing, finish), resolves
tool-aware State via StateStrategy, and drives the geo/ops primitives.
"""

from . import execution as execution
from . import plan as plan
from . import tool as tool

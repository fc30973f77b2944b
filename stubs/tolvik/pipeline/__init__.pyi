"""Generic pipeline runtime: executes trees of NodeRequests on the worker pool.

Each node carries an opaque stage that the CNC layer interprets.

Submodules:
  request   -- NodeRequest
  completed -- CompletedNode
  execute   -- execute_stages, the scoped entry point of a run
"""

from . import cache as cache
from . import stage as stage
from . import request as request
from . import completed as completed
from . import execute as execute

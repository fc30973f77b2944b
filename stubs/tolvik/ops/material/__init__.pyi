from . import spec as spec
from . import state as state
from . import fold as fold
from . import grid as grid

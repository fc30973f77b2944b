from . import nfp as nfp
from . import ifp as ifp
from . import placement as placement
from . import gravity as gravity
from . import genetic as genetic
from . import collision as collision

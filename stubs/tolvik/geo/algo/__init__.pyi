"""Geometric algorithms for path processing.

Clipping, curve fitting, Minkowski sums, nesting, simplification and
smoothing of paths and polygons.
"""

from . import analysis as analysis
from . import astar as astar
from . import clipping as clipping
from . import cylindrical as cylindrical
from . import engagement as engagement
from . import fillet as fillet
from . import fitting as fitting
from . import helix as helix
from . import hull as hull
from . import medial_axis as medial_axis
from . import interp as interp
from . import intersect as intersect
from . import minkowski2d as minkowski2d
from . import narrow as narrow
from . import nest2d as nest2d
from . import offset as offset
from . import ordering as ordering
from . import overcut as overcut
from . import polylabel as polylabel
from . import ramp as ramp
from . import rootfind as rootfind
from . import simplify as simplify
from . import smooth as smooth
from . import spatial_grid2d as spatial_grid2d
from . import spiral as spiral
from . import trace as trace
from . import trochoid as trochoid

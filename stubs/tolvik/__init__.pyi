"""Tolvik — 2D/3D geometry engine for CAD/CAM applications."""

from . import compressed_array as compressed_array
from . import cnc as cnc
from . import fstring as fstring
from . import geo as geo
from . import image as image
from . import mesh as mesh
from . import ops as ops
from . import svg as svg
from . import trace as trace
from . import pipeline as pipeline

__version__: str

"""Mesh construction, PDE solving, and spiral tracing."""

from . import build as build
from . import gradient as gradient
from . import laplace as laplace
from . import pde as pde
from . import remesh as remesh
from . import solid as solid
from . import types as types

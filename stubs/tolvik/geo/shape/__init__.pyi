"""Primitive shape operations — arc, bezier, circle, line, point, polygon, rect.

Geometric queries on primitive shapes: bounding boxes, intersection tests,
containment checks, linearisation and affine transforms.
"""

from . import arc as arc
from . import bezier as bezier
from . import circle as circle
from . import line as line
from . import point as point
from . import polygon as polygon
from . import polygon3d as polygon3d
from . import polyline as polyline
from . import rect as rect
from . import text as text

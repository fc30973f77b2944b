from . import cleared_area as cleared_area
from . import crescent as crescent
from . import image_source as image_source

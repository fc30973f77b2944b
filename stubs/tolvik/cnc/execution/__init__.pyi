"""CNC execution orchestration."""

from . import intent as intent
from . import specs as specs

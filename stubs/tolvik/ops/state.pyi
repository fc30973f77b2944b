"""Machine state tracking for CNC milling.

Tracks the current or intended machine state at any point in a command
sequence, including power level (0.0–1.0), coolant mode, air assist,
head coolant, feed rate and rapid rate, active head UID, pulse
frequency, and pulse width. State objects are used by Ops to associate
machine parameters with moving commands and to detect rapid (non-power)
state changes.
"""
from typing import SupportsFloat, SupportsIndex

class State:
    """The current state of a CNC machine.

    Tracks power level, coolant mode, air assist, head coolant,
    feed/rapid rates, active head UID, frequency, pulse width,
    spindle RPM, and coolant mode.
    """
    def __init__(self, power: SupportsFloat = 0.0, feed_rate: SupportsIndex | None = None, rapid_rate: SupportsIndex | None = None, active_head_uid: str | None = None, frequency: SupportsIndex | None = None, pulse_width: SupportsFloat | None = None, dwell_ms: SupportsFloat | None = None, spindle_rpm: SupportsIndex | None = None, coolant: CoolantMode | None = None, air_assist: AirAssistMode | None = None, head_coolant: HeadCoolantMode | None = None, power_mode: PowerMode | None = None) -> None: ...
    @property
    def power(self) -> float:
        """Laser power level (0.0 – 1.0 typically)."""
    @property
    def feed_rate(self) -> int | None:
        """Cutting feed rate in mm/min (if set)."""
    @property
    def rapid_rate(self) -> int | None:
        """Rapid (traverse) rate in mm/min (if set)."""
    @property
    def active_head_uid(self) -> str | None:
        """UID of the active head (if set)."""
    @property
    def frequency(self) -> int | None:
        """Laser pulse frequency in Hz (if set)."""
    @property
    def pulse_width(self) -> float | None:
        """Laser pulse width in microseconds (if set)."""
    @property
    def dwell_ms(self) -> float | None:
        """Dwell time in milliseconds (if set)."""
    @property
    def spindle_rpm(self) -> int | None:
        """Spindle RPM (if set)."""
    @property
    def coolant(self) -> CoolantMode | None:
        """Coolant mode (if set)."""
    @property
    def air_assist(self) -> AirAssistMode | None:
        """Air assist mode (if set)."""
    @property
    def head_coolant(self) -> HeadCoolantMode | None:
        """Head coolant mode (if set)."""
    @property
    def power_mode(self) -> PowerMode | None:
        """Laser power mode (if set)."""
    def allow_rapid_change(self, target: State) -> bool:
        """Check whether the machine can transition from the current
        state to the *target* state without a ``SetPower`` command.

        :param target: The target state to compare against.
        :returns: True if the change is a rapid (non-power) change.
        :complexity: O(1)
        """
    def __repr__(self) -> str:
        """String representation like ``State(power=...)``."""

class CoolantMode:
    """Coolant mode for CNC milling operations.

    Controls the coolant state: ``Off``, ``Flood``, or ``Mist``.
    """
    @property
    def value(self) -> int:
        ...
    @property
    def name(self) -> str:
        ...
    def __repr__(self) -> str: ...
    def __eq__(self, arg: object, /) -> bool: ...
    def __ne__(self, arg: object, /) -> bool: ...
    OFF: CoolantMode
    FLOOD: CoolantMode
    MIST: CoolantMode

class AirAssistMode:
    """Air assist mode for laser or CNC operations.

    Controls the air assist state: ``Off`` or ``On``.
    """
    @property
    def value(self) -> int:
        ...
    @property
    def name(self) -> str:
        ...
    def __repr__(self) -> str: ...
    def __eq__(self, arg: object, /) -> bool: ...
    def __ne__(self, arg: object, /) -> bool: ...
    OFF: AirAssistMode
    ON: AirAssistMode

class HeadCoolantMode:
    """Head coolant mode for laser or CNC operations.

    Controls the head coolant state: ``Off`` or ``On``.
    """
    @property
    def value(self) -> int:
        ...
    @property
    def name(self) -> str:
        ...
    def __repr__(self) -> str: ...
    def __eq__(self, arg: object, /) -> bool: ...
    def __ne__(self, arg: object, /) -> bool: ...
    OFF: HeadCoolantMode
    ON: HeadCoolantMode

class PowerMode:
    """Laser power mode for cutting operations.

    Controls whether power scales with head speed: ``Dynamic``
    (speed-proportional, M4) or ``Constant`` (fixed, M3).
    """
    @property
    def value(self) -> int:
        ...
    @property
    def name(self) -> str:
        ...
    def __repr__(self) -> str: ...
    def __eq__(self, arg: object, /) -> bool: ...
    def __ne__(self, arg: object, /) -> bool: ...
    DYNAMIC: PowerMode
    CONSTANT: PowerMode

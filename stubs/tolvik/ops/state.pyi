"""Machine state tracking for CNC milling.

Tracks the current or intended machine state at any point in a command
sequence, including power level (0.0–1.0), coolant mode, air assist,
head coolant, feed rate and rapid rate, active head UID, pulse
frequency, and pulse width. State objects are used by Ops to associate
machine parameters with moving commands and to detect rapid (non-power)
state changes.
"""

class State:
    """The current state of a CNC machine.

    Tracks power level, coolant mode, air assist, head coolant,
    feed/rapid rates, active head UID, frequency, pulse width,
    spindle RPM, and coolant mode.
    """
    def __init__(self, power=0.0, feed_rate=None, rapid_rate=None, active_head_uid=None, frequency=None, pulse_width=None, dwell_ms=None, spindle_rpm=None, coolant=None, air_assist=None, head_coolant=None, power_mode=None): ...
    @property
    def power(self):
        """Laser power level (0.0 – 1.0 typically)."""
    @property
    def feed_rate(self):
        """Cutting feed rate in mm/min (if set)."""
    @property
    def rapid_rate(self):
        """Rapid (traverse) rate in mm/min (if set)."""
    @property
    def active_head_uid(self):
        """UID of the active head (if set)."""
    @property
    def frequency(self):
        """Laser pulse frequency in Hz (if set)."""
    @property
    def pulse_width(self):
        """Laser pulse width in microseconds (if set)."""
    @property
    def dwell_ms(self):
        """Dwell time in milliseconds (if set)."""
    @property
    def spindle_rpm(self):
        """Spindle RPM (if set)."""
    @property
    def coolant(self):
        """Coolant mode (if set)."""
    @property
    def air_assist(self):
        """Air assist mode (if set)."""
    @property
    def head_coolant(self):
        """Head coolant mode (if set)."""
    @property
    def power_mode(self):
        """Laser power mode (if set)."""
    def allow_rapid_change(self, target):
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
    def value(self):
        ...
    @property
    def name(self):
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
    def value(self):
        ...
    @property
    def name(self):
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
    def value(self):
        ...
    @property
    def name(self):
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
    def value(self):
        ...
    @property
    def name(self):
        ...
    def __repr__(self) -> str: ...
    def __eq__(self, arg: object, /) -> bool: ...
    def __ne__(self, arg: object, /) -> bool: ...
    DYNAMIC: PowerMode
    CONSTANT: PowerMode

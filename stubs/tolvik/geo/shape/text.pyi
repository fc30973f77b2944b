from typing import Any, Dict, Optional, Tuple

from tolvik.geo import Geometry
from typing import SupportsFloat, SupportsIndex

class FontConfig:
    """A font description: family, size in points, bold and italic, plus an extra dict of the host's own keys that takes no part in face choice or measurement."""
    def __init__(self, family: str = 'sans-serif', size: SupportsFloat = 10.0, bold: bool = False, italic: bool = False) -> None: ...
    @property
    def family(self) -> str:
        """The requested family name."""
    @property
    def font_family(self) -> str:
        """The requested family name (same as family)."""
    @property
    def size(self) -> float:
        """The font size in points."""
    @property
    def font_size(self) -> float:
        """The font size in points (same as size)."""
    @property
    def bold(self) -> bool:
        """Weight 700 instead of 400."""
    @property
    def italic(self) -> bool:
        """Italic style."""
    @property
    def extra(self) -> Dict[str, Any]:
        """The object's own dict of further keys; change it in place."""
    def to_dict(self) -> Dict[str, Any]:
        """The dict form: font_family, font_size, bold and italic, then the extra entries.

        :returns: a new dict
        :raises TypeError: when a key of extra is not a str
        :complexity: O(n) in the extra entries
        """
    @staticmethod
    def from_dict(data: Optional[Dict[str, Any]]) -> FontConfig:
        """Rebuild a FontConfig from its dict form; wrongly typed values give the defaults.

        :param data: the dict form, or None for all defaults
        :returns: a new FontConfig
        :raises TypeError: when data is not a dict or None, or a key is not a str
        :complexity: O(n) in the entries
        """
    def copy(self) -> FontConfig:
        """A new FontConfig with the same fields; extra keeps only its str-to-str entries.

        :returns: a new FontConfig
        :complexity: O(n) in the extra entries
        """
    def __copy__(self) -> FontConfig:
        """The copy protocol, so that objects carrying a FontConfig (such as text boxes of sketches) can be copied and deep-copied; extra keeps only its str-to-str entries.

        :returns: a new FontConfig
        :complexity: O(n) in the extra entries
        """
    def __deepcopy__(self, _memo: Dict[int, object]) -> FontConfig:
        """As copy(); the memo is not used.

        :param _memo: the deepcopy memo
        :returns: a new FontConfig
        :complexity: O(n) in the extra entries
        """
    def get_text_width(self, text: str) -> float:
        """The advance width of the text in millimetres.

        :param text: the text, one glyph per code point on one line
        :returns: the width, 0.0 when no font is usable
        :complexity: O(n) in the code points
        """
    def get_text_position(self, text: str, index: SupportsIndex) -> float:
        """The x offset in millimetres of the pen before the code point at index.

        :param text: the text
        :param index: a code point index; beyond the end gives the full width
        :returns: the offset, 0.0 when no font is usable
        :raises TypeError: when index is negative
        :complexity: O(index)
        """
    def get_font_metrics(self) -> Tuple[float, float, float]:
        """The face's ascent, descent (a signed y, negative below the baseline) and their difference, in millimetres.

        :returns: (ascent, descent, height), (0.0, 0.0, 0.0) when no font is usable
        :complexity: O(1)
        """
    def __eq__(self, other: object) -> bool: ...
    def __ne__(self, other: object) -> bool: ...
    def __repr__(self) -> str: ...

def text_to_geometry(text: str, font_config: Optional[FontConfig] = None) -> Geometry:
    """Converts a text string to a Geometry containing the glyph outlines.

    :param text: the text, laid out on one baseline, one glyph per code point
    :param font_config: the font, or None for FontConfig()
    :returns: a new Geometry in millimetres, empty when no font is usable
    :raises TypeError: when font_config is not a FontConfig or None
    :raises UserWarning: (a warning) when the font's family is not installed, naming the family used
    :complexity: O(n) in the code points and their outline points
    """

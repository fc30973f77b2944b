__all__ = ["parse_include_directive", "render_named", "resolve_path_vars"]

def render_named(template: str, vars: dict[str, str]) -> str:
    """Resolve named substitution variables in a template string.

    Placeholders {name} and {name:spec} are replaced from ``vars``; placeholders without a
    value, path-style ones ({machine.name}) included, are left verbatim for a later
    ``resolve_path_vars`` call.

    :param template: The template text.
    :param vars: Variable names to their texts.
    :returns: The rendered text.
    :raises TypeError: When an argument, key or value is not of the stated type.
    :raises ValueError: "Formatting argument out of range" for a fixed precision above 65535.
    :complexity: O(n * v) for a template of length n and v variables.
    """

def resolve_path_vars(template: str, path_vars: dict[str, str]) -> str:
    """Resolve path-style placeholders such as {machine.name} or {job.extents[0]} from a flat
    dict; unresolved placeholders are left verbatim.

    :param template: The template text.
    :param path_vars: Full placeholder texts to their values.
    :returns: The resolved text.
    :raises TypeError: When an argument, key or value is not of the stated type.
    :complexity: O(n) expected for a template of length n.
    """

def parse_include_directive(line: str) -> str | None:
    """Parse an @include(MacroName) directive; returns the macro name stripped of white space,
    or None when the line is no include directive.

    :param line: One macro line.
    :returns: The macro name, or None.
    :raises TypeError: When ``line`` is not a str.
    :complexity: O(n) for a line of length n.
    """

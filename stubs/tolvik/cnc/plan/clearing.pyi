"""CNC clearing plan builder.

Produces a :class:`~tolvik.cnc.plan.Plan` organised as a BFS traversal
of the pocket's region/passage graph.
"""

from tolvik.cnc.plan import Plan
from tolvik.ops.part import Part
from typing import SupportsFloat

def plan_clearing(
    part: Part,
    face_id: str = "",
    tool_radius: SupportsFloat = 3.0,
    step_over: SupportsFloat = 2.0,
    step_length: SupportsFloat = 0.6,
    target_z: SupportsFloat = -5.0,
    safe_z: SupportsFloat = 2.0,
    wall_margin: SupportsFloat = 0.0,
    safe_margin: SupportsFloat = 1.0,
    stock_to_leave: SupportsFloat = 0.0,
    plunge_pitch: SupportsFloat = 1.0,
    angular_step: SupportsFloat = 0.1,
    area_tolerance: SupportsFloat = 1.0,
    max_deflection_deg: SupportsFloat = 30.0,
    finishing: bool = False,
) -> Plan:
    """Plan the clearing of one face of a part.

    :param part: The workpiece; only read.
    :param face_id: The face to plan; the default face is "".
    :param target_z: Cutting depth of every spec; default -5.0.
    :param finishing: Add the finishing profile steps.
    :returns: Entry, clearing, passage and (optionally) finishing steps in execution order.
    :raises KeyError: 'face_id: Part has no face "x"; its faces are ...' for a face the part lacks.
    :raises ValueError: "part: the outline of face ... is not a closed region: ..." (or "... is empty: ...")
        when the face's geometry encloses no region: a contour left open (end it with
        ``close_path``), one that crosses itself, one of fewer than 3 distinct points, or no
        contour at all (an SVG without shapes); "... has a coordinate that is not finite: ..."
        for a NaN or infinite vertex anywhere in the face;
        "tool_radius: no region of the pocket is wide enough for tool_radius ..." when the
        tool fits nowhere, so that no plan without a step is handed on;
        "step_over: ... is more than the clearing can hold with tool_radius ...; the largest that
        works is ... (0.9 of the tool diameter)" for a step-over above 0.9 of the tool diameter;
        tool_radius, step_over, step_length, plunge_pitch or angular_step not positive and finite;
        any other number not finite ("target_z must be finite, got nan"); and
        "safe_z must be above target_z, ..." when the retract would travel inside the material.
    """

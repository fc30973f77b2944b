"""CNC clearing plan builder.

Produces a :class:`~tolvik.cnc.plan.Plan` organised as a BFS traversal
of the pocket's region/passage graph.
"""

from tolvik.cnc.plan import Plan
from tolvik.ops.part import Part
from typing import Optional, SupportsFloat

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
    min_entry_radius: Optional[SupportsFloat] = None,
) -> Plan:
    """Plan the clearing of one face of a part.

    The face is split into regions the tool fits in and the narrow passages between
    them; the plan enters the largest region from above (a helix and spiral, or a ramp
    where there is no room for one, each at least ``min_entry_radius`` across and no
    steeper than ``plunge_pitch`` over that circle), clears it adaptively, follows each passage into
    the regions beyond and clears those, and, with ``finishing``, walks the walls last.
    Lengths are in mm; z is 0 at the stock top and negative into the material. The plan
    says where the tool goes, not how fast: its steps carry no feed rate or spindle speed.

    :param part: The workpiece; only read (its faces' geometry and islands).
    :param face_id: The face to plan, one of ``part.face_ids``; "" is the default face.
    :param tool_radius: Radius of the cutter, mm; positive and finite. Regions narrower
        than the tool get no step.
    :param step_over: Width of fresh material the clearing aims to cut on each pass (its
        engagement), and the pitch of the entry spiral, mm; positive, at most 0.9 of the
        tool diameter (1.8 * tool_radius).
    :param step_length: Length of one step of the clearing's engagement control and of
        the finishing walk, mm; positive. The clearing takes steps of at most a fifth of
        ``tool_radius`` whatever this asks.
    :param target_z: Cutting depth of every step, mm; finite and below ``safe_z``; z = 0 is the
        stock top, so a depth is negative (a positive target cuts nothing and warns).
    :param safe_z: Retract height for travel between cuts and the start height of the
        entries, mm; finite and above ``target_z``; the plan's ``safe_z``.
    :param wall_margin: Recorded in each clearing step's spec (``spec_params``), mm; finite.
        The clearing itself cuts up to the walls.
    :param safe_margin: Room the entry spiral keeps from the walls, mm; finite: the
        cutter's edge ends ``safe_margin`` inside the region's largest inscribed circle.
    :param stock_to_leave: Material the finishing walk leaves on the walls, mm; finite, 0
        to finish at the walls. Used only with ``finishing``.
    :param plunge_pitch: Descent per turn of the helical entry, mm per revolution;
        positive.
    :param angular_step: Angle between the points of the entry moves (helix, spiral or
        toroidal entry), radians; positive (0.1 gives 63 points a turn).
    :param area_tolerance: Uncut area a region's clearing may leave and stop, mm²; finite.
    :param max_deflection_deg: Largest turn of the tool's direction between two steps of
        the clearing, degrees; finite and not negative.
    :param finishing: True adds the finishing steps that walk the walls at
        ``tool_radius + stock_to_leave`` after the clearing.
    :param min_entry_radius: The least radius of a helix, and the least length of a ramp,
        that goes down into uncut stock, mm; None takes a quarter of ``tool_radius``; finite
        and not negative. Such an entry descends no steeper than ``plunge_pitch`` per turn of
        a circle of this radius (45 degrees at the most), and so does a slot that ramps
        down on uncut stock. A region where none fits (the tool barely fits it, nothing cut
        beside it) gets no steps, and the call warns.
    :returns: Entry, clearing, passage and (optionally) finishing steps in execution order.
    :warns RuntimeWarning: "plan_clearing left stock uncut: face ..., the region near (x, y) of
        A mm2 is left out: ..." for each region no entry fits.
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
        any other number not finite ("target_z must be finite, got nan");
        "min_entry_radius must not be negative, got ..."; and
        "safe_z must be above target_z, ..." when the retract would travel inside the material.

    Example:

    >>> from tolvik.geo import Geometry
    >>> from tolvik.ops.part import Part
    >>> from tolvik.cnc.plan.clearing import plan_clearing
    >>> square = Geometry().move_to(0, 0).line_to(30, 0).line_to(30, 20).line_to(0, 20).close_path()
    >>> plan = plan_clearing(Part(square), tool_radius=2.0, step_over=1.0, target_z=-2.0, finishing=True)
    >>> plan
    Plan(steps=4, safe_z=2)
    >>> [step.kind for step in plan.steps]
    ['helix', 'spiral', 'adaptive_clearing', 'profile_inner']
    """

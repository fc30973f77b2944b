# An Ops built by hand, inspected, transformed, given holding tabs and several passes, and
# carried through its dict and numpy forms. Must pass mypy --strict and run.
import copy

import numpy as np
import numpy.typing as npt

from tolvik.geo import Geometry, Matrix
from tolvik.ops import CommandInfo, Ops, OpsSection
from tolvik.ops.axis import Axis
from tolvik.ops.state import CoolantMode, State
from tolvik.ops.transform.lead_in_out import LeadInOutSpec
from tolvik.ops.transform.multipass import MultiPassSpec
from tolvik.ops.transform.tabs import TabsSpec
from tolvik.ops.types import CommandType, SectionType

outline = Geometry().move_to(0, 0).line_to(60, 0).line_to(60, 40).line_to(0, 40).close_path()
ops = Ops()
ops.job_start()
ops.apply_state(State(power=0.8, feed_rate=1500, spindle_rpm=18000, coolant=CoolantMode.MIST))
ops.ops_section_start(SectionType.VECTOR_OUTLINE, "plate")
ops.extend(Ops.from_geometry(outline))
ops.move_to(10, 10)
ops.arc_to(20, 10, 5, 0, clockwise=False)
ops.bezier_to((25.0, 15.0, 0.0), (30.0, 5.0, 0.0), (35.0, 10.0, 0.0))
ops.line_to(40, 10, extra={Axis.A: 90.0})
ops.ops_section_end(SectionType.VECTOR_OUTLINE)
ops.job_end()

# Reading commands back.
arc = ops.indices_of(CommandType.ARC_TO)[0]
i, j, clockwise = ops.arc_params(arc)
info: CommandInfo = ops.inspect(arc)
end = info.end
assert end is not None and not clockwise and (i, j) == (5.0, 0.0)
axes = ops.extra_axes(len(ops) - 3)
assert axes is not None and axes[Axis.A] == 90.0
outline_sections: list[OpsSection] = ops.sections_by_type(SectionType.VECTOR_OUTLINE)
body = outline_sections[0].content(ops)
x_min, y_min, x_max, y_max = ops.rect()
state = ops.state_at(len(ops) - 1)
assert state.spindle_rpm == 18000 and state.coolant == CoolantMode.MIST

# Placing and transforming.
placed = ops.copy()
placed.translate(5.0, 5.0)
placed.rotate(90.0, 35.0, 25.0)
placed.transform(Matrix.scale(2.0, 2.0))
placed.scale(0.5, 0.5)
mirrored = copy.deepcopy(placed)
mirrored.transform([[-1.0, 0.0, 0.0, 0.0], [0.0, 1.0, 0.0, 0.0], [0.0, 0.0, 1.0, 0.0], [0.0, 0.0, 0.0, 1.0]])


def lift(endpoint: list[float], extra: dict[Axis, float]) -> None:
    endpoint[2] += 1.0


mirrored.transform_moving(lift)

# Tabs, passes and a lead-in, the way a host applies them.
tabbed = body.copy()
before = tabbed.cut_distance()
tabbed.apply_transformers([
    TabsSpec(0.0, 0.8, [(30.0, 0.0, 3.0), (60.0, 20.0, 3.0)]),
    MultiPassSpec(3, 1.5),
    LeadInOutSpec(2.0, 2.0),
])
assert tabbed.cut_distance() != before
deep = tabbed.extract_range(0, len(tabbed))
deep.apply_multipass(2, 0.5)

# Serialised forms.
restored = Ops.from_dict(ops.to_dict())
arrays = ops.to_numpy_arrays()
endpoints: npt.NDArray[np.float32] = arrays["endpoints"]
types: npt.NDArray[np.int32] = arrays["types"]
again = Ops.from_numpy_arrays(arrays)
assert len(restored) == len(again) == len(ops) == len(types) == endpoints.shape[0]
total = ops + placed * 2
print(f"{len(total)} commands, {tabbed.cut_distance():.1f} mm cut with tabs in 3 passes, "
      f"bounds {x_max - x_min:.0f} x {y_max - y_min:.0f} mm, {ops.estimate_time():.2f} s")

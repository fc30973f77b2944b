"""
Raster engraving of a photo
===========================

A grayscale picture (here drawn by numpy: a lit sphere on a gradient) dithered to a burn mask with
Floyd-Steinberg error diffusion, engraved line by line at one power, and the job's preview rendered from its own
moves. Image row 0 is the top of the picture; the part's y points up, as everywhere in tolvik.
"""
import matplotlib.pyplot as plt
import numpy as np

from tolvik.image import dither
from tolvik.ops import Ops
from tolvik.ops.assembly.raster import raster
from tolvik.ops.convert import GcodeDialectSpec, ViewSpec
from tolvik.ops.convert.view import render_ops
from tolvik.ops.part import Part

ppm = 10.0  # pixels per millimetre: 0.1 mm a pixel
h, w = 300, 400
y, x = np.mgrid[0:h, 0:w]
r = np.hypot(x - 200, y - 150) / 110.0
light = np.clip(1.0 - r, 0, 1) ** 0.6 * (0.6 + 0.4 * (x - y) / 400.0)
photo = np.where(r < 1, 40 + 215 * light, 250 - 120 * x / w).clip(0, 255).astype(np.uint8)

mask = dither.apply_floyd_steinberg_dither(photo, False)  # 1 = burn
part = Part(size_mm=(w / ppm, h / ppm), pixels_per_mm=(ppm, ppm))
part.image = mask
engraving = raster(part, mode="dither", step_power=1.0, line_interval_mm=0.1).ops

job = Ops()
job.job_start()
job.set_feed_rate(3000)
job.extend(engraving)
job.job_end()
laser = GcodeDialectSpec(laser_on="M4 S{power:.0f}", laser_off="M5", preamble=["G21", "G90", "G17"],
                         postscript=["M5", "M2"])
context = {"default_head_uid": "laser", "heads": [{"uid": "laser", "tool_number": 1, "max_power": 1000}]}
program = job.to_gcode(laser, context)["text"]
print(f"{job.scanline_count} scan lines, {program.count(chr(10))} lines of G-code")

# The preview: burnt texels dark, travel not drawn.
black, none = (0, 0, 0, 255), (0, 0, 0, 0)
lut = [(0, 0, 0, v) for v in range(256)]
view = ViewSpec((ppm, ppm), (0.0, 0.0, w / ppm, h / ppm), black, none, none, lut, lut, show_travel_moves=False)
preview = render_ops(job, view).bitmap[..., 3]  # the alpha channel: how much was burnt

fig, (a, b, c) = plt.subplots(1, 3, figsize=(9.0, 2.8), dpi=100)
for ax, image, title in [(a, photo, "photo"), (b, 1 - mask, "dithered mask"), (c, 255 - preview, "rendered job")]:
    ax.imshow(image, cmap="gray", interpolation="nearest")
    ax.set_title(title)
    ax.set_axis_off()

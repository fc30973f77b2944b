"""The raster assembler on a grey photo: a scaling series, and peak memory
from memory and through a slab-reading source."""
import json
import os
import subprocess
import sys
import tempfile
import time

import numpy as np

CHILD = r'''
import json, sys, time
import numpy as np
from tolvik.ops.part import Part
from tolvik.ops.part.image_source import VipsChunkSource
from tolvik.ops.assembly.raster import raster

path, lazy = sys.argv[1], sys.argv[2] == "lazy"

class Vips:
    def __init__(self, px):
        self.px, self.bands = px, 1
        self.height, self.width = px.shape
    def crop(self, left, top, w, h):
        return Vips(self.px[top:top + h, left:left + w])
    def write_to_memory(self):
        return self.px.tobytes()

img = np.load(path)
side = img.shape[0]
p = Part(size_mm=(side / 10, side / 10), pixels_per_mm=(10.0, 10.0))
if lazy:
    p.image_source = VipsChunkSource(Vips(img), 0)
else:
    p.image = img
def status(key):
    for line in open("/proc/self/status"):
        if line.startswith(key):
            return int(line.split()[1]) * 1024

# Reset the peak so that loading the image does not count.
with open("/proc/self/clear_refs", "w") as f:
    f.write("5")
base = status("VmRSS:")
t = time.perf_counter()
r = raster(p, mode="power_modulated", line_interval_mm=0.1, cross_hatch=True)
dt = time.perf_counter() - t
peak = status("VmHWM:")
print(json.dumps({"seconds": dt, "extra_bytes": peak - base, "result_bytes": r.ops.heap_size(),
                  "image_bytes": side * side, "commands": len(r.ops)}))
'''


def photo(side):
    """A photo-like grey image: smooth shading plus grain, no pure black."""
    y, x = np.mgrid[0:side, 0:side] / side
    img = 40 + 180 * (0.5 + 0.5 * np.sin(6 * x) * np.cos(4 * y))
    img += np.random.default_rng(1).integers(-12, 13, img.shape)
    return np.clip(img, 1, 255).astype(np.uint8)


def run(side, source, tmp):
    # The child loads the image as it is, so its peak memory starts from the image alone.
    path = os.path.join(tmp, f"photo{side}.npy")
    if not os.path.exists(path):
        np.save(path, photo(side))
    out = subprocess.run([sys.executable, "-c", CHILD, path, source], capture_output=True, text=True, check=True)
    return json.loads(out.stdout)


def main(tmp):
    print("raster power_modulated + cross_hatch, 10 px/mm, 0.1 mm lines")
    prev = None
    for side in (400, 1265, 4000):  # pixels x10 per step
        r = run(side, "memory", tmp)
        ratio = "" if prev is None else f"  time x{r['seconds'] / prev:.1f} for pixels x10"
        print(f"  {side}x{side} from memory: {r['seconds']:.3f} s, {r['commands']} commands{ratio}")
        prev = r["seconds"]
    slab = 8 * 1024 * 1024
    for source in ("memory", "lazy"):
        r = run(4000, source, tmp)
        budget = r["image_bytes"] + r["result_bytes"] + slab
        print(f"  4000x4000 {source:6}: {r['seconds']:.3f} s, peak +{r['extra_bytes'] / 2**20:.1f} MiB "
              f"(image {r['image_bytes'] / 2**20:.1f} + result {r['result_bytes'] / 2**20:.1f} + slab 8 MiB = "
              f"{budget / 2**20:.1f} MiB, ratio {r['extra_bytes'] / budget:.2f})")


if __name__ == "__main__":
    t = time.perf_counter()
    with tempfile.TemporaryDirectory() as tmp:
        main(tmp)
    print(f"  ({time.perf_counter() - t:.1f} s)")

"""Point-sequence conversion: an (N, 2) float64 array against a list of tuples.

A plain polygon function (get_polygon_area) is called on the same ring in both
forms; the array is read from its buffer, the list item by item. numpy's own
area formula on the array is the peer. Printed: microseconds per call and per
vertex, and the ratio list / array (above 1: the array is faster).
"""

import time

import numpy as np

from tolvik.geo.shape import polygon

SIZES = (100, 10_000, 1_000_000)


def best_of(fn, repeat):
    best = float("inf")
    for _ in range(repeat):
        t = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - t)
    return best


def numpy_area(a):
    x, y = a[:, 0], a[:, 1]
    return 0.5 * float(np.dot(x, np.roll(y, -1)) - np.dot(y, np.roll(x, -1)))


def main():
    rng = np.random.default_rng(7)
    for n in SIZES:
        t = np.sort(rng.uniform(0, 2 * np.pi, n))
        arr = np.column_stack([np.cos(t), np.sin(t)]) * 100.0
        pts = [tuple(p) for p in arr.tolist()]
        assert abs(polygon.get_polygon_area(arr) - polygon.get_polygon_area(pts)) < 1e-6
        repeat = 5 if n >= 1_000_000 else 50
        t_arr = best_of(lambda: polygon.get_polygon_area(arr), repeat)
        t_list = best_of(lambda: polygon.get_polygon_area(pts), repeat)
        t_np = best_of(lambda: numpy_area(arr), repeat)
        print(
            f"n={n:>9,}  array {t_arr * 1e6:10.1f} us ({t_arr / n * 1e9:6.2f} ns/vertex)  "
            f"list {t_list * 1e6:10.1f} us ({t_list / n * 1e9:6.2f} ns/vertex)  "
            f"numpy {t_np * 1e6:10.1f} us  list/array {t_list / t_arr:6.1f}x  numpy/array {t_np / t_arr:5.2f}x"
        )


if __name__ == "__main__":
    main()

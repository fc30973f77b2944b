import math

import numpy as np
import pytest

from tolvik.ops import Ops
from tolvik.ops.convert import Encoder, ViewSpec
from tolvik.ops.convert.view import RenderResult, render_ops, render_ops_batch, render_ops_into

RED = (0, 0, 255, 255)
TRAVEL = (128, 128, 128, 255)
ZERO = (0, 128, 0, 128)


def view(bbox=(0.0, 0.0, 10.0, 5.0), ppm=(10.0, 10.0), cut_lut=None, engrave_lut=None, **kw):
    """Cut and engrave LUT entry v is opaque (v, 0, 255 - v) unless given."""
    lut = [(v, 0, 255 - v, 255) for v in range(256)]
    return ViewSpec(ppm, bbox, RED, TRAVEL, ZERO, cut_lut or lut, engrave_lut or lut, **kw)


def cut(x0, y0, x1, y1, power=1.0):
    ops = Ops()
    ops.set_power(power)
    ops.move_to(x0, y0)
    ops.line_to(x1, y1)
    return ops


def px(r, row, col):
    return tuple(int(v) for v in r.bitmap[row, col])


# --- sizing -----------------------------------------------------------------

@pytest.mark.parametrize("bbox, ppm, kw, shape, eff", [
    ((0, 0, 10, 5), (10, 10), {}, (50, 100, 4), (10.0, 10.0)),
    ((0, 0, 10, 10), (3.33, 3.33), {}, (33, 33, 4), (3.3, 3.3)),
    ((0, 0, 100, 50), (10, 10), {"max_dimension_px": 100}, (100, 100, 4), (1.0, 2.0)),
    ((0, 0, 20, 20), (10, 10), {"max_total_pixels": 10000}, (100, 100, 4), (5.0, 5.0)),
    ((0, 0, 10, 10), (10, 10), {"max_total_pixels": 0}, (1, 1, 4), (0.1, 0.1)),
    ((0, 0, 10, 0), (10, 10), {}, (1, 100, 4), (10.0, math.inf)),
])
def test_bitmap_size_and_effective_ppm(bbox, ppm, kw, shape, eff):
    r = render_ops(Ops(), view(bbox=tuple(map(float, bbox)), ppm=ppm, **kw))
    assert isinstance(r, RenderResult)
    assert r.bitmap.shape == shape and r.bitmap.dtype == np.uint8
    assert r.effective_ppm == pytest.approx(eff)
    assert r.bbox_mm == tuple(map(float, bbox))


def test_empty_ops_gives_a_zero_bitmap():
    r = render_ops(Ops(), view())
    assert r.bitmap.shape == (50, 100, 4) and not r.bitmap.any()
    assert r.bitmap.flags.c_contiguous and r.bitmap.flags.owndata is False  # adopted, not copied


@pytest.mark.parametrize("bbox, kw", [
    ((5.0, 5.0, 5.0, 5.0), {}),
    ((10.0, 10.0, 0.0, 0.0), {}),
    ((0.0, 0.0, 10.0, 5.0), {"max_dimension_px": 0}),
])
def test_no_result(bbox, kw):
    assert render_ops(cut(0, 0, 1, 1), view(bbox=bbox, **kw)) is None


def test_capacity_failure_is_raised_before_allocating():
    spec = view(bbox=(0.0, 0.0, 1.0, 1.0), ppm=(1e5, 1e5), max_dimension_px=2**32 - 1,
                max_total_pixels=2**64 - 1)
    with pytest.raises(RuntimeError, match="capacity"):
        render_ops(Ops(), spec)


# --- drawing ----------------------------------------------------------------

def test_full_coverage_pixels_take_the_lut_colour_and_top_left_is_min_x_max_y():
    # y = 2.95 mm runs through the centres of pixel row 20; x 2..8 mm covers columns 20..80.
    r = render_ops(cut(2, 2.95, 8, 2.95), view(cut_lut=[(0, 0, 0, 255)] * 255 + [RED]))
    assert all(px(r, 20, c) == RED for c in range(22, 79))
    assert not r.bitmap[:20].any() and not r.bitmap[21:].any()
    corner = render_ops(cut(0.05, 4.95, 0.05, 4.95), view())
    assert corner.bitmap[0, 0, 3] == 255 and not corner.bitmap[-1].any()


@pytest.mark.parametrize("ends, profile, axis", [
    ((2, 2.95, 8, 2.95), {20: 255}, 0),           # through the centres of row 20: that row only
    ((2, 3.0, 8, 3.0), {19: 127, 20: 127}, 0),    # on the edge of rows 19 and 20: shared between them
    ((4.25, 0.5, 4.25, 4.5), {42: 255}, 1),       # through the centres of column 42
    ((4.2, 0.5, 4.2, 4.5), {41: 127, 42: 127}, 1),
])
def test_strokes_land_where_the_mapping_puts_them(ends, profile, axis):
    # Pixel c spans [c, c + 1) at 10 px/mm: a stroke must not drift half a pixel down or right.
    a = render_ops(cut(*ends), view()).bitmap[:, :, 3]
    across = a[:, 50] if axis == 0 else a[25, :]
    assert {k: int(v) for k, v in enumerate(across) if v} == profile


@pytest.mark.parametrize("entry, drawn", [
    ((0, 0, 255, 255), (0, 0, 255, 255)),
    ((0, 0, 0, 0), (0, 0, 0, 127)),
    ((0, 0, 100, 128), (0, 0, 149, 191)),
])
def test_cut_lut_entries_are_lifted_to_half_alpha(entry, drawn):
    r = render_ops(cut(2, 2.95, 8, 2.95), view(cut_lut=[entry] * 256))
    assert px(r, 20, 50) == drawn


@pytest.mark.parametrize("power, index", [(0.5, 127), (1.2, 255), (0.999, 254)])
def test_cut_colour_is_chosen_by_power_level(power, index):
    r = render_ops(cut(2, 2.95, 8, 2.95, power), view())
    assert px(r, 20, 50) == (index, 0, 255 - index, 255)


def test_cut_color_changes_nothing():
    a = render_ops(cut(1, 1, 9, 4), view())
    b = render_ops(cut(1, 1, 9, 4), ViewSpec((10.0, 10.0), (0.0, 0.0, 10.0, 5.0), (1, 2, 3, 4), TRAVEL, ZERO,
                                             view().cut_lut, view().engrave_lut))
    assert np.array_equal(a.bitmap, b.bitmap)


def travel_and_zero_power():
    ops = Ops()
    ops.move_to(1, 0.95)
    ops.line_to(9.05, 0.95)  # power 0: zero-power stroke on row 40
    ops.move_to(9.05, 2.95)  # travel on column 90
    ops.set_power(1.0)
    ops.line_to(1, 2.95)     # cut on row 20
    return ops


@pytest.mark.parametrize("show", [True, False])
def test_travel_and_zero_power_strokes_follow_show_travel_moves(show):
    r = render_ops(travel_and_zero_power(), view(show_travel_moves=show))
    assert px(r, 20, 50) == (255, 0, 0, 255)
    assert px(r, 40, 50) == (ZERO if show else (0, 0, 0, 0))
    assert px(r, 30, 90) == (TRAVEL if show else (0, 0, 0, 0))


def test_first_move_draws_no_travel_and_first_line_starts_at_origin():
    ops = Ops()
    ops.set_power(1.0)
    ops.line_to(3, 4)        # from (0, 0): pixel (row 49, column 0) is on it
    ops.move_to(10, 0)
    r = render_ops(ops, view(bbox=(0.0, 0.0, 10.0, 10.0)))
    assert r.bitmap[90:, :8, 3].any()
    lone = Ops()
    lone.move_to(9, 4)  # a travel from the origin would cross the view
    assert not render_ops(lone, view()).bitmap.any()


def test_quadratic_curve_draws_nothing_and_keeps_the_position():
    ops = cut(1, 2.95, 4, 2.95)
    ops.quadratic_bezier_to((5.0, 0.0, 0.0), (9.0, 1.0, 0.0))
    ops.line_to(8, 2.95)
    r = render_ops(ops, view())
    assert px(r, 20, 60) == (255, 0, 0, 255)  # the second line continues from (4, 3)
    assert not r.bitmap[35:].any()


def test_negative_power_is_zero_power():
    r = render_ops(cut(2, 2.95, 8, 2.95, -1.0), view())
    assert px(r, 20, 50) == ZERO


def scan(values, y=2.5, x0=0.0, x1=10.0):
    ops = Ops()
    ops.move_to(x0, y)
    ops.scan_to(x1, y, 0.0, bytes(values))
    return ops


def test_scan_line_texels_take_the_engrave_lut():
    values = [0] * 10 + [200] * 80 + [0] * 10
    r = render_ops(scan(values), view(show_travel_moves=False))
    assert all(px(r, 25, c) == (200, 0, 55, 255) for c in range(10, 90))
    assert not r.bitmap[25, :10].any() and not r.bitmap[:25].any() and not r.bitmap[26:].any()


def test_scan_line_of_zero_bytes_leaves_the_bitmap_unchanged():
    assert not render_ops(scan([0] * 100), view(show_travel_moves=False)).bitmap.any()


def test_engrave_texels_composite_over_strokes_below_them():
    lut = [(0, 0, 0, 0)] * 256  # lifted to (0, 0, 0, 127)
    r = render_ops(scan([9] * 100), view(engrave_lut=lut, show_travel_moves=False))
    assert px(r, 25, 50) == (0, 0, 0, 127)


# --- render_ops_into --------------------------------------------------------

def test_render_into_draws_over_the_callers_array():
    bitmap = np.full((50, 100, 4), 7, dtype=np.uint8)
    assert render_ops_into(cut(2, 2.95, 8, 2.95), view(), bitmap, (0.0, 0.0, 10.0, 5.0)) is True
    assert tuple(bitmap[20, 50]) == (255, 0, 0, 255)
    assert (bitmap[:15] == 7).all()
    # A different view bbox moves the drawing: 20 x 10 mm onto the same pixels.
    other = np.zeros((50, 100, 4), dtype=np.uint8)
    render_ops_into(cut(4, 5.9, 16, 5.9), view(), other, (0.0, 0.0, 20.0, 10.0))
    assert tuple(other[20, 50]) == (255, 0, 0, 255)


@pytest.mark.parametrize("bbox", [(0.0, 0.0, 0.0, 5.0), (0.0, 0.0, 10.0, 0.0), (0.0, 5.0, 10.0, 0.0)])
def test_render_into_degenerate_bbox_returns_false_and_leaves_the_array(bbox):
    bitmap = np.full((5, 5, 4), 3, dtype=np.uint8)
    assert render_ops_into(cut(0, 0, 5, 5), view(), bitmap, bbox) is False
    assert (bitmap == 3).all()


@pytest.mark.parametrize("bitmap, exc, msg", [
    (np.zeros((10, 10, 3), np.uint8), ValueError, "bitmap must have shape (H, W, 4) with H, W > 0"),
    (np.zeros((0, 10, 4), np.uint8), ValueError, "bitmap must have shape (H, W, 4) with H, W > 0"),
    (np.zeros((10, 10, 4), np.float64), TypeError, "bitmap must be a numpy.uint8 3-D array"),
    (np.zeros((10, 40), np.uint8), TypeError, "bitmap must be a numpy.uint8 3-D array"),
    ([[[0, 0, 0, 0]]], TypeError, "bitmap must be a numpy.uint8 3-D array"),
    (np.zeros((10, 20, 4), np.uint8)[:, ::2], ValueError, "bitmap must be C-contiguous"),
    (np.zeros((10, 10, 4), np.uint8).transpose(1, 0, 2), ValueError, "bitmap must be C-contiguous"),
])
def test_render_into_refuses_arrays_it_cannot_write(bitmap, exc, msg):
    with pytest.raises(exc) as e:
        render_ops_into(cut(0, 0, 5, 5), view(), bitmap, (0.0, 0.0, 10.0, 5.0))
    assert str(e.value) == msg


def test_render_into_refuses_a_read_only_array():
    bitmap = np.zeros((10, 10, 4), np.uint8)
    bitmap.flags.writeable = False
    with pytest.raises(ValueError, match="^bitmap must be writable$"):
        render_ops_into(cut(0, 0, 5, 5), view(), bitmap, (0.0, 0.0, 10.0, 5.0))
    assert not bitmap.any()


def test_render_into_sliced_rows_are_refused_untouched():
    base = np.zeros((20, 10, 4), np.uint8)
    with pytest.raises(ValueError):
        render_ops_into(cut(0, 0, 10, 5), view(), base[::2], (0.0, 0.0, 10.0, 5.0))
    assert not base.any()


# --- render_ops_batch -------------------------------------------------------

def test_batch_keeps_order_and_gives_none_for_a_degenerate_item():
    items = [(cut(1, 1, 9, 4), view()), (cut(1, 1, 2, 2), view(bbox=(5.0, 5.0, 5.0, 5.0))),
             (cut(9, 1, 1, 4), view(ppm=(20.0, 20.0)))]
    out = render_ops_batch(items)
    assert [type(r).__name__ if r else None for r in out] == ["RenderResult", None, "RenderResult"]
    assert np.array_equal(out[0].bitmap, render_ops(*items[0]).bitmap)
    assert np.array_equal(out[2].bitmap, render_ops(*items[2]).bitmap)
    assert out[2].bitmap.shape == (100, 200, 4)
    assert render_ops_batch([]) == []


def test_batch_of_many_views_equals_single_renders():
    ops = travel_and_zero_power()
    items = [(ops, view(ppm=(float(k), float(k)))) for k in range(1, 17)]
    for (o, s), r in zip(items, render_ops_batch(items)):
        assert np.array_equal(r.bitmap, render_ops(o, s).bitmap)


@pytest.mark.parametrize("bad, exc", [
    ("not a tuple", TypeError),
    ((Ops(),), IndexError),
    ((Ops(), "spec"), TypeError),
    (("ops", view()), TypeError),
])
def test_batch_malformed_item_raises(bad, exc):
    with pytest.raises(exc):
        render_ops_batch([(Ops(), view()), (Ops(), view()), bad])


def test_batch_items_must_be_a_list():
    with pytest.raises(TypeError, match="^argument 'items': "):
        render_ops_batch(((Ops(), view()),))

    class Items(list):
        pass
    assert len(render_ops_batch(Items([(Ops(), view())]))) == 1


def test_batch_failure_of_one_item_fails_the_call():
    huge = view(bbox=(0.0, 0.0, 1.0, 1.0), ppm=(1e5, 1e5), max_dimension_px=2**32 - 1,
                max_total_pixels=2**64 - 1)
    with pytest.raises(RuntimeError, match="capacity"):
        render_ops_batch([(Ops(), view()), (Ops(), huge)])


@pytest.mark.parametrize("ops, spec, name", [("x", None, "ops"), (None, "x", "spec")])
def test_render_ops_argument_errors(ops, spec, name):
    with pytest.raises(TypeError, match=f"^argument '{name}': "):
        render_ops(Ops() if ops is None else ops, view() if spec is None else spec)


# --- ViewSpec ---------------------------------------------------------------

def test_view_spec_reads_back():
    s = view(max_dimension_px=77, max_total_pixels=2**40, show_travel_moves=False)
    assert s.cut_color == bytes(RED) and isinstance(s.cut_color, bytes)
    assert s.travel_color == bytes(TRAVEL) and s.zero_power_color == bytes(ZERO)
    assert len(s.cut_lut) == 256 and s.cut_lut[3] == bytes((3, 0, 252, 255))
    assert s.pixels_per_mm == (10.0, 10.0) and s.render_bbox == (0.0, 0.0, 10.0, 5.0)
    assert (s.show_travel_moves, s.max_dimension_px, s.max_total_pixels) == (False, 77, 2**40)
    d = view()
    assert (d.show_travel_moves, d.max_dimension_px, d.max_total_pixels) == (True, 8192, 67108864)
    assert s != view() and s == s  # identity comparison


def test_view_spec_repr():
    lut = [RED] * 256
    s = ViewSpec((10.0, 10.0), (0.0, 0.0, 100.0, 50.0), RED, TRAVEL, ZERO, lut, lut)
    assert repr(s) == ("ViewSpec(ppm=(10.0, 10.0), render_bbox=(0.0, 0.0, 100.0, 50.0), travel=true, "
                       "cut=[0, 0, 255, 255], travel_color=[128, 128, 128, 255], zero_color=[0, 128, 0, 128])")
    t = ViewSpec((1e-5, 1e16), (float("nan"), float("inf"), -math.inf, 0.25), RED, TRAVEL, ZERO, lut, lut,
                 show_travel_moves=False)
    assert repr(t).startswith("ViewSpec(ppm=(1e-5, 1e16), render_bbox=(NaN, inf, -inf, 0.25), travel=false,")


@pytest.mark.parametrize("cut_n, engrave_n, msg", [
    (255, 256, "cut_lut must have exactly 256 entries"),
    (256, 10, "engrave_lut must have exactly 256 entries"),
    (0, 0, "cut_lut must have exactly 256 entries"),
])
def test_view_spec_lut_sizes(cut_n, engrave_n, msg):
    with pytest.raises(ValueError, match=f"^{msg}$"):
        ViewSpec((1.0, 1.0), (0.0, 0.0, 1.0, 1.0), RED, RED, RED, [RED] * cut_n, [RED] * engrave_n)


@pytest.mark.parametrize("pos, value, exc, msg", [
    (0, 10.0, TypeError, "argument 'pixels_per_mm': "),
    (1, (0.0, 0.0, 1.0), ValueError, None),
    (2, (0, 0, 255), ValueError, r"^expected a sequence of length 4 \(got 3\)$"),
    (3, 5, TypeError, "argument 'travel_color': "),
    (4, (0, 0, 0, "x"), TypeError, "argument 'zero_power_color': "),
    (4, (0, 0, 0, 256), OverflowError, None),
    (5, [RED] * 255 + [(1, 2)], ValueError, r"^expected a sequence of length 4 \(got 2\)$"),
    (6, 3, TypeError, "argument 'engrave_lut': "),
])
def test_view_spec_conversion_errors(pos, value, exc, msg):
    args = [(1.0, 1.0), (0.0, 0.0, 1.0, 1.0), RED, RED, RED, [RED] * 256, [RED] * 256]
    args[pos] = value
    with pytest.raises(exc, match=msg):
        ViewSpec(*args)


def test_view_spec_is_an_encoder_spec():
    assert repr(Encoder(view())) == "Encoder(ViewSpec)"


# --- the engraving road -----------------------------------------------------

@pytest.mark.parametrize("angle", [0.0, 90.0, 180.0, 270.0])
@pytest.mark.parametrize("offset", [0.0, 0.25])
@pytest.mark.parametrize("mode", ["dither", "power_modulated"])
def test_engraving_preview_at_the_images_resolution_is_the_image(angle, offset, mode):
    # Scanned along rows or columns, on the pixel edges or through their centres (offset 0.25 mm at 2 px/mm),
    # each pixel of the preview shows the power its own pixel was burned with, nowhere else.
    from tolvik.ops.assembly.raster import raster
    from tolvik.ops.part import Part

    rng = np.random.default_rng(3)
    gray = rng.integers(0, 256, (9, 13)).astype(np.uint8)
    image = (gray < 128).astype(np.uint8) if mode == "dither" else gray
    part = Part(size_mm=(6.5, 4.5), pixels_per_mm=(2.0, 2.0))
    part.image = image
    kw = dict(step_power=1.0) if mode == "dither" else dict(
        alpha=np.full(gray.shape, 255, np.uint8), sample_interval_mm=0.5, num_power_levels=256, step_power=1.0)
    ops = raster(part, mode=mode, line_interval_mm=0.5, angle=angle, offset_x_mm=offset, offset_y_mm=offset,
                 **kw).ops
    lut = [(v, 0, 0, 255) for v in range(256)]
    r = render_ops(ops, view(bbox=(0.0, 0.0, 6.5, 4.5), ppm=(2.0, 2.0), engrave_lut=lut, show_travel_moves=False))
    expected = np.where(image == 1, 255, 0) if mode == "dither" else 255 - gray.astype(int)
    assert np.array_equal(r.bitmap[:, :, 0].astype(int), expected)

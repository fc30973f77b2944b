/*
 * Turns a grid spec into tool commands and matching trace events. fit_grid scales the layout to
 * the requested area and derives the value of each column and row; check_bounds then refuses grids
 * that are too large, make_cells gives each cell its settings and burn order, and emit_cell writes
 * the cells one by one after the labels. The tracelet is shared by these steps: commands, events
 * and the step counter must advance together. Layout y runs up, so output y is H minus layout y.
 * assemble wraps the whole run and turns its errors into messages.
 */
#include "ops/assembly/material_test_grid/mod.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "image/numeric.hpp"
#include "lib/error.hpp"
#include "ops/assembly/material_test_grid/layout.hpp"

namespace tolvik::ops::assembly::material_test_grid {

using geo::Point3;
using tolvik::image::round_saturate;
using tolvik::image::saturate;
using trace::MetaValue;

namespace {

// One cell in the layout frame, with (x, y) its lowest corner there and power in percent. col and
// row keep the grid place after sorting, so names and trace data don't depend on burn order.
struct GridCell {
  double x = 0, y = 0, width = 0, height = 0;
  double speed = 0, power = 0, offset = 0;
  std::uint32_t col = 0, row = 0, passes = 1;
};

// Compares ASCII letters without regard to case: "Engrave" matches, "engrave " fails on length.
// Any other text selects outlines.
bool is_engrave(const std::string& mode) {
  static constexpr std::string_view kEngrave = "engrave";
  if (mode.size() != kEngrave.size()) return false;
  for (std::size_t i = 0; i < mode.size(); ++i) {
    char c = mode[i];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c != kEngrave[i]) return false;
  }
  return true;
}

std::uint32_t row_passes(double v) { return std::max<std::uint32_t>(1, round_saturate<std::uint32_t>(v)); }

// Fill lines of one pass through a cell of this height.
std::uint32_t fill_lines(double height, double interval) { return saturate<std::uint32_t>(height / interval); }

[[noreturn]] void too_many(const std::string& what, std::uint64_t limit) {
  throw lib::ValueError(what + " exceeds the limit of " + std::to_string(limit));
}

// Every bound is checked before the first append, so a refused grid leaves
// the tracelet untouched.
void check_bounds(const MaterialTestGridSpec& s, const Layout& L, GridMode gm, bool engrave) {
  // The sides are tested even for an empty grid, and before the row loop, which therefore runs at
  // most 10,000 times.
  if (s.rows > kMaxGridSide) too_many("rows", kMaxGridSide);
  if (s.cols > kMaxGridSide) too_many("cols", kMaxGridSide);
  if (s.include_labels) check_label_precision(s);
  if (s.rows == 0 || s.cols == 0) return;
  const bool passes_mode = gm == GridMode::PowerVsPasses || gm == GridMode::SpeedVsPasses;
  std::uint64_t lines = 1;
  // Uses the same 1e-6 threshold as emit_cell, which draws no lines in a flatter cell.
  if (engrave && L.cell_h >= 1e-6) {
    const std::uint64_t n = fill_lines(L.cell_h, s.line_interval_mm);
    if (n > kMaxFillLines) too_many("fill lines per cell", kMaxFillLines);
    // n intervals are bounded by n + 1 lines, since both edges of the cell are burned.
    lines = n + 1;
  }
  // A fill line costs a move and a line, an outline one move and four lines. With n = 100, an
  // engraved pass counts 101 lines and 202 commands.
  const std::uint64_t per_pass = engrave ? 2 * lines : 5;
  std::uint64_t total = 0;
  for (std::uint32_t r = 0; r < s.rows; ++r) {
    const std::uint64_t passes = passes_mode ? row_passes(L.v_r(r)) : 1;
    // Capping passes before multiplying bounds a row at about 2e14 commands, so the 64-bit total
    // can't wrap.
    if (passes > kMaxPasses) too_many("passes", kMaxPasses);
    total += passes * per_pass * s.cols;
    if (total > container::kMaxRepeatedCommands) too_many("grid commands", container::kMaxRepeatedCommands);
  }
}

std::vector<GridCell> make_cells(const MaterialTestGridSpec& s, const Layout& L, GridMode gm) {
  std::vector<GridCell> cells;
  if (s.rows == 0 || s.cols == 0) return cells;
  cells.reserve(std::size_t(s.rows) * s.cols);
  for (std::uint32_t r = 0; r < s.rows; ++r) {
    const double vr = L.v_r(r);
    for (std::uint32_t c = 0; c < s.cols; ++c) {
      const double vc = L.v_c(c);
      GridCell g;
      g.x = L.margin_x + c * L.pitch_x;
      g.y = L.margin_y + r * L.pitch_y;
      g.width = L.cell_w;
      g.height = L.cell_h;
      g.col = c;
      g.row = r;
      switch (gm) {
        case GridMode::PowerVsSpeed: g.speed = vr, g.power = vc; break;
        case GridMode::PowerVsPasses: g.speed = s.fixed_speed, g.power = vc, g.passes = row_passes(vr); break;
        case GridMode::SpeedVsPasses: g.speed = vc, g.power = s.fixed_power, g.passes = row_passes(vr); break;
        case GridMode::SpeedVsOffset:
          g.speed = vc;
          // Power follows speed from fixed_power at min_speed. With 50% at 100, a column at 150
          // gets 75%, and one at 500 would need 250% and is held at 100%. A min_speed near zero
          // skips the division.
          g.power = s.min_speed > 1e-9 ? std::clamp(s.fixed_power * vc / s.min_speed, 1.0, 100.0) : s.fixed_power;
          g.offset = vr;
          break;
      }
      cells.push_back(g);
    }
  }
  // Fastest first, then weakest, then most passes; NaN orders as equal.
  std::stable_sort(cells.begin(), cells.end(), [](const GridCell& a, const GridCell& b) {
    // Cells equal in speed, power and passes keep their row-by-row order because the sort is
    // stable.
    if (a.speed > b.speed) return true;
    if (a.speed < b.speed) return false;
    if (a.power < b.power) return true;
    if (a.power > b.power) return false;
    return a.passes > b.passes;
  });
  return cells;
}

std::string cell_name(const GridCell& g) { return "cell-r" + std::to_string(g.row) + "-c" + std::to_string(g.col); }

void emit_cell(Tracelet& t, const GridCell& g, std::uint32_t index, double H, const MaterialTestGridSpec& s,
               bool engrave, const State& state) {
  const double x0 = g.x, x1 = g.x + g.width;
  // Flips the cell into output coordinates, where yb is the smaller y. With H = 100, y = 10 and
  // height 5, the cell spans 85 to 90.
  const double yb = H - g.y - g.height, yt = yb + g.height;
  const std::string name = cell_name(g);
  if (engrave) t.ops.ops_section_start(SectionType::RasterFill, name, RasterMode::ConstantPower);
  t.ops.state_block_start(name);
  State cs = state;
  // The cell holds percent while the state takes a fraction: 50 becomes 0.5.
  cs.power = g.power / 100.0;
  cs.feed_rate = saturate<std::int32_t>(g.speed);
  t.ops.apply_state(cs);
  trace::MetaMap meta;
  meta["cell_idx"] = MetaValue{index};
  meta["col"] = MetaValue{g.col};
  meta["row"] = MetaValue{g.row};
  meta["speed"] = MetaValue{g.speed};
  meta["power"] = MetaValue{g.power};
  meta["passes"] = MetaValue{g.passes};
  Point3 last;
  // Appends the command before recording it, because the event stores the command count. Travel
  // events carry no cell data; burned lines do.
  const auto move = [&](double x, double y) {
    t.ops.move_to(x, y, 0.0);
    last = Point3{x, y, 0.0};
    t.position = last;
    t.maybe_flush();
    record_move(t, true, last, Point3{}, std::nullopt);
  };
  const auto line = [&](double x, double y) {
    // Copied before last is overwritten, or the event would start and end at the same point.
    const Point3 from = last;
    t.ops.line_to(x, y, 0.0);
    last = Point3{x, y, 0.0};
    t.position = last;
    t.maybe_flush();
    record_move(t, false, last, from, meta);
  };
  for (std::uint32_t p = 0; p < g.passes; ++p) {
    if (!engrave) {
      move(x0, yb);
      line(x1, yb);
      line(x1, yt);
      line(x0, yt);
      line(x0, yb);
      continue;
    }
    // Height is the same for every pass, so the loop ends here; the block and section are still
    // closed below.
    if (g.height < 1e-6) break;
    const std::uint32_t n = fill_lines(g.height, s.line_interval_mm);
    // A cell too low for one interval gets a single centre line, which also avoids dividing by
    // zero below.
    if (n == 0) {
      const double ym = yb + 0.5 * g.height;
      move(x0, ym);
      line(x1, ym);
      continue;
    }
    // Stretches the interval so the last line lands on yt: height 1.05 with n = 10 gives 0.105.
    const double d = g.height / n;
    for (std::uint32_t j = 0; j <= n; ++j) {
      const double y = yb + j * d;
      if (j % 2 == 0) {
        move(x0, y);
        line(x1, y);
      } else {
        // Odd lines run right to left, shifted whole by the offset: a cell from 10 to 20 with
        // offset 0.5 is burned from 20.5 to 10.5.
        move(x1 + g.offset, y);
        line(x0 + g.offset, y);
      }
    }
  }
  t.ops.state_block_end();
  if (engrave) t.ops.ops_section_end(SectionType::RasterFill, RasterMode::ConstantPower);
}

}  // namespace

// Matching is exact, including case, unlike is_engrave.
GridMode grid_mode_of(const std::string& text) {
  if (text == "Power vs Passes") return GridMode::PowerVsPasses;
  if (text == "Speed vs Passes") return GridMode::SpeedVsPasses;
  if (text == "Speed vs Offset") return GridMode::SpeedVsOffset;
  return GridMode::PowerVsSpeed;
}

bool speed_columns(GridMode m) { return m == GridMode::SpeedVsPasses || m == GridMode::SpeedVsOffset; }

// Lays the grid out at nominal size, then scales each axis on its own to fill the area, so cells
// may stop being square. With 5 columns of 10, spacing 2 and margin 15 the extent is 73; a width
// of 146 doubles all of it, and the last cell ends at 30 + 4 * 24 + 20 = 146.
Layout fit_grid(const MaterialTestGridSpec& s) {
  Layout L;
  // The cap of 15 applies before scaling, so the fitted margin can be larger.
  const double m = std::min(1.5 * s.shape_size, 15.0);
  // With no columns (or rows) there is no gap to count.
  const double gaps_x = s.cols > 0 ? double(s.cols) - 1.0 : 0.0, gaps_y = s.rows > 0 ? double(s.rows) - 1.0 : 0.0;
  const double extent_x = m + s.cols * s.shape_size + gaps_x * s.spacing;
  const double extent_y = m + s.rows * s.shape_size + gaps_y * s.spacing;
  const double sx = extent_x > 1e-9 ? s.size_mm.first / extent_x : 1.0;
  const double sy = extent_y > 1e-9 ? s.size_mm.second / extent_y : 1.0;
  L.margin_x = m * sx, L.margin_y = m * sy;
  L.cell_w = s.shape_size * sx, L.cell_h = s.shape_size * sy;
  L.gap_x = s.spacing * sx, L.gap_y = s.spacing * sy;
  L.pitch_x = L.cell_w + L.gap_x, L.pitch_y = L.cell_h + L.gap_y;
  L.height = s.size_mm.second;
  const GridMode gm = grid_mode_of(s.grid_mode);
  const bool speed_cols = speed_columns(gm);
  double max_c = 0, max_r = 0;
  if (speed_cols) {
    L.min_c = s.min_speed, max_c = s.max_speed;
  } else {
    L.min_c = s.min_power, max_c = s.max_power;
  }
  switch (gm) {
    case GridMode::PowerVsSpeed: L.min_r = s.min_speed, max_r = s.max_speed; break;
    case GridMode::PowerVsPasses:
    case GridMode::SpeedVsPasses: L.min_r = double(s.min_passes), max_r = double(s.max_passes); break;
    case GridMode::SpeedVsOffset: L.min_r = s.min_offset, max_r = s.max_offset; break;
  }
  // Both ends are included: 10 to 100 over 5 columns steps by 22.5. A single column or row uses
  // the minimum.
  L.step_c = s.cols >= 2 ? (max_c - L.min_c) / (double(s.cols) - 1.0) : 0.0;
  L.step_r = s.rows >= 2 ? (max_r - L.min_r) / (double(s.rows) - 1.0) : 0.0;
  return L;
}

// A field added to the spec must be added here too, or specs differing only in it compare equal.
bool MaterialTestGridSpec::operator==(const MaterialTestGridSpec& o) const {
  return size_mm == o.size_mm && cols == o.cols && rows == o.rows && min_speed == o.min_speed &&
         max_speed == o.max_speed && min_power == o.min_power && max_power == o.max_power &&
         min_passes == o.min_passes && max_passes == o.max_passes && fixed_speed == o.fixed_speed &&
         fixed_power == o.fixed_power && shape_size == o.shape_size && spacing == o.spacing &&
         line_interval_mm == o.line_interval_mm && mode == o.mode && grid_mode == o.grid_mode &&
         include_labels == o.include_labels && label_power == o.label_power && label_speed == o.label_speed &&
         min_offset == o.min_offset && max_offset == o.max_offset && speed_unit_label == o.speed_unit_label &&
         speed_label_factor == o.speed_label_factor && speed_label_precision == o.speed_label_precision;
}

Poses generate_material_test_grid(const MaterialTestGridSpec& s, Tracelet& t, const State& state) {
  const Layout L = fit_grid(s);
  const GridMode gm = grid_mode_of(s.grid_mode);
  const bool engrave = is_engrave(s.mode);
  check_bounds(s, L, gm, engrave);
  t.attrs = build_attrs(s);
  // Outline mode wraps labels and cells in one section; engraving opens one for the labels and one
  // per cell.
  if (!engrave) t.ops.ops_section_start(SectionType::VectorOutline, "material_test_grid", std::nullopt);
  if (s.include_labels) append_labels(s, L, engrave, t, state);
  const std::vector<GridCell> cells = make_cells(s, L, gm);
  const double H = L.height;
  Point3 first, last;
  if (!cells.empty()) {
    // Taken after sorting, so these are the first and last cells burned, not grid corners.
    const GridCell& a = cells.front();
    const GridCell& b = cells.back();
    first = Point3{a.x, H - a.y - a.height, 0.0};
    last = Point3{b.x + b.width, H - b.y, 0.0};
  }
  TraceEventData init;
  init.kind = trace::KIND_INIT;
  init.tool = trace::ToolSnapshot{first.x, first.y, 0.0, 0.0, first.x, first.y, 0.0};
  // The labels are already appended, so this count marks where the cells begin.
  init.progress = trace::ProgressSnapshot{0, static_cast<std::uint32_t>(t.ops.size()), 0};
  init.meta = trace::MetaMap{{"total_cells", MetaValue{static_cast<std::uint32_t>(cells.size())}}};
  t.events.push_back(std::move(init));
  for (std::size_t i = 0; i < cells.size(); ++i)
    emit_cell(t, cells[i], static_cast<std::uint32_t>(i), H, s, engrave, state);
  if (!engrave) t.ops.ops_section_end(SectionType::VectorOutline, std::nullopt);
  TraceEventData exit;
  exit.kind = trace::KIND_EXIT;
  exit.tool = trace::ToolSnapshot{last.x, last.y, 0.0, 0.0, first.x, first.y, 0.0};
  t.events.push_back(std::move(exit));
  return Poses{ToolPose{first, 0.0}, ToolPose{last, 0.0}};
}

AssembleResult MaterialTestGridSpec::assemble(AssembleCtx& ctx) const {
  Callbacks& cb = *ctx.callbacks;
  cb.report_progress(0.0, "material_test_grid: assemble");
  // Cancellation is polled once, before anything is generated.
  if (cb.is_cancelled()) return std::string(CANCELLED);
  Poses poses;
  try {
    const State none;
    // Without a state in the context, a default one is the base for labels and cells.
    poses = generate_material_test_grid(*this, *ctx.tracelet, ctx.state ? *ctx.state : none);
  } catch (const lib::TolvikError& e) {
    return e.message();
  } catch (const lib::ValueError& e) {
    return std::string(e.what());
  }
  cb.report_progress(1.0, "material_test_grid: done");
  return poses;
}

}  // namespace tolvik::ops::assembly::material_test_grid

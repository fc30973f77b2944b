// The grid's margin labels: value labels, axis titles and the info label.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "fstring/fstring.hpp"
#include "geo/math.hpp"
#include "image/numeric.hpp"
#include "lib/error.hpp"
#include "ops/assembly/material_test_grid/layout.hpp"
#include "ops/convert/geometry.hpp"
#include "ops/transform/affine.hpp"

namespace tolvik::ops::assembly::material_test_grid {

using geo::Matrix4x4;
using geo::Point3;
using geo::shape::text::FontConfig;
using tolvik::image::saturate;

namespace {

constexpr double kMmPerPoint = 0.35277777777777775;

FontConfig font(double size_mm, bool bold) { return FontConfig{"sans-serif", size_mm / kMmPerPoint, bold, false}; }

std::string fixed(double v, unsigned precision) {
  std::string s;
  fstring::append_fixed(s, v, precision);
  return s;
}

std::string rounded_integer(double v) { return std::to_string(saturate<std::int64_t>(std::floor(v + 0.5))); }

// A speed in display units: factor applied, `precision` decimals (0: a rounded integer).
std::string speed_text(const MaterialTestGridSpec& s, double speed) {
  const double d = speed / std::max(s.speed_label_factor, 1e-9);
  return s.speed_label_precision == 0 ? rounded_integer(d) : fixed(d, s.speed_label_precision);
}

}  // namespace

std::string row_label_text(const MaterialTestGridSpec& s, double v) {
  if (s.grid_mode == "Speed vs Offset") return fixed(v, 2);
  if (s.grid_mode == "Power vs Speed") return speed_text(s, v);
  return rounded_integer(v);
}

std::string column_label_text(const MaterialTestGridSpec& s, double v) {
  if (speed_columns(grid_mode_of(s.grid_mode))) return speed_text(s, v);
  return std::to_string(saturate<std::int64_t>(std::trunc(v)));
}

static std::string speed_title(const MaterialTestGridSpec& s) { return "Speed (" + s.speed_unit_label + ")"; }

std::string column_title_text(const MaterialTestGridSpec& s) {
  return speed_columns(grid_mode_of(s.grid_mode)) ? speed_title(s) : std::string("Power (%)");
}

std::string row_title_text(const MaterialTestGridSpec& s) {
  switch (grid_mode_of(s.grid_mode)) {
    case GridMode::PowerVsPasses:
    case GridMode::SpeedVsPasses: return "Passes";
    case GridMode::SpeedVsOffset: return "Offset (mm)";
    case GridMode::PowerVsSpeed: break;
  }
  return speed_title(s);
}

std::optional<std::string> info_label_text(const MaterialTestGridSpec& s) {
  const GridMode gm = grid_mode_of(s.grid_mode);
  if (gm == GridMode::PowerVsPasses)
    return "Speed: " + fixed(s.fixed_speed / std::max(s.speed_label_factor, 1e-9), s.speed_label_precision) + " " +
           s.speed_unit_label;
  if (gm == GridMode::SpeedVsPasses) return "Power: " + fstring::plain_number(s.fixed_power) + "%";
  return std::nullopt;
}

namespace {

Matrix4x4 identity() {
  Matrix4x4 m{};
  m[0] = m[5] = m[10] = m[15] = 1.0;
  return m;
}

// a·b for column-major 4x4 matrices (b applied first).
Matrix4x4 multiply(const Matrix4x4& a, const Matrix4x4& b) {
  Matrix4x4 out{};
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) {
      double sum = 0.0;
      for (int k = 0; k < 4; ++k) sum += a[4 * k + r] * b[4 * c + k];
      out[4 * c + r] = sum;
    }
  return out;
}

}  // namespace

void check_label_precision(const MaterialTestGridSpec& s) {
  const GridMode gm = grid_mode_of(s.grid_mode);
  const bool prints_speed = s.grid_mode == "Power vs Speed" || speed_columns(gm) || gm == GridMode::PowerVsPasses;
  if (prints_speed && s.speed_label_precision > kMaxSpeedLabelPrecision)
    throw lib::ValueError("speed_label_precision exceeds the limit of " + std::to_string(kMaxSpeedLabelPrecision));
}

namespace {

// Largest factor (at most 1) by which `box`, scaled about (x, y), lies inside `area`; 1 when it already does
// or when the anchor itself is not inside.
double fit_factor(const geo::Rect& box, const geo::Rect& area, double x, double y) {
  constexpr double kSlack = 1e-9;
  if (!(x >= area.x_min && x <= area.x_max && y >= area.y_min && y <= area.y_max)) return 1.0;
  double k = 1.0;
  const auto limit = [&k](double reach, double room) {
    if (reach > room + kSlack && reach > 0.0) k = std::min(k, room / reach);
  };
  limit(x - box.x_min, x - area.x_min);
  limit(box.x_max - x, area.x_max - x);
  limit(y - box.y_min, y - area.y_min);
  limit(box.y_max - y, area.y_max - y);
  return k > 1e-6 ? k : 1.0;
}

// Where a label must fit: inside `area`, and (a column value) no wider than `max_width`; a label wider than
// that is brought down to `fit_width`.
struct Fit {
  geo::Rect area;
  double max_width = std::numeric_limits<double>::infinity();
  double fit_width = std::numeric_limits<double>::infinity();
};

// The label's outline placed as add_text_label describes; with a `fit`, an outline that would reach outside
// the area or be wider than allowed is shrunk about (x, y) until it fits, so a long title over a narrow grid
// is not burned beyond the workpiece and a long column value does not run into its neighbour.
void place_text(Ops& ops, std::string_view text, const FontConfig& font, std::uint8_t anchor, double x, double y,
                double rotation_deg, const Fit* fit) {
  std::optional<geo::Geometry> outline = geo::shape::text::text_to_geometry(text, font);
  if (!outline) return;
  const geo::Rect box = geo::geometry_rect(*outline);
  const double w = box.x_max - box.x_min;
  Matrix4x4 mirror = identity();
  mirror[5] = -1.0;
  Matrix4x4 m = mirror;
  const double dx = anchor == 0 ? 0.0 : anchor == 1 ? -w / 2 : -w;
  m = multiply(transform::translation_matrix(dx, 0.0, 0.0), m);
  if (std::abs(rotation_deg) > 0.5) m = multiply(transform::rotation_matrix(rotation_deg, 0.0, 0.0), m);
  m = multiply(transform::translation_matrix(x, y, 0.0), m);
  geo::Geometry g;
  g.commands = geo::math::apply_affine_transform_to_array(outline->commands, m);
  if (fit) {
    double k = fit_factor(geo::geometry_rect(g), fit->area, x, y);
    if (w > fit->max_width && fit->fit_width > 0.0) k = std::min(k, fit->fit_width / w);
    if (k < 1.0) {
      Matrix4x4 shrink = identity();
      shrink[0] = shrink[5] = k;
      m = multiply(transform::translation_matrix(x, y, 0.0),
                   multiply(shrink, multiply(transform::translation_matrix(-x, -y, 0.0), m)));
      g.commands = geo::math::apply_affine_transform_to_array(outline->commands, m);
    }
  }
  g.last_move_to = geo::math::transform_point(m, outline->last_move_to);
  g.uniform_scalable = outline->uniform_scalable;
  try {
    ops.extend(convert::from_geometry(g));
  } catch (const lib::TolvikError&) {
    // A label that cannot become commands is left out.
  }
}

}  // namespace

void add_text_label(Ops& ops, std::string_view text, const FontConfig& font, std::uint8_t anchor, double x, double y,
                    double rotation_deg) {
  place_text(ops, text, font, anchor, x, y, rotation_deg, nullptr);
}

void append_labels(const MaterialTestGridSpec& s, const Layout& L, bool engrave, Tracelet& t, const State& state) {
  namespace text = geo::shape::text;
  const double la = std::min(L.margin_x, L.margin_y);
  const double h = 0.25 * la;
  const FontConfig measure = font(0.85 * h, false), title = font(h, true);

  std::vector<std::string> rows;
  rows.reserve(s.rows);
  for (std::uint32_t r = 0; r < s.rows; ++r) rows.push_back(row_label_text(s, L.v_r(r)));
  double max_w = 0.0;
  for (const std::string& r : rows)
    if (auto g = text::text_to_geometry(r, measure)) {
      const geo::Rect b = geo::geometry_rect(*g);
      max_w = std::max(max_w, b.x_max - b.x_min);
    }
  const std::string rtitle = row_title_text(s);
  double asc = 0.6 * h, desc = 0.2 * h;
  if (auto g = text::text_to_geometry(rtitle, title)) {
    const geo::Rect b = geo::geometry_rect(*g);
    asc = b.y_max, desc = -b.y_min;
  }
  const double f =
      max_w > 0.0 ? std::min(std::max(0.9 * L.margin_x - asc - desc - 0.1 * la - 0.15 * la, 1e-9) / max_w, 1.0) : 1.0;
  const double x_t = std::max(std::min(0.9 * L.margin_x - max_w * f - 0.1 * la - desc, 0.3 * L.margin_x),
                              asc + 0.15 * la);
  const FontConfig value = font(0.85 * h * f, false), info = font(0.85 * h * 0.8 * f, false);

  if (engrave) t.ops.ops_section_start(SectionType::VectorOutline, "material_test_grid_labels", std::nullopt);
  t.ops.state_block_start("labels");

  // Labels are kept inside the area (layout frame; the flip below maps it onto itself), and a column value
  // wider than its column pitch is narrowed to leave a gap to its neighbours.
  Fit inside{geo::Rect{0.0, 0.0, s.size_mm.first, s.size_mm.second}};
  Fit column = inside;
  column.max_width = L.pitch_x;
  column.fit_width = L.pitch_x - 0.15 * la;
  Ops labels;
  const auto label = [&](std::string_view text, const FontConfig& f, std::uint8_t anchor, double x, double y,
                         double rotation_deg, const Fit& fit) {
    place_text(labels, text, f, anchor, x, y, rotation_deg, &fit);
  };
  State ls = state;
  ls.power = s.label_power;
  ls.feed_rate = s.label_speed;
  labels.apply_state(ls);
  for (std::uint32_t c = 0; c < s.cols; ++c)
    label(column_label_text(s, L.v_c(c)), value, 1, L.margin_x + c * L.pitch_x + 0.5 * L.cell_w,
          0.75 * L.margin_y, 0.0, column);
  for (std::uint32_t r = 0; r < s.rows; ++r)
    label(rows[r], value, 2, 0.9 * L.margin_x, L.margin_y + r * L.pitch_y + 0.5 * L.cell_h, 0.0, inside);
  label(column_title_text(s), title, 1, L.margin_x + 0.5 * s.cols * L.pitch_x - 0.5 * L.gap_x, 0.3 * L.margin_y,
        0.0, inside);
  label(rtitle, title, 1, x_t, L.margin_y + 0.5 * s.rows * L.pitch_y - 0.5 * L.gap_y, -90.0, inside);
  if (std::optional<std::string> text = info_label_text(s))
    label(*text, info, 0, 0.15 * la, 0.15 * la, 0.0, inside);

  if (!labels.empty()) {
    // Layout y up to output y: y -> H - y.
    Matrix4x4 flip = identity();
    flip[5] = -1.0;
    transform::transform(labels, multiply(transform::translation_matrix(0.0, L.height, 0.0), flip));
  }
  Point3 prev;
  for (const OpNode& node : labels.cmds()) {
    const Point3* end = node.end();
    const bool moving = node.is_moving() && end;
    const bool travel = moving && node.command_type() == CommandType::MoveTo;
    const Point3 pos = end ? *end : Point3{};
    t.push_raw(node);
    if (!moving) continue;
    record_move(t, travel, pos, prev, std::nullopt);
    prev = pos;
  }
  t.ops.state_block_end();
  if (engrave) t.ops.ops_section_end(SectionType::VectorOutline, std::nullopt);
}

}  // namespace tolvik::ops::assembly::material_test_grid

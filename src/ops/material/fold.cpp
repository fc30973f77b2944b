/*
 * Folds the effects of a spec into one material state: through-cut polygons, a merged fluence map
 * and the keys of the entries behind them. fold_effects validates first, then walk_prismatic or
 * walk_cylindrical sorts the effects into FoldParts. Voids are united and clipped to the stock,
 * while build_surface_map resamples the rasters onto one grid sized by surface_grid. parts.rasters
 * and parts.placements are matched by index, and take_raster fills both together. Decoded values
 * live in parts, but raster geometry is read through pointers into the spec, so both must last
 * until the map is built.
 */
#include "ops/material/fold.hpp"

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <span>

#include "geo/shape/polygon.hpp"
#include "lib/error.hpp"
#include "lib/pool.hpp"

namespace tolvik::ops::material::fold {

namespace {

using compressed_array::CompressedArray;
using geo::Matrix;
using state::EscalationKind;

constexpr double kSmallestNormal = std::numeric_limits<double>::min();

bool positive_finite(double v) { return std::isfinite(v) && v > 0.0; }

// Saturating conversion: negative or NaN give 0, 2^64 and above the largest value.
std::uint64_t saturate_u64(double v) {
  if (!(v > 0.0)) return 0;
  if (v >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(v);
}

bool finite_matrix(const Matrix& m) {
  return std::all_of(m.e.begin(), m.e.end(), [](double v) { return std::isfinite(v); });
}

// Returns the first problem found, or nothing if there is none; the walkers and the grid
// arithmetic run only after this passes.
std::optional<std::string> validate(const spec::MaterialFoldSpec& spec) {
  if (const auto* p = std::get_if<spec::PrismaticStock>(&spec.stock)) {
    if (p->polygons.empty()) return "stock has no polygons";
    if (!positive_finite(p->thickness)) return "stock thickness must be a positive finite number";
  } else {
    const auto& c = std::get<spec::CylinderStock>(spec.stock);
    if (!positive_finite(c.diameter)) return "stock diameter must be a positive finite number";
    if (!positive_finite(c.length)) return "stock length must be a positive finite number";
  }
  if (!positive_finite(spec.grid.px_per_mm)) return "grid px_per_mm must be a positive finite number";
  if (spec.grid.max_px > kMaxGridPx)
    return "grid max_px must be at most " + std::to_string(kMaxGridPx) + " pixels per side";
  return std::nullopt;
}

// Decodes a raster effect for sampling. A raster that cannot be sampled (a
// zero size, an undecodable or short payload, a placement without a finite
// inverse) is left out; returns whether it was taken.
bool take_raster(const RasterEffect& r, const Matrix& placement, FoldParts& parts) {
  const auto [w, h] = r.size_px;
  if (w == 0 || h == 0) return false;
  // Tested before decoding, because make_sampler needs this inverse to map stock points back to
  // raster pixels.
  if (!finite_matrix(placement.invert())) return false;
  auto decoded = CompressedArray::decompress_to_vec_f32(r.fluence);
  auto* values = std::get_if<std::vector<float>>(&decoded);
  // Dividing avoids the overflow that w * h could have: ten values at width 3 cover three rows, so
  // height 4 is refused, while surplus values are allowed.
  if (!values || values->size() / w < h) return false;
  parts.rasters.push_back({std::move(*values), &r});
  parts.placements.push_back(placement);
  return true;
}

void walk_prismatic(const spec::MaterialFoldSpec& spec, double thickness, FoldParts& parts) {
  for (const spec::FoldEntry& entry : spec.entries) {
    if (entry.effects.empty()) continue;
    // Recorded for every entry that has effects, even if none of them ends up in the parts;
    // walk_cylindrical is stricter.
    parts.provenance.push_back(entry.source_key);
    for (const MaterialEffect& effect : entry.effects) {
      if (const auto* r = std::get_if<RasterEffect>(&effect)) {
        take_raster(*r, entry.placement, parts);
      } else if (std::holds_alternative<VolumeEffect>(effect)) {
        // The first escalation in entry order is kept; the fold goes on regardless.
        if (!parts.escalation) parts.escalation = state::Escalation{EscalationKind::SolidProfileRequired, entry.source_key};
      } else {
        const auto& v = std::get<VectorEffect>(effect);
        if (v.polygons.empty()) continue;
        // A cut whose top lies below the surface is reported and dropped: z_from = -1 does so,
        // while -1e-9 still counts as the surface. The negated test treats NaN as below.
        if (v.z_from && !(*v.z_from >= -1e-9)) {
          if (!parts.escalation) parts.escalation = state::Escalation{EscalationKind::TopOpenViolation, entry.source_key};
          continue;
        }
        // Only cuts through the whole stock become voids: at thickness 3, z_to = -3 passes and
        // z_to = -2.9 is left out without an escalation.
        if (!v.z_to || *v.z_to <= 1e-9 - thickness) {
          geo::Polygons mapped = geo::shape::polygon::transform_polygons(v.polygons, entry.placement);
          for (auto& ring : mapped) parts.voids.push_back(std::move(ring));
        }
      }
    }
  }
}

// Only rasters count on a cylinder: vector and volume effects are passed over, and an entry enters
// the provenance only if at least one raster was taken.
void walk_cylindrical(const spec::MaterialFoldSpec& spec, FoldParts& parts) {
  for (const spec::FoldEntry& entry : spec.entries) {
    bool contributed = false;
    for (const MaterialEffect& effect : entry.effects)
      if (const auto* r = std::get_if<RasterEffect>(&effect)) contributed |= take_raster(*r, entry.placement, parts);
    if (contributed) parts.provenance.push_back(entry.source_key);
  }
}

// One raster as the sampler reads it, with the world box outside of which it
// cannot yield a sample (when that box is known).
struct Sampler {
  const float* values;
  std::int64_t width, height;
  double ox, oy, ppx, ppy;
  Matrix inv;
  bool boxed = false;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

Sampler make_sampler(const grid::RasterView& view, const Matrix& placement, double margin) {
  const RasterEffect& r = *view.grid;
  Sampler s{view.values.data(),
            static_cast<std::int64_t>(std::min<std::uint64_t>(r.size_px.first, INT64_MAX)),
            static_cast<std::int64_t>(std::min<std::uint64_t>(r.size_px.second, INT64_MAX)),
            r.origin_mm.first,
            r.origin_mm.second,
            r.px_per_mm.first,
            r.px_per_mm.second,
            placement.invert()};
  // Only a grid of positive finite density has a finite local rectangle; any
  // other is sampled everywhere, as stated for such maps.
  const double lw = static_cast<double>(s.width) / s.ppx, lh = static_cast<double>(s.height) / s.ppy;
  if (positive_finite(s.ppx) && positive_finite(s.ppy) && std::isfinite(s.ox) && std::isfinite(s.oy) &&
      std::isfinite(lw) && std::isfinite(lh) && finite_matrix(placement)) {
    // All four corners are mapped because a rotated or mirrored placement can make any of them the
    // extreme.
    const geo::Point corners[4] = {
        {s.ox, s.oy}, {s.ox + lw, s.oy}, {s.ox, s.oy + lh}, {s.ox + lw, s.oy + lh}};
    s.x0 = s.y0 = std::numeric_limits<double>::infinity();
    s.x1 = s.y1 = -std::numeric_limits<double>::infinity();
    for (const geo::Point& c : corners) {
      const geo::Point w = placement.apply(c);
      s.x0 = std::min(s.x0, w.x), s.x1 = std::max(s.x1, w.x);
      s.y0 = std::min(s.y0, w.y), s.y1 = std::max(s.y1, w.y);
    }
    // Room for rounding in the inverse map.
    const double m = margin + 1e-9 * (std::abs(s.x0) + std::abs(s.x1) + std::abs(s.y0) + std::abs(s.y1) + 1.0);
    s.x0 -= m, s.x1 += m, s.y0 -= m, s.y1 += m;
    s.boxed = std::isfinite(s.x0) && std::isfinite(s.x1) && std::isfinite(s.y0) && std::isfinite(s.y1);
  }
  return s;
}

// floor(v) as a signed 64-bit index with saturation (NaN gives 0), or -1
// when it lies outside [0, n).
inline std::int64_t index_in(double v, std::int64_t n) {
  const double f = std::floor(v);
  if (f != f) return 0;
  // Compared as doubles before the cast, so huge values never reach it: with n = 4, 3.9 gives 3,
  // while 4.0 and -0.1 give -1.
  if (f >= 0.0 && f < static_cast<double>(n)) return static_cast<std::int64_t>(f);
  return -1;
}

std::optional<std::string> over_budget(const SurfaceGrid& g) {
  // Four bytes per pixel, tested by division so the product can't overflow; surface_grid keeps
  // height at 1 or more, so the divisor isn't 0.
  if (g.width <= kMaxSurfaceBytes / 4 / g.height) return std::nullopt;
  return "surface map of " + std::to_string(g.width) + " x " + std::to_string(g.height) +
         " pixels exceeds the budget of " + std::to_string(kMaxSurfaceBytes) + " bytes";
}

}  // namespace

SurfaceGrid surface_grid(const geo::Rect& bounds, double px_per_mm, std::uint64_t max_px) {
  const double dw = bounds.x_max - bounds.x_min, dh = bounds.y_max - bounds.y_min;
  const double w = dw > 0.0 ? dw : 0.0, h = dh > 0.0 ? dh : 0.0;
  double p = std::max(px_per_mm, kSmallestNormal);
  const double m = static_cast<double>(std::max<std::uint64_t>(max_px, 1));
  // Lowering p for one side shrinks both, so pixels stay square: 300 x 200 mm at 10 px/mm with
  // max_px 1500 gives p = 5 and 1500 x 1000 pixels.
  if (p * w > m) p = m / w;
  if (h * p > m) {
    const double q = std::min(p, m / h);
    if (!std::isnan(q)) p = q;
  }
  SurfaceGrid g;
  g.px_per_mm = p;
  g.width = std::max<std::uint64_t>(saturate_u64(std::ceil(w * p)), 1);
  g.height = std::max<std::uint64_t>(saturate_u64(std::ceil(h * p)), 1);
  return g;
}

// placements must hold a matrix for each raster at the same index. Without rasters the result is a
// default SurfaceMap; a grid over budget throws before the pixel buffers are allocated.
SurfaceMap build_surface_map(const std::vector<grid::RasterView>& rasters, const std::vector<Matrix>& placements,
                             const geo::Rect& bounds, double px_per_mm, std::uint64_t max_px) {
  if (rasters.empty()) return {};
  const SurfaceGrid g = surface_grid(bounds, px_per_mm, max_px);
  const std::uint64_t W = g.width, H = g.height;
  if (auto err = over_budget(g)) throw lib::ValueError(*err);
  const double p = g.px_per_mm, x_min = bounds.x_min, y_min = bounds.y_min;

  std::vector<Sampler> samplers;
  samplers.reserve(rasters.size());
  for (std::size_t k = 0; k < rasters.size(); ++k) samplers.push_back(make_sampler(rasters[k], placements[k], 2.0 / p));

  std::vector<double> xs(W);
  // Pixel centres: with p = 2 and x_min = 0 these are 0.25, 0.75, 1.25.
  for (std::uint64_t i = 0; i < W; ++i) xs[i] = (static_cast<double>(i) + 0.5) / p + x_min;
  std::vector<float> out(W * H, 0.0f);

  auto row = [&](std::uint64_t j) {
    const double y = (static_cast<double>(j) + 0.5) / p + y_min;
    float* dst = out.data() + j * W;
    for (const Sampler& s : samplers) {
      std::uint64_t i0 = 0, i1 = W;
      if (s.boxed) {
        if (y < s.y0 || y > s.y1) continue;
        // Columns whose centre lies in [x0, x1], widened by one for rounding.
        const double lo = std::floor((s.x0 - x_min) * p - 0.5) - 1.0;
        const double hi = std::ceil((s.x1 - x_min) * p - 0.5) + 2.0;
        i0 = lo <= 0.0 ? 0 : std::min<std::uint64_t>(saturate_u64(lo), W);
        i1 = hi <= 0.0 ? 0 : std::min<std::uint64_t>(saturate_u64(hi), W);
      }
      const double* e = s.inv.e.data();
      for (std::uint64_t i = i0; i < i1; ++i) {
        const double x = xs[i];
        // The matrix is stored by columns, with the translation in e[6] and e[7]; the map is taken
        // as affine, without a perspective divide.
        const double lx = e[0] * x + e[3] * y + e[6];
        const double ly = e[1] * x + e[4] * y + e[7];
        const std::int64_t c = index_in((lx - s.ox) * s.ppx, s.width);
        if (c < 0) continue;
        const std::int64_t r = index_in((ly - s.oy) * s.ppy, s.height);
        if (r < 0) continue;
        const float sample = s.values[r * s.width + c];
        // Overlapping rasters keep the highest fluence, not the sum; a NaN sample fails the
        // comparison and leaves the pixel alone.
        if (sample > dst[i]) dst[i] = sample;
      }
    }
  };
  // Every row writes only its own slice of `out`: the result is the serial one.
  lib::PoolUse use;
  use.arena().execute([&] {
    tbb::parallel_for(tbb::blocked_range<std::uint64_t>(0, H), [&](const tbb::blocked_range<std::uint64_t>& rg) {
      for (std::uint64_t j = rg.begin(); j != rg.end(); ++j) row(j);
    });
  });

  SurfaceMap result;
  result.map = CompressedArray::from_bytes({reinterpret_cast<const std::uint8_t*>(out.data()), out.size() * 4},
                                           {H, W}, compressed_array::DType::F32);
  // GridSpec takes width first, whereas the array's shape above is height first.
  result.grid = spec::GridSpec{{x_min, y_min}, {p, p}, {W, H}};
  return result;
}

std::variant<state::MaterialState, std::string> fold_effects(const spec::MaterialFoldSpec& spec) {
  if (auto err = validate(spec)) return *err;
  FoldParts parts;
  state::MaterialState st;
  geo::Rect bounds;
  if (const auto* p = std::get_if<spec::PrismaticStock>(&spec.stock)) {
    st.profile = state::FoldProfile::Prismatic;
    walk_prismatic(spec, p->thickness, parts);
    bounds = geo::shape::polygon::get_polygon_group_bounds(p->polygons);
  } else {
    const auto& c = std::get<spec::CylinderStock>(spec.stock);
    st.profile = state::FoldProfile::Cylindrical;
    walk_cylindrical(spec, parts);
    // The cylinder's skin is unrolled flat: x runs along the length and y covers the circumference
    // around 0, so a diameter of 50 gives y from -78.54 to 78.54.
    const double a = (c.diameter * M_PI) * 0.5;
    bounds = {0.0, -a, c.length, a};
  }

  if (!parts.rasters.empty()) {
    // Checked before anything is allocated for it.
    if (auto err = over_budget(surface_grid(bounds, spec.grid.px_per_mm, spec.grid.max_px))) return *err;
  }

  // unique removes only neighbouring duplicates, so sorting has to come first; entry order is
  // lost.
  std::stable_sort(parts.provenance.begin(), parts.provenance.end());
  parts.provenance.erase(std::unique(parts.provenance.begin(), parts.provenance.end()), parts.provenance.end());
  st.provenance = std::move(parts.provenance);

  if (st.profile == state::FoldProfile::Prismatic && !parts.voids.empty()) {
    const auto& stock = std::get<spec::PrismaticStock>(spec.stock).polygons;
    // The union merges overlapping cuts first; the intersection drops what lies outside the stock.
    st.void_polygons = geo::shape::polygon::get_polygons_group_intersection(
        geo::shape::polygon::get_polygons_union(parts.voids), stock);
  }

  SurfaceMap sm = build_surface_map(parts.rasters, parts.placements, bounds, spec.grid.px_per_mm, spec.grid.max_px);
  st.surface_map = std::move(sm.map);
  st.grid = sm.grid;
  st.escalation = std::move(parts.escalation);
  st.wavelength_nm = spec.wavelength_nm;
  st.max_power_watts = spec.max_power_watts;
  return st;
}

}  // namespace tolvik::ops::material::fold

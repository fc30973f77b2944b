/*
 * Integrates the specular BRDF numerically for each pair of roughness and view angle and stores a
 * scale and a bias per cell. The sample directions come from a fixed Hammersley sequence, computed
 * once up front because they do not depend on the cell. Each cell then bends those samples to its
 * own roughness, sums their weights and divides by the sample count.
 */
#include "image/pbr.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <string>

#include "lib/error.hpp"

namespace tolvik::image::pbr {

namespace {

// Mirrors the 32 bits by swapping ever smaller groups, then reads them as a binary fraction: 1
// gives 0.5, 2 gives 0.25, 3 gives 0.75. The result stays below 1, which keeps the divisor of cos2
// positive.
double radical_inverse(std::uint32_t bits) {
  bits = (bits << 16) | (bits >> 16);
  bits = ((bits & 0x55555555u) << 1) | ((bits & 0xAAAAAAAAu) >> 1);
  bits = ((bits & 0x33333333u) << 2) | ((bits & 0xCCCCCCCCu) >> 2);
  bits = ((bits & 0x0F0F0F0Fu) << 4) | ((bits & 0xF0F0F0F0u) >> 4);
  bits = ((bits & 0x00FF00FFu) << 8) | ((bits & 0xFF00FF00u) >> 8);
  return static_cast<double>(bits) * 0x1p-32;
}

}  // namespace

std::vector<float> generate_brdf_lut(std::size_t size, std::size_t sample_count) {
  if (size > kMaxLutSize) throw lib::ValueError("size exceeds the limit of " + std::to_string(kMaxLutSize));
  // Two doubles per sample; beyond the limit the table would also take hours.
  if (sample_count > kMaxSampleBytes / (2 * sizeof(double)))
  {
    char buf[160];
    // The byte count is formed in double because the product could wrap in size_t.
    std::snprintf(buf, sizeof buf, "sample_count %zu needs %.0f bytes of samples, more than the limit of %zu bytes",
                  sample_count, static_cast<double>(sample_count) * 2.0 * sizeof(double), kMaxSampleBytes);
    throw lib::ValueError(buf);
  }
  std::vector<float> lut(size * size * 2);
  if (size == 0 || sample_count == 0) return lut;
  // Per sample: cos(phi) and v of the Hammersley point.
  std::vector<double> cos_phi(sample_count), v(sample_count);
  const double n = static_cast<double>(sample_count);
  for (std::size_t i = 0; i < sample_count; ++i) {
    cos_phi[i] = std::cos(2.0 * std::numbers::pi * (static_cast<double>(i) / n));
    v[i] = radical_inverse(static_cast<std::uint32_t>(i));
  }
  const double s = static_cast<double>(size);
  for (std::size_t r = 0; r < size; ++r) {
    // Cell centres keep rho and ndotv above 0: a size of 4 gives 0.125, 0.375, 0.625 and 0.875.
    const double rho = (static_cast<double>(r) + 0.5) / s;
    const double alpha = rho * rho;
    const double a2m1 = alpha * alpha - 1.0;
    const double k = (rho + 1.0) * (rho + 1.0) / 8.0;
    for (std::size_t c = 0; c < size; ++c) {
      const double ndotv = (static_cast<double>(c) + 0.5) / s;
      const double sin_v = std::sqrt(std::max(0.0, 1.0 - ndotv * ndotv));
      const double gv = ndotv / (ndotv * (1.0 - k) + k);
      double a = 0.0, b = 0.0;
      for (std::size_t i = 0; i < sample_count; ++i) {
        const double cos2 = (1.0 - v[i]) / (v[i] * a2m1 + 1.0);
        if (cos2 == 0.0) continue;
        const double cos_t = std::sqrt(cos2);
        const double sin_t = std::sqrt(std::max(0.0, 1.0 - cos_t * cos_t));
        // The view vector lies in the plane phi = 0, so cos(phi) is all that is needed of the
        // azimuth.
        const double vdoth = std::max(0.0, sin_v * sin_t * cos_phi[i] + ndotv * cos_t);
        const double ndotl = 2.0 * vdoth * cos_t - ndotv;
        // A reflection below the horizon adds nothing, yet still counts in the division by n.
        if (ndotl <= 0.0) continue;
        const double gl = ndotl / (ndotl * (1.0 - k) + k);
        const double gvis = gl * gv * vdoth / std::max(ndotv * cos_t, 1e-7);
        const double f1 = 1.0 - vdoth, f2 = f1 * f1;
        // Schlick's fifth power splits Fresnel into F0 * (1 - fc) + fc, so a multiplies F0 and b
        // is added to it.
        const double fc = f2 * f2 * f1;
        a += (1.0 - fc) * gvis;
        b += fc * gvis;
      }
      lut[(r * size + c) * 2] = static_cast<float>(a / n);
      lut[(r * size + c) * 2 + 1] = static_cast<float>(b / n);
    }
  }
  return lut;
}

}  // namespace tolvik::image::pbr

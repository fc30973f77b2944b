#pragma once
// Saturating float-to-integer conversions shared by the image code: NaN gives
// 0, values beyond the target range give its nearest end.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace tolvik::image {

// Pixels of an image this code allocates from caller numbers alone.
inline constexpr std::size_t kMaxPixels = std::size_t(1) << 30;

template <class T>
inline T saturate(double v) {
  if (std::isnan(v)) return T(0);
  constexpr double lo = static_cast<double>(std::numeric_limits<T>::min());
  constexpr double hi = static_cast<double>(std::numeric_limits<T>::max());
  if (v <= lo) return std::numeric_limits<T>::min();
  if (v >= hi) return std::numeric_limits<T>::max();
  return static_cast<T>(v);
}

// Rounded half away from zero, then saturated.
template <class T>
inline T round_saturate(double v) {
  return saturate<T>(std::round(v));
}

inline std::uint8_t round_u8(double v) { return round_saturate<std::uint8_t>(v); }

}  // namespace tolvik::image

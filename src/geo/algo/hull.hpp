#pragma once
// Convex and shrink-wrap hulls of the content of a boolean image, in pixel
// coordinates (x the column, y the row, y downward), and the band machinery
// of the shrink-wrap: crossing searches, one shrink pass, corridor smoothing.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "geo/types.hpp"

namespace tolvik::geo::algo::hull {

using Image = std::span<const std::uint8_t>;

// --- convex hulls -----------------------------------------------------------

// A buffer shorter than width * height raises lib::ValueError.
std::optional<std::vector<Point>> get_enclosing_hull(Image image, std::size_t width, std::size_t height);
std::vector<std::vector<Point>> get_hulls_from_image(Image image, std::size_t width, std::size_t height);

// --- shrink-wrap hull -------------------------------------------------------

inline constexpr std::size_t MAX_SHRINK_ITERATIONS = 1500;

// 3-4 chamfer distance, in 4 x 4 pixel cells, to the nearest cell with content.
struct ChamferGrid {
  std::vector<std::uint16_t> cells;
  std::size_t cols = 0;
  std::size_t rows = 0;
  std::size_t cell_size = 4;
};
ChamferGrid build_chamfer_grid(Image image, std::size_t width, std::size_t height);

// A NaN gravity raises lib::ValueError (it would otherwise run every pass).
std::optional<std::vector<Point>> get_concave_hull(Image image, std::size_t width, std::size_t height, double gravity,
                                                   bool allow_self_intersections);

// --- crossings --------------------------------------------------------------

struct BandCrossing {
  std::size_t i = 0;
  std::size_t j = 0;
  Point point;
};

// Open addressing from a 32-bit key to the first band index stored under it.
struct CellTable {
  std::vector<std::uint64_t> slots;
  std::size_t mask = 0;

  static CellTable make(std::size_t capacity);
  std::optional<std::uint32_t> find(std::uint32_t key) const noexcept;
  // First insertion wins.
  void insert(std::uint32_t key, std::uint32_t index) noexcept;
};

std::vector<BandCrossing> collect_band_crossings(const std::vector<Point>& band, Point lo, Point hi,
                                                 std::size_t limit);
std::optional<BandCrossing> first_band_crossing(const std::vector<Point>& band);
std::vector<BandCrossing> find_point_crossings(const std::vector<Point>& band, std::size_t limit, double min_x,
                                               double min_y, double max_x, double max_y);

// --- one shrink pass --------------------------------------------------------

struct ShrinkPassStats {
  double progress = 0.0;
  std::size_t touches = 0;
  std::size_t free = 0;
  double max_depth = 0.0;
  std::size_t clamped = 0;
  std::size_t anchored = 0;
  bool si_limited = false;
};

std::pair<std::vector<Point>, ShrinkPassStats> shrink_band(const std::vector<Point>& band, Image image,
                                                           std::size_t width, std::size_t height,
                                                           const ChamferGrid& grid, double step,
                                                           bool allow_self_intersections);

// The per-point steps of a pass, exposed for testing.
std::vector<Point> smooth_band_normals(const std::vector<Point>& normals);
std::vector<double> band_depths(const std::vector<Point>& band, const std::vector<Point>& normals, Image image,
                                std::size_t width, std::size_t height, const ChamferGrid& grid);
// Returns the pulls and how many were cut to their depth. A band without any
// anchor is not pulled at all.
std::pair<std::vector<double>, std::size_t> pull_profile(const std::vector<bool>& anchor,
                                                         const std::vector<double>& depth, double step);
std::vector<Point> pulled_band(const std::vector<Point>& band, const std::vector<Point>& normals,
                               const std::vector<double>& v, double scale);
void align_pinched_pairs(std::vector<Point>& band, std::size_t width, std::size_t height);

// --- corridor smoothing -----------------------------------------------------

std::vector<Point> smooth_aligned_sections(const std::vector<Point>& band, std::size_t width, std::size_t height);
double run_distance(const std::vector<Point>& points, std::size_t a0, std::size_t a1, std::size_t b0,
                    std::size_t b1);
// Lays runs (sa, ea) and (sb, eb) of `p` onto one smoothed centre line in `work`.
void rebuild_corridor(const std::vector<Point>& p, std::vector<Point>& work, std::size_t sa, std::size_t ea,
                      std::size_t sb, std::size_t eb);
struct Arm {
  std::ptrdiff_t start = 0;
  int step = 1;
};
void resample_one_fork(std::vector<Point>& points, std::size_t n, std::size_t i, std::size_t j, const Arm (&arms)[4],
                       double spacing);
void respace_arm(std::vector<Point>& points, std::size_t n, std::ptrdiff_t start, int step, Point anchor,
                 double spacing);

// --- diagnostics ------------------------------------------------------------

bool trace_enabled();
// Shortest round-trip decimal, no exponent, no fraction when integral.
std::string format_f64(double v);

}  // namespace tolvik::geo::algo::hull
